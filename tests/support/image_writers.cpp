/*
 * Builds BMP, TGA, PCX and LBM files byte by byte in strings, from pictures that a seeded
 * generator fills with runs and single pixels. The indexed and true-colour makers supply the
 * pictures, and each format function then appends a header, a palette where it has one, and the
 * rows to a fresh string. BMP, TGA and PCX numbers are little-endian, while LBM numbers are
 * big-endian. Sizes known only at the end are handled in two ways: BMP fields are written as zero
 * and patched last, while LBM chunks are collected first and written after their length. The
 * functions keep no state between calls, so equal arguments give equal bytes.
 */
#include "support/image_writers.h"

#include <cstdlib>

namespace testing_support {

namespace {

// Bits above the low 16 are dropped, so a negative number cast to unsigned keeps its two's
// complement form and a larger value is cut without notice.
void le16(std::string &s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string &s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}
void be16(std::string &s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void be32(std::string &s, uint32_t v) {
  be16(s, v >> 16);
  be16(s, v & 0xFFFF);
}
void byte(std::string &s, int v) { s += static_cast<char>(v & 0xFF); }
// Pads relative to start, not to the beginning of the string. This matters because rows may begin
// at an offset that is no multiple of 4, such as 54 after a BMP's two headers. A length that
// already fits gets nothing added.
void pad_to(std::string &s, size_t start, size_t multiple) {
  while ((s.size() - start) % multiple != 0) byte(s, 0);
}

// Next value of a small deterministic generator.
unsigned next(unsigned &state) {
  // The multiplication wraps modulo 2^32, which keeps the sequence the same on each run. Only bits
  // 16 to 30 are returned, because the low bits of such a generator repeat after short periods.
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7FFF;
}

// File header and 40- or 12-byte info header; returns the offset field's
// position so that it can be patched.
size_t bmp_headers(std::string &s, int width, int height, int bits, uint32_t compression, BmpHeaderKind kind,
                   int colors) {
  const bool os2 = kind == BmpHeaderKind::kOs2;
  s += "BM";
  le32(s, 0);  // size, patched
  le32(s, 0);
  // This is always 10 for a string that was empty on entry: two signature bytes, the size and a
  // zero field. finish_bmp likewise expects the file size at position 2, so nothing may be written
  // before the signature.
  const size_t offset_at = s.size();
  le32(s, 0);  // offset, patched
  if (os2) {
    // The 12-byte header has 16-bit dimensions and no compression, colour count or row direction,
    // so compression and colors are ignored here and rows must be stored bottom-up.
    le32(s, 12);
    le16(s, static_cast<uint32_t>(width));
    le16(s, static_cast<uint32_t>(height));
    le16(s, 1);
    le16(s, static_cast<uint32_t>(bits));
  } else {
    le32(s, 40);
    le32(s, static_cast<uint32_t>(width));
    // A negative height is how a BMP says that its first stored row is the top one. The callers
    // must then also pass top_down to file_row, or the picture comes out upside down.
    le32(s, static_cast<uint32_t>(kind == BmpHeaderKind::kWindowsTopDown ? -height : height));
    le16(s, 1);
    le16(s, static_cast<uint32_t>(bits));
    le32(s, compression);
    le32(s, 0);
    le32(s, 2835);
    le32(s, 2835);
    le32(s, static_cast<uint32_t>(colors));
    le32(s, 0);
  }
  return offset_at;
}

// Overwrites four existing bytes, low byte first, and never grows the string, so the placeholder
// must already be there.
void patch32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Entries are stored blue first. Windows palettes use four bytes an entry and the 12-byte header's
// palettes three, so the os2 flag must match the header kind or the colours and the pixel offset
// drift apart.
void bmp_palette(std::string &s, const std::vector<Rgb> &palette, bool os2) {
  for (const Rgb &c : palette) {
    byte(s, c.b);
    byte(s, c.g);
    byte(s, c.r);
    if (!os2) byte(s, 0);
  }
}

// Call this last, since the file size it stores is the length of the string at that moment. The
// value of pixels_at has to be taken after the palette or the masks and before the first row.
void finish_bmp(std::string &s, size_t offset_at, size_t pixels_at) {
  patch32(s, offset_at, static_cast<uint32_t>(pixels_at));
  patch32(s, 2, static_cast<uint32_t>(s.size()));
}

// Rows in file order: bottom-up unless top-down.
int file_row(int i, int height, bool top_down) { return top_down ? i : height - 1 - i; }

// One pixel of a true-colour BMP or TGA: 5-5-5 in 16 bits, else blue, green,
// red and (in 32 bits) alpha, `opaque` where the image has no alpha plane.
void true_colour_pixel(std::string &s, const Image &image, int x, int y, int bits, int opaque) {
  // For 16 bits each channel loses its low three bits and the top bit stays 0. Red 255, green 128,
  // blue 8 become 31, 16 and 1, stored as 0x7E01.
  const Rgb c = image.at(x, y);
  if (bits == 16) {
    le16(s, static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
    return;
  }
  byte(s, c.b);
  byte(s, c.g);
  byte(s, c.r);
  // The alpha plane is indexed in picture order, as the colours are, so it follows the row flip
  // made by the caller. BMP passes 0 for opaque and TGA passes 255.
  if (bits == 32) byte(s, image.alpha.empty() ? opaque : image.alpha[static_cast<size_t>(y) * image.width + x]);
}

// ByteRun1 (PackBits) encoding of one line.
std::string pack_bits(const uint8_t *line, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && line[i + run] == line[i]) ++run;
    // Shorter repeats stay in the literal, because a pair costs two bytes either way and would
    // split it. A run of 5 is stored as 252 and the value. With run at most 128 the count byte is
    // at least 129, which avoids 128, the code that does nothing.
    if (run >= 3) {
      byte(out, static_cast<int>(257 - run));
      byte(out, line[i]);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < n && literal < 128) {
      // Stops the literal just before three equal bytes, which the next pass stores as a run. This
      // cannot happen at the first byte, since the run test above has just failed there, so at
      // least one byte is consumed and the loop advances.
      if (i + literal + 2 < n && line[i + literal] == line[i + literal + 1] &&
          line[i + literal] == line[i + literal + 2]) {
        break;
      }
      ++literal;
    }
    byte(out, static_cast<int>(literal - 1));
    // The count byte is one less than the number of bytes that follow, so 0 to 127 stand for 1 to
    // 128 literals.
    out.append(reinterpret_cast<const char *>(line + i), literal);
    i += literal;
  }
  return out;
}

}  // namespace

// Gives a picture that depends only on the arguments. colors must be at least 1, as it is used as
// a divisor, and at most 256, because an index is stored in one byte.
Indexed make_indexed(int width, int height, int colors, unsigned seed) {
  Indexed image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, 0);
  unsigned state = seed;
  for (int i = 0; i < colors; ++i) {
    image.palette.push_back(Rgb{static_cast<uint8_t>(next(state)), static_cast<uint8_t>(next(state)),
                                static_cast<uint8_t>(next(state))});
  }
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      // Runs of 1 to 40 pixels, some long, some single, some of index 0.
      int run = 1 + static_cast<int>(next(state) % (next(state) % 4 == 0 ? 40 : 3));
      // Index 0 is favoured with about one run in five on top of its normal share, so that bmp_rle
      // with skip_zero finds stretches to leave out.
      const int value = next(state) % 5 == 0 ? 0 : static_cast<int>(next(state) % colors);
      for (int i = 0; i < run && x < width; ++i, ++x) image.at(x, y) = static_cast<uint8_t>(value);
    }
  }
  // Every entry appears at least once.
  for (int i = 0; i < colors && i < width * height; ++i) image.pixels[static_cast<size_t>(i) * 7 % image.pixels.size()] = static_cast<uint8_t>(i);
  return image;
}

