// BMP, decoded here. Skins used to be read by the classic reader (Allegro
// 4's), which the programs no longer link; this decoder reads the variants
// it handled and gives exactly the pixels it gave, so that a skin compiles
// as it always did: the Windows and OS/2 headers, 1, 4 and 8-bit indexed
// images (palettes at 6 bits a channel), RLE8 and RLE4, 16, 24 and 32-bit
// pixels, and the bit-field layouts 5-5-5, 5-6-5 and 8-8-8. The header is
// checked field by field, and every run and row against the image and the
// end of the file, so a malformed file gives no image, not a partial one.

#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"
#include "imageio/indexed_colors.h"

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3;
constexpr size_t kFileHeader = 14;

enum class Masks { kNone, k555, k565, k888 };

struct BmpHeader {
  uint32_t width = 0;
  uint32_t height = 0;    // rows, stored bottom row first
  uint32_t bit_count = 0;
  uint32_t compression = 0;
  Masks masks = Masks::kNone;
  size_t palette = 0;     // where the colour table starts
  size_t entry_bytes = 0; // 4 in Windows files, 3 in OS/2 files
  size_t pixels = 0;      // where the pixel data starts
  int colors = 0;         // palette entries the file defines
};

// Number of palette entries that `bytes` bytes of colour table hold: whole
// entries of 4 bytes in Windows files (3 in OS/2 files), the last of which
// may lack its unused fourth byte, and at most 256.
int palette_entries(long bytes, bool windows) {
  long i = 0;
  int j = 0;
  while (i + 3 <= bytes && j < 256) {
    ++j;
    i += 3;
    if (windows && i < bytes) ++i;
  }
  return j;
}

int parse_header(const uint8_t *d, size_t size, BmpHeader &h) {
  if (size < kFileHeader + 4 || d[0] != 'B' || d[1] != 'M') return -1;
  const uint32_t offset = le32(d + 10);
  const uint32_t info_size = le32(d + 14);
  size_t header_end;
  bool windows;
  int32_t signed_height;
  if (info_size == 40) {
    header_end = kFileHeader + 40;
    if (size < header_end) return -1;
    h.width = le32(d + 18);
    signed_height = static_cast<int32_t>(le32(d + 22));
    h.bit_count = le16(d + 28);
    h.compression = le32(d + 30);
    windows = true;
  } else if (info_size == 12) {
    header_end = kFileHeader + 12;
    if (size < header_end) return -1;
    h.width = le16(d + 18);
    signed_height = static_cast<int32_t>(le16(d + 20));
    h.bit_count = le16(d + 24);
    h.compression = kRgb;
    windows = false;
  } else {
    return -1;  // the two header kinds that skins have always been read from
  }
  // A negative height marks rows stored top-down. The classic reader took
  // the field as unsigned and could not load such files, so no skin has
  // ever been made from one; they stay refused.
  if (signed_height <= 0) return -1;
  h.height = static_cast<uint32_t>(signed_height);
  if (!image_size_is_sane(h.width, h.height)) return -1;

  switch (h.compression) {
    case kRgb:
      if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8 && h.bit_count != 16 &&
          h.bit_count != 24 && h.bit_count != 32) {
        return -1;
      }
      break;
    case kRle8:
    case kRle4:
      if (h.bit_count != (h.compression == kRle8 ? 8u : 4u)) return -1;
      break;
    case kBitfields: {
      // The masks follow the header and the pixels follow the masks.
      if (offset != header_end + 12 || size < offset) return -1;
      const uint32_t red = le32(d + 54), green = le32(d + 58), blue = le32(d + 62);
      if (h.bit_count == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
        h.masks = Masks::k555;
      } else if (h.bit_count == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
        h.masks = Masks::k565;
      } else if (h.bit_count == 32 && red == 0xFF0000 && green == 0x00FF00 && blue == 0x0000FF) {
        h.masks = Masks::k888;
      } else {
        return -1;
      }
      h.pixels = offset;
      return 0;
    }
    default:
      return -1;
  }
  // The colour table fills the gap between the header and the pixel data,
  // which starts at the offset the file header gives.
  if (offset < header_end || offset > size) return -1;
  h.pixels = offset;
  if (h.bit_count <= 8) {
    h.palette = header_end;
    h.entry_bytes = windows ? 4 : 3;
    h.colors = palette_entries(static_cast<long>(offset - header_end), windows);
    if (h.colors == 0) return -1;
  }
  return 0;
}

