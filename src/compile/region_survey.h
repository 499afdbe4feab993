// The survey of one region: every colour its pixels hold, in the order the
// compiler gathers them, with the first pixel and the count of each; the
// colours that the console shows as one; the fringes that anti-aliasing
// against the transparent colour leaves; and whether the region compiles as
// drawn. dravik-check reports from it and dravik-fit decides from it, so the
// two always agree on what a region holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/pixel_image.h"
#include "core/skin_regions.h"

// One distinct colour of the region.
struct SurveyColor {
  uint32_t color = 0;
  uint16_t shown = 0;  // the 15-bit colour the console shows
  int first_x = -1;    // its first pixel in reading order, in the region's
  int first_y = -1;    // image; -1 when no pixel has it (the transparent entry)
  int pixels = 0;
};

// Two colours that become one 15-bit colour: `entry` and the earliest colour
// before it that becomes the same.
struct SurveyCollision {
  int entry = 0;
  int earlier = 0;
};

// A colour left by anti-aliasing against the transparent colour.
struct SurveyFringe {
  int entry = 0;     // the fringe colour
  int partner = 0;   // the colour of the art it blends with (first seen)
  int first_x = -1;  // its first pixel that lies between the two
  int first_y = -1;
};

constexpr uint16_t kNotInRegion = 0xFFFF;

struct RegionSurvey {
  int region = -1;
  uint32_t transparent = 0;  // the transparent colour, for sprite regions
  // In order of first sight; a sprite region's entry 0 is the transparent
  // colour, whether its pixels show it or not. The first 16 are the set the
  // compiler gathers; any more are past the limit.
  std::vector<SurveyColor> colors;
  // Row by row over the region's rectangle: the entry of each pixel, or
  // kNotInRegion for the frame's hole (width x height values); always for a
  // sprite region, else only when asked for (null otherwise).
  std::unique_ptr<uint16_t[]> entry_of_pixel;
  std::vector<SurveyCollision> collisions;  // in order of `entry`
  std::vector<SurveyFringe> fringes;        // in order of `entry`
  bool over_limit = false;     // more than 16 entries: the compile fails
  bool fits_as_drawn = false;  // within the limit, no collision and no fringe
};

// Surveys region `region` (kRegions) of `image`, the build's image of that
// region (the background, the inner background or the tile sheet), whose
// transparent colour is `transparent` (the playfield's pixel (0,0); unused
// for the backgrounds). Returns 0, or -1 with the survey empty when the
// image is smaller than the region. Without `with_pixels` a background
// region's survey holds no entry_of_pixel, which costs a store a pixel.
int survey_region(const PixelImage &image, int region, uint32_t transparent, RegionSurvey &survey,
                  bool with_pixels = true);

// The pixel of the playfield image that tile sheet pixel (x, y) of a sheet
// region comes from.
void sheet_to_playfield(int x, int y, int &px, int &py);
