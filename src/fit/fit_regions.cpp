/*
 * Turns one region of the skin into the lists the palette fitting works from. list_pixels runs
 * first, since the other functions walk w.pixels, and w.kind must hold one value per pixel before
 * gather_shown or own_entries reads it. count_colors compares full 32-bit values, while the last
 * two work on the 15-bit colours that shown_of gives.
 */
#include <algorithm>

#include "fit/region_work.h"

// Appends without clearing, so a second call on the same work would list every pixel twice. The
// second coordinate pair is the first moved by the inner area's offset, except in the outer
// region, where both are equal.
void list_pixels(RegionWork &w) {
  const SkinRegion &region = kRegions[w.region];
  if (w.region == kOuterRegion) {
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        if (!left_out_of(region, x, y)) w.pixels.push_back(RegionPixel{x, y, x, y, 0});
      }
    }
    return;
  }
  if (w.region == kInnerRegion) {
    for (int y = 0; y < kInnerH; ++y) {
      for (int x = 0; x < kInnerW; ++x) w.pixels.push_back(RegionPixel{x, y, x + kInnerX, y + kInnerY, 0});
    }
    return;
  }
  for (int cell = region.first_cell; cell <= region.last_cell; ++cell) {
    const int cx = kSheetCells[cell].column * kCell, cy = kSheetCells[cell].row * kCell;
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) {
        w.pixels.push_back(RegionPixel{cx + x, cy + y, cx + x + kInnerX, cy + y + kInnerY, cell});
      }
    }
  }
}

int count_colors(FitContext &context, const PixelImage &image, const RegionWork &w, bool skip_transparent,
                 uint32_t transparent) {
  // Colours with a top byte of 0 are marked in the context's bitmap of the
  // 2^24 RGB values, which is left clear again; the few others (alpha) are
  // sorted.
  std::vector<uint64_t> &seen = context.color_bits;
  // 2^18 words of 64 bits make the 2^24 bits; they are allocated on the first call and reused.
  if (seen.empty()) seen.assign(1u << 18, 0);
  std::vector<uint32_t> other;
  int count = 0;
  for (const RegionPixel &p : w.pixels) {
    const uint32_t c = image.at(p.x, p.y);
    if (skip_transparent && (c & kRgbMask) == transparent) continue;
    if ((c >> 24) != 0) {
      other.push_back(c);
      continue;
    }
    // Colour 0x000041 (65) lands in word 1, bit 1.
    uint64_t &word = seen[c >> 6];
    const uint64_t bit = uint64_t{1} << (c & 63);
    if ((word & bit) == 0) ++count;
    word |= bit;
  }
  // Walking the pixels again clears just the words they can have touched, not the whole 2 MiB.
  for (const RegionPixel &p : w.pixels) {
    const uint32_t c = image.at(p.x, p.y);
    if ((c >> 24) == 0) seen[c >> 6] = 0;
  }
  std::sort(other.begin(), other.end());
  return count + static_cast<int>(std::unique(other.begin(), other.end()) - other.begin());
}

void gather_shown(FitContext &context, RegionWork &w) {
  std::vector<double> weight(32768, 0);
  std::vector<uint16_t> shown(w.pixels.size(), 0);
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    shown[i] = shown_of(w.image->at(w.pixels[i].x, w.pixels[i].y));
    weight[shown[i]] += 1;
  }
  w.colors.clear();
  w.features.clear();
  // Ascending order keeps w.colors sorted, which the binary search below depends on.
  for (unsigned c = 0; c < 32768; ++c) {
    if (weight[c] > 0) w.colors.push_back(ShownCount{static_cast<uint16_t>(c), weight[c]});
  }
  // Features matter only to a palette that is chosen.
  if (w.fits) return;
  std::vector<int> area_of;
  w.features.assign(static_cast<size_t>(find_features(context, w, shown, area_of)), FeatureArea{});
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (area_of[i] < 0) continue;
    // The result is used without an end check, so a pixel with an area must be opaque, its colour
    // then being listed.
    const auto at = std::lower_bound(w.colors.begin(), w.colors.end(), shown[i],
                                     [](const ShownCount &c, uint16_t s) { return c.shown < s; });
    at->feature += 1;
    const size_t k = static_cast<size_t>(at - w.colors.begin());
    auto &members = w.features[static_cast<size_t>(area_of[i])].members;
    // Members pair an index into w.colors with a pixel count: three pixels of colour 4 end as (4,
    // 3.0).
    auto m = std::find_if(members.begin(), members.end(), [k](const std::pair<size_t, double> &x) { return x.first == k; });
    if (m == members.end()) {
      members.emplace_back(k, 1.0);
    } else {
      m->second += 1;
    }
  }
}

// The shown colours of a region that fits, in order of first sight.
std::vector<uint16_t> own_entries(const RegionWork &w) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] == kTransparent) continue;
    const uint16_t s = shown_of(w.image->at(w.pixels[i].x, w.pixels[i].y));
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

