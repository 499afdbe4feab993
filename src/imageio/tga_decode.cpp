// TGA, decoded here. Skins used to be read by the classic reader (Allegro
// 4's), which the programs no longer link; this decoder reads the variants
// it handled and gives the colours it gave: colour maps and gray levels
// through a 6-bit palette, 15 and 16-bit pixels widened from 5 bits, 24-bit
// pixels as stored, and 32-bit pixels whose fourth byte is alpha, through
// the transparency rule (image_limits.h); and, which it did not read,
// uncompressed 1-bit gray images (black and white, as Pillow writes them).
// The header is checked field by
// field (the format has no signature, so every field counts), and every
// RLE packet against its row and the end of the file: a packet that
// crosses a row's end is refused, since readers disagree on it (some go on
// into the next row, others refuse it) and no common writer makes one.

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"
#include "imageio/indexed_colors.h"

namespace {

constexpr size_t kHeader = 18;

struct TgaHeader {
  uint32_t width = 0, height = 0;
  int base_type = 0;       // 1 colour-mapped, 2 true colour, 3 gray
  bool rle = false;
  bool top_down = false;   // rows stored top row first
  size_t pixel_bytes = 0;  // bytes a pixel
  size_t map = 0;          // offset of the colour map
  uint32_t map_bits = 0;   // bits a colour-map entry
  size_t pixels = 0;       // offset of the pixel data
  uint32_t colors = 0;     // colour-map entries (colour-mapped images)
  bool one_bit = false;    // 1-bit gray: 8 pixels a byte, rows padded to a byte
};

int parse_header(const uint8_t *d, size_t size, TgaHeader &h, ImageIntake *intake) {
  if (size < kHeader) return refuse_truncated(intake, size, "in the 18-byte header");
  const uint32_t id_length = d[0], map_type = d[1], type = d[2];
  const uint32_t map_length = le16(d + 5), map_bits = d[7];
  const uint32_t bpp = d[16], descriptor = d[17];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
    if (type == 32 || type == 33) {
      return refuse(intake, RefusalKind::kVariantNotRead, "Huffman-compressed TGA (image type %u)",
                    static_cast<unsigned>(type));
    }
    return refuse(intake, RefusalKind::kMalformed, "image type %u is unknown", static_cast<unsigned>(type));
  }
  if (map_type > 1) {
    return refuse(intake, RefusalKind::kMalformed, "colour map type %u is unknown", static_cast<unsigned>(map_type));
  }
  h.width = le16(d + 12);
  h.height = le16(d + 14);
  if (check_claimed_size(intake, h.width, h.height) != 0) return -1;
  h.base_type = static_cast<int>(type & 7);
  h.rle = (type & 8) != 0;
  // Right-to-left and interleaved rows were never read as such: refused
  // rather than loaded scrambled.
  if ((descriptor & 0x10) != 0) return refuse(intake, RefusalKind::kVariantNotRead, "right-to-left TGA rows");
  if ((descriptor & 0xC0) != 0) return refuse(intake, RefusalKind::kVariantNotRead, "interleaved TGA rows");
  h.top_down = (descriptor & 0x20) != 0;
  size_t map_bytes = 0;
  if (map_type == 1) {
    // At most 256 entries of 16, 24 or 32 bits.
    if (map_length > 256) {
      return refuse(intake, RefusalKind::kMalformed, "a colour map of %u entries (at most 256 are read)",
                    static_cast<unsigned>(map_length));
    }
    if (map_bits != 16 && map_bits != 24 && map_bits != 32) {
      if (map_bits == 15) return refuse(intake, RefusalKind::kVariantNotRead, "15-bit TGA colour map entries");
      return refuse(intake, RefusalKind::kMalformed, "colour map entries of %u bits", static_cast<unsigned>(map_bits));
    }
    map_bytes = map_length * (map_bits / 8);
  }
  switch (h.base_type) {
    case 1:
      if (map_type != 1) return refuse(intake, RefusalKind::kMalformed, "a colour-mapped image without a colour map");
      if (bpp != 8) {
        return refuse(intake, RefusalKind::kVariantNotRead, "%u-bit TGA colour-map indices (8 are read)",
                      static_cast<unsigned>(bpp));
      }
      if (map_length == 0) return refuse(intake, RefusalKind::kMalformed, "a colour-mapped image with an empty map");
      h.colors = map_length;
      h.pixel_bytes = 1;
      break;
    case 2:
      if (map_type != 0) {
        return refuse(intake, RefusalKind::kVariantNotRead, "a true-colour TGA with a colour map");
      }
      if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
        return refuse(intake, RefusalKind::kMalformed, "%u bits a pixel, which is no true-colour TGA format",
                      static_cast<unsigned>(bpp));
      }
      h.pixel_bytes = (bpp + 1) / 8;
      break;
    default:
      if (map_type != 0) return refuse(intake, RefusalKind::kVariantNotRead, "a gray TGA with a colour map");
      if (bpp == 1 && (type & 8) != 0) {
        return refuse(intake, RefusalKind::kVariantNotRead,
                      "1-bit gray TGA with RLE (writers disagree on its packets; save it uncompressed)");
      }
      if (bpp != 8 && bpp != 1) {
        return refuse(intake, RefusalKind::kVariantNotRead, "%u-bit gray TGA pixels (1 and 8 are read)",
                      static_cast<unsigned>(bpp));
      }
      h.one_bit = bpp == 1;
      h.pixel_bytes = 1;
      break;
  }
  h.map = kHeader + id_length;
  h.map_bits = map_bits;
  h.pixels = kHeader + id_length + map_bytes;
  if (h.pixels > size) return refuse_truncated(intake, size, "in the image id or colour map");
  return 0;
}

