// Fitting a whole skin: the three images become images that dravik
// compiles without a message, each region within its colour limit, the
// two backgrounds sharing their backdrop, the transparent colour exact.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"
#include "core/skin_regions.h"

struct FitColorRules;

enum class DitherMode { kNone, kOrdered, kDiffusion };

struct RegionFitReport {
  int colors_before = 0;   // distinct colours of the region as drawn
  int colors_after = 0;    // distinct colours written
  bool copied = false;     // the region already fitted and is unchanged
  double mean_error = 0;   // CIEDE2000 of the colours as the console shows them
  double p95_error = 0;
  int fringe_to_transparent = 0;  // anti-aliasing pixels next to the transparent colour
  int fringe_to_opaque = 0;
  int kept_colors = 0;       // kept colours (--keep) the region's art holds
  int kept_over_limit = 0;   // of those, how many found no entry
  int previous_entries = 0;  // entries of the previous fit (--like)
  int previous_unchanged = 0;  // of those, how many are entries again
};

struct SkinFitReport {
  RegionFitReport regions[kRegionCount];
  int transparent_from_alpha = 0;  // transparent pixels given the transparent colour
  int transparent_in_background = 0;  // transparent background pixels, now as the console shows them
  int unfitted_region = -1;        // the region that did not come out fitting (-2 from fit_skin)
};

// The images as read: background 240x160, inner background 192x120 (empty:
// the background's inner area is the inner background), playfield 192x120.
// Fills the three outputs (inner_out stays empty when `inner` is); the
// background's inner area holds the fitted inner background when no inner
// background is given, and is kept otherwise. `rules`, when given, holds
// the colours asked for from outside (palette_rules.h). Returns 0; -1 when
// memory runs out; -2 when a region written would not compile as drawn (a
// fault of the fitter, named in report.unfitted_region): nothing is to be
// written.
int fit_skin(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield, DitherMode dither,
             PixelImage &background_out, PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report,
             const FitColorRules *rules = nullptr);
