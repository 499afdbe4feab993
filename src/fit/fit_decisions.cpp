#include <algorithm>

#include "color/ciede2000.h"
#include "compile/region_survey.h"
#include "fit/region_work.h"

// The region's survey, on the image the compiler would gather it from: the
// backgrounds as they are, the sprite regions on a tile sheet of the
// playfield's cells.
int survey_work(const RegionWork &w, const PixelImage &sheet, uint32_t transparent, RegionSurvey &survey) {
  return survey_region(kRegions[w.region].sprite ? sheet : *w.image, w.region, transparent, survey);
}

// A tile sheet of the playfield's 48 cells, as the compiler lays it out.
int sheet_of(const PixelImage &playfield, PixelImage &sheet) {
  if (create_image(sheet, kInnerW, kInnerH) != 0) return -1;
  for (int i = 0; i < kSheetCellCount; ++i) {
    copy_rect(playfield, sheet, kSheetCells[i].column * kCell, kSheetCells[i].row * kCell, (i % kSheetCellsPerRow) * kCell,
              (i / kSheetCellsPerRow) * kCell, kCell, kCell);
  }
  return 0;
}

// Anti-aliasing fringes, as the survey finds them: every pixel of a fringe
// colour goes to the transparent colour or to an entry, and the colour
// takes no entry of its own.
void mark_fringes(RegionWork &w, const RegionSurvey &survey) {
  std::vector<uint32_t> fringe;
  for (const SurveyFringe &f : survey.fringes) fringe.push_back(survey.colors[static_cast<size_t>(f.entry)].color);
  if (fringe.empty()) return;
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y);
    if (std::find(fringe.begin(), fringe.end(), c) != fringe.end()) w.kind[i] = kFringe;
  }
}

// Fringes left in the written playfield (in a region copied as drawn, or
// made by the mapping), surveyed as dravik-check does: each fringe colour
// goes, pixel for pixel, to the transparent colour or to the colour it
// blends with, whichever the console shows nearer to it, as the mapping
// decides a fringe pixel between the transparent colour and the entries.
// A region copied as drawn stays "copied"; the report tells its settled
// pixels apart. Each round takes a colour out of a region, so the rounds end.
int settle_fringes(PixelImage &playfield, uint32_t transparent, SkinFitReport &report) {
  PixelImage sheet;
  for (int round = 0; round <= kMaxColors; ++round) {
    if (sheet_of(playfield, sheet) != 0) return -1;
    bool moved = false;
    for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
      RegionSurvey survey;
      if (survey_region(sheet, r, transparent, survey) != 0) return -1;
      const SkinRegion &region = kRegions[r];
      for (const SurveyFringe &f : survey.fringes) {
        const uint32_t c = survey.colors[static_cast<size_t>(f.entry)].color;
        const uint32_t partner = survey.colors[static_cast<size_t>(f.partner)].color;
        const bool clear = shown_difference(c, transparent) <= shown_difference(c, partner);
        for (int y = 0; y < region.height; ++y) {
          for (int x = 0; x < region.width; ++x) {
            if (survey.entry_of_pixel[static_cast<size_t>(y * region.width + x)] != f.entry) continue;
            int px = 0, py = 0;
            sheet_to_playfield(region.left + x, region.top + y, px, py);
            playfield.at(px, py) = clear ? transparent : partner;
            ++(clear ? report.regions[r].fringe_to_transparent : report.regions[r].fringe_to_opaque);
          }
        }
        moved = true;
      }
    }
    if (!moved) return 0;
  }
  return 0;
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

// The pixel as the fitter reads it: for a transparent pixel (the intake has
// already decided partial alpha), `transparent`: the transparent colour in
// the playfield, in a background what the console shows for a transparent
// pixel there.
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
