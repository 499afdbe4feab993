/* The part of libdeflate's interface that dravik uses, for the studio's
 * WebAssembly build only (copied into its build as libdeflate.h): no npm package ships libdeflate's C sources, so
 * there these functions are carried out by zlib (libdeflate_zlib.c). The
 * results are the same streams read and valid streams written; the
 * compressed bytes differ from the native programs' (the studio's tests
 * compare decoded pixels). */
#ifndef DRAVIK_WEB_LIBDEFLATE_H
#define DRAVIK_WEB_LIBDEFLATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct libdeflate_compressor;
struct libdeflate_decompressor;

enum libdeflate_result {
  LIBDEFLATE_SUCCESS = 0,
  LIBDEFLATE_BAD_DATA = 1,
  LIBDEFLATE_SHORT_OUTPUT = 2,
  LIBDEFLATE_INSUFFICIENT_SPACE = 3,
};

struct libdeflate_compressor *libdeflate_alloc_compressor(int compression_level);
size_t libdeflate_zlib_compress(struct libdeflate_compressor *compressor, const void *in, size_t in_nbytes,
                                void *out, size_t out_nbytes_avail);
size_t libdeflate_zlib_compress_bound(struct libdeflate_compressor *compressor, size_t in_nbytes);
void libdeflate_free_compressor(struct libdeflate_compressor *compressor);

struct libdeflate_decompressor *libdeflate_alloc_decompressor(void);
enum libdeflate_result libdeflate_zlib_decompress(struct libdeflate_decompressor *decompressor, const void *in,
                                                  size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                  size_t *actual_out_nbytes_ret);
enum libdeflate_result libdeflate_zlib_decompress_ex(struct libdeflate_decompressor *decompressor, const void *in,
                                                     size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                     size_t *actual_in_nbytes_ret, size_t *actual_out_nbytes_ret);
void libdeflate_free_decompressor(struct libdeflate_decompressor *decompressor);

uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len);
uint32_t libdeflate_adler32(uint32_t adler, const void *buffer, size_t len);

#ifdef __cplusplus
}
#endif

#endif