// Expands the RLE pixel data into `out`, row by row in file order; a packet
// may not run past the end of its row, and the data may not end early.
int expand_rle(const uint8_t *d, size_t size, const TgaHeader &h, std::vector<uint8_t> &out, ImageIntake *intake) {
  const size_t row_bytes = h.width * h.pixel_bytes;
  out.assign(row_bytes * h.height, 0);
  size_t p = h.pixels;
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t *row = out.data() + row_bytes * y;
    uint32_t x = 0;
    while (x < h.width) {
      if (p >= size) return refuse_truncated(intake, size, "in the RLE pixel data");
      const uint8_t packet = d[p++];
      const uint32_t count = (packet & 0x7Fu) + 1;
      if (count > h.width - x) {
        return refuse(intake, RefusalKind::kVariantNotRead, "a TGA RLE packet that crosses the end of file row %u",
                      static_cast<unsigned>(y));
      }
      if (packet & 0x80) {
        if (size - p < h.pixel_bytes) return refuse_truncated(intake, size, "in the RLE pixel data");
        for (uint32_t i = 0; i < count; ++i) std::memcpy(row + (x + i) * h.pixel_bytes, d + p, h.pixel_bytes);
        p += h.pixel_bytes;
      } else {
        const size_t bytes = count * h.pixel_bytes;
        if (size - p < bytes) return refuse_truncated(intake, size, "in the RLE pixel data");
        std::memcpy(row + x * h.pixel_bytes, d + p, bytes);
        p += bytes;
      }
      x += count;
    }
  }
  return 0;
}

// The image row that the file's row `i` (0 first) holds.
int image_row(const TgaHeader &h, uint32_t i) {
  return static_cast<int>(h.top_down ? i : h.height - 1 - i);
}

