#include "prepare/color_sets.h"

#include <allegro.h>

#include "driver/report.h"
#include "prepare/pixels.h"

namespace {

// Positions of the colours of one set, for a search that costs about the same
// whatever the position: an open-addressing hash table with room for sixteen
// times the largest set. It answers exactly as a search of the entries from
// position 0 upward does, because a colour is entered only when it is not
// there yet, with the position of its first entry.
struct ColorPositions {
  static constexpr unsigned kSlots = 256;
  // An empty slot holds a key that cannot hash to it (0, or 1 in the slot of
  // 0), so a key that matches in a colour's own slot belongs to a real entry.
  uint32_t key[kSlots];
  uint8_t position[kSlots];  // kEmpty in an empty slot
  static constexpr uint8_t kEmpty = 0xFF;
};

// The top bits of a 64-bit product depend on every bit of the colour.
constexpr unsigned slot_of(uint32_t color) {
  return static_cast<unsigned>((uint64_t{color} * 0x9E3779B97F4A7C15u) >> 56);
}

static_assert(slot_of(0) != slot_of(1), "the empty-slot keys must not hash to their own slots");

void clear_positions(ColorPositions &table) {
  for (unsigned s = 0; s < ColorPositions::kSlots; ++s) {
    table.key[s] = s == slot_of(0) ? 1u : 0u;
    table.position[s] = ColorPositions::kEmpty;
  }
}

// The probe beyond a colour's own slot, which a set of up to sixteen
// colours seldom needs.
[[gnu::noinline]] int find_position_probing(const ColorPositions &table, uint32_t color) {
  unsigned s = slot_of(color);
  while (table.position[s] != ColorPositions::kEmpty) {
    s = (s + 1) % ColorPositions::kSlots;
    if (table.key[s] == color && table.position[s] != ColorPositions::kEmpty) return table.position[s];
  }
  return -1;
}

// The position of the first entry that holds `color`, or -1.
inline int find_position(const ColorPositions &table, uint32_t color) {
  const unsigned s = slot_of(color);
  if (table.key[s] == color) return table.position[s];
  return find_position_probing(table, color);
}

// The index that remapping writes for `color`: its first position, or 0
// when the set lacks it.
[[gnu::noinline]] uint32_t find_index_probing(const ColorPositions &table, uint32_t color) {
  const int found = find_position_probing(table, color);
  return found < 0 ? 0u : static_cast<uint32_t>(found);
}

inline uint32_t find_index(const ColorPositions &table, uint32_t color) {
  const unsigned s = slot_of(color);
  if (table.key[s] == color) return table.position[s];
  return find_index_probing(table, color);
}

// Enters `color` at `position` unless an earlier entry holds it already.
void add_position(ColorPositions &table, uint32_t color, int position) {
  unsigned s = slot_of(color);
  while (table.position[s] != ColorPositions::kEmpty) {
    if (table.key[s] == color) return;
    s = (s + 1) % ColorPositions::kSlots;
  }
  table.key[s] = color;
  table.position[s] = static_cast<uint8_t>(position);
}

void enter_colors(ColorPositions &table, const uint32_t colors[kMaxColors], unsigned count) {
  clear_positions(table);
  for (unsigned i = 0; i < count && i < kMaxColors; ++i) add_position(table, colors[i], static_cast<int>(i));
}

}  // namespace

void mask_inner_area(SkinBuild &build) {
  const int backdrop = getpixel(build.background, 0, 0);
  rectfill(build.background, kInnerX, kInnerY, kInnerX + kInnerW - 1, kInnerY + kInnerH - 1, backdrop);
}

