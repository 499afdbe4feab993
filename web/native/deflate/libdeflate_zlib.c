/* libdeflate's decompression calls answered with zlib (see libdeflate.h). */
#include "libdeflate.h"

#include <limits.h>
#include <stdlib.h>
#include <zlib.h>

struct libdeflate_decompressor {
  z_stream z;
};

struct libdeflate_decompressor *libdeflate_alloc_decompressor(void) {
  return (struct libdeflate_decompressor *)calloc(1, sizeof(struct libdeflate_decompressor));
}

void libdeflate_free_decompressor(struct libdeflate_decompressor *d) { free(d); }

/* One whole zlib stream into at most out_nbytes_avail bytes. A stream that
 * would give more is INSUFFICIENT_SPACE (as libdeflate tells it); one that
 * is damaged, ends early or asks for a preset dictionary is BAD_DATA. */
enum libdeflate_result libdeflate_zlib_decompress_ex(struct libdeflate_decompressor *d, const void *in,
                                                     size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                     size_t *actual_in_nbytes_ret, size_t *actual_out_nbytes_ret) {
  z_stream *z = &d->z;
  enum libdeflate_result result = LIBDEFLATE_BAD_DATA;
  int ret;
  if (in_nbytes > UINT_MAX || out_nbytes_avail > UINT_MAX) return LIBDEFLATE_BAD_DATA;
  z->zalloc = Z_NULL;
  z->zfree = Z_NULL;
  z->opaque = Z_NULL;
  z->next_in = (Bytef *)in;
  z->avail_in = (uInt)in_nbytes;
  if (inflateInit(z) != Z_OK) return LIBDEFLATE_BAD_DATA;
  z->next_out = (Bytef *)out;
  z->avail_out = (uInt)out_nbytes_avail;
  ret = inflate(z, Z_FINISH);
  if (ret == Z_STREAM_END) {
    result = LIBDEFLATE_SUCCESS;
  } else if ((ret == Z_BUF_ERROR || ret == Z_OK) && z->avail_out == 0) {
    /* The output is full: the stream either has more to give (too much for
     * the space) or ends, is damaged or is cut off right here. */
    Bytef extra;
    const uLong taken = z->total_out;
    z->next_out = &extra;
    z->avail_out = 1;
    ret = inflate(z, Z_FINISH);
    if (z->total_out > taken) {
      result = LIBDEFLATE_INSUFFICIENT_SPACE;
    } else if (ret == Z_STREAM_END) {
      result = LIBDEFLATE_SUCCESS;
    }
  }
  if (result == LIBDEFLATE_SUCCESS) {
    if (actual_in_nbytes_ret) *actual_in_nbytes_ret = (size_t)z->total_in;
    if (actual_out_nbytes_ret) {
      *actual_out_nbytes_ret = (size_t)z->total_out;
    } else if (z->total_out != out_nbytes_avail) {
      result = LIBDEFLATE_SHORT_OUTPUT;
    }
  }
  inflateEnd(z);
  return result;
}

uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len) {
  uLong c = crc;
  const Bytef *p = (const Bytef *)buffer;
  while (len > 0) {
    const uInt n = len > UINT_MAX ? UINT_MAX : (uInt)len;
    c = crc32(c, p, n);
    p += n;
    len -= n;
  }
  return (uint32_t)c;
}
