#include "fit/fit_skin.h"

#include <algorithm>

#include "fit/region_work.h"

namespace {

// The three images as the fitter reads them, and the outputs as copies of
// them; counts the transparent pixels: in the playfield given the
// transparent colour, in a background the colour the console shows there
// (a background has no transparency: dravik keeps such a pixel as a colour
// of its own, which the console shows through the curve).
int take_images(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield,
                uint32_t transparent, PixelImage &bg, PixelImage &in, PixelImage &pf, PixelImage &background_out,
                PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report) {
  const uint32_t backdrop_shown = widen_color(convert_color(kTransparentPixel));
  int cleared[3];
  if ((cleared[0] = take_pixels(background, bg, backdrop_shown)) < 0) return -1;
  if ((cleared[2] = take_pixels(playfield, pf, transparent)) < 0) return -1;
  cleared[1] = 0;
  if (inner.empty()) {
    if (create_image(in, kInnerW, kInnerH) != 0) return -1;
    copy_rect(bg, in, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  } else if ((cleared[1] = take_pixels(inner, in, backdrop_shown)) < 0) {
    return -1;
  }
  report.transparent_from_alpha = cleared[2];
  report.transparent_in_background = cleared[0] + cleared[1];
  if (copy_image(bg, background_out) != 0 || copy_image(in, inner_out) != 0 || copy_image(pf, playfield_out) != 0) {
    return -1;
  }
  return 0;
}

// A region's pixels, what each is, whether it fits as drawn (copied as
// drawn when it compiles so; fringes that are left are settled once
// everything is written), its colours. Returns 0, or -1 when memory runs out.
int read_region(FitContext &context, RegionWork &w, const PixelImage &drawn, const PixelImage &sheet,
                uint32_t transparent, const FitColorRules *rules, RegionFitReport &report) {
  list_pixels(w);
  w.kind.assign(w.pixels.size(), kOpaque);
  if (kRegions[w.region].sprite) {
    for (size_t i = 0; i < w.pixels.size(); ++i) {
      if (w.image->at(w.pixels[i].x, w.pixels[i].y) == transparent) w.kind[i] = kTransparent;
    }
  }
  // Colours as drawn: the compiler's own 32-bit values.
  report.colors_before = count_colors(context, drawn, w, kRegions[w.region].sprite, transparent);
  RegionSurvey survey;
  if (survey_work(w, sheet, transparent, survey) != 0) return -1;
  w.fits = !survey.over_limit && survey.collisions.empty();
  if (rules != nullptr) take_rules(*rules, transparent, w, report);
  if (!w.fits) mark_fringes(w, survey);
  gather_shown(context, w);
  return 0;
}

// The palette of a sprite region that does not fit as drawn: 15 entries
// and the transparent colour.
void fit_sprite(FitContext &context, RegionWork &w, uint32_t transparent) {
  PaletteRequest request;
  request.size = kSpriteEntries;
  // A shown colour whose only 8-bit form is the transparent colour is
  // out of reach of an opaque pixel.
  const uint16_t ts = shown_of(transparent);
  const unsigned tr = shown_red(ts), tg = shown_green(ts), tb = shown_blue(ts);
  if (channel_preimage(tr, 0) == channel_preimage(tr, 1) && channel_preimage(tg, 0) == channel_preimage(tg, 1) &&
      channel_preimage(tb, 0) == channel_preimage(tb, 1)) {
    request.excluded = ts;
  }
  if (w.rules.any()) {
    fit_with_rules(context, w.colors, request, w.rules, w.entries);
  } else {
    fit_palette(context, w.colors, request, w.entries);
    serve_features(context, w.colors, w.features, w.entries, 0, request.excluded);
  }
}

// The 8-bit colours written for a fitted region's entries; the two
// backgrounds write a colour they share the same way.
void choose_written(RegionWork work[kRegionCount], const std::vector<uint64_t> drawn[kRegionCount], int r,
                    uint32_t transparent, const FitColorRules *rules) {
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
    // The other background keeps its pixels: its colour stands.
    const bool other_keeps = users.size() == 1 && users[0] != &drawn[r];
    if (rules != nullptr && !other_keeps) asked_written(*rules, w, e, transparent, w.written.back());
  }
}

// A colour both backgrounds hold is written alike, as their backdrop must
// be, once the rules have named the colours written.
void share_written(RegionWork &outer, RegionWork &inner) {
  for (size_t a = 0; a < outer.written.size(); ++a) {
    for (size_t b = 0; b < inner.written.size(); ++b) {
      if (outer.entries[a] == inner.entries[b]) inner.written[b] = outer.written[a];
    }
  }
}

// What is written, surveyed as dravik-check will: every region must
// compile as drawn. Returns 0; -1 when memory runs out; -2 with the region
// that does not in report.unfitted_region.
int check_written(const PixelImage &background_out, const PixelImage &inner_out, const PixelImage &playfield_out,
                  uint32_t transparent, SkinFitReport &report) {
  PixelImage sheet;
  if (sheet_of(playfield_out, sheet) != 0) return -1;
  for (int r = 0; r < kRegionCount; ++r) {
    const PixelImage &out = r == kOuterRegion ? background_out : r == kInnerRegion ? inner_out : sheet;
    RegionSurvey survey;
    if (survey_region(out, r, transparent, survey) != 0) return -1;
    if (!survey.fits_as_drawn) {
      report.unfitted_region = r;
      return -2;
    }
  }
  return 0;
}

}  // namespace