// Colour-mapped and gray images: indices in image row order, then through
// the palette (for gray images, entry i is gray level i).
int decode_indexed(const uint8_t *d, const TgaHeader &h, const uint8_t *file_rows, PixelImage &out,
                   ImageIntake *intake) {
  PaletteEntry palette[256];
  int colors = 256;
  if (h.base_type == 1) {
    colors = static_cast<int>(h.colors);
    for (int i = 0; i < colors; ++i) {
      if (h.map_bits == 16) {
        // 5 bits a channel, which the map kept shifted to 8 bits.
        const uint32_t c = le16(d + h.map + 2 * static_cast<size_t>(i));
        palette[i] = PaletteEntry{static_cast<uint8_t>(((c >> 10) & 31) << 3),
                                  static_cast<uint8_t>(((c >> 5) & 31) << 3), static_cast<uint8_t>((c & 31) << 3)};
      } else {
        const uint8_t *e = d + h.map + (h.map_bits / 8) * static_cast<size_t>(i);
        palette[i] = PaletteEntry{e[2], e[1], e[0]};  // stored blue, green, red; a fourth byte is unused
      }
    }
  } else {
    for (int i = 0; i < 256; ++i) {
      const uint8_t level = static_cast<uint8_t>(i);
      palette[i] = PaletteEntry{level, level, level};
    }
  }
  std::vector<uint8_t> indices(static_cast<size_t>(h.width) * h.height);
  for (uint32_t i = 0; i < h.height; ++i) {
    std::memcpy(indices.data() + static_cast<size_t>(image_row(h, i)) * h.width,
                file_rows + static_cast<size_t>(i) * h.width, h.width);
  }
  return expand_indexed(indices.data(), static_cast<int>(h.width), static_cast<int>(h.height), palette, colors, out, intake);
}

// True-colour pixels, stored blue first. The top bit of 15 and 16-bit
// pixels is not colour (nor read as alpha, as the classic reader did not);
// the fourth byte of 32-bit pixels is alpha, as that reader and others
// take it whatever the descriptor's count of alpha bits says.
int decode_true_colour(const TgaHeader &h, const uint8_t *file_rows, PixelImage &out, ImageIntake *intake) {
  if (create_image(out, static_cast<int>(h.width), static_cast<int>(h.height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  uint32_t five[32];
  for (unsigned v = 0; v < 32; ++v) five[v] = widen_5_bits(v);
  const size_t row_bytes = h.width * h.pixel_bytes;
  for (uint32_t i = 0; i < h.height; ++i) {
    const uint8_t *src = file_rows + row_bytes * i;
    uint32_t *dst = out.row(image_row(h, i));
    for (uint32_t x = 0; x < h.width; ++x) {
      const uint8_t *p = src + h.pixel_bytes * x;
      if (h.pixel_bytes == 2) {
        const uint32_t c = le16(p);
        dst[x] = make_rgb(five[(c >> 10) & 31], five[(c >> 5) & 31], five[c & 31]);
      } else if (h.pixel_bytes == 3) {
        dst[x] = make_rgb(p[2], p[1], p[0]);
      } else {
        dst[x] = make_rgba(p[2], p[1], p[0], p[3]);
      }
    }
  }
  if (h.pixel_bytes == 4) settle_alpha(out, intake);
  return 0;
}

}  // namespace

int decode_tga(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  TgaHeader h;
  if (parse_header(data, size, h, intake) != 0) return -1;
  const size_t pixel_count = static_cast<size_t>(h.width) * h.height;
  std::vector<uint8_t> expanded;
  const uint8_t *rows = data + h.pixels;
  if (h.one_bit) {
    // Black and white (as Pillow writes mode "1"): each bit, high bit
    // first, becomes gray level 0 or 255.
    const size_t row_bytes = (h.width + 7) / 8;
    if (size - h.pixels < row_bytes * h.height) return refuse_truncated(intake, size, "in the pixel rows");
    expanded.resize(pixel_count);
    for (size_t y = 0; y < h.height; ++y) {
      const uint8_t *src = data + h.pixels + row_bytes * y;
      for (size_t x = 0; x < h.width; ++x) {
        expanded[y * h.width + x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      }
    }
    rows = expanded.data();
  } else if (h.rle) {
    if (expand_rle(data, size, h, expanded, intake) != 0) return -1;
    rows = expanded.data();
  } else if (size - h.pixels < pixel_count * h.pixel_bytes) {
    return refuse_truncated(intake, size, "in the pixel rows");
  }
  if (h.base_type == 2) return decode_true_colour(h, rows, out, intake);
  return decode_indexed(data, h, rows, out, intake);
}
