/* dravik-bench-floor: the work no compile can avoid. It decodes the three
 * images of a skin to 8-bit RGBA with libpng and writes a file of a skin's
 * size, and does nothing else; the benchmark compares a whole dravik run
 * with it.
 *
 *   dravik-bench-floor background.png inner.png playfield.png OUTPUT
 *
 * It shares no code with dravik on purpose: were it built on dravik's
 * loader, making that loader faster would make the floor faster too, and a
 * better build could fail the benchmark. It is linked statically, as
 * dravik is, so that neither pays for the dynamic loader. */

#include <png.h>

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kImages = 3, kSkinSize = 22952 };

struct image {
  png_uint_32 width, height;
  unsigned char *pixels; /* width * height RGBA quads, rows top first */
};

/* Decodes one PNG into `out`, whatever its colour type, depth or
 * interlacing. Returns 0, or -1 after libpng has told what went wrong. */
static int decode(const char *path, struct image *out) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return -1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png == NULL ? NULL : png_create_info_struct(png);
  /* Volatile because it changes after setjmp and the error path frees it. */
  png_bytep *volatile rows = NULL;
  if (info == NULL) {
    png_destroy_read_struct(&png, NULL, NULL);
    fclose(file);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    free(rows);
    free(out->pixels);
    out->pixels = NULL;
    png_destroy_read_struct(&png, &info, NULL);
    fclose(file);
    return -1;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png); /* palette, low-depth gray and tRNS to 8-bit channels */
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  const png_byte type = png_get_color_type(png, info);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  const size_t stride = (size_t)out->width * 4;
  if (png_get_rowbytes(png, info) != stride) png_error(png, "not 8-bit RGBA after the transforms");
  out->pixels = malloc(stride * out->height);
  rows = malloc(sizeof *rows * out->height);
  if (out->pixels == NULL || rows == NULL) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < out->height; ++y) rows[y] = out->pixels + stride * y;
  png_read_image(png, rows);
  png_read_end(png, NULL);

  free(rows);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(file);
  return 0;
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
    for (png_uint_32 y = 0; y < image->height; ++y) {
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
