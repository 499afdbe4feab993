/* dravik-bench-floor: the work no compile can avoid. It reads the three
 * images of a skin with a minimal chunk reader of its own (the signature,
 * the CRC-32 of every chunk, IHDR, PLTE and the IDAT chunks), decompresses
 * their image data in one piece with libdeflate (the zlib stream's Adler-32
 * checked), unfilters the rows into 8-bit RGBA and writes a file of a
 * skin's size, and does nothing else; the benchmark compares a whole
 * dravik run with it. It reads the 8-bit, non-interlaced files that skins
 * are drawn as (gray, RGB, indexed, gray+alpha, RGBA), and refuses others.
 *
 *   dravik-bench-floor background.png inner.png playfield.png OUTPUT
 *
 * It shares no code with dravik on purpose: were it built on dravik's
 * loader, making that loader faster would make the floor faster too, and a
 * better build could fail the benchmark. It is linked statically, as
 * dravik is, so that neither pays for the dynamic loader. */

#include <libdeflate.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kImages = 3, kSkinSize = 22952 };

struct image {
  uint32_t width, height;
  unsigned char *pixels; /* width * height RGBA quads, rows top first */
};

static uint32_t be32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The whole file at `path`, or NULL. */
static unsigned char *read_whole(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  unsigned char *data = NULL;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      room = room == 0 ? 65536 : room * 2;
      unsigned char *more = realloc(data, room);
      if (more == NULL) break;
      data = more;
    }
    const size_t n = fread(data + used, 1, room - used, file);
    used += n;
    if (n == 0) break;
  }
  fclose(file);
  *size = used;
  return data;
}

static unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = (int)(a + b) - (int)c;
  const int pa = abs(p - (int)a), pb = abs(p - (int)b), pc = abs(p - (int)c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* Undoes the filters of `height` rows of `bytes` bytes (each after its
 * filter byte) in place, `step` bytes a pixel. Returns 0 or -1. */
static int unfilter(unsigned char *rows, uint32_t height, size_t bytes, size_t step) {
  static const unsigned char zeros[4096 * 4];
  const unsigned char *prior = zeros;
  for (uint32_t y = 0; y < height; ++y) {
    unsigned char *row = rows + y * (bytes + 1) + 1;
    size_t i;
    switch (row[-1]) {
      case 0:
        break;
      case 1:
        for (i = step; i < bytes; ++i) row[i] = (unsigned char)(row[i] + row[i - step]);
        break;
      case 2:
        for (i = 0; i < bytes; ++i) row[i] = (unsigned char)(row[i] + prior[i]);
        break;
      case 3:
        for (i = 0; i < step; ++i) row[i] = (unsigned char)(row[i] + (prior[i] >> 1));
        for (; i < bytes; ++i) row[i] = (unsigned char)(row[i] + ((row[i - step] + prior[i]) >> 1));
        break;
      case 4:
        for (i = 0; i < step; ++i) row[i] = (unsigned char)(row[i] + prior[i]);
        for (; i < bytes; ++i) row[i] = (unsigned char)(row[i] + paeth(row[i - step], prior[i], prior[i - step]));
        break;
      default:
        return -1;
    }
    prior = row;
  }
  return 0;
}

/* Decodes one PNG into `out`. Returns 0, or -1 for anything it cannot
 * read. */
static int decode(const char *path, struct image *out) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  size_t size = 0;
  unsigned char *data = read_whole(path, &size);
  unsigned char *stream = NULL, *rows = NULL;
  size_t stream_size = 0;
  unsigned char palette[256 * 3] = {0};
  uint32_t width = 0, height = 0;
  int type = -1, ok = 0;
  if (data == NULL || size < 8 || memcmp(data, signature, 8) != 0) goto done;
  for (size_t at = 8;;) {
    if (size - at < 12) goto done;
    const uint32_t length = be32(data + at);
    if (length > size - at - 12) goto done;
    const unsigned char *chunk = data + at + 4, *body = data + at + 8;
    if (libdeflate_crc32(0, chunk, (size_t)length + 4) != be32(body + length)) goto done;
    at += 12 + (size_t)length;
    if (memcmp(chunk, "IHDR", 4) == 0 && length == 13) {
      width = be32(body);
      height = be32(body + 4);
      type = body[9];
      if (body[8] != 8 || body[12] != 0 || width == 0 || height == 0 || width > 4096 || height > 4096) goto done;
    } else if (memcmp(chunk, "PLTE", 4) == 0 && length <= sizeof palette) {
      memcpy(palette, body, length);
    } else if (memcmp(chunk, "IDAT", 4) == 0) {
      unsigned char *more = realloc(stream, stream_size + length + 1);
      if (more == NULL) goto done;
      stream = more;
      memcpy(stream + stream_size, body, length);
      stream_size += length;
    } else if (memcmp(chunk, "IEND", 4) == 0) {
      break;
    }
  }
  const size_t channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 0;
  if (channels == 0 || stream == NULL) goto done;
  const size_t bytes = (size_t)width * channels, filtered = (bytes + 1) * height;
  rows = malloc(filtered + 1); /* a byte of slack: an RGB pixel is read as four bytes */
  out->pixels = malloc((size_t)width * height * 4);
  if (rows == NULL || out->pixels == NULL) goto done;
  struct libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (d == NULL) goto done;
  const enum libdeflate_result result = libdeflate_zlib_decompress(d, stream, stream_size, rows, filtered, NULL);
  libdeflate_free_decompressor(d);
  if (result != LIBDEFLATE_SUCCESS || unfilter(rows, height, bytes, channels) != 0) goto done;
  out->width = width;
  out->height = height;
  const uint32_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  const uint32_t opaque = first == 1 ? 0xFF000000u : 0xFFu; /* the fourth byte of a loaded word */
  unsigned char *o = out->pixels;
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char *in = rows + y * (bytes + 1) + 1;
    uint32_t x, v;
    switch (type) {
      case 0:
        for (x = 0; x < width; ++x, o += 4) o[0] = o[1] = o[2] = in[x], o[3] = 255;
        break;
      case 2: /* one 4-byte load and store a pixel */
        for (x = 0; x < width; ++x, o += 4, in += 3) {
          memcpy(&v, in, 4);
          v |= opaque;
          memcpy(o, &v, 4);
        }
        break;
      case 3:
        for (x = 0; x < width; ++x, o += 4) memcpy(o, palette + 3 * in[x], 3), o[3] = 255;
        break;
      case 4:
        for (x = 0; x < width; ++x, o += 4, in += 2) o[0] = o[1] = o[2] = in[0], o[3] = in[1];
        break;
      default:
        memcpy(o, in, bytes);
        o += bytes;
        break;
    }
  }
  ok = 1;