size_t row_stride(uint32_t width, uint32_t bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// The colour table, stored blue, green, red.
void read_palette(const uint8_t *d, const BmpHeader &h, PaletteEntry *palette) {
  for (int i = 0; i < h.colors; ++i) {
    const uint8_t *e = d + h.palette + h.entry_bytes * static_cast<size_t>(i);
    palette[i] = PaletteEntry{e[2], e[1], e[0]};
  }
}

// Unpacks the rows of an uncompressed 1, 4 or 8-bit image into `indices`,
// row 0 at the top.
void unpack_indices(const uint8_t *d, const BmpHeader &h, std::vector<uint8_t> &indices) {
  const size_t stride = row_stride(h.width, h.bit_count);
  indices.resize(static_cast<size_t>(h.width) * h.height);
  for (uint32_t i = 0; i < h.height; ++i) {
    const uint8_t *src = d + h.pixels + stride * i;
    uint8_t *dst = indices.data() + static_cast<size_t>(h.height - 1 - i) * h.width;
    for (uint32_t x = 0; x < h.width; ++x) {
      if (h.bit_count == 8) {
        dst[x] = src[x];
      } else if (h.bit_count == 4) {
        dst[x] = static_cast<uint8_t>((src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15);
      } else {
        dst[x] = static_cast<uint8_t>((src[x / 8] >> (7 - x % 8)) & 1);
      }
    }
  }
}

// Expands an RLE8 or RLE4 stream into `indices` (row 0 at the top; pixels
// the stream skips stay 0, palette entry 0), taking every escape as the
// classic reader did (including its end of a line one pixel after the
// right edge) but refusing every run that would leave the image and a
// stream that ends early.
int expand_rle(const uint8_t *d, size_t size, const BmpHeader &h, std::vector<uint8_t> &indices) {
  const long width = h.width, height = h.height;
  const bool rle4 = h.compression == kRle4;
  indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  size_t p = h.pixels;
  long line = height - 1;
  auto put = [&](long x, int value) {
    if (line < 0 || line >= height || x < 0 || x >= width) return false;
    indices[static_cast<size_t>(line) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
        static_cast<uint8_t>(value);
    return true;
  };
  bool end_of_picture = false;
  while (!end_of_picture) {
    long pos = 0;
    bool end_of_line = false;
    while (!end_of_line && !end_of_picture) {
      if (size - p < 2) return -1;
      const int count = d[p], value = d[p + 1];
      p += 2;
      if (count > 0) {
        const int pair[2] = {rle4 ? value >> 4 : value, rle4 ? value & 15 : value};
        for (int j = 0; j < count; ++j, ++pos) {
          if (!put(pos, pair[j % 2])) return -1;
        }
      } else if (value == 0) {
        end_of_line = true;
      } else if (value == 1) {
        end_of_picture = true;
      } else if (value == 2) {
        if (size - p < 2) return -1;
        pos += d[p];
        line -= d[p + 1];
        p += 2;
      } else if (!rle4) {
        // Absolute run, padded to a 16-bit boundary.
        const size_t bytes = static_cast<size_t>(value) + (value % 2);
        if (size - p < bytes) return -1;
        for (int j = 0; j < value; ++j, ++pos) {
          if (!put(pos, d[p + static_cast<size_t>(j)])) return -1;
        }
        p += bytes;
      } else {
        // Absolute run of nibbles, read a 16-bit word at a time.
        const size_t bytes = static_cast<size_t>((value + 3) / 4) * 2;
        if (size - p < bytes) return -1;
        for (int j = 0; j < value; ++j, ++pos) {
          const uint8_t byte = d[p + static_cast<size_t>(j / 2)];
          if (!put(pos, j % 2 == 0 ? byte >> 4 : byte & 15)) return -1;
        }
        p += bytes;
      }
      if (pos - 1 > width) end_of_line = true;
    }
    --line;
    if (line < 0) end_of_picture = true;
  }
  return 0;
}

// The colours of a 16, 24 or 32-bit or bit-field image. The classic reader
// gave them in particular ways that skins made from such files rely on:
// - plain 16-bit pixels are 5-5-5, but their green went through a 6-bit
//   channel on the way (a 5-6-5 intermediate), so it is the widened 5-bit
//   value cut to 6 bits and widened again;
// - 5-6-5 bit fields widen their 6-bit green as a 6-bit palette does;
// - the fourth byte of 32-bit pixels is never alpha.
int read_true_colour(const uint8_t *d, const BmpHeader &h, PixelImage &out) {
  if (create_image(out, static_cast<int>(h.width), static_cast<int>(h.height)) != 0) return -1;
  uint32_t five[32], green5[32], green6[64];
  for (unsigned v = 0; v < 32; ++v) {
    five[v] = widen_5_bits(v);
    green5[v] = through_6_bits(widen_5_bits(v));
  }
  for (unsigned v = 0; v < 64; ++v) green6[v] = through_6_bits(v << 2);
  const size_t stride = row_stride(h.width, h.bit_count);
  for (uint32_t i = 0; i < h.height; ++i) {
    const uint8_t *src = d + h.pixels + stride * i;
    uint32_t *dst = out.row(static_cast<int>(h.height - 1 - i));
    for (uint32_t x = 0; x < h.width; ++x) {
      if (h.bit_count == 16) {
        const uint32_t w = le16(src + 2 * x);
        if (h.masks == Masks::k565) {
          dst[x] = make_rgb(five[(w >> 11) & 31], green6[(w >> 5) & 63], five[w & 31]);
        } else if (h.masks == Masks::k555) {
          dst[x] = make_rgb(five[(w >> 10) & 31], five[(w >> 5) & 31], five[w & 31]);
        } else {
          dst[x] = make_rgb(five[(w >> 10) & 31], green5[(w >> 5) & 31], five[w & 31]);
        }
      } else {
        const uint8_t *p = src + (h.bit_count / 8) * x;
        dst[x] = make_rgb(p[2], p[1], p[0]);
      }
    }
  }
  return 0;
}

}  // namespace

int decode_bmp(const uint8_t *data, size_t size, PixelImage &out) {
  release_image(out);
  BmpHeader h;
  if (parse_header(data, size, h) != 0) return -1;
  std::vector<uint8_t> indices;
  if (h.compression == kRle8 || h.compression == kRle4) {
    if (expand_rle(data, size, h, indices) != 0) return -1;
  } else {
    const size_t need = row_stride(h.width, h.bit_count) * h.height;
    if (size - h.pixels < need) return -1;  // cut short
    if (h.bit_count > 8) return read_true_colour(data, h, out);
    unpack_indices(data, h, indices);
  }
  PaletteEntry palette[256];
  read_palette(data, h, palette);
  return expand_indexed(indices.data(), static_cast<int>(h.width), static_cast<int>(h.height), palette, h.colors,
                        out);
}
