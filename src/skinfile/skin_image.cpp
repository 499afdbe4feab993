/*
 * Lays a SkinBuild out as the bytes of a skin file. build_skin_image goes through palettes,
 * background tiles, sheet cells and settings in file order, and each packing or storing helper
 * returns the number of bytes it wrote, which moves one running offset along. The order of the
 * steps alone therefore decides where a field lands, and a step added or resized shifts everything
 * after it.
 */
#include "skinfile/skin_image.h"

#include <allegro.h>

#include <cstring>

#include "prepare/color_sets.h"
#include "prepare/pixels.h"
#include "skinfile/color_convert.h"

namespace {

// Sheet cells 36 and 37 belong to no region and still hold colours when they
// are packed; their half-bytes are the low four bits of the blue channel.
constexpr int kFirstUnusedCell = 36;
constexpr int kLastUnusedCell = 37;

enum class Nibble { kIndex, kBlue };

int pack(BITMAP *bitmap, uint8_t *out, int x, int y, int width, int height, Nibble nibble) {
  int written = 0;
  for (int r = y; r < y + height; ++r) {
    const uint32_t *row = pixel_row(bitmap, r);
    // Pixels are taken in pairs, so only an even width keeps row[px + 1] inside the rectangle.
    // Index 3 on the left and 10 on the right become 0x3 | 0xA0 = 0xA3.
    for (int px = x; px < x + width; px += 2) {
      uint32_t left = row[px], right = row[px + 1];
      if (nibble == Nibble::kBlue) {
        left = static_cast<uint32_t>(getb32(static_cast<int>(left)));
        right = static_cast<uint32_t>(getb32(static_cast<int>(right)));
      }
      out[written++] = static_cast<uint8_t>((left & 0xF) | ((right & 0xF) << 4));
    }
  }
  return written;
}

}  // namespace

int pack_tiles_4bpp(BITMAP *bitmap, uint8_t *out, int x, int y, int width, int height) {
  return pack(bitmap, out, x, y, width, height, Nibble::kIndex);
}

// Higher bits are dropped without notice: 0x12345 is stored as the bytes 0x45, 0x23.
int store_le16(uint32_t value, uint8_t *out) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  return 2;
}

int store_le32(uint32_t value, uint8_t *out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
  return 4;
}

int build_skin_image(SkinBuild &build) {
  uint8_t *image = build.image.bytes;
  int offset = 0;

  // region.set is a pointer to a member of SkinBuild, so the order of kColorRegions is the order
  // of the palettes in the file.
  for (const ColorRegion &region : kColorRegions) offset += convert_palette((build.*region.set).colors, image + offset);

  for (int y0 = 0; y0 < kScreenH; y0 += kTile) {
    for (int x0 = 0; x0 < kScreenW; x0 += kTile) {
      offset += pack_tiles_4bpp(build.background, image + offset, x0, y0, kTile, kTile);
    }
  }

  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int x0 = (cell % kSheetCellsPerRow) * kCell, y0 = (cell / kSheetCellsPerRow) * kCell;
    const bool unused = cell >= kFirstUnusedCell && cell <= kLastUnusedCell;
    offset += pack(build.tile_sheet, image + offset, x0, y0, kCell, kCell, unused ? Nibble::kBlue : Nibble::kIndex);
  }

  const SkinSettings &s = build.settings;
  // The name's bytes, zero-filled to 24; a 24-byte name has no terminator.
  const size_t name_length = strnlen(s.music_name, kMusicNameSize);
  // Clearing comes before the copy, which covers only name_length bytes and would otherwise leave
  // old image contents behind a short name.
  std::memset(image + offset, 0, kMusicNameSize);
  std::memcpy(image + offset, s.music_name, name_length);
  offset += kMusicNameSize;
  offset += store_le32(s.tempo, image + offset);
  offset += store_le16(static_cast<uint32_t>(s.loop_start), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.loop_length), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.move_freq), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.rotate_freq), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.blawk_freq), image + offset);
  // The reserved bytes are written too, so that they hold 0 whatever the image held before and the
  // returned length counts them.
  offset += store_le16(0, image + offset);
  return offset;
}