// Mixes long runs of one colour with single pixels, so that the RLE writers produce both packet
// kinds. Runs are cut at the right edge, and the next row starts with a new colour.
Image make_truecolor(int width, int height, unsigned seed) {
  Image image(width, height);
  unsigned state = seed;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      int run = 1 + static_cast<int>(next(state) % (next(state) % 3 == 0 ? 30 : 2));
      const Rgb c{static_cast<uint8_t>(next(state)), static_cast<uint8_t>(next(state)),
                  static_cast<uint8_t>(next(state))};
      for (int i = 0; i < run && x < width; ++i, ++x) image.at(x, y) = c;
    }
  }
  image.alpha.resize(image.pixels.size());
  // Alpha is drawn pixel by pixel after all colours, so neighbours of equal colour mostly differ
  // in alpha. In a 32-bit RLE TGA that breaks up many runs, because whole pixels are compared
  // there.
  for (auto &a : image.alpha) a = static_cast<uint8_t>(next(state));
  return image;
}

// Packs pixels with the leftmost in the highest bits. bits must divide 8, as the byte is flushed
// only when exactly eight bits have gathered, and indexes must fit in that many bits or they spill
// into their neighbours.
std::string bmp_indexed(const Indexed &image, int bits, BmpHeaderKind kind) {
  std::string s;
  const bool os2 = kind == BmpHeaderKind::kOs2;
  const size_t offset_at = bmp_headers(s, image.width, image.height, bits, 0, kind,
                                       static_cast<int>(image.palette.size()));
  bmp_palette(s, image.palette, os2);
  const size_t pixels_at = s.size();
  const bool top_down = kind == BmpHeaderKind::kWindowsTopDown;
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    const size_t row_start = s.size();
    int acc = 0, nbits = 0;
    for (int x = 0; x < image.width; ++x) {
      acc = (acc << bits) | image.at(x, y);
      nbits += bits;
      if (nbits == 8) {
        byte(s, acc);
        acc = nbits = 0;
      }
    }
    // Moves a partly filled last byte up so that its pixels stay at the left. Five 1-bit pixels
    // 10110 become 10110000.
    if (nbits > 0) byte(s, acc << (8 - nbits));
    pad_to(s, row_start, 4);
  }
  finish_bmp(s, offset_at, pixels_at);
  return s;
}

