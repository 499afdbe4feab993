#include "skinfile/skin_writer.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/skin_regions.h"
#include "skinfile/color_convert.h"
#include "skinfile/skin_format.h"

namespace {

enum class Nibble { kIndex, kBlue };

// Packs a rectangle whose width is known when compiling, so that each row
// becomes straight code: the low four bits of the left pixel of a pair in
// bits 0-3, of the right one in bits 4-7.
// The identity map, for packing indices as they stand.
constexpr uint8_t kIdentity[kMaxColors] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

template <int kWidth, Nibble kNibble>
int pack(const PixelImage &image, uint8_t *out, int x, int y, int height, const uint8_t *to = kIdentity) {
  static_assert(kWidth % 2 == 0, "two pixels a byte");
  for (int r = 0; r < height; ++r) {
    const uint32_t *row = image.row(y + r) + x;
#pragma GCC unroll 8
    for (int i = 0; i < kWidth / 2; ++i) {
      uint32_t left = row[2 * i], right = row[2 * i + 1];
      if (kNibble == Nibble::kBlue) {
        // Cells 36 and 37 still hold colours: the low bits of blue.
        left = blue_of(left) & 0xF;
        right = blue_of(right) & 0xF;
      } else {
        left = to[left & 0xF];
        right = to[right & 0xF];
      }
      out[r * (kWidth / 2) + i] = static_cast<uint8_t>(left | (right << 4));
    }
  }
  return height * (kWidth / 2);
}

}  // namespace

int build_skin_image(SkinBuild &build, const IndexMap *map) {
  // The map row of a palette, or the identity.
  auto to = [map](int palette) { return map != nullptr ? map->index[palette] : kIdentity; };
  uint8_t *image = build.image.bytes;
  int offset = 0;

  for (const SkinRegion &region : kRegions) offset += convert_palette((build.*region.set).colors, image + offset);

  for (int y0 = 0; y0 < kScreenH; y0 += kTile) {
    for (int x0 = 0; x0 < kScreenW; x0 += kTile) {
      offset += pack<kTile, Nibble::kIndex>(build.background, image + offset, x0, y0, kTile,
                                            to(background_tile_palette(x0 / kTile, y0 / kTile)));
    }
  }

  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int x0 = (cell % kSheetCellsPerRow) * kCell, y0 = (cell / kSheetCellsPerRow) * kCell;
    const bool unused = cell >= kFirstUnusedCell && cell <= kLastUnusedCell;
    offset += unused ? pack<kCell, Nibble::kBlue>(build.tile_sheet, image + offset, x0, y0, kCell)
                     : pack<kCell, Nibble::kIndex>(build.tile_sheet, image + offset, x0, y0, kCell,
                                                   to(region_of_cell(cell)));
  }

  const SkinSettings &s = build.settings;
  // The name's bytes, zero-filled to 24; a 24-byte name has no terminator.
  const size_t name_length = strnlen(s.music_name, kMusicNameSize);
  std::memset(image + offset, 0, kMusicNameSize);
  std::memcpy(image + offset, s.music_name, name_length);
  offset += kMusicNameSize;
  offset += store_le32(s.tempo, image + offset);
  offset += store_le16(static_cast<uint32_t>(s.loop_start), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.loop_length), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.move_freq), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.rotate_freq), image + offset);
  offset += store_le16(static_cast<uint32_t>(s.blawk_freq), image + offset);
  offset += store_le16(0, image + offset);
  return offset;
}
