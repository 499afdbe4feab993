// IFF ILBM and PBM, decoded here. The file is walked the way the classic
// reader (Allegro 4's, no longer linked) walked it: the same chunk order,
// the same header fields, the same bit-plane layout, the colour map kept at
// 6 bits a channel, so a valid file gives the image skins have always been
// made from. But every read is checked against the end of the file and
// every run against its line, where that reader wrote ByteRun1 runs, colour
// maps and odd-width PBM rows without bounds; and a colour map of odd
// length is followed by its IFF pad byte (writers store 15 colours as 45
// bytes and a pad), which that reader did not skip. What that reader did
// not read is decoded as netpbm's ilbmtoppm decodes it, colours as stored:
// hold-and-modify (HAM6, HAM8) and extra half-brite pictures, which it
// took as plain indexed ones, and deep pictures of up to 24 planes (24 of
// red, green and blue, or the planes a DCOL chunk gives each colour).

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
bool unpack_line(Cursor &c, uint8_t *line, size_t bytes_per_line, ImageIntake *intake) {
  size_t i = 0;
  while (i < bytes_per_line) {
    if (c.p >= c.size) {
      refuse_truncated(intake, c.size, "in the BODY");
      return false;
    }
    const int code = c.d[c.p++];
    if (code < 128) {
      const size_t n = static_cast<size_t>(code) + 1;
      if (n > bytes_per_line - i) {
        refuse(intake, RefusalKind::kMalformed, "a ByteRun1 literal goes past the end of its line");
        return false;
      }
      if (c.size - c.p < n) {
        refuse_truncated(intake, c.size, "in the BODY");
        return false;
      }
      std::memcpy(line + i, c.d + c.p, n);
      c.p += n;
      i += n;
    } else if (code > 128) {
      const size_t n = static_cast<size_t>(257 - code);
      if (n > bytes_per_line - i) {
        refuse(intake, RefusalKind::kMalformed, "a ByteRun1 run goes past the end of its line");
        return false;
      }
      if (c.p >= c.size) {
        refuse_truncated(intake, c.size, "in the BODY");
        return false;
      }
      std::memset(line + i, c.d[c.p++], n);
      i += n;
    }
    // 128 is a no-op.
  }
  return true;
}

bool read_line(Cursor &c, bool packed, uint8_t *line, size_t bytes_per_line, ImageIntake *intake) {
  if (packed) return unpack_line(c, line, bytes_per_line, intake);
  if (c.size - c.p < bytes_per_line) {
    refuse_truncated(intake, c.size, "in the BODY");
    return false;
  }
  std::memcpy(line, c.d + c.p, bytes_per_line);
  c.p += bytes_per_line;
  return true;
}


constexpr uint32_t kHam = 0x800, kExtraHalfBrite = 0x80;

// The decoded bit planes of an ILBM and its colour map.
struct Picture {
  const std::vector<uint32_t> &values;  // each pixel's bits, plane 0 the lowest
  int width, height, planes;
  const uint8_t *cmap;  // red, green, blue an entry, or nullptr
  int colors;
};

int refuse_entry(ImageIntake *intake, const Picture &p, size_t i, uint32_t index) {
  return refuse(intake, RefusalKind::kIndexPastPalette, "pixel %d,%d names palette entry %u of a palette of %d entries",
                static_cast<int>(i % static_cast<size_t>(p.width)), static_cast<int>(i / static_cast<size_t>(p.width)),
                static_cast<unsigned>(index), p.colors);
}

// Hold-and-modify, as ilbmtoppm decodes it: the top two bits of a pixel
// say whether its low bits name a colour map entry (0) or replace the high
// bits of the previous pixel's blue (1), red (2) or green (3), whose low
// bits stay; each row starts from black. HAM6 has 6 planes (4 bits a
// value), HAM8 8 (6 bits). The colour map is taken as stored.
int decode_ham(const Picture &p, PixelImage &out, ImageIntake *intake) {
  if (p.planes != 6 && p.planes != 8) {
    return refuse(intake, RefusalKind::kVariantNotRead, "hold-and-modify with %d bit planes (HAM6 and HAM8 are read)",
                  p.planes);
  }
  if (p.cmap == nullptr) return refuse(intake, RefusalKind::kMalformed, "a HAM picture without a colour map (CMAP chunk)");
  const int bits = p.planes - 2, shift = 8 - bits;
  const uint32_t value_mask = (1u << bits) - 1, keep_mask = (1u << shift) - 1;
  if (allocate_image(out, p.width, p.height) != 0) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  for (int y = 0; y < p.height; ++y) {
    uint32_t r = 0, g = 0, b = 0;
    for (int x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x);
      const uint32_t v = p.values[i], value = v & value_mask;
      switch ((v >> bits) & 3) {
        case 0:
          if (value >= static_cast<uint32_t>(p.colors)) {
            release_image(out);
            return refuse_entry(intake, p, i, value);
          }
          r = p.cmap[3 * value];
          g = p.cmap[3 * value + 1];
          b = p.cmap[3 * value + 2];
          break;
        case 1: b = (b & keep_mask) | (value << shift); break;
        case 2: r = (r & keep_mask) | (value << shift); break;
        default: g = (g & keep_mask) | (value << shift); break;
      }
      out.pixels[i] = make_rgb(r, g, b);
    }
  }
  return 0;
}