// Encodes bottom-up rows as zero-skipping deltas, repeated runs or absolute runs. With skip_zero
// the pixels of index 0 may be missing from the data, so they match the source only in a reader
// whose picture starts out as index 0.
std::string bmp_rle(const Indexed &image, int bits, bool skip_zero) {
  std::string s;
  const size_t offset_at = bmp_headers(s, image.width, image.height, bits, bits == 8 ? 1 : 2,
                                       BmpHeaderKind::kWindows, static_cast<int>(image.palette.size()));
  bmp_palette(s, image.palette, false);
  const size_t pixels_at = s.size();
  const int w = image.width;
  for (int i = 0; i < image.height; ++i) {
    const int y = image.height - 1 - i;
    // Trailing zeros are not stored at all, since the end-of-line code moves on to the next row. A
    // row made only of zeros shrinks to that code alone.
    int end = w;
    if (skip_zero) {
      while (end > 0 && image.at(end - 1, y) == 0) --end;
    }
    int x = 0;
    while (x < end) {
      // Zero runs of 4+ inside the row become a delta escape.
      if (skip_zero && image.at(x, y) == 0) {
        int run = 0;
        while (x + run < end && run < 255 && image.at(x + run, y) == 0) ++run;
        if (run >= 4) {
          // The escape 0, 2 is followed by the steps right and up. The second step is 0 because
          // the skip stays within the row. It costs four bytes, which is why shorter zero runs are
          // stored as normal pixels.
          byte(s, 0);
          byte(s, 2);
          byte(s, run);
          byte(s, 0);
          x += run;
          continue;
        }
      }
      int run = 1;
      if (bits == 8) {
        while (x + run < end && run < 255 && image.at(x + run, y) == image.at(x, y)) ++run;
      } else {
        // A 4-bit run alternates two nibbles; use runs of one colour.
        while (x + run < end && run < 254 && image.at(x + run, y) == image.at(x, y)) ++run;
      }
      // Fewer than three remaining pixels are always stored as runs, even single ones: a tail of
      // 7, 9 becomes 1, 7, 1, 9. An absolute run of one or two is impossible, because 0 followed
      // by 0, 1 or 2 means end of line, end of bitmap or delta.
      if (run >= 3 || end - x < 3) {
        byte(s, run);
        byte(s, bits == 8 ? image.at(x, y) : (image.at(x, y) << 4) | image.at(x, y));
        x += run;
        continue;
      }
      // Absolute run up to the next repeat (at least 3 pixels).
      int n = 0;
      // At least three pixels remain here, and neither break applies before n reaches 3, so the
      // count written below cannot be mistaken for an escape code.
      while (x + n < end && n < 255) {
        if (n >= 3 && x + n + 2 < end && image.at(x + n, y) == image.at(x + n + 1, y) &&
            image.at(x + n, y) == image.at(x + n + 2, y)) {
          break;
        }
        // Ends the run at a zero so that the outer loop can test whether a delta is worthwhile
        // there.
        if (skip_zero && n >= 3 && image.at(x + n, y) == 0) break;
        ++n;
      }
      byte(s, 0);
      byte(s, n);
      const size_t start = s.size();
      if (bits == 8) {
        for (int k = 0; k < n; ++k) byte(s, image.at(x + k, y));
        pad_to(s, start, 2);
      } else {
        // Two pixels share a byte, the left one in the high half, and an odd last pixel is joined
        // by 0. Five pixels take three bytes, which the padding to a 16-bit boundary makes four,
        // while the stored count stays 5.
        for (int k = 0; k < n; k += 2) {
          const int hi = image.at(x + k, y), lo = k + 1 < n ? image.at(x + k + 1, y) : 0;
          byte(s, (hi << 4) | lo);
        }
        pad_to(s, start, 2);
      }
      x += n;
    }
    // The last row gets no end-of-line code; the end-of-bitmap code after the loop closes it.
    if (i + 1 < image.height) {
      byte(s, 0);
      byte(s, 0);
    }
  }
  byte(s, 0);
  byte(s, 1);
  finish_bmp(s, offset_at, pixels_at);
  return s;
}

