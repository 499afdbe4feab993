// BMP, decoded here. Skins used to be read by the classic reader (Allegro
// 4's), which the programs no longer link; this decoder reads the variants
// it handled and gives exactly the pixels it gave, so that a skin compiles
// as it always did: the Windows and OS/2 headers, 1, 4 and 8-bit indexed
// images (palettes at 6 bits a channel), RLE8 and RLE4, 16, 24 and 32-bit
// pixels, and the bit-field layouts 5-5-5, 5-6-5 and 8-8-8. It also reads
// what today's writers add: the longer Windows headers (52, 56, 108 and 124
// bytes) with their bit fields and alpha mask, bit fields of any widths
// (4-4-4-4, 10-10-10-2, ...: each channel widened to 8 bits by repeating
// its bits, as 5 and 6-bit channels always were; an alpha mask goes
// through the transparency rule), top-down rows (a negative height), and
// RLE runs that cross the end of a row, which are cut off there as other
// readers cut them (writers encode the padding of rows whose width is not
// a multiple of 4). RLE work is bounded by its output: the pixels of a run
// past the row's end are skipped, not walked. The
// header is checked field by field, and every run and row against the
// image and the end of the file, so a malformed file gives no image, not a
// partial one, and the refusal says why.

#include <algorithm>
#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"
#include "imageio/indexed_colors.h"

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr size_t kFileHeader = 14;

// One channel of a bit-field layout: where it lies and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;  // 0: the channel is absent
};

struct BmpHeader {
  uint32_t width = 0;
  uint32_t height = 0;    // rows, stored bottom row first unless top_down
  bool top_down = false;
  uint32_t bit_count = 0;
  uint32_t compression = 0;
  bool bitfields = false; // red, green, blue (and alpha) below
  Channel red, green, blue, alpha;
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

// A channel's place from its mask: the mask's bits must be contiguous.
bool channel_of(uint32_t mask, Channel &c) {
  c = Channel{};
  c.mask = mask;
  if (mask == 0) return true;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1u) != 0) ++c.bits;
  return (mask >> c.shift) == (c.bits == 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1);
}

// The bit fields: red, green and blue masks (and, where the header holds
// one, the alpha mask, 0 for none), each of contiguous bits within the
// pixel and apart from the others.
int read_masks(const uint8_t *m, bool with_alpha, BmpHeader &h, ImageIntake *intake) {
  const uint32_t masks[4] = {le32(m), le32(m + 4), le32(m + 8), with_alpha ? le32(m + 12) : 0u};
  if (h.bit_count != 16 && h.bit_count != 32) {
    return refuse(intake, RefusalKind::kMalformed, "bit fields with %u bits a pixel (only 16 and 32 have them)",
                  static_cast<unsigned>(h.bit_count));
  }
  const uint64_t pixel = (uint64_t{1} << h.bit_count) - 1;
  Channel *channels[4] = {&h.red, &h.green, &h.blue, &h.alpha};
  uint32_t seen = 0;
  bool sound = masks[0] != 0 || masks[1] != 0 || masks[2] != 0;
  for (int i = 0; i < 4 && sound; ++i) {
    sound = channel_of(masks[i], *channels[i]) && (masks[i] & ~pixel) == 0 && (masks[i] & seen) == 0;
    seen |= masks[i];
  }
  if (!sound) {
    return refuse(intake, RefusalKind::kMalformed,
                  "%u-bit BMP bit fields red 0x%X, green 0x%X, blue 0x%X, alpha 0x%X, which are not separate runs of "
                  "bits within the pixel",
                  static_cast<unsigned>(h.bit_count), static_cast<unsigned>(masks[0]), static_cast<unsigned>(masks[1]),
                  static_cast<unsigned>(masks[2]), static_cast<unsigned>(masks[3]));
  }
  h.bitfields = true;
  return 0;
}

