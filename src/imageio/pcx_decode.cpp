// PCX, decoded here: 8-bit images of one plane (indexed) or three planes
// (red, green and blue), and the packed and planar indexed layouts of fewer
// bits (1, 2 or 4 bits in one plane; 1 bit in 2, 3 or 4 planes, as EGA
// pictures and netpbm's two-colour files are), RLE-compressed. Skins used
// to be read by the classic reader (Allegro 4's), which the programs no
// longer link, so the stream is walked as it walked it (a run may go on
// into the next plane, a run past a scanline's end is cut off there, bytes
// past the image's width are padding) and 8-bit palettes are kept at 6 bits
// a channel as it kept them: the header's 16 colours, or the 256 after the
// first byte 12 that follows the image data. That reader read no image of
// fewer than 8 bits a pixel, so those give the header's 16 colours as
// stored. Only a file that is complete, whose scanlines cover the image and
// whose pixels use defined palette entries gives an image.

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"
#include "imageio/indexed_colors.h"

namespace {

constexpr size_t kHeader = 128;
constexpr size_t kHeaderPalette = 16;  // 16 entries of red, green, blue

}  // namespace

int decode_pcx(const uint8_t *d, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  if (size < 1 || d[0] != 0x0A) return refuse(intake, RefusalKind::kMalformed, "not a PCX file (no 0x0A mark)");
  if (size < kHeader) return refuse_truncated(intake, size, "in the 128-byte header");
  const int version = d[1];
  if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) {
    return refuse(intake, RefusalKind::kMalformed, "PCX version %d is unknown", version);
  }
  if (d[2] != 1) return refuse(intake, RefusalKind::kVariantNotRead, "PCX encoding %d (only RLE, 1, is read)", d[2]);
  const long width = static_cast<long>(le16(d + 8)) - static_cast<long>(le16(d + 4)) + 1;
  const long height = static_cast<long>(le16(d + 10)) - static_cast<long>(le16(d + 6)) + 1;
  if (check_claimed_size(intake, width, height) != 0) return -1;
  const int bits = d[3], planes = d[65];
  const bool packed = planes == 1 && (bits == 1 || bits == 2 || bits == 4);
  const bool planar = bits == 1 && planes >= 2 && planes <= 4;
  const bool truecolour = bits == 8 && planes == 3;
  if (!(bits == 8 && planes == 1) && !truecolour && !packed && !planar) {
    return refuse(intake, RefusalKind::kVariantNotRead,
                  "PCX of %d bits a plane in %d planes (read: 8 bits in 1 or 3 planes, 1, 2 or 4 bits in 1, 1 bit "
                  "in 2 to 4)",
                  bits, planes);
  }
  const long bytes_per_line = le16(d + 66);
  // A shorter scanline would leave pixels without a value.
  const long needed = (width * bits + 7) / 8;
  if (bytes_per_line < needed) {
    return refuse(intake, RefusalKind::kMalformed, "scanlines of %ld bytes for an image %ld pixels wide", bytes_per_line,
                  width);
  }

  // Indexed images collect their indices first; three-plane images write
  // each plane's byte straight into its channel.
  std::vector<uint8_t> indices;
  if (!truecolour) {
    indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } else if (create_image(out, static_cast<int>(width), static_cast<int>(height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }

  // Each scanline holds bytes_per_line bytes a plane, planes one after the
  // other; a run may go on from one plane into the next, and what is left
  // of it at the scanline's end is dropped. A run writes at most 63 bytes,
  // so the work is bounded by the file's size.
  const size_t line_bytes = static_cast<size_t>(bytes_per_line) * static_cast<size_t>(planes);
  std::vector<uint8_t> line(line_bytes);
  const size_t plane_bytes = static_cast<size_t>(bytes_per_line);
  size_t p = kHeader;
  for (long y = 0; y < height; ++y) {
    size_t x = 0;
    while (x < line_bytes) {
      if (p >= size) {
        release_image(out);
        return refuse_truncated(intake, size, "in the scanlines");
      }
      unsigned byte = d[p++];
      size_t count = 1;
      if ((byte & 0xC0) == 0xC0) {
        count = byte & 0x3F;
        if (p >= size) {
          release_image(out);
          return refuse_truncated(intake, size, "in the scanlines");
        }
        byte = d[p++];
      }
      if (count > line_bytes - x) count = line_bytes - x;
      std::memset(line.data() + x, static_cast<int>(byte), count);
      x += count;
    }
    const size_t w = static_cast<size_t>(width);
    if (truecolour) {
      uint32_t *row = out.row(static_cast<int>(y));
      for (size_t c = 0; c < w; ++c) row[c] = make_rgb(line[c], line[plane_bytes + c], line[2 * plane_bytes + c]);
      continue;
    }
    uint8_t *row = indices.data() + static_cast<size_t>(y) * w;
    if (bits == 8) {
      std::memcpy(row, line.data(), w);
    } else if (packed) {
      // Pixels packed from the high bits of each byte.
      const unsigned mask = (1u << bits) - 1;
      for (size_t c = 0; c < w; ++c) {
        const size_t bit = c * static_cast<size_t>(bits);
        row[c] = static_cast<uint8_t>((line[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & mask);
      }
    } else {
      // One bit of the index a plane, plane 0 the lowest.
      for (size_t c = 0; c < w; ++c) {
        unsigned index = 0;
        for (int q = 0; q < planes; ++q) index |= ((line[static_cast<size_t>(q) * plane_bytes + c / 8] >> (7 - c % 8)) & 1u) << q;
        row[c] = static_cast<uint8_t>(index);
      }
    }
  }
  if (truecolour) return 0;

  PaletteEntry palette[256];
  const uint8_t *entries = d + kHeaderPalette;
  if (bits < 8) {
    // The header's 16 colours (of which the pixels reach 2, 4, 8 or 16),
    // as stored.
    const int colors = 1 << (bits * planes);
    for (int i = 0; i < colors; ++i) palette[i] = PaletteEntry{entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]};
    // A two-colour file whose two entries are one colour (Pillow writes
    // zeros there) is black and white, as the readers take it.
    if (colors == 2 && std::memcmp(entries, entries + 3, 3) == 0) {
      palette[0] = PaletteEntry{0, 0, 0};
      palette[1] = PaletteEntry{255, 255, 255};
    }
    return expand_indexed_exact(indices.data(), static_cast<int>(width), static_cast<int>(height), palette, colors, out,
                                intake);
  }
  // Without a 256-colour palette, only the header's 16 colours are defined.
  int colors = 16;
  for (size_t q = p; q < size; ++q) {
    if (d[q] == 12) {
      if (size - (q + 1) < 768) return refuse_truncated(intake, size, "in the 256-colour palette");
      colors = 256;
      entries = d + q + 1;
      break;
    }
  }
  for (int i = 0; i < colors; ++i) {
    palette[i] = PaletteEntry{entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]};
  }
  return expand_indexed(indices.data(), static_cast<int>(width), static_cast<int>(height), palette, colors, out, intake);
}