std::string bmp_truecolor(const Image &image, int bits, BmpHeaderKind kind) {
  std::string s;
  const size_t offset_at = bmp_headers(s, image.width, image.height, bits, 0, kind, 0);
  const size_t pixels_at = s.size();
  const bool top_down = kind == BmpHeaderKind::kWindowsTopDown;
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    const size_t row_start = s.size();
    for (int x = 0; x < image.width; ++x) {
      true_colour_pixel(s, image, x, y, bits, 0);
    }
    pad_to(s, row_start, 4);
  }
  finish_bmp(s, offset_at, pixels_at);
  return s;
}

// Writes the red, green and blue masks straight after the 40-byte header, where compression 3 puts
// them. pixels_at is taken after them, so the patched offset skips these 12 bytes.
std::string bmp_bitfields(const Image &image, BitfieldKind kind, bool top_down) {
  std::string s;
  const int bits = kind == BitfieldKind::k888 ? 32 : 16;
  const size_t offset_at = bmp_headers(s, image.width, image.height, bits, 3,
                                       top_down ? BmpHeaderKind::kWindowsTopDown : BmpHeaderKind::kWindows, 0);
  if (kind == BitfieldKind::k555) {
    le32(s, 0x7C00);
    le32(s, 0x03E0);
    le32(s, 0x001F);
  } else if (kind == BitfieldKind::k565) {
    le32(s, 0xF800);
    le32(s, 0x07E0);
    le32(s, 0x001F);
  } else {
    le32(s, 0xFF0000);
    le32(s, 0x00FF00);
    le32(s, 0x0000FF);
  }
  const size_t pixels_at = s.size();
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    const size_t row_start = s.size();
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.at(x, y);
      if (kind == BitfieldKind::k555) {
        le16(s, static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
      } else if (kind == BitfieldKind::k565) {
        // Green keeps six bits here and red moves up by one. Red 255, green 128, blue 8 become 31,
        // 32 and 1, stored as 0xFC01.
        le16(s, static_cast<uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)));
      } else {
        le32(s, static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
      }
    }
    pad_to(s, row_start, 4);
  }
  finish_bmp(s, offset_at, pixels_at);
  return s;
}