done:
  free(data);
  free(stream);
  free(rows);
  if (!ok) {
    free(out->pixels);
    out->pixels = NULL;
  }
  return ok ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc != kImages + 2) {
    fprintf(stderr, "usage: dravik-bench-floor background.png inner.png playfield.png OUTPUT\n");
    return 1;
  }
  /* All three images stay decoded until the output is written, because a
   * compile needs them at once (both backgrounds share the backdrop). */
  struct image images[kImages];
  memset(images, 0, sizeof images);
  for (int i = 0; i < kImages; ++i) {
    if (decode(argv[1 + i], &images[i]) != 0) {
      fprintf(stderr, "dravik-bench-floor: could not decode %s\n", argv[1 + i]);
      return 1;
    }
  }

  /* The output depends on every row of every image, so no decode can be
   * left out, but it takes only the first and last pixel of each row: what
   * a compile does with the pixels is what the benchmark measures. */
  static unsigned char skin[kSkinSize];
  size_t at = 0;
  for (int i = 0; i < kImages; ++i) {
    const struct image *image = &images[i];
    const size_t stride = (size_t)image->width * 4;
    for (uint32_t y = 0; y < image->height; ++y) {
      const unsigned char *row = image->pixels + stride * y;
      for (int c = 0; c < 4; ++c) {
        skin[at] ^= (unsigned char)(row[c] ^ row[stride - 4 + c]);
        at = at + 1 < kSkinSize ? at + 1 : 0;
      }
    }
  }

  FILE *file = fopen(argv[kImages + 1], "wb");
  if (file == NULL) {
    fprintf(stderr, "dravik-bench-floor: could not open %s\n", argv[kImages + 1]);
    return 1;
  }
  const int written = fwrite(skin, 1, sizeof skin, file) == sizeof skin;
  if (fclose(file) != 0 || !written) {
    fprintf(stderr, "dravik-bench-floor: could not write %s\n", argv[kImages + 1]);
    return 1;
  }
  for (int i = 0; i < kImages; ++i) free(images[i].pixels);
  return 0;
}
