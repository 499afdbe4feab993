/* libdeflate's functions that dravik uses (libdeflate_subset.h beside this
 * file, copied into the build as libdeflate.h), carried out by zlib for the
 * studio's WebAssembly build: whole-buffer zlib streams in and out, with the
 * same results (success only for a whole
 * stream whose Adler-32 is right; too little room told from damaged data;
 * the input bytes the stream took). */
#include "libdeflate.h"

#include <stdlib.h>
#include <zlib.h>

struct libdeflate_compressor {
  int level;
};

struct libdeflate_decompressor {
  int unused;
};

struct libdeflate_compressor *libdeflate_alloc_compressor(int compression_level) {
  struct libdeflate_compressor *c = malloc(sizeof *c);
  if (c != NULL) c->level = compression_level < 0 ? 0 : compression_level > 9 ? 9 : compression_level;
  return c;
}

size_t libdeflate_zlib_compress_bound(struct libdeflate_compressor *compressor, size_t in_nbytes) {
  (void)compressor;
  return compressBound((uLong)in_nbytes);
}

size_t libdeflate_zlib_compress(struct libdeflate_compressor *compressor, const void *in, size_t in_nbytes,
                                void *out, size_t out_nbytes_avail) {
  uLongf size = (uLongf)out_nbytes_avail;
  if (compress2((Bytef *)out, &size, (const Bytef *)in, (uLong)in_nbytes, compressor->level) != Z_OK) return 0;
  return (size_t)size;
}

void libdeflate_free_compressor(struct libdeflate_compressor *compressor) { free(compressor); }

struct libdeflate_decompressor *libdeflate_alloc_decompressor(void) {
  return malloc(sizeof(struct libdeflate_decompressor));
}

enum libdeflate_result libdeflate_zlib_decompress_ex(struct libdeflate_decompressor *decompressor, const void *in,
                                                     size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                     size_t *actual_in_nbytes_ret, size_t *actual_out_nbytes_ret) {
  (void)decompressor;
  z_stream s = {0};
  if (inflateInit(&s) != Z_OK) return LIBDEFLATE_BAD_DATA;
  s.next_in = (Bytef *)in;
  s.avail_in = (uInt)in_nbytes;
  s.next_out = (Bytef *)out;
  s.avail_out = (uInt)out_nbytes_avail;
  int ret = inflate(&s, Z_FINISH);
  enum libdeflate_result result = LIBDEFLATE_BAD_DATA;
  if (ret == Z_STREAM_END) {
    result = LIBDEFLATE_SUCCESS;
    if (actual_in_nbytes_ret != NULL) *actual_in_nbytes_ret = (size_t)s.total_in;
    if (actual_out_nbytes_ret != NULL) *actual_out_nbytes_ret = (size_t)s.total_out;
    else if (s.total_out != out_nbytes_avail) result = LIBDEFLATE_SHORT_OUTPUT;
  } else if (ret == Z_BUF_ERROR && s.avail_out == 0) {
    /* The room is full: the stream would give more, or it is cut short. */
    unsigned char more;
    s.next_out = &more;
    s.avail_out = 1;
    ret = inflate(&s, Z_FINISH);
    if ((ret == Z_OK || ret == Z_STREAM_END || ret == Z_BUF_ERROR) && s.avail_out == 0) {
      result = LIBDEFLATE_INSUFFICIENT_SPACE;
    }
  }
  inflateEnd(&s);
  return result;
}

enum libdeflate_result libdeflate_zlib_decompress(struct libdeflate_decompressor *decompressor, const void *in,
                                                  size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                  size_t *actual_out_nbytes_ret) {
  return libdeflate_zlib_decompress_ex(decompressor, in, in_nbytes, out, out_nbytes_avail, NULL,
                                       actual_out_nbytes_ret);
}

void libdeflate_free_decompressor(struct libdeflate_decompressor *decompressor) { free(decompressor); }

uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len) {
  return (uint32_t)crc32((uLong)crc, (const Bytef *)buffer, (uInt)len);
}

uint32_t libdeflate_adler32(uint32_t adler, const void *buffer, size_t len) {
  return (uint32_t)adler32((uLong)adler, (const Bytef *)buffer, (uInt)len);
}