// Extra half-brite, as ilbmtoppm decodes it: 6 planes, entries 0 to 31 from
// the colour map as stored, entry 32 + i entry i with each channel halved.
int decode_half_bright(const Picture &p, PixelImage &out, ImageIntake *intake) {
  if (allocate_image(out, p.width, p.height) != 0) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  const size_t count = p.values.size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = p.values[i], entry = v & 31;
    if (entry >= static_cast<uint32_t>(p.colors)) {
      release_image(out);
      return refuse_entry(intake, p, i, v);
    }
    const uint8_t *e = p.cmap + 3 * entry;
    const unsigned half = v >= 32 ? 1 : 0;
    out.pixels[i] = make_rgb(e[0] >> half, e[1] >> half, e[2] >> half);
  }
  return 0;
}

// Red, green and blue in planes of their own (deep and direct-colour
// ILBM): `bits[0]` planes of red from plane 0 (its lowest bit first), then
// green's, then blue's; a channel of n bits is scaled to 8 as ilbmtoppm's
// maxval is (rounded v * 255 / (2^n - 1)).
int decode_direct(const Picture &p, const int bits[3], PixelImage &out, ImageIntake *intake) {
  if (bits[0] < 1 || bits[1] < 1 || bits[2] < 1 || bits[0] > 8 || bits[1] > 8 || bits[2] > 8 ||
      bits[0] + bits[1] + bits[2] != p.planes) {
    return refuse(intake, RefusalKind::kVariantNotRead,
                  "direct colour of %d:%d:%d bits in %d planes (1 to 8 bits a colour, filling the planes, are read)",
                  bits[0], bits[1], bits[2], p.planes);
  }
  uint8_t scale[3][256];
  for (int c = 0; c < 3; ++c) {
    const unsigned max = (1u << bits[c]) - 1;
    for (unsigned v = 0; v <= max; ++v) scale[c][v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
  if (allocate_image(out, p.width, p.height) != 0) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  const size_t count = p.values.size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = p.values[i];
    const uint32_t r = v & ((1u << bits[0]) - 1);
    const uint32_t g = (v >> bits[0]) & ((1u << bits[1]) - 1);
    const uint32_t b = (v >> (bits[0] + bits[1])) & ((1u << bits[2]) - 1);
    out.pixels[i] = make_rgb(scale[0][r], scale[1][g], scale[2][b]);
  }
  return 0;
}

}  // namespace

