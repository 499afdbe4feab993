/* The part of libdeflate's interface that the PNG reader uses, for the
 * WebAssembly module only: no npm package ships libdeflate's C sources, so
 * the module answers these calls with the zlib it is built with
 * (libdeflate_zlib.c). The results follow libdeflate's: a whole zlib stream
 * or nothing, its Adler-32 checked, the bytes it took and gave. The studio's
 * test holds the module's answers on the malformed-image corpus to the
 * native programs', byte for byte. */
#ifndef DRAVIK_WEB_LIBDEFLATE_H
#define DRAVIK_WEB_LIBDEFLATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum libdeflate_result {
  LIBDEFLATE_SUCCESS = 0,
  LIBDEFLATE_BAD_DATA = 1,
  LIBDEFLATE_SHORT_OUTPUT = 2,
  LIBDEFLATE_INSUFFICIENT_SPACE = 3,
};

struct libdeflate_decompressor;

struct libdeflate_decompressor *libdeflate_alloc_decompressor(void);
void libdeflate_free_decompressor(struct libdeflate_decompressor *d);
enum libdeflate_result libdeflate_zlib_decompress_ex(struct libdeflate_decompressor *d, const void *in,
                                                     size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                     size_t *actual_in_nbytes_ret, size_t *actual_out_nbytes_ret);
uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len);

#ifdef __cplusplus
}
#endif

#endif