int parse_header(const uint8_t *d, size_t size, BmpHeader &h, ImageIntake *intake) {
  if (size < 2 || d[0] != 'B' || d[1] != 'M') {
    return refuse(intake, RefusalKind::kMalformed, "not a BMP file (no \"BM\" signature)");
  }
  if (size < kFileHeader + 4) return refuse_truncated(intake, size, "in the file header");
  const uint32_t offset = le32(d + 10);
  const uint32_t info_size = le32(d + 14);
  const size_t header_end = kFileHeader + info_size;
  bool windows;
  int64_t signed_width, signed_height;
  if (info_size == 40 || info_size == 52 || info_size == 56 || info_size == 108 || info_size == 124) {
    if (size < header_end) return refuse_truncated(intake, size, "in the info header");
    signed_width = static_cast<int32_t>(le32(d + 18));
    signed_height = static_cast<int32_t>(le32(d + 22));
    h.bit_count = le16(d + 28);
    h.compression = le32(d + 30);
    windows = true;
  } else if (info_size == 12) {
    if (size < header_end) return refuse_truncated(intake, size, "in the info header");
    signed_width = le16(d + 18);
    signed_height = le16(d + 20);
    h.bit_count = le16(d + 24);
    h.compression = kRgb;
    windows = false;
  } else if (info_size == 64 || info_size == 16) {
    return refuse(intake, RefusalKind::kVariantNotRead, "the OS/2 2.x BMP header (%u bytes)",
                  static_cast<unsigned>(info_size));
  } else {
    return refuse(intake, RefusalKind::kMalformed, "an info header of %u bytes, which no BMP version has",
                  static_cast<unsigned>(info_size));
  }
  // A negative height marks rows stored top-down (which no RLE file has).
  h.top_down = signed_height < 0 && signed_height > INT32_MIN;
  if (h.top_down) signed_height = -signed_height;
  if (h.top_down && (h.compression == kRle8 || h.compression == kRle4)) {
    return refuse(intake, RefusalKind::kMalformed, "top-down rows with RLE compression, which BMP does not allow");
  }
  if (check_claimed_size(intake, signed_width, signed_height) != 0) return -1;
  h.width = static_cast<uint32_t>(signed_width);
  h.height = static_cast<uint32_t>(signed_height);

  switch (h.compression) {
    case kRgb:
      if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8 && h.bit_count != 16 &&
          h.bit_count != 24 && h.bit_count != 32) {
        return refuse(intake, RefusalKind::kMalformed, "%u bits a pixel, which is no BMP pixel format",
                      static_cast<unsigned>(h.bit_count));
      }
      break;
    case kRle8:
    case kRle4:
      if (h.bit_count != (h.compression == kRle8 ? 8u : 4u)) {
        return refuse(intake, RefusalKind::kMalformed, "RLE%u compression with %u bits a pixel",
                      h.compression == kRle8 ? 8u : 4u, static_cast<unsigned>(h.bit_count));
      }
      break;
    case 4:
      return refuse(intake, RefusalKind::kVariantNotRead, "JPEG-compressed BMP pixels");
    case 5:
      return refuse(intake, RefusalKind::kVariantNotRead, "PNG-compressed BMP pixels");
    case kBitfields:
    case kAlphaBitfields: {
      // The masks start after the 40 bytes that every Windows header has:
      // red, green and blue, then alpha where the compression names it or
      // the header (from 56 bytes on) holds it. A longer header holds what
      // it has room for, and the rest follows it.
      const bool with_alpha = h.compression == kAlphaBitfields || info_size >= 56;
      const size_t masks_end = std::max(header_end, kFileHeader + 40 + (with_alpha ? 16 : 12));
      if (size < masks_end) return refuse_truncated(intake, size, "in the bit-field masks");
      if (read_masks(d + kFileHeader + 40, with_alpha, h, intake) != 0) return -1;
      if (offset < masks_end || offset > size) {
        return refuse(intake, RefusalKind::kMalformed, "the pixel data offset %u lies outside the file",
                      static_cast<unsigned>(offset));
      }
      h.pixels = offset;
      return 0;
    }
    default:
      return refuse(intake, RefusalKind::kMalformed, "compression method %u is unknown",
                    static_cast<unsigned>(h.compression));
  }
  // The colour table fills the gap between the header and the pixel data,
  // which starts at the offset the file header gives.
  if (offset < header_end || offset > size) {
    return refuse(intake, RefusalKind::kMalformed, "the pixel data offset %u lies outside the file",
                  static_cast<unsigned>(offset));
  }
  h.pixels = offset;
  if (h.bit_count <= 8) {
    h.palette = header_end;
    h.entry_bytes = windows ? 4 : 3;
    h.colors = palette_entries(static_cast<long>(offset - header_end), windows);
    if (h.colors == 0) {
      return refuse(intake, RefusalKind::kMalformed, "an image of %u bits a pixel without a colour table",
                    static_cast<unsigned>(h.bit_count));
    }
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
    uint8_t *dst = indices.data() + static_cast<size_t>(h.top_down ? i : h.height - 1 - i) * h.width;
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
// the stream skips stay 0, palette entry 0). A run or absolute run that
// crosses the end of its row is cut off there, and the row goes on until
// its end-of-line escape. Refused: a delta past the right edge or a pixel
// above the top row, and a stream that ends early.
int expand_rle(const uint8_t *d, size_t size, const BmpHeader &h, std::vector<uint8_t> &indices,
               ImageIntake *intake) {
  const long width = h.width, height = h.height;
  const bool rle4 = h.compression == kRle4;
  const char *stream = rle4 ? "in the RLE4 stream" : "in the RLE8 stream";
  indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  size_t p = h.pixels;
  long line = height - 1;
  long pos = 0;
  // Pixels at or past the right edge are dropped, without a step each:
  // `visible` is how many of a run's `count` pixels still fall in the row.
  auto put = [&](int value) {
    indices[static_cast<size_t>(line) * static_cast<size_t>(width) + static_cast<size_t>(pos)] =
        static_cast<uint8_t>(value);
    ++pos;
  };
  auto visible = [&](int count) { return pos >= width ? 0 : static_cast<int>(std::min<long>(count, width - pos)); };
  while (line >= 0) {
    if (size - p < 2) return refuse_truncated(intake, size, stream);
    const int count = d[p], value = d[p + 1];
    p += 2;
    if (count > 0) {
      const int pair[2] = {rle4 ? value >> 4 : value, rle4 ? value & 15 : value};
      const int shown = visible(count);
      for (int j = 0; j < shown; ++j) put(pair[j % 2]);
      pos += count - shown;
    } else if (value == 0) {
      --line;
      pos = 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (size - p < 2) return refuse_truncated(intake, size, stream);
      pos += d[p];
      line -= d[p + 1];
      p += 2;
      if (pos > width) return refuse(intake, RefusalKind::kMalformed, "an RLE delta moves past the right edge");
      if (line < 0) return refuse(intake, RefusalKind::kMalformed, "an RLE delta moves above the top row");
    } else if (!rle4) {
      // Absolute run, padded to a 16-bit boundary.
      const size_t bytes = static_cast<size_t>(value) + (value % 2);
      if (size - p < bytes) return refuse_truncated(intake, size, stream);
      const int shown = visible(value);
      for (int j = 0; j < shown; ++j) put(d[p + static_cast<size_t>(j)]);
      pos += value - shown;
      p += bytes;
    } else {
      // Absolute run of nibbles, read a 16-bit word at a time.
      const size_t bytes = static_cast<size_t>((value + 3) / 4) * 2;
      if (size - p < bytes) return refuse_truncated(intake, size, stream);
      const int shown = visible(value);
      for (int j = 0; j < shown; ++j) {
        const uint8_t byte = d[p + static_cast<size_t>(j / 2)];
        put(j % 2 == 0 ? byte >> 4 : byte & 15);
      }
      pos += value - shown;
      p += bytes;
    }
  }
  return 0;
}

// A channel of `bits` bits (at most 32) widened to 8 by repeating its
// bits (5 bits: abcde becomes abcdeabc), or cut to its top 8.
uint32_t widen_bits(uint32_t v, int bits) {
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = 0;
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
  // `out` holds ceil(8 / bits) copies; keep the top 8 bits of them.
  const int total = ((8 + bits - 1) / bits) * bits;
  return (out >> (total - 8)) & 255u;
}

// The image row that the file's row `i` (0 first) holds.
uint32_t image_row(const BmpHeader &h, uint32_t i) { return h.top_down ? i : h.height - 1 - i; }

// The colours of a 16, 24 or 32-bit or bit-field image. The classic reader
// gave them in particular ways that skins made from such files rely on:
// - plain 16-bit pixels are 5-5-5, but their green went through a 6-bit
//   channel on the way (a 5-6-5 intermediate), so it is the widened 5-bit
//   value cut to 6 bits and widened again;
// - bit fields widen each channel by repeating its bits (so 5-6-5 widens
//   its 6-bit green as a 6-bit palette does);
// - the fourth byte of 32-bit pixels is not alpha unless an alpha mask
//   says it is (as in 1-5-5-5 and 8-8-8-8 bit fields, which it never read).
int read_true_colour(const uint8_t *d, const BmpHeader &h, PixelImage &out, ImageIntake *intake) {
  if (create_image(out, static_cast<int>(h.width), static_cast<int>(h.height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  uint32_t five[32], green5[32];
  for (unsigned v = 0; v < 32; ++v) {
    five[v] = widen_5_bits(v);
    green5[v] = through_6_bits(widen_5_bits(v));
  }
  // Each channel's 8-bit value for each of its values, where a channel has
  // at most 16 bits (wider ones are cut as they are read).
  const Channel *channels[4] = {&h.red, &h.green, &h.blue, &h.alpha};
  std::vector<uint8_t> tables[4];
  for (int c = 0; c < 4 && h.bitfields; ++c) {
    const int bits = channels[c]->bits;
    if (bits == 0 || bits > 16) continue;
    tables[c].resize(size_t{1} << bits);
    for (uint32_t v = 0; v < tables[c].size(); ++v) tables[c][v] = static_cast<uint8_t>(widen_bits(v, bits));
  }
  auto channel = [&](int c, uint32_t w) -> uint32_t {
    const Channel &ch = *channels[c];
    if (ch.bits == 0) return c == 3 ? 255u : 0u;
    const uint32_t v = (w & ch.mask) >> ch.shift;
    return ch.bits <= 16 ? tables[c][v] : widen_bits(v, ch.bits);
  };
  const size_t stride = row_stride(h.width, h.bit_count);
  for (uint32_t i = 0; i < h.height; ++i) {
    const uint8_t *src = d + h.pixels + stride * i;
    uint32_t *dst = out.row(static_cast<int>(image_row(h, i)));
    for (uint32_t x = 0; x < h.width; ++x) {
      if (h.bitfields) {
        const uint32_t w = h.bit_count == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
        dst[x] = make_rgba(channel(0, w), channel(1, w), channel(2, w), channel(3, w));
      } else if (h.bit_count == 16) {
        const uint32_t w = le16(src + 2 * x);
        dst[x] = make_rgb(five[(w >> 10) & 31], green5[(w >> 5) & 31], five[w & 31]);
      } else {
        const uint8_t *p = src + (h.bit_count / 8) * x;
        dst[x] = make_rgb(p[2], p[1], p[0]);
      }
    }
  }
  if (h.bitfields && h.alpha.bits > 0) {
    settle_alpha(out, intake);
  } else if (h.bitfields) {
    for (size_t i = 0; i < static_cast<size_t>(h.width) * h.height; ++i) out.pixels[i] &= 0xFFFFFFu;
  }
  return 0;
}

}  // namespace

int decode_bmp(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  BmpHeader h;
  if (parse_header(data, size, h, intake) != 0) return -1;
  std::vector<uint8_t> indices;
  if (h.compression == kRle8 || h.compression == kRle4) {
    if (expand_rle(data, size, h, indices, intake) != 0) return -1;
  } else {
    const size_t need = row_stride(h.width, h.bit_count) * h.height;
    if (size - h.pixels < need) return refuse_truncated(intake, size, "in the pixel rows");
    if (h.bit_count > 8) return read_true_colour(data, h, out, intake);
    unpack_indices(data, h, indices);
  }
  PaletteEntry palette[256];
  read_palette(data, h, palette);
  return expand_indexed(indices.data(), static_cast<int>(h.width), static_cast<int>(h.height), palette, h.colors,
                        out, intake);
}
