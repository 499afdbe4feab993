// TGA: the header is checked against what Allegro's reader handles (it has
// no signature, so every field counts). Uncompressed files that are
// complete and use only defined colour-map entries go to Allegro's own
// reader; RLE files are expanded here, packet by packet, into the
// uncompressed form of the same file, which Allegro then reads.

#include <allegro.h>

#include <cstring>
#include <vector>

#include "imageio/byte_reader.h"
#include "imageio/image_decoders.h"
#include "imageio/image_guard.h"

namespace {

constexpr size_t kHeader = 18;

struct TgaHeader {
  uint32_t width = 0, height = 0;
  int base_type = 0;      // 1 colour-mapped, 2 true colour, 3 gray
  bool rle = false;
  size_t pixel_bytes = 0;  // bytes a pixel
  size_t pixels = 0;       // offset of the pixel data
  uint32_t colors = 0;     // colour-map entries (colour-mapped images)
};

int parse_header(const uint8_t *d, size_t size, TgaHeader &h) {
  if (size < kHeader) return -1;
  const uint32_t id_length = d[0], map_type = d[1], type = d[2];
  const uint32_t map_length = le16(d + 5), map_bits = d[7];
  const uint32_t bpp = d[16], descriptor = d[17];
  h.width = le16(d + 12);
  h.height = le16(d + 14);
  if (!image_size_is_sane(h.width, h.height)) return -1;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return -1;
  h.base_type = static_cast<int>(type & 7);
  h.rle = (type & 8) != 0;
  // Allegro ignores the right-to-left and interleave bits, so such files
  // would come out scrambled.
  if ((descriptor & 0xD0) != 0) return -1;
  size_t map_bytes = 0;
  if (map_type == 1) {
    // Allegro's colour-map table has 256 entries of 16, 24 or 32 bits.
    if (map_length > 256) return -1;
    if (map_bits != 16 && map_bits != 24 && map_bits != 32) return -1;
    map_bytes = map_length * (map_bits / 8);
  } else if (map_type != 0) {
    return -1;
  }
  switch (h.base_type) {
    case 1:
      if (map_type != 1 || bpp != 8 || map_length == 0) return -1;
      h.colors = map_length;
      h.pixel_bytes = 1;
      break;
    case 2:
      if (map_type != 0 || (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)) return -1;
      h.pixel_bytes = (bpp + 1) / 8;
      break;
    default:
      if (map_type != 0 || bpp != 8) return -1;
      h.pixel_bytes = 1;
      break;
  }
  h.pixels = kHeader + id_length + map_bytes;
  if (h.pixels > size) return -1;
  return 0;
}

// Expands the RLE pixel data into `out`, row by row; a packet may not run
// past the end of its row, and the data may not end early.
int expand_rle(const uint8_t *d, size_t size, const TgaHeader &h, std::vector<uint8_t> &out) {
  const size_t row_bytes = h.width * h.pixel_bytes;
  out.assign(row_bytes * h.height, 0);
  size_t p = h.pixels;
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t *row = out.data() + row_bytes * y;
    uint32_t x = 0;
    while (x < h.width) {
      if (p >= size) return -1;
      const uint8_t packet = d[p++];
      const uint32_t count = (packet & 0x7Fu) + 1;
      if (count > h.width - x) return -1;
      if (packet & 0x80) {
        if (size - p < h.pixel_bytes) return -1;
        for (uint32_t i = 0; i < count; ++i) std::memcpy(row + (x + i) * h.pixel_bytes, d + p, h.pixel_bytes);
        p += h.pixel_bytes;
      } else {
        const size_t bytes = count * h.pixel_bytes;
        if (size - p < bytes) return -1;
        std::memcpy(row + x * h.pixel_bytes, d + p, bytes);
        p += bytes;
      }
      x += count;
    }
  }
  return 0;
}

int check_indices(const uint8_t *pixels, size_t count, uint32_t colors) {
  for (size_t i = 0; i < count; ++i) {
    if (pixels[i] >= colors) return -1;
  }
  return 0;
}

}  // namespace

BITMAP *decode_tga(const uint8_t *data, size_t size) {
  TgaHeader h;
  if (parse_header(data, size, h) != 0) return nullptr;
  const size_t pixel_count = static_cast<size_t>(h.width) * h.height;
  if (!h.rle) {
    if (size - h.pixels < pixel_count * h.pixel_bytes) return nullptr;  // cut short
    if (h.base_type == 1 && check_indices(data + h.pixels, pixel_count, h.colors) != 0) return nullptr;
    return load_with_allegro(load_tga_pf, data, size);
  }
  std::vector<uint8_t> pixels;
  if (expand_rle(data, size, h, pixels) != 0) return nullptr;
  if (h.base_type == 1 && check_indices(pixels.data(), pixel_count, h.colors) != 0) return nullptr;
  std::vector<uint8_t> plain(h.pixels + pixels.size());
  std::memcpy(plain.data(), data, h.pixels);
  plain[2] = static_cast<uint8_t>(h.base_type);
  std::memcpy(plain.data() + h.pixels, pixels.data(), pixels.size());
  return load_with_allegro(load_tga_pf, plain.data(), plain.size());
}