int decode_lbm(const uint8_t *d, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  if (size < 4 || std::memcmp(d, "FORM", 4) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "not an IFF file (no FORM signature)");
  }
  if (size < 12) return refuse_truncated(intake, size, "in the FORM header");
  const bool pbm = std::memcmp(d + 8, "PBM ", 4) == 0;
  if (!pbm && std::memcmp(d + 8, "ILBM", 4) != 0) {
    return refuse(intake, RefusalKind::kOtherFormat, "this is an IFF file of another kind (%.4s), not an ILBM picture",
                  reinterpret_cast<const char *>(d + 8));
  }
  if (size < 40) return refuse_truncated(intake, size, "in the BMHD chunk");
  if (std::memcmp(d + 12, "BMHD", 4) != 0 || be32(d + 16) != 20) {
    return refuse(intake, RefusalKind::kMalformed, "the FORM does not start with a 20-byte BMHD chunk");
  }
  const uint32_t width = be16(d + 20), height = be16(d + 22);
  const int planes = d[28], masking = d[29], compression = d[30];
  if (check_claimed_size(intake, width, height) != 0) return -1;
  if (planes < 1 || planes > 24 || (pbm && planes > 8)) {
    return refuse(intake, RefusalKind::kVariantNotRead, "%d bit planes%s (1 to 8 with a colour map, or up to 24 of red, green and blue, are read)",
                  planes, pbm ? " in a PBM" : "");
  }
  // A mask plane after each row's bit planes was never read: files with
  // one are refused rather than loaded scrambled.
  if (masking == 1) {
    return refuse(intake, RefusalKind::kVariantNotRead, "an ILBM mask plane (save the picture without a mask)");
  }
  if (compression != 0 && compression != 1) {
    return refuse(intake, RefusalKind::kVariantNotRead, "ILBM compression method %d (0 and ByteRun1 are read)",
                  compression);
  }

  size_t bytes_per_line = pbm ? width : (width + 7) / 8;
  if (bytes_per_line & 1) ++bytes_per_line;
  std::vector<uint32_t> values;   // each pixel's bits, plane 0 the lowest
  std::vector<uint8_t> line(bytes_per_line);
  const uint8_t *cmap = nullptr;  // red, green, blue a colour
  int colors = 0;
  uint32_t camg = 0;              // the viewport mode: HAM, EHB
  int dcol[3] = {0, 0, 0};        // direct colour: bits of red, green, blue
  bool have_palette = false, have_body = false;

  Cursor c{d, size, 40};
  while (!(have_palette && have_body) && c.p < c.size) {
    // After the BODY, a pad byte or a few stray bytes end the file.
    if (c.size - c.p < 8 && have_body) break;
    if (c.size - c.p < 8) return refuse_truncated(intake, size, "in a chunk header");
    const uint8_t *id = d + c.p;
    const uint32_t length = be32(d + c.p + 4);
    c.p += 8;
    if (std::memcmp(id, "CMAP", 4) == 0) {
      // Whole entries of up to 256 colours; an odd length is followed by
      // the pad byte every IFF chunk of odd length has.
      if (length % 3 != 0 || length > 768 || length == 0) {
        return refuse(intake, RefusalKind::kMalformed, "a colour map of %u bytes (whole 3-byte entries, at most 256)",
                      static_cast<unsigned>(length));
      }
      if (c.size - c.p < length) return refuse_truncated(intake, size, "in the colour map");
      cmap = d + c.p;
      colors = static_cast<int>(length / 3);
      c.p += length;
      // The pad byte after an odd-length map; a file may end without it.
      if ((length & 1) != 0 && c.p < c.size) ++c.p;
      have_palette = true;
    } else if (std::memcmp(id, "BODY", 4) == 0) {
      // Rows are decoded from here on; the chunk length is not used, as
      // the classic reader did not use it.
      values.assign(static_cast<size_t>(width) * height, 0);
      for (uint32_t y = 0; y < height; ++y) {
        uint32_t *row = values.data() + static_cast<size_t>(y) * width;
        if (pbm) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line, intake)) return -1;
          for (uint32_t x = 0; x < width; ++x) row[x] = line[x];
          continue;
        }
        for (int plane = 0; plane < planes; ++plane) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line, intake)) return -1;
          const uint32_t bit = 1u << plane;
          for (uint32_t x = 0; x < width; ++x) {
            if (line[x / 8] & (0x80u >> (x % 8))) row[x] |= bit;
          }
        }
      }
      have_body = true;
    } else if ((std::memcmp(id, "CAMG", 4) == 0 || std::memcmp(id, "DCOL", 4) == 0) && !have_body) {
      if (length < 4 || c.size - c.p < 4) return refuse_truncated(intake, size, "in a CAMG or DCOL chunk");
      if (id[0] == 'C') {
        camg = be32(d + c.p);
      } else {
        for (int k = 0; k < 3; ++k) dcol[k] = d[c.p + static_cast<size_t>(k)];
      }
      const size_t skip = static_cast<size_t>(length) + (length & 1);
      if (!c.take(skip)) return refuse_truncated(intake, size, "in a chunk that claims more bytes than the file holds");
    } else {
      // Any other chunk is skipped, with its pad byte.
      const size_t skip = static_cast<size_t>(length) + (length & 1);
      if (!c.take(skip)) {
        return refuse_truncated(intake, size, "in a chunk that claims more bytes than the file holds");
      }
    }
  }
  if (!have_body) return refuse(intake, RefusalKind::kMalformed, "no BODY chunk");
  const Picture picture{values, static_cast<int>(width), static_cast<int>(height), planes, cmap, colors};
  if (!pbm && (camg & kHam) != 0) return decode_ham(picture, out, intake);
  if (!pbm && (dcol[0] != 0 || dcol[1] != 0 || dcol[2] != 0)) return decode_direct(picture, dcol, out, intake);
  if (!pbm && planes > 8) {
    if (planes != 24) {
      return refuse(intake, RefusalKind::kVariantNotRead,
                    "%d bit planes without a DCOL chunk naming each colour's planes (read: 1 to 8 with a colour map, "
                    "24 of red, green and blue)",
                    planes);
    }
    const int eight[3] = {8, 8, 8};
    return decode_direct(picture, eight, out, intake);
  }
  if (!have_palette) return refuse(intake, RefusalKind::kMalformed, "no colour map (CMAP chunk)");
  if (!pbm && (camg & kExtraHalfBrite) != 0 && planes == 6) return decode_half_bright(picture, out, intake);
  std::vector<uint8_t> indices(values.begin(), values.end());
  PaletteEntry palette[256];
  for (int i = 0; i < colors; ++i) palette[i] = PaletteEntry{cmap[3 * i], cmap[3 * i + 1], cmap[3 * i + 2]};
  return expand_indexed(indices.data(), static_cast<int>(width), static_cast<int>(height), palette, colors, out, intake);
}
