#include "skinfile/skin_writer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_order.h"
#include "core/skin_regions.h"
#include "skinfile/color_convert.h"
#include "skinfile/skin_format.h"

namespace {

enum class Nibble { kIndex, kBlue };

#if defined(__SSE2__)
// Packs indices (below 16) two a byte, eight pixels a step: each pair's
// 32-bit lanes become one 16-bit lane (left | right << 16), which shifted
// onto itself gives left | right << 4 in its low byte.
inline void pack_row(const uint32_t *row, uint8_t *out, int width) {
  const __m128i low = _mm_set1_epi32(0xF), byte = _mm_set1_epi32(0xFF);
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i + 4)), low);
    const __m128i pairs = _mm_packs_epi32(a, b);
    const __m128i bytes = _mm_and_si128(_mm_or_si128(pairs, _mm_srli_epi32(pairs, 12)), byte);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    const int32_t four = _mm_cvtsi128_si32(packed);
    std::memcpy(out + i / 2, &four, 4);
  }
  for (; i < width; i += 2) out[i / 2] = static_cast<uint8_t>((row[i] & 0xF) | ((row[i + 1] & 0xF) << 4));
}
#else
inline void pack_row(const uint32_t *row, uint8_t *out, int width) {
  for (int i = 0; i < width; i += 2) out[i / 2] = static_cast<uint8_t>((row[i] & 0xF) | ((row[i + 1] & 0xF) << 4));
}
#endif

// A palette's index map applied to packed bytes: both nibbles of a byte at
// once. Null for the identity, which needs no pass.
struct ByteMap {
  uint8_t byte[256];
};

const uint8_t *byte_map(const uint8_t *to, ByteMap &map) {
  bool identity = true;
  for (int i = 0; i < kMaxColors; ++i) identity = identity && to[i] == i;
  if (identity) return nullptr;
  for (int b = 0; b < 256; ++b) map.byte[b] = static_cast<uint8_t>(to[b & 0xF] | (to[b >> 4] << 4));
  return map.byte;
}

// Packs a rectangle whose width is known when compiling: the low four bits
// of the left pixel of a pair in bits 0-3, of the right one in bits 4-7,
// then each byte through `map` when one is given.
template <int kWidth, Nibble kNibble>
int pack(const PixelImage &image, uint8_t *out, int x, int y, int height, const uint8_t *map = nullptr) {
  static_assert(kWidth % 2 == 0, "two pixels a byte");
  constexpr int kBytes = kWidth / 2;
  for (int r = 0; r < height; ++r) {
    const uint32_t *row = image.row(y + r) + x;
    uint8_t *o = out + r * kBytes;
    if (kNibble == Nibble::kBlue) {
      // Cells 36 and 37 still hold colours: the low bits of blue.
      for (int i = 0; i < kBytes; ++i) {
        o[i] = static_cast<uint8_t>((blue_of(row[2 * i]) & 0xF) | ((blue_of(row[2 * i + 1]) & 0xF) << 4));
      }
      continue;
    }
    pack_row(row, o, kWidth);
    if (map != nullptr) {
      for (int i = 0; i < kBytes; ++i) o[i] = map[o[i]];
    }
  }
  return height * kBytes;
}

}  // namespace

int build_skin_image(SkinBuild &build, const IndexMap *map) {
  // Each palette's map as a table of packed bytes; null where there is no
  // map or it changes nothing.
  ByteMap tables[kRegionCount];
  const uint8_t *to[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) to[r] = map != nullptr ? byte_map(map->index[r], tables[r]) : nullptr;
  uint8_t *image = build.image.bytes;
  int offset = 0;

  for (const SkinRegion &region : kRegions) offset += convert_palette((build.*region.set).colors, image + offset);

  for (int y0 = 0; y0 < kScreenH; y0 += kTile) {
    for (int x0 = 0; x0 < kScreenW; x0 += kTile) {
      offset += pack<kTile, Nibble::kIndex>(build.background, image + offset, x0, y0, kTile,
                                            to[background_tile_palette(x0 / kTile, y0 / kTile)]);
    }
  }

  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int x0 = (cell % kSheetCellsPerRow) * kCell, y0 = (cell / kSheetCellsPerRow) * kCell;
    const bool unused = cell >= kFirstUnusedCell && cell <= kLastUnusedCell;
    offset += unused ? pack<kCell, Nibble::kBlue>(build.tile_sheet, image + offset, x0, y0, kCell)
                     : pack<kCell, Nibble::kIndex>(build.tile_sheet, image + offset, x0, y0, kCell,
                                                   to[region_of_cell(cell)]);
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
