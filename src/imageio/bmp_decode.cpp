// BMP: the header is checked field by field against what Allegro's reader
// handles correctly. Uncompressed and bit-field images, once known to be
// complete and to use only defined palette entries, go to Allegro's own
// reader. RLE8 and RLE4 streams are expanded here, with every run checked
// against the image, into an uncompressed 8-bit file that Allegro reads.

#include <allegro.h>

#include <cstring>
#include <vector>

#include "imageio/byte_reader.h"
#include "imageio/image_decoders.h"
#include "imageio/image_guard.h"

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3;
constexpr size_t kFileHeader = 14;

struct BmpHeader {
  uint32_t width = 0;
  uint32_t height = 0;   // rows, stored bottom row first
  uint32_t bit_count = 0;
  uint32_t compression = 0;
  size_t pixels = 0;     // where Allegro starts reading pixel data
  int colors = 0;        // palette entries the file defines
};

// Number of palette entries Allegro reads from `bytes` bytes of colour
// table (4 bytes an entry in Windows files, 3 in OS/2 files).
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
    return -1;  // Allegro reads only these two header kinds
  }
  // A negative height marks rows stored top-down. Allegro's reader takes the
  // height field as an unsigned 32-bit number on 64-bit machines, so it
  // cannot load such a file; it is refused here before Allegro sees it.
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
      // Allegro takes the masks from right after the header and the pixels
      // from right after the masks; it knows three mask sets.
      if (offset != header_end + 12 || size < offset) return -1;
      const uint32_t red = le32(d + 54), green = le32(d + 58), blue = le32(d + 62);
      const bool is555 = red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
      const bool is565 = red == 0xF800 && green == 0x07E0 && blue == 0x001F;
      const bool is888 = red == 0xFF0000 && green == 0x00FF00 && blue == 0x0000FF;
      if (!((h.bit_count == 16 && (is555 || is565)) || (h.bit_count == 32 && is888))) return -1;
      h.pixels = offset;
      return 0;
    }
    default:
      return -1;
  }
  // The colour table fills the gap between the header and the pixel data,
  // which Allegro reads from the offset the file header gives.
  if (offset < header_end || offset > size) return -1;
  h.pixels = offset;
  if (h.bit_count <= 8) {
    h.colors = palette_entries(static_cast<long>(offset - header_end), windows);
    if (h.colors == 0) return -1;
  }
  return 0;
}

size_t row_stride(uint32_t width, uint32_t bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Checks that every pixel of an uncompressed indexed image names a
// defined palette entry.
int check_indices(const uint8_t *d, const BmpHeader &h) {
  const size_t stride = row_stride(h.width, h.bit_count);
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t *row = d + h.pixels + stride * y;
    for (uint32_t x = 0; x < h.width; ++x) {
      int index;
      if (h.bit_count == 8) {
        index = row[x];
      } else if (h.bit_count == 4) {
        index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
      } else {
        index = (row[x / 8] >> (7 - x % 8)) & 1;
      }
      if (index >= h.colors) return -1;
    }
  }
  return 0;
}

// Expands an RLE8 or RLE4 stream into `indices` (row 0 at the top; pixels
// the stream skips stay 0), following Allegro's reader step for step but
// refusing every run that would leave the image and a stream that ends
// early.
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

// An uncompressed 8-bit BMP with the same headers and colour table as the
// RLE file, holding `indices`.
std::vector<uint8_t> uncompressed_copy(const uint8_t *d, const BmpHeader &h, const std::vector<uint8_t> &indices) {
  const size_t stride = row_stride(h.width, 8);
  std::vector<uint8_t> out(h.pixels + stride * h.height, 0);
  std::memcpy(out.data(), d, h.pixels);
  put_le32(out.data() + 2, static_cast<uint32_t>(out.size()));
  put_le16(out.data() + 28, 8);
  put_le32(out.data() + 30, kRgb);
  for (uint32_t y = 0; y < h.height; ++y) {
    // Stored bottom row first.
    std::memcpy(out.data() + h.pixels + stride * y, indices.data() + static_cast<size_t>(h.height - 1 - y) * h.width,
                h.width);
  }
  return out;
}

}  // namespace

BITMAP *decode_bmp(const uint8_t *data, size_t size) {
  BmpHeader h;
  if (parse_header(data, size, h) != 0) return nullptr;
  if (h.compression == kRle8 || h.compression == kRle4) {
    std::vector<uint8_t> indices;
    if (expand_rle(data, size, h, indices) != 0) return nullptr;
    for (uint8_t index : indices) {
      if (index >= h.colors) return nullptr;
    }
    const std::vector<uint8_t> plain = uncompressed_copy(data, h, indices);
    return load_with_allegro(load_bmp_pf, plain.data(), plain.size());
  }
  const size_t need = row_stride(h.width, h.bit_count) * h.height;
  if (size - h.pixels < need) return nullptr;  // cut short
  if (h.bit_count <= 8 && check_indices(data, h) != 0) return nullptr;
  return load_with_allegro(load_bmp_pf, data, size);
}