namespace {

void tga_header(std::string &s, int map_type, int type, int map_length, int map_bits, int width, int height,
                int bpp, int descriptor) {
  // The three-byte id after the 18-byte header shifts everything behind it, so a reader that
  // ignores this length takes its palette or pixels from the wrong place.
  byte(s, 3);  // image id length
  byte(s, map_type);
  byte(s, type);
  le16(s, 0);
  le16(s, static_cast<uint32_t>(map_length));
  byte(s, map_bits);
  le16(s, 0);
  le16(s, 0);
  le16(s, static_cast<uint32_t>(width));
  le16(s, static_cast<uint32_t>(height));
  byte(s, bpp);
  byte(s, descriptor);
  s += "id!";
}

// Pixels of one TGA row, `size` bytes each, raw or as RLE packets.
void tga_row(std::string &s, const std::vector<std::string> &pixels, bool rle) {
  if (!rle) {
    for (const auto &p : pixels) s += p;
    return;
  }
  size_t i = 0;
  const size_t n = pixels.size();
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && pixels[i + run] == pixels[i]) ++run;
    // A packet's low seven bits hold the count minus one, and the top bit marks a run: five equal
    // pixels give 0x84 and one pixel. Being called once for each row, this never lets a packet
    // cross into the next row.
    if (run >= 2) {
      byte(s, static_cast<int>(0x80 | (run - 1)));
      s += pixels[i];
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && pixels[i + raw] == pixels[i + raw + 1])) ++raw;
    // The raw packet ends before the first pixel that equals its successor, so that pair starts a
    // run packet. For A, B, B it holds only A, with count byte 0.
    byte(s, static_cast<int>(raw - 1));
    for (size_t k = 0; k < raw; ++k) s += pixels[i + k];
    i += raw;
  }
}

}  // namespace

std::string tga_mapped(const Indexed &image, int entry_bits, bool rle, bool top_down) {
  std::string s;
  // RLE adds 8 to the image type, here 1 to 9. Bit 0x20 of the descriptor says that the top row
  // comes first and must agree with the order file_row gives.
  tga_header(s, 1, rle ? 9 : 1, static_cast<int>(image.palette.size()), entry_bits, image.width, image.height, 8,
             top_down ? 0x20 : 0);
  for (const Rgb &c : image.palette) {
    if (entry_bits == 16) {
      le16(s, static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
    } else {
      byte(s, c.b);
      byte(s, c.g);
      byte(s, c.r);
      if (entry_bits == 32) byte(s, 255);
    }
  }
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    std::vector<std::string> row;
    for (int x = 0; x < image.width; ++x) row.emplace_back(1, static_cast<char>(image.at(x, y)));
    tga_row(s, row, rle);
  }
  return s;
}

