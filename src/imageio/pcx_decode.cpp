// PCX, decoded here: 8-bit images of one plane (indexed) or three planes
// (red, green and blue), RLE-compressed. Skins used to be read by the
// classic reader (Allegro 4's), which the programs no longer link, so the
// stream is walked as it walked it (a run may go on into the next plane, a
// run past a scanline's end is cut off there, bytes past the image's width
// are padding) and palettes are kept at 6 bits a channel as it kept them:
// the header's 16 colours, or the 256 after the first byte 12 that follows
// the image data. But only a file that is complete, whose scanlines cover
// the image and whose pixels use defined palette entries gives an image.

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
  if (d[3] != 8) {
    return refuse(intake, RefusalKind::kVariantNotRead, "%d bits a plane in PCX (8 are read)", d[3]);
  }
  const long width = static_cast<long>(le16(d + 8)) - static_cast<long>(le16(d + 4)) + 1;
  const long height = static_cast<long>(le16(d + 10)) - static_cast<long>(le16(d + 6)) + 1;
  if (check_claimed_size(intake, width, height) != 0) return -1;
  const int planes = d[65];
  if (planes != 1 && planes != 3) {
    return refuse(intake, RefusalKind::kVariantNotRead, "%d colour planes in PCX (1 or 3 are read)", planes);
  }
  const long bytes_per_line = le16(d + 66);
  // A shorter scanline would leave pixels without a value.
  if (bytes_per_line < width) {
    return refuse(intake, RefusalKind::kMalformed, "scanlines of %ld bytes for an image %ld pixels wide",
                  bytes_per_line, width);
  }

  // Indexed images collect their indices first; three-plane images write
  // each plane's byte straight into its channel.
  std::vector<uint8_t> indices;
  if (planes == 1) {
    indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } else if (create_image(out, static_cast<int>(width), static_cast<int>(height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  const int shifts[3] = {16, 8, 0};  // red, green, blue plane

  // Each scanline holds bytes_per_line bytes a plane, planes one after the
  // other; a run may go on from one plane into the next.
  size_t p = kHeader;
  const long line_bytes = bytes_per_line * planes;
  for (long y = 0; y < height; ++y) {
    uint8_t *index_row = planes == 1 ? indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
    uint32_t *colour_row = planes == 3 ? out.row(static_cast<int>(y)) : nullptr;
    long x = 0;
    while (x < line_bytes) {
      if (p >= size) {
        release_image(out);
        return refuse_truncated(intake, size, "in the scanlines");
      }
      unsigned byte = d[p++];
      long count = 1;
      if ((byte & 0xC0) == 0xC0) {
        count = byte & 0x3F;
        if (p >= size) {
          release_image(out);
          return refuse_truncated(intake, size, "in the scanlines");
        }
        byte = d[p++];
      }
      // The run, plane by plane; bytes past the image's width (padding)
      // and past the scanline's end are dropped without a loop over them.
      while (count > 0 && x < line_bytes) {
        const long plane = x / bytes_per_line, column = x % bytes_per_line;
        const long in_plane = count < bytes_per_line - column ? count : bytes_per_line - column;
        const long stop = column + in_plane < width ? column + in_plane : width;
        for (long c = column; c < stop; ++c) {
          if (planes == 1) {
            index_row[c] = static_cast<uint8_t>(byte);
          } else {
            colour_row[c] |= uint32_t{byte} << shifts[plane];
          }
        }
        x += in_plane;
        count -= in_plane;
      }
    }
  }
  if (planes == 3) return 0;

  // Without a 256-colour palette, only the header's 16 colours are defined.
  PaletteEntry palette[256];
  int colors = 16;
  const uint8_t *entries = d + kHeaderPalette;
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