// The stages: the images read, each region surveyed, the palettes chosen
// (the two backgrounds together, then each sprite region), the colours to
// write chosen, every region mapped, the fringes left settled, and what is
// written surveyed again.
int fit_skin(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield, DitherMode dither,
             PixelImage &background_out, PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report,
             const FitColorRules *rules) {
  report = SkinFitReport();
  const uint32_t transparent = transparent_colour_for(playfield);
  PixelImage bg, in, pf;
  if (take_images(background, inner, playfield, transparent, bg, in, pf, background_out, inner_out, playfield_out,
                  report) != 0) {
    return -1;
  }
  PixelImage sheet;
  if (sheet_of(pf, sheet) != 0) return -1;
  FitContext context;
  RegionWork work[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    work[r].region = r;
    work[r].image = r == kOuterRegion ? &bg : r == kInnerRegion ? &in : &pf;
    const PixelImage &drawn = r == kOuterRegion ? background : r == kInnerRegion ? (inner.empty() ? in : inner) : playfield;
    if (read_region(context, work[r], drawn, sheet, transparent, rules, report.regions[r]) != 0) return -1;
  }
  check_backgrounds_fit_together(work[kOuterRegion], work[kInnerRegion]);
  fit_backgrounds(context, work[kOuterRegion], work[kInnerRegion]);
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    if (!work[r].fits) fit_sprite(context, work[r], transparent);
  }
  // Only pixels shown as some entry can give an entry its written colour.
  std::vector<uint8_t> wanted(32768, 0);
  for (int r = 0; r < kRegionCount; ++r) {
    for (uint16_t e : work[r].entries) wanted[e & 0x7FFF] = 1;
  }
  std::vector<uint64_t> drawn[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    if (!work[r].fits || r <= kInnerRegion) drawn[r] = drawn_colors(work[r], wanted);
  }
  for (int r = 0; r < kRegionCount; ++r) {
    if (!work[r].fits) choose_written(work, drawn, r, transparent, rules);
  }
  if (rules != nullptr) {
    share_written(work[kOuterRegion], work[kInnerRegion]);
    for (int r = 0; r < kRegionCount; ++r) count_previous(*rules, work[r], report.regions[r]);
  }
  for (int r = 0; r < kRegionCount; ++r) {
    PixelImage &out = r == kOuterRegion ? background_out : r == kInnerRegion ? inner_out : playfield_out;
    map_region(context, work[r], dither, transparent, report.regions[r], out);
    report.regions[r].colors_after = count_colors(context, out, work[r], kRegions[r].sprite, transparent);
  }
  if (settle_fringes(playfield_out, transparent, report) != 0) return -1;
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    report.regions[r].colors_after = count_colors(context, playfield_out, work[r], true, transparent);
  }
  const int checked = check_written(background_out, inner_out, playfield_out, transparent, report);
  if (checked != 0) return checked;
  // Without an inner background of its own, the background carries it.
  if (inner.empty()) {
    copy_rect(inner_out, background_out, 0, 0, kInnerX, kInnerY, kInnerW, kInnerH);
    release_image(inner_out);
  }
  return 0;
}
