// IFF ILBM and PBM, decoded here. The file is walked the way the classic
// reader (Allegro 4's, no longer linked) walked it: the same chunk order,
// the same header fields, the same bit-plane layout, the colour map kept at
// 6 bits a channel, so a valid file gives the image skins have always been
// made from. But every read is checked against the end of the file and
// every run against its line, where that reader wrote ByteRun1 runs, colour
// maps and odd-width PBM rows without bounds; and a colour map of odd
// length is followed by its IFF pad byte (writers store 15 colours as 45
// bytes and a pad), which that reader did not skip.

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
  if (planes < 1 || planes > 8) {
    return refuse(intake, RefusalKind::kVariantNotRead, "%d bit planes (1 to 8 are read)", planes);
  }
  // A mask plane after each row's bit planes was never read: files with
  // one are refused rather than loaded scrambled.
  if (masking == 1) return refuse(intake, RefusalKind::kVariantNotRead, "an ILBM mask plane");
  if (compression != 0 && compression != 1) {
    return refuse(intake, RefusalKind::kVariantNotRead, "ILBM compression method %d (0 and ByteRun1 are read)",
                  compression);
  }

  size_t bytes_per_line = pbm ? width : (width + 7) / 8;
  if (bytes_per_line & 1) ++bytes_per_line;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> line(bytes_per_line);
  const uint8_t *cmap = nullptr;  // red, green, blue a colour
  int colors = 0;
  bool have_palette = false, have_body = false;

  Cursor c{d, size, 40};
  while (!(have_palette && have_body) && c.p < c.size) {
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
      indices.assign(static_cast<size_t>(width) * height, 0);
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = indices.data() + static_cast<size_t>(y) * width;
        if (pbm) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line, intake)) return -1;
          std::memcpy(row, line.data(), width);
          continue;
        }
        for (int plane = 0; plane < planes; ++plane) {
          if (!read_line(c, compression == 1, line.data(), bytes_per_line, intake)) return -1;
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
      if (!c.take(skip)) {
        return refuse_truncated(intake, size, "in a chunk that claims more bytes than the file holds");
      }
    }
  }
  if (!have_body) return refuse(intake, RefusalKind::kMalformed, "no BODY chunk");
  if (!have_palette) return refuse(intake, RefusalKind::kMalformed, "no colour map (CMAP chunk)");
  PaletteEntry palette[256];
  for (int i = 0; i < colors; ++i) palette[i] = PaletteEntry{cmap[3 * i], cmap[3 * i + 1], cmap[3 * i + 2]};
  return expand_indexed(indices.data(), static_cast<int>(width), static_cast<int>(height), palette, colors, out, intake);
}
