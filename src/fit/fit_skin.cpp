#include "fit/fit_skin.h"

#include <algorithm>

#include "fit/region_work.h"

namespace {

// The three images as the fitter reads them, and the outputs as copies of
// them; counts the fully transparent pixels given the transparent colour.
int take_images(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield,
                uint32_t transparent, PixelImage &bg, PixelImage &in, PixelImage &pf, PixelImage &background_out,
                PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report) {
  int cleared[3];
  if ((cleared[0] = take_pixels(background, bg, transparent)) < 0) return -1;
  if ((cleared[2] = take_pixels(playfield, pf, transparent)) < 0) return -1;
  cleared[1] = 0;
  if (inner.empty()) {
    if (create_image(in, kInnerW, kInnerH) != 0) return -1;
    copy_rect(bg, in, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  } else if ((cleared[1] = take_pixels(inner, in, transparent)) < 0) {
    return -1;
  }
  report.transparent_from_alpha = cleared[0] + cleared[1] + cleared[2];
  if (copy_image(bg, background_out) != 0 || copy_image(in, inner_out) != 0 || copy_image(pf, playfield_out) != 0) {
    return -1;
  }
  return 0;
}

// A region's pixels, what each is, whether it fits as drawn, its colours.
void survey_region(FitContext &context, RegionWork &w, const PixelImage &drawn, uint32_t transparent,
                   RegionFitReport &report) {
  list_pixels(w);
  w.kind.assign(w.pixels.size(), kOpaque);
  if (kRegions[w.region].sprite) {
    for (size_t i = 0; i < w.pixels.size(); ++i) {
      if (w.image->at(w.pixels[i].x, w.pixels[i].y) == transparent) w.kind[i] = kTransparent;
    }
  }
  // Colours as drawn: the compiler's own 32-bit values.
  report.colors_before = count_colors(context, drawn, w, kRegions[w.region].sprite, transparent);
  w.fits = region_fits(w, transparent);
  if (!w.fits && kRegions[w.region].sprite) mark_fringes(w, transparent);
  gather_shown(w);
}

// The palette of a sprite region that does not fit as drawn: 15 entries
// and the transparent colour.
void fit_sprite(FitContext &context, RegionWork &w, uint32_t transparent) {
  PaletteRequest request;
  request.size = kSpriteEntries;
  // A shown colour whose only 8-bit form is the transparent colour is
  // out of reach of an opaque pixel.
  const uint16_t ts = shown_of(transparent);
  const unsigned tr = ts & 31, tg = (ts >> 5) & 31, tb = (ts >> 10) & 31;
  if (channel_preimage(tr, 0) == channel_preimage(tr, 1) && channel_preimage(tg, 0) == channel_preimage(tg, 1) &&
      channel_preimage(tb, 0) == channel_preimage(tb, 1)) {
    request.excluded = ts;
  }
  fit_palette(context, w.colors, request, w.entries);
}

// The 8-bit colours written for a fitted region's entries; the two
// backgrounds write a colour they share the same way.
void choose_written(RegionWork work[kRegionCount], const std::vector<uint64_t> drawn[kRegionCount], int r,
                    uint32_t transparent) {
  RegionWork &w = work[r];
  for (uint16_t e : w.entries) {
    std::vector<const std::vector<uint64_t> *> users{&drawn[r]};
    const int other = r == kOuterRegion ? kInnerRegion : r == kInnerRegion ? kOuterRegion : -1;
    if (other >= 0) {
      const std::vector<uint16_t> &oe = work[other].entries;
      if (std::find(oe.begin(), oe.end(), e) != oe.end()) {
        if (work[other].fits) {
          // The other keeps its own pixels: take its colour exactly.
          users = {&drawn[other]};
        } else {
          users = {&drawn[kOuterRegion], &drawn[kInnerRegion]};
        }
      }
    }
    w.written.push_back(written_color(e, users, kRegions[r].sprite ? transparent : 0xFFFFFFFFu));
  }
}

}  // namespace

// The stages: the images read, each region surveyed, the palettes chosen
// (the two backgrounds together, then each sprite region), the colours to
// write chosen, and every region mapped.
int fit_skin(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield, DitherMode dither,
             PixelImage &background_out, PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report) {
  report = SkinFitReport();
  const uint32_t transparent = transparent_colour_for(playfield);
  PixelImage bg, in, pf;
  if (take_images(background, inner, playfield, transparent, bg, in, pf, background_out, inner_out, playfield_out,
                  report) != 0) {
    return -1;
  }
  FitContext context;
  RegionWork work[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    work[r].region = r;
    work[r].image = r == kOuterRegion ? &bg : r == kInnerRegion ? &in : &pf;
    const PixelImage &drawn = r == kOuterRegion ? background : r == kInnerRegion ? (inner.empty() ? in : inner) : playfield;
    survey_region(context, work[r], drawn, transparent, report.regions[r]);
  }
  check_backgrounds_fit_together(work[kOuterRegion], work[kInnerRegion]);
  fit_backgrounds(context, work[kOuterRegion], work[kInnerRegion]);
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    if (!work[r].fits) fit_sprite(context, work[r], transparent);
  }
  std::vector<uint64_t> drawn[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    if (!work[r].fits || r <= kInnerRegion) drawn[r] = drawn_colors(work[r]);
  }
  for (int r = 0; r < kRegionCount; ++r) {
    if (!work[r].fits) choose_written(work, drawn, r, transparent);
  }
  for (int r = 0; r < kRegionCount; ++r) {
    PixelImage &out = r == kOuterRegion ? background_out : r == kInnerRegion ? inner_out : playfield_out;
    map_region(context, work[r], dither, transparent, report.regions[r], out);
    report.regions[r].colors_after = count_colors(context, out, work[r], kRegions[r].sprite, transparent);
  }
  // Without an inner background of its own, the background carries it.
  if (inner.empty()) {
    copy_rect(inner_out, background_out, 0, 0, kInnerX, kInnerY, kInnerW, kInnerH);
    release_image(inner_out);
  }
  return 0;
}
