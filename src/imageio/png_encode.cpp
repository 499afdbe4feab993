// PNG writing with libpng, into memory: 8-bit RGB or indexed, one row at a
// time.

#include "imageio/png_encode.h"

#include <png.h>

#include <csetjmp>

namespace {

void on_png_warning(png_structp, png_const_charp) {}

void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_png_write(png_structp png, png_bytep data, size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void on_png_flush(png_structp) {}

}  // namespace

namespace {

// Writes one PNG of `rows` (height rows of `row_bytes` bytes) into `out`:
// 8-bit RGB, or indexed (one index a byte, packed to 4 bits when the
// palette has at most 16 entries). libpng's errors come back by longjmp to
// this function alone. Returns 0 or -1.
int write_png(std::vector<uint8_t> &out, int width, int height, const std::vector<uint8_t> &rows, size_t row_bytes,
              const png_color *palette, int colors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    out.clear();
    return -1;
  }
  png_set_write_fn(png, &out, on_png_write, on_png_flush);
  const bool indexed = palette != nullptr;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               indexed && colors <= 16 ? 4 : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, palette, colors);
  png_write_info(png, info);
  if (indexed) png_set_packing(png);  // one index a byte in, packed to 4 bits when the depth is 4
  for (int y = 0; y < height; ++y) png_write_row(png, rows.data() + static_cast<size_t>(y) * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

int encode_png_rgb(const PixelImage &image, std::vector<uint8_t> &out) {
  out.clear();
  if (image.empty() || image.width <= 0 || image.height <= 0) return -1;
  const size_t row_bytes = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(image.height));
  uint8_t *p = rows.data();
  for (int y = 0; y < image.height; ++y) {
    const uint32_t *pixels = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      *p++ = static_cast<uint8_t>(red_of(pixels[x]));
      *p++ = static_cast<uint8_t>(green_of(pixels[x]));
      *p++ = static_cast<uint8_t>(blue_of(pixels[x]));
    }
  }
  return write_png(out, image.width, image.height, rows, row_bytes, nullptr, 0);
}

int encode_png_indexed(const PixelImage &image, std::vector<uint8_t> &out) {
  out.clear();
  if (image.empty() || image.width <= 0 || image.height <= 0) return -1;
  const int width = image.width, height = image.height;
  // The palette in order of first sight, and every pixel's index in it.
  constexpr int kMaxEntries = 256;
  uint32_t colors[kMaxEntries];
  int count = 0;
  std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
  size_t at = 0;
  int last = -1;
  for (int y = 0; y < height; ++y) {
    const uint32_t *pixels = image.row(y);
    for (int x = 0; x < width; ++x, ++at) {
      const uint32_t color = pixels[x] & 0xFFFFFFu;
      if (last < 0 || colors[last] != color) {
        last = 0;
        while (last < count && colors[last] != color) ++last;
        if (last == count) {
          if (count == kMaxEntries) return -1;
          colors[count++] = color;
        }
      }
      indices[at] = static_cast<uint8_t>(last);
    }
  }
  png_color palette[kMaxEntries];
  for (int i = 0; i < count; ++i) {
    palette[i].red = static_cast<png_byte>(red_of(colors[i]));
    palette[i].green = static_cast<png_byte>(green_of(colors[i]));
    palette[i].blue = static_cast<png_byte>(blue_of(colors[i]));
  }
  return write_png(out, width, height, indices, static_cast<size_t>(width), palette, count);
}