int collect_colors(BITMAP *bitmap, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count) {
  if (width == 0 || height == 0) return static_cast<int>(count);
  ColorPositions table;
  enter_colors(table, colors, count);
  // Neighbouring pixels mostly share a colour, and a colour once seen stays
  // in the set (entries are only appended here), so a repeat of the last
  // colour needs no search. The first pixel is seen before the loop, so the
  // cache always holds a colour of the set.
  uint32_t last = pixel_row(bitmap, top)[left];
  for (unsigned y = 0; y < height; ++y) {
    const uint32_t *pixel = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    const uint32_t *const end = pixel + width;
    if (y == 0) goto see;
    for (; pixel != end; ++pixel) {
      if (*pixel == last) continue;
    see:
      last = *pixel;
      if (find_position(table, last) >= 0) continue;
      if (count == kMaxColors) return -1;
      colors[count] = last;
      add_position(table, last, static_cast<int>(count));
      ++count;
    }
  }
  return static_cast<int>(count);
}

uint32_t transparent_color(const SkinBuild &build) { return pixel_row(build.playfield, 0)[0]; }

int gather_color_sets(SkinBuild &build) {
  const uint32_t transparent = transparent_color(build);
  for (const ColorRegion &region : kColorRegions) {
    ColorSet &set = build.*region.set;
    set.count = 0;
    if (region.sprite) {
      // Sheet sets hold the transparent colour at entry 0 whether or not
      // their region shows it.
      set.colors[0] = transparent;
      set.count = 1;
    }
    const int count = collect_colors(build.*region.bitmap, set.colors, region.left, region.top,
                                     static_cast<unsigned>(region.width), static_cast<unsigned>(region.height),
                                     static_cast<unsigned>(set.count));
    if (count < 0) {
      report("%s", region.overflow_message);
      return -1;
    }
    set.count = count;
  }
  return 0;
}

int find_shared_color(uint32_t first[kMaxColors], uint32_t second[kMaxColors]) {
  for (int i = 0; i < kMaxColors; ++i) {
    for (int j = 0; j < kMaxColors; ++j) {
      if (first[i] != second[j]) continue;
      const uint32_t first0 = first[0], second0 = second[0];
      first[0] = first[i];
      first[i] = first0;
      second[0] = second[j];
      second[j] = second0;
      return 0;
    }
  }
  return -1;
}

void unify_backdrop(SkinBuild &build) {
  ColorSet &outer = build.outer_bg;
  ColorSet &inner = build.inner_bg;
  // The console shows index 0 of every background tile as the outer set's
  // entry 0, so the inner set needs the same colour there. The set that
  // grows is not searched first: it may end up holding a colour twice, and
  // remapping then uses the lower position.
  if (outer.count < kMaxColors) {
    outer.colors[outer.count] = outer.colors[0];
    outer.colors[0] = inner.colors[0];
    ++outer.count;
  } else if (inner.count < kMaxColors) {
    inner.colors[inner.count] = inner.colors[0];
    inner.colors[0] = outer.colors[0];
    ++inner.count;
  } else if (find_shared_color(inner.colors, outer.colors) != 0) {
    report("There are more than 31 colors in the background.\n");
  }
}

void remap_to_indices(BITMAP *bitmap, const uint32_t colors[kMaxColors], int left, int top, unsigned width,
                      unsigned height, unsigned count) {
  if (width == 0 || height == 0) return;
  ColorPositions table;
  enter_colors(table, colors, count);
  // Each pixel is read once and written once; the cached colour is always
  // one that was read, never a written index.
  uint32_t last = pixel_row(bitmap, top)[left];
  uint32_t last_index = find_index(table, last);
  for (unsigned y = 0; y < height; ++y) {
    uint32_t *pixel = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    uint32_t *const end = pixel + width;
    for (; pixel != end; ++pixel) {
      const uint32_t color = *pixel;
      if (color != last) {
        last = color;
        last_index = find_index(table, color);
      }
      *pixel = last_index;
    }
  }
}

void remap_color_sets(SkinBuild &build) {
  for (const ColorRegion &region : kColorRegions) {
    const ColorSet &set = build.*region.set;
    remap_to_indices(build.*region.bitmap, set.colors, region.left, region.top,
                     static_cast<unsigned>(region.width), static_cast<unsigned>(region.height),
                     static_cast<unsigned>(set.count));
  }
}
