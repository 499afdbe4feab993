#include <algorithm>
#include <unordered_map>

#include "color/oklab.h"
#include "fit/region_work.h"

// Whether the region compiles as drawn with no message: within its limit,
// and no two of its colours one colour on the console.
bool region_fits(const RegionWork &w, uint32_t transparent) {
  std::vector<uint32_t> seen;
  std::vector<uint16_t> shown;
  for (const RegionPixel &p : w.pixels) {
    const uint32_t c = w.image->at(p.x, p.y);
    if (kRegions[w.region].sprite && c == transparent) continue;
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    if (static_cast<int>(seen.size()) == limit_of(w.region)) return false;
    const uint16_t s = shown_of(c);
    if (std::find(shown.begin(), shown.end(), s) != shown.end()) return false;
    seen.push_back(c);
    shown.push_back(s);
  }
  return true;
}

// Anti-aliasing fringes: a pixel beside the transparent colour whose colour
// lies between the transparent colour and an opaque neighbour's, when every
// pixel of that colour is such a pixel.
void mark_fringes(RegionWork &w, uint32_t transparent) {
  const PixelImage &img = *w.image;
  const Lab t{double(red_of(transparent)), double(green_of(transparent)), double(blue_of(transparent))};
  struct Tally {
    int pixels = 0, between = 0;
  };
  std::unordered_map<uint32_t, Tally> tally;
  std::vector<uint8_t> between(w.pixels.size(), 0);
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    const RegionPixel &p = w.pixels[i];
    const uint32_t c = img.at(p.x, p.y);
    Tally &entry = tally[c];
    ++entry.pixels;
    const int cx = p.x - p.x % kCell, cy = p.y - p.y % kCell;
    auto inside = [&](int x, int y) { return x >= cx && x < cx + kCell && y >= cy && y < cy + kCell; };
    bool by_transparent = false;
    const int four[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto &d : four) {
      const int x = p.x + d[0], y = p.y + d[1];
      if (inside(x, y) && img.at(x, y) == transparent) by_transparent = true;
    }
    if (!by_transparent) continue;
    // Blends are made in the picture's own sRGB values, so "between" is
    // measured there.
    const Lab pc{double(red_of(c)), double(green_of(c)), double(blue_of(c))};
    for (int dy = -1; dy <= 1 && !between[i]; ++dy) {
      for (int dx = -1; dx <= 1 && !between[i]; ++dx) {
        const int x = p.x + dx, y = p.y + dy;
        if ((dx == 0 && dy == 0) || !inside(x, y)) continue;
        const uint32_t o = img.at(x, y);
        if (o == transparent || o == c) continue;
        const Lab oc{double(red_of(o)), double(green_of(o)), double(blue_of(o))};
        const double vx = oc.l - t.l, vy = oc.a - t.a, vz = oc.b - t.b;
        const double len2 = vx * vx + vy * vy + vz * vz;
        if (len2 <= 0) continue;
        const double f = ((pc.l - t.l) * vx + (pc.a - t.a) * vy + (pc.b - t.b) * vz) / len2;
        if (f <= 0.1 || f >= 0.9) continue;
        const Lab on{t.l + f * vx, t.a + f * vy, t.b + f * vz};
        if (oklab_distance2(pc, on) < 0.01 * len2) between[i] = 1;
      }
    }
    if (between[i]) ++entry.between;
  }
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (!between[i]) continue;
    const Tally &entry = tally[img.at(w.pixels[i].x, w.pixels[i].y)];
    if (entry.between == entry.pixels) w.kind[i] = kFringe;
  }
}

// The playfield's transparent colour as an RGB: its pixel (0,0), or, when
// that pixel is transparent in an image with alpha (and so has no colour),
// a colour no opaque pixel of the playfield uses, so that no art turns
// transparent.
uint32_t transparent_colour_for(const PixelImage &playfield) {
  const uint32_t first = playfield.at(0, 0);
  if (first != kTransparentPixel) return first & kRgbMask;
  const size_t n = static_cast<size_t>(playfield.width) * static_cast<size_t>(playfield.height);
  auto used = [&](uint32_t c) {
    for (size_t i = 0; i < n; ++i) {
      if (playfield.pixels[i] == c) return true;
    }
    return false;
  };
  const uint32_t candidates[] = {make_rgb(255, 0, 255), make_rgb(0, 255, 0), make_rgb(0, 255, 255),
                                 make_rgb(255, 255, 0)};
  for (uint32_t c : candidates) {
    if (!used(c)) return c;
  }
  for (uint32_t c = 0; c <= kRgbMask; ++c) {
    if (!used(c)) return c;
  }
  return 0;  // every colour is used: the image has more pixels than that
}

// The pixel as the fitter reads it: the transparent colour for a fully
// transparent pixel (the intake has already dropped partial alpha).
int take_pixels(const PixelImage &from, PixelImage &to, uint32_t transparent) {
  if (copy_image(from, to) != 0) return -1;
  const size_t n = static_cast<size_t>(to.width) * static_cast<size_t>(to.height);
  int cleared = 0;
  for (size_t i = 0; i < n; ++i) {
    if (to.pixels[i] == kTransparentPixel) {
      to.pixels[i] = transparent;
      ++cleared;
    } else {
      to.pixels[i] &= kRgbMask;
    }
  }
  return cleared;
}

// Two backgrounds that fit alone but not together (16 colours each and
// none in common) are fitted together.
void check_backgrounds_fit_together(RegionWork &outer, RegionWork &inner) {
  if (outer.fits && inner.fits) {
    const std::vector<uint16_t> o = own_entries(outer), i = own_entries(inner);
    bool shared = false;
    for (uint16_t c : o) shared |= std::find(i.begin(), i.end(), c) != i.end();
    if (o.size() == 16 && i.size() == 16 && !shared) outer.fits = inner.fits = false;
  }
}
