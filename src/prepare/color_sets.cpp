#include "prepare/color_sets.h"

#include <allegro.h>

#include "driver/report.h"
#include "prepare/pixels.h"

namespace {

// The positions of a set's colours, so that finding a colour costs the same
// at every position: an open-addressing hash table with sixteen times as many
// slots as a set has entries. A colour is entered only when it is not there
// yet, with the position of its first entry, so a look-up gives exactly what
// a search from position 0 upward gives.
struct ColorPositions {
  static constexpr unsigned kSlots = 256;
  static constexpr uint8_t kEmpty = 0xFF;
  // An empty slot holds a key that cannot hash to it (0, or 1 in the slot of
  // 0), so a key that matches in a colour's own slot belongs to an entry.
  uint32_t key[kSlots];
  uint8_t position[kSlots];  // kEmpty in an empty slot
};

// Multiplicative hashing: the top byte of a 64-bit product depends on every
// bit of the colour.
constexpr unsigned slot_of(uint32_t color) {
  return static_cast<unsigned>((uint64_t{color} * 0x9E3779B97F4A7C15u) >> 56);
}

static_assert(slot_of(0) != slot_of(1), "an empty slot's key must not hash to that slot");

// True when `color` is in its own slot, which is where nearly every colour
// of a set of sixteen is.
inline bool in_own_slot(const ColorPositions &table, uint32_t color, unsigned &slot) {
  slot = slot_of(color);
  return table.key[slot] == color;
}

// The position of `color` or -1, looking past its own slot as well.
int find_position(const ColorPositions &table, uint32_t color) {
  unsigned s = slot_of(color);
  while (table.position[s] != ColorPositions::kEmpty) {
    if (table.key[s] == color) return table.position[s];
    s = (s + 1) % ColorPositions::kSlots;
  }
  return -1;
}

// Enters `color` at `position` unless an earlier entry holds it already.
void add_position(ColorPositions &table, uint32_t color, unsigned position) {
  unsigned s = slot_of(color);
  while (table.position[s] != ColorPositions::kEmpty) {
    if (table.key[s] == color) return;
    s = (s + 1) % ColorPositions::kSlots;
  }
  table.key[s] = color;
  table.position[s] = static_cast<uint8_t>(position);
}

void enter_colors(ColorPositions &table, const uint32_t colors[kMaxColors], unsigned count) {
  for (unsigned s = 0; s < ColorPositions::kSlots; ++s) {
    table.key[s] = s == slot_of(0) ? 1u : 0u;
    table.position[s] = ColorPositions::kEmpty;
  }
  for (unsigned i = 0; i < count && i < kMaxColors; ++i) add_position(table, colors[i], i);
}

// A colour that is not in its own slot: appended unless the set holds it.
// Returns -1 when it would be a 17th entry. Kept out of line so that the
// pixel loop stays short.
[[gnu::noinline]] int add_if_new(ColorPositions &table, uint32_t colors[kMaxColors], unsigned &count,
                                 uint32_t color) {
  if (find_position(table, color) >= 0) return 0;
  if (count >= kMaxColors) return -1;
  colors[count] = color;
  add_position(table, color, count);
  ++count;
  return 0;
}

// The index that remapping writes for a colour that is not in its own slot:
// its position, or 0 when the set lacks it.
[[gnu::noinline]] uint32_t index_elsewhere(const ColorPositions &table, uint32_t color) {
  const int found = find_position(table, color);
  return found < 0 ? 0u : static_cast<uint32_t>(found);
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
  // colour needs no look-up. The first pixel is seen before the loop.
  uint32_t last = pixel_row(bitmap, top)[left];
  unsigned slot;
  if (!in_own_slot(table, last, slot) && add_if_new(table, colors, count, last) != 0) return -1;
  for (unsigned y = 0; y < height; ++y) {
    const uint32_t *pixel = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    for (const uint32_t *const end = pixel + width; pixel != end; ++pixel) {
      const uint32_t color = *pixel;
      if (color == last) continue;
      last = color;
      if (!in_own_slot(table, color, slot) && add_if_new(table, colors, count, color) != 0) return -1;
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
  unsigned slot;
  uint32_t last_index = in_own_slot(table, last, slot) ? table.position[slot] : index_elsewhere(table, last);
  for (unsigned y = 0; y < height; ++y) {
    uint32_t *pixel = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    for (uint32_t *const end = pixel + width; pixel != end; ++pixel) {
      const uint32_t color = *pixel;
      if (color != last) {
        last = color;
        last_index = in_own_slot(table, color, slot) ? table.position[slot] : index_elsewhere(table, color);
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
