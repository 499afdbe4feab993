#include "prepare/color_sets.h"

#include <allegro.h>

#include "driver/report.h"
#include "prepare/pixels.h"

namespace {

int find_color(const uint32_t colors[kMaxColors], unsigned count, uint32_t color) {
  for (unsigned i = 0; i < count; ++i) {
    if (colors[i] == color) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void mask_inner_area(SkinBuild &build) {
  const int backdrop = getpixel(build.background, 0, 0);
  rectfill(build.background, kInnerX, kInnerY, kInnerX + kInnerW - 1, kInnerY + kInnerH - 1, backdrop);
}

int collect_colors(BITMAP *bitmap, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count) {
  for (unsigned y = 0; y < height; ++y) {
    const uint32_t *row = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    // Neighbouring pixels mostly share a colour: a repeat of the last pixel
    // needs no search, since entries only ever get appended here.
    bool have_last = false;
    uint32_t last = 0;
    for (unsigned x = 0; x < width; ++x) {
      const uint32_t color = row[x];
      if (have_last && color == last) continue;
      if (find_color(colors, count, color) < 0) {
        if (count == kMaxColors) return -1;
        colors[count++] = color;
      }
      last = color;
      have_last = true;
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
  for (unsigned y = 0; y < height; ++y) {
    uint32_t *row = pixel_row(bitmap, top + static_cast<int>(y)) + left;
    // Each pixel is read once and written once; the cached colour is the
    // one read, never a written index.
    bool have_last = false;
    uint32_t last = 0, last_index = 0;
    for (unsigned x = 0; x < width; ++x) {
      const uint32_t color = row[x];
      if (!have_last || color != last) {
        const int found = find_color(colors, count, color);
        last_index = found < 0 ? 0u : static_cast<uint32_t>(found);
        last = color;
        have_last = true;
      }
      row[x] = last_index;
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
