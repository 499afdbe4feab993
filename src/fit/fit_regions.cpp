#include <algorithm>

#include "fit/region_work.h"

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

int count_colors(const PixelImage &image, const RegionWork &w, bool skip_transparent, uint32_t transparent) {
  std::vector<uint32_t> all;
  all.reserve(w.pixels.size());
  for (const RegionPixel &p : w.pixels) {
    const uint32_t c = image.at(p.x, p.y);
    if (skip_transparent && (c & kRgbMask) == transparent) continue;
    all.push_back(c);
  }
  std::sort(all.begin(), all.end());
  return static_cast<int>(std::unique(all.begin(), all.end()) - all.begin());
}

void gather_shown(RegionWork &w) {
  std::vector<double> weight(32768, 0);
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    weight[shown_of(w.image->at(w.pixels[i].x, w.pixels[i].y))] += 1;
  }
  w.colors.clear();
  for (unsigned c = 0; c < 32768; ++c) {
    if (weight[c] > 0) w.colors.push_back(ShownCount{static_cast<uint16_t>(c), weight[c]});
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