std::string tga_truecolor(const Image &image, int bits, bool rle, bool top_down) {
  std::string s;
  // The low bits of the descriptor give the number of alpha bits, so 8 is added for 32-bit pixels
  // only.
  tga_header(s, 0, rle ? 10 : 2, 0, 0, image.width, image.height, bits, (top_down ? 0x20 : 0) | (bits == 32 ? 8 : 0));
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    std::vector<std::string> row;
    for (int x = 0; x < image.width; ++x) {
      std::string p;
      true_colour_pixel(p, image, x, y, bits, 255);
      row.push_back(p);
    }
    tga_row(s, row, rle);
  }
  return s;
}

std::string tga_gray(const Indexed &image, bool rle, bool top_down) {
  std::string s;
  tga_header(s, 0, rle ? 11 : 3, 0, 0, image.width, image.height, 8, top_down ? 0x20 : 0);
  for (int i = 0; i < image.height; ++i) {
    const int y = file_row(i, image.height, top_down);
    std::vector<std::string> row;
    for (int x = 0; x < image.width; ++x) row.emplace_back(1, static_cast<char>(image.at(x, y)));
    tga_row(s, row, rle);
  }
  return s;
}

namespace {

// Expects an empty string, as the final fill counts from its beginning to reach the fixed 128
// bytes. The header holds 16 colours; further ones are ignored and missing ones take the default
// Rgb.
void pcx_header(std::string &s, int width, int height, int planes, int bytes_per_line,
                const std::vector<Rgb> &header_palette) {
  byte(s, 0x0A);
  byte(s, 5);
  byte(s, 1);
  byte(s, 8);
  le16(s, 0);
  le16(s, 0);
  // The window's corners are inclusive, so a picture 320 wide stores 319.
  le16(s, static_cast<uint32_t>(width - 1));
  le16(s, static_cast<uint32_t>(height - 1));
  le16(s, 72);
  le16(s, 72);
  for (int i = 0; i < 16; ++i) {
    const Rgb c = i < static_cast<int>(header_palette.size()) ? header_palette[i] : Rgb{};
    byte(s, c.r);
    byte(s, c.g);
    byte(s, c.b);
  }
  byte(s, 0);
  byte(s, planes);
  le16(s, static_cast<uint32_t>(bytes_per_line));
  le16(s, 1);
  while (s.size() < 128) byte(s, 0);
}

// PCX RLE of one plane line.
void pcx_line(std::string &s, const std::vector<uint8_t> &line) {
  size_t i = 0;
  while (i < line.size()) {
    size_t run = 1;
    while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
    // A byte with both top bits set would read as a count, so even a single one needs a count in
    // front: 0xC5 is stored as 0xC1, 0xC5. Six bits remain for the count, which limits runs to 63.
    if (run > 1 || (line[i] & 0xC0) == 0xC0) {
      byte(s, static_cast<int>(0xC0 | run));
    }
    byte(s, line[i]);
    i += run;
  }
}

}  // namespace

std::string pcx_indexed(const Indexed &image, bool with_palette, int padding) {
  std::string s;
  const int bpl = image.width + padding;
  // With a trailing palette the header's 16 colours are left at the default, so the colours can
  // come only from the end of the file. Without one, the header carries the first 16.
  pcx_header(s, image.width, image.height, 1, bpl, with_palette ? std::vector<Rgb>{} : image.palette);
  for (int y = 0; y < image.height; ++y) {
    std::vector<uint8_t> line(static_cast<size_t>(bpl), 0);
    for (int x = 0; x < image.width; ++x) line[x] = image.at(x, y);
    pcx_line(s, line);
  }
  if (with_palette) {
    // The marker 12 and 768 palette bytes must be the last 769 bytes of the file, where readers
    // look for them. Short palettes are therefore filled up to 256 entries.
    byte(s, 12);
    for (int i = 0; i < 256; ++i) {
      const Rgb c = i < static_cast<int>(image.palette.size()) ? image.palette[i] : Rgb{};
      byte(s, c.r);
      byte(s, c.g);
      byte(s, c.b);
    }
  }
  return s;
}

