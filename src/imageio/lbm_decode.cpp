// IFF ILBM and PBM, decoded here. The file is walked the way the classic
// reader (Allegro 4's, no longer linked) walked it: the same chunk order,
// the same header fields, the same bit-plane layout, the colour map kept at
// 6 bits a channel, so a valid file gives the image skins have always been
// made from. But every read is checked against the end of the file and
// every run against its line, where that reader wrote ByteRun1 runs, colour
// maps and odd-width PBM rows without bounds.

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"
#include "imageio/indexed_colors.h"

namespace {

struct Cursor {
  const uint8_t *d;
  size_t size;
  size_t p;
  bool take(size_t n) {
    if (size - p < n) return false;
    p += n;
    return true;
  }
};

// Fills `line` (bytes_per_line bytes) from one ByteRun1-packed line.
bool unpack_line(Cursor &c, uint8_t *line, size_t bytes_per_line) {
  size_t i = 0;
  while (i < bytes_per_line) {
    if (c.p >= c.size) return false;
    const int code = c.d[c.p++];
    if (code < 128) {
      const size_t n = static_cast<size_t>(code) + 1;
      if (n > bytes_per_line - i || c.size - c.p < n) return false;
      std::memcpy(line + i, c.d + c.p, n);
      c.p += n;
      i += n;
    } else if (code > 128) {
      const size_t n = static_cast<size_t>(257 - code);
      if (n > bytes_per_line - i || c.p >= c.size) return false;
      std::memset(line + i, c.d[c.p++], n);
      i += n;
    }
    // 128 is a no-op.
  }
  return true;
}

bool read_line(Cursor &c, bool packed, uint8_t *line, size_t bytes_per_line) {
  if (packed) return unpack_line(c, line, bytes_per_line);
  if (c.size - c.p < bytes_per_line) return false;
  std::memcpy(line, c.d + c.p, bytes_per_line);
  c.p += bytes_per_line;
  return true;
}

}  // namespace

int decode_lbm(const uint8_t *d, size_t size, PixelImage &out) {
  release_image(out);
  if (size < 40 || std::memcmp(d, "FORM", 4) != 0) return -1;
  const bool pbm = std::memcmp(d + 8, "PBM ", 4) == 0;
  if (!pbm && std::memcmp(d + 8, "ILBM", 4) != 0) return -1;
  if (std::memcmp(d + 12, "BMHD", 4) != 0 || be32(d + 16) != 20) return -1;
  const uint32_t width = be16(d + 20), height = be16(d + 22);
  const int planes = d[28], masking = d[29], compression = d[30];
  if (!image_size_is_sane(width, height)) return -1;
  if (planes < 1 || planes > 8) return -1;
  // A mask plane after each row's bit planes was never read: files with
  // one are refused rather than loaded scrambled.
  if (masking == 1) return -1;
  if (compression != 0 && compression != 1) return -1;

  size_t bytes_per_line = pbm ? width : (width + 7) / 8;
  if (bytes_per_line & 1) ++bytes_per_line;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> line(bytes_per_line);
  const uint8_t *cmap = nullptr;  // red, green, blue a colour
  int colors = 0;
  bool have_palette = false, have_body = false;

  Cursor c{d, size, 40};
  while (!(have_palette && have_body) && c.p < c.size) {
    if (c.size - c.p < 8) return -1;
    const uint8_t *id = d + c.p;
    const uint32_t length = be32(d + c.p + 4);
    c.p += 8;
    if (std::memcmp(id, "CMAP", 4) == 0) {
      // The classic reader took length / 3 entries and skipped neither a
      // remainder nor a pad byte, so only whole, even-sized maps of up to
      // 256 colours parse as the file means them.
      if (length % 3 != 0 || length % 2 != 0 || length > 768 || length == 0) return -1;
      if (c.size - c.p < length) return -1;
      cmap = d + c.p;
      colors = static_cast<int>(length / 3);
      c.p += length;
      have_palette = true;
    } else if (std::memcmp(id, "BODY", 4) == 0) {
      // Rows are decoded from here on; the chunk length is not used, as
      // the classic reader did not use it.
      indices.assign(static_cast<size_t>(width) * height, 0);
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = indices.data() + static_cast<size_t>(y) * width;
        if (pbm) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line)) return -1;
          std::memcpy(row, line.data(), width);
          continue;
        }
        for (int plane = 0; plane < planes; ++plane) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line)) return -1;
          const uint8_t bit = static_cast<uint8_t>(1u << plane);
          for (uint32_t x = 0; x < width; ++x) {
            if (line[x / 8] & (0x80u >> (x % 8))) row[x] |= bit;
          }
        }
      }
      have_body = true;
    } else {
      // Any other chunk is skipped, with its pad byte.
      const size_t skip = static_cast<size_t>(length) + (length & 1);
      if (!c.take(skip)) return -1;
    }
  }
  if (!have_palette || !have_body) return -1;
  PaletteEntry palette[256];
  for (int i = 0; i < colors; ++i) palette[i] = PaletteEntry{cmap[3 * i], cmap[3 * i + 1], cmap[3 * i + 2]};
  return expand_indexed(indices.data(), static_cast<int>(width), static_cast<int>(height), palette, colors, out);
}
