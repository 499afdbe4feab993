// Feeds arbitrary bytes to the PNG writers and to our deflate for flat
// pictures. The first bytes choose a width and a number of colours, the
// rest are pixels (an index each, a row starting with 255 repeating the row
// above, so that runs, repeated rows and copies from afar all come up).
// Whatever the bytes:
//   - our deflate's stream inflates (libdeflate checks its Adler-32) to
//     exactly its input;
//   - the picture written by encode_png, as indices through the palette by
//     encode_png_palette, reads back (decode_png) as the same pixels;
//   - an index beyond the palette makes encode_png_palette write nothing.
// The sanitizers catch any bad memory access on the way.

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/flat_deflate.h"
#include "imageio/image_decoders.h"
#include "imageio/png_encode.h"

namespace {

void check_flat_deflate(const uint8_t *data, size_t size, size_t row_length) {
  std::vector<uint8_t> stream(flat_zlib_bound(size));
  const size_t length = flat_zlib_compress(data, size, row_length, stream.data());
  if (length == 0 || length > stream.size()) abort();
  std::vector<uint8_t> back(size);
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (d == nullptr) return;
  size_t got = 0;
  const libdeflate_result r = libdeflate_zlib_decompress(d, stream.data(), length, back.data(), back.size(), &got);
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || got != size) abort();
  for (size_t i = 0; i < size; ++i) {
    if (back[i] != data[i]) abort();
  }
}

void check_reads_back(const std::vector<uint8_t> &png, const PixelImage &expected) {
  PixelImage back;
  if (decode_png(png.data(), png.size(), back) != 0) abort();
  if (back.width != expected.width || back.height != expected.height) abort();
  const size_t count = static_cast<size_t>(back.width) * static_cast<size_t>(back.height);
  for (size_t i = 0; i < count; ++i) {
    if (back.pixels[i] != expected.pixels[i]) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int width = 1 + (data[0] | data[1] << 8) % 1200;
  const int colors = 1 + data[2];  // 1 to 256
  const bool many = (data[3] & 1) != 0;  // colours of their own, often more than 256
  const uint8_t *pixels = data + 4;
  const size_t count = size - 4;
  check_flat_deflate(pixels, count, static_cast<size_t>(width));
  const int height = static_cast<int>(count / static_cast<size_t>(width));
  if (height == 0 || height > 2000) return 0;

  uint32_t palette[256];
  for (int i = 0; i < colors; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    palette[i] = make_rgb(k * 53 % 256, k * 101 % 256, 255 - k);
  }
  PixelImage indices, image;
  if (create_image(indices, width, height) != 0 || create_image(image, width, height) != 0) return 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
      if (y > 0 && row[0] == 255) {
        indices.at(x, y) = indices.at(x, y - 1);
        image.at(x, y) = image.at(x, y - 1);
        continue;
      }
      const uint32_t index = row[x] % static_cast<uint32_t>(colors);
      indices.at(x, y) = index;
      image.at(x, y) = many ? make_rgb(row[x], static_cast<unsigned>(x), static_cast<unsigned>(y)) : palette[index];
    }
  }
  std::vector<uint8_t> png;
  if (encode_png(image, png) != 0) abort();
  check_reads_back(png, image);

  if (encode_png_palette(indices, palette, colors, png) != 0) abort();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.at(x, y) = palette[indices.at(x, y)];
  }
  check_reads_back(png, image);
  // One index beyond the palette, placed by the input's last byte.
  if (colors < 256) {
    indices.pixels[data[size - 1] % (static_cast<size_t>(width) * static_cast<size_t>(height))] =
        static_cast<uint32_t>(colors);
    if (encode_png_palette(indices, palette, colors, png) != -1 || !png.empty()) abort();
  }
  return 0;
}