std::string pcx_truecolor(const Image &image, int padding) {
  std::string s;
  const int bpl = image.width + padding;
  pcx_header(s, image.width, image.height, 3, bpl, {});
  for (int y = 0; y < image.height; ++y) {
    // Each row is stored as a whole line of red, then green, then blue. Runs end with each plane
    // line, and the zero padding is encoded as part of the line.
    for (int plane = 0; plane < 3; ++plane) {
      std::vector<uint8_t> line(static_cast<size_t>(bpl), 0);
      for (int x = 0; x < image.width; ++x) {
        const Rgb c = image.at(x, y);
        line[x] = plane == 0 ? c.r : plane == 1 ? c.g : c.b;
      }
      pcx_line(s, line);
    }
  }
  return s;
}

// Builds the chunks separately, then joins them under one FORM header. In the planar form only the
// lowest o.planes bits of an index are stored, while the pbm form stores whole bytes.
std::string lbm(const Indexed &image, const LbmOptions &o) {
  const int w = image.width, h = image.height;
  std::string bmhd;
  be16(bmhd, static_cast<uint32_t>(w));
  be16(bmhd, static_cast<uint32_t>(h));
  be16(bmhd, 0);
  be16(bmhd, 0);
  byte(bmhd, o.pbm ? 8 : o.planes);
  byte(bmhd, 0);
  byte(bmhd, o.compressed ? 1 : 0);
  byte(bmhd, 0);
  be16(bmhd, 0);
  byte(bmhd, 10);
  byte(bmhd, 11);
  be16(bmhd, static_cast<uint32_t>(w));
  be16(bmhd, static_cast<uint32_t>(h));

  std::string cmap;
  for (const Rgb &c : image.palette) {
    byte(cmap, c.r);
    byte(cmap, c.g);
    byte(cmap, c.b);
  }

  std::string body;
  size_t bpl = o.pbm ? static_cast<size_t>(w) : static_cast<size_t>((w + 7) / 8);
  // Lines take an even number of bytes. A planar row of 17 pixels needs 3 bytes and gets 4, and
  // the extra zero byte is compressed along with the rest.
  if (bpl & 1) ++bpl;
  for (int y = 0; y < h; ++y) {
    const int planes = o.pbm ? 1 : o.planes;
    for (int plane = 0; plane < planes; ++plane) {
      std::vector<uint8_t> line(bpl, 0);
      for (int x = 0; x < w; ++x) {
        if (o.pbm) {
          line[x] = image.at(x, y);
        } else if (image.at(x, y) & (1 << plane)) {
          // Plane 0 holds the lowest bit of each index, and the leftmost pixel is the top bit of
          // its byte. Pixel 10 sets 0x20 in byte 1.
          line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      if (o.compressed) {
        body += pack_bits(line.data(), line.size());
      } else {
        body.append(reinterpret_cast<const char *>(line.data()), line.size());
      }
    }
  }

  std::string form = o.pbm ? "PBM " : "ILBM";
  auto chunk = [&form](const char *id, const std::string &data) {
    form += id;
    be32(form, static_cast<uint32_t>(data.size()));
    form += data;
    // The pad byte keeps the next chunk at an even position but is not counted in this chunk's own
    // length. It does count towards the FORM length.
    if (data.size() & 1) form += '\0';
  };
  chunk("BMHD", bmhd);
  if (o.extra_chunk) chunk("ANNO", "made by a test");  // 14 bytes
  if (o.extra_chunk) chunk("TEXT", "odd");             // 3 bytes and a pad byte
  if (!o.cmap_after_body) chunk("CMAP", cmap);
  chunk("BODY", body);
  if (o.cmap_after_body) chunk("CMAP", cmap);
  std::string s = "FORM";
  // The length covers the four-letter type and all chunks, but not the word FORM or the length
  // field itself.
  be32(s, static_cast<uint32_t>(form.size()));
  return s + form;
}

}  // namespace testing_support
