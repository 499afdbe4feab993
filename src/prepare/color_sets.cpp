#include "prepare/color_sets.h"

#include "core/report.h"
#include "core/skin_regions.h"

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

// A scan of one set's pixels in reading order: the set's table, the set and
// the last colour seen. Neighbouring pixels mostly share a colour, and a
// colour once seen stays in the set (entries are only appended), so a repeat
// of the last colour needs no look-up.
struct Scan {
  ColorPositions table;
  uint32_t *colors;
  unsigned count;
  uint32_t last;
  uint32_t last_index;
};

// Starts a scan whose first pixel is `first`; -1 when it is a 17th entry.
int start_scan(Scan &scan, uint32_t colors[kMaxColors], unsigned count, uint32_t first) {
  scan.colors = colors;
  scan.count = count;
  enter_colors(scan.table, colors, count);
  scan.last = first;
  unsigned slot;
  if (!in_own_slot(scan.table, first, slot) && add_if_new(scan.table, colors, scan.count, first) != 0) return -1;
  scan.last_index = static_cast<uint32_t>(find_position(scan.table, first));
  return 0;
}

// Adds the new colours of `n` pixels. Returns -1 at a 17th entry.
int collect_span(Scan &scan, uint32_t *pixel, int n) {
  uint32_t last = scan.last;  // in a register, as in index_span
  unsigned slot;
  for (const uint32_t *const end = pixel + n; pixel != end; ++pixel) {
    const uint32_t color = *pixel;
    if (color == last) continue;
    last = color;
    if (!in_own_slot(scan.table, color, slot) && add_if_new(scan.table, scan.colors, scan.count, color) != 0) {
      scan.last = last;
      return -1;
    }
  }
  scan.last = last;
  return 0;
}

// The same, and rewrites each pixel as its colour's position in the set, in
// the same pass. The cached colour is always one that was read, never a
// written index.
int index_span(Scan &scan, uint32_t *pixel, int n) {
  // The last colour and its index live in locals, so that the loop keeps
  // them in registers; they go back to the scan at the end.
  uint32_t last = scan.last, last_index = scan.last_index;
  unsigned slot;
  for (uint32_t *const end = pixel + n; pixel != end; ++pixel) {
    const uint32_t color = *pixel;
    if (color != last) {
      last = color;
      if (in_own_slot(scan.table, color, slot)) {
        last_index = scan.table.position[slot];
      } else {
        if (add_if_new(scan.table, scan.colors, scan.count, color) != 0) return -1;
        last_index = static_cast<uint32_t>(find_position(scan.table, color));
      }
    }
    *pixel = last_index;
  }
  scan.last = last;
  scan.last_index = last_index;
  return 0;
}

using SpanFunction = int (*)(Scan &, uint32_t *, int);

// True when pixel row y of the region crosses the inner area it leaves out.
bool holed_row(const SkinRegion &region, int y) { return left_out_of(region, kInnerX, y); }

// Walks a region's pixels in reading order, leaving out the inner area when
// the region has that hole: the frame of the background.
int scan_region(PixelImage &image, const SkinRegion &region, Scan &scan, SpanFunction span) {
  for (int y = region.top; y < region.top + region.height; ++y) {
    uint32_t *row = image.row(y);
    if (!holed_row(region, y)) {
      if (span(scan, row + region.left, region.width) != 0) return -1;
      continue;
    }
    if (span(scan, row + region.left, kInnerX - region.left) != 0) return -1;
    if (span(scan, row + kInnerX + kInnerW, region.left + region.width - kInnerX - kInnerW) != 0) return -1;
  }
  return 0;
}

// A rectangle walk through `span`; the count, or -1 at a 17th entry.
int scan_rectangle(PixelImage &image, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count, SpanFunction span) {
  if (width == 0 || height == 0) return static_cast<int>(count);
  Scan scan;
  if (start_scan(scan, colors, count, image.row(top)[left]) != 0) return -1;
  for (unsigned y = 0; y < height; ++y) {
    if (span(scan, image.row(top + static_cast<int>(y)) + left, static_cast<int>(width)) != 0) return -1;
  }
  return static_cast<int>(scan.count);
}

}  // namespace

int collect_colors(const PixelImage &image, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count) {
  // collect_span only reads the pixels.
  return scan_rectangle(const_cast<PixelImage &>(image), colors, left, top, width, height, count, collect_span);
}


uint32_t transparent_color(const SkinBuild &build) { return build.playfield.at(0, 0); }

int gather_region(SkinBuild &build, int r, bool rewrite) {
  const SkinRegion &region = kRegions[r];
  ColorSet &set = build.*region.set;
  PixelImage &image = build.*region.image;
  set.count = 0;
  if (region.sprite) {
    // Sheet sets hold the transparent colour at entry 0 whether or not
    // their region shows it.
    set.colors[0] = transparent_color(build);
    set.count = 1;
  }
  Scan scan;
  int result = start_scan(scan, set.colors, static_cast<unsigned>(set.count), image.row(region.top)[region.left]);
  if (result == 0) result = scan_region(image, region, scan, rewrite ? index_span : collect_span);
  if (result == 0) {
    set.count = static_cast<int>(scan.count);
    return 0;
  }
  CompileEvent event{EventKind::kRegionOverflow};
  event.message = region.overflow_message;
  event.region = r;
  emit_event(build.run, event);
  return -1;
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
  CompileEvent event{EventKind::kBackdrop};
  // The console shows index 0 of every background tile as the outer set's
  // entry 0, so the inner set needs the same colour there. The set that
  // grows is not searched first: it may end up holding a colour twice, and
  // remapping then uses the lower position.
  if (outer.count < kMaxColors) {
    outer.colors[outer.count] = outer.colors[0];
    outer.colors[0] = inner.colors[0];
    ++outer.count;
    event.backdrop = BackdropCase::kOuterHasRoom;
  } else if (inner.count < kMaxColors) {
    inner.colors[inner.count] = inner.colors[0];
    inner.colors[0] = outer.colors[0];
    ++inner.count;
    event.backdrop = BackdropCase::kInnerHasRoom;
  } else if (find_shared_color(inner.colors, outer.colors) == 0) {
    event.backdrop = BackdropCase::kShared;
  } else {
    event.backdrop = BackdropCase::kNoSharedColor;
    event.message = "There are more than 31 colors in the background.\n";
  }
  emit_event(build.run, event);
}

void index_map(const SkinBuild &build, const ColorSet gathered[kRegionCount], IndexMap &map) {
  for (int r = 0; r < kRegionCount; ++r) {
    const ColorSet &set = build.*kRegions[r].set;
    for (int k = 0; k < kMaxColors; ++k) {
      map.index[r][k] = static_cast<uint8_t>(k);
      if (k >= gathered[r].count) continue;
      for (int i = set.count - 1; i >= 0; --i) {
        if (set.colors[i] == gathered[r].colors[k]) map.index[r][k] = static_cast<uint8_t>(i);
      }
    }
  }
}
