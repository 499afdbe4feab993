/*
 * Draws a skin into a picture of palette indices, and offers separate steps that turn the indices
 * into colours or enlarge the picture. gather_inks has to run first: it fills the palette and
 * hands the drawing functions the index to write for each colour. The canvas is then cleared
 * before the screen, cells, palettes and settings go on top. color_preview works in place, so it
 * may run only once on a canvas, whose pixels are colours afterwards. scale_image copies values
 * without interpreting them and serves both kinds of picture.
 */
#include "preview/draw_preview.h"

#include <cstdint>
#include <cstdio>

#include "color/shown_color.h"
#include "core/skin_regions.h"
#include "draw/text.h"
#include "preview/settings_text.h"
#include "skinfile/skin_format.h"

namespace {

constexpr int kCellsPerRow = kSheetCellsPerRow;

// Where each colour of the picture stands in its palette: the greys by
// name, the skin's colours by palette and entry.
struct PreviewInks {
  // These are positions in PreviewPalette::colors, not colours, so they can be written to the
  // canvas as they stand.
  uint32_t background, checker_light, checker_dark, cross, text, label;
  uint32_t shown[kPaletteCount][kMaxColors];
};

constexpr int kPreviewGreys = 6;
// Eight palettes of 16 and the greys make 134. This bound is what lets entry_of append without a
// check of its own.
static_assert(kPreviewGreys + kPaletteCount * kMaxColors <= 256, "every colour of the preview has an entry");

// The entry of `color`, added when it is not there yet.
uint32_t entry_of(PreviewPalette &palette, uint32_t color) {
  // Searching before adding keeps each colour once, so equal colours in different palettes share
  // one index.
  for (int i = 0; i < palette.count; ++i) {
    if (palette.colors[i] == color) return static_cast<uint32_t>(i);
  }
  palette.colors[palette.count] = color;
  return static_cast<uint32_t>(palette.count++);
}

uint32_t grey(PreviewPalette &palette, int level) { return entry_of(palette, make_rgb(level, level, level)); }

void gather_inks(const SkinFile &skin, PreviewPalette &palette, PreviewInks &inks) {
  // Starting from zero makes a reused palette valid again and puts the greys in the first entries,
  // before any skin colour.
  palette.count = 0;
  inks.background = grey(palette, kPreviewBackground);
  inks.checker_light = grey(palette, kPreviewCheckerLight);
  inks.checker_dark = grey(palette, kPreviewCheckerDark);
  inks.cross = grey(palette, kPreviewUnusedCross);
  inks.text = grey(palette, kPreviewText);
  inks.label = grey(palette, kPreviewLabel);
  for (int k = 0; k < kPaletteCount; ++k) {
    for (int i = 0; i < kMaxColors; ++i) inks.shown[k][i] = entry_of(palette, widen_color(palette_entry(skin, k, i)));
  }
}

// Index 0 is transparent in every background palette, so the console shows
// the backdrop colour there: entry 0 of palette 0.
void draw_screen(const SkinFile &skin, const PreviewInks &inks, PixelImage &canvas) {
  const uint32_t backdrop = inks.shown[0][0];
  for (int y = 0; y < kScreenH; ++y) {
    uint32_t *row = canvas.row(kPreviewScreenY + y) + kPreviewScreenX;
    for (int x = 0; x < kScreenW; ++x) {
      const int index = background_index(skin, x, y);
      // Inside the inner area an index of 0 also takes the shared backdrop, so entry 0 of palette
      // 1 is not used here.
      row[x] = index == 0 ? backdrop : inks.shown[background_palette(x, y)][index];
    }
  }
}

// The two diagonals of the cell.
void draw_unused_cell(const PreviewInks &inks, PixelImage &canvas, int left, int top) {
  for (int i = 0; i < kCell; ++i) {
    // The cell is 12 wide, so the diagonals pass each other without sharing a pixel: columns 5 and
    // 6 at i = 5, then 6 and 5 at i = 6.
    canvas.at(left + i, top + i) = inks.cross;
    canvas.at(left + kCell - 1 - i, top + i) = inks.cross;
  }
}

void draw_cells(const SkinFile &skin, const PreviewInks &inks, PixelImage &canvas) {
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    // Cell 17 is column 1, row 1, and starts at (14, 182).
    const int left = kPreviewCellsX + kPreviewCellPitch * (cell % kCellsPerRow);
    const int top = kPreviewCellsY + kPreviewCellPitch * (cell / kCellsPerRow);
    const int palette = cell_palette(cell);
    // A negative palette marks a cell that belongs to no region. It must be handled before the
    // pixel loop, which would use the value as an array index.
    if (palette < 0) {
      draw_unused_cell(inks, canvas, left, top);
      continue;
    }
    for (int y = 0; y < kCell; ++y) {
      uint32_t *row = canvas.row(top + y) + left;
      for (int x = 0; x < kCell; ++x) {
        const int index = cell_index(skin, cell, x, y);
        if (index == 0) {
          // Halving both coordinates makes the 2x2 squares: (3, 2) gives 1 + 1, light; (2, 0)
          // gives 1 + 0, dark.
          row[x] = (x / 2 + y / 2) % 2 == 0 ? inks.checker_light : inks.checker_dark;
        } else {
          row[x] = inks.shown[palette][index];
        }
      }
    }
  }
}

void draw_palettes(const PreviewInks &inks, PixelImage &canvas) {
  for (int k = 0; k < kPaletteCount; ++k) {
    const int top = kPreviewPaletteRowPitch * k;
    char number[4];
    std::snprintf(number, sizeof number, "%d", k);
    draw_text(canvas, kPreviewPanelX, top, number, inks.label);
    for (int i = 0; i < kMaxColors; ++i) {
      const int left = kPreviewSwatchX + kPreviewSwatchPitch * i;
      fill_rect(canvas, left, top, kPreviewSwatch, kPreviewSwatch, inks.shown[k][i]);
    }
    draw_text(canvas, kPreviewSwatchX + kPreviewSwatchPitch * kMaxColors + 4, top, kRegions[k].short_name, inks.label);
  }
}

void draw_settings(const SkinFile &skin, const PreviewInks &inks, PixelImage &canvas) {
  StoredSettings settings;
  read_stored_settings(skin, settings);
  SettingsText text;
  format_settings(settings, text);
  // The lines are plain printable ASCII (the music name comes escaped).
  for (int i = 0; i < text.count; ++i) {
    // With the limit of ten lines the last one starts at y = 176, still within the picture's 212
    // rows.
    draw_text(canvas, kPreviewPanelX, kPreviewSettingsY + kPreviewLinePitch * i, text.lines[i], inks.text);
  }
}

}  // namespace

void draw_preview(const SkinFile &skin, PixelImage &canvas, PreviewPalette &palette) {
  PreviewInks inks;
  gather_inks(skin, palette, inks);
  // The parts drawn below write only their own pixels, so this fill supplies the gaps between
  // cells and the area around the crosses; done later it would wipe them out.
  fill_rect(canvas, 0, 0, canvas.width, canvas.height, inks.background);
  draw_screen(skin, inks, canvas);
  draw_cells(skin, inks, canvas);
  draw_palettes(inks, canvas);
  draw_settings(skin, inks, canvas);
}

void color_preview(const PreviewPalette &palette, PixelImage &canvas) {
  const size_t count = static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
  // The palette must be the one filled by the same draw_preview call, since an index means nothing
  // in another.
  for (size_t i = 0; i < count; ++i) canvas.pixels[i] = palette.colors[canvas.pixels[i]];
}

int scale_image(const PixelImage &source, int scale, PixelImage &scaled) {
  if (create_image(scaled, source.width * scale, source.height * scale) != 0) return -1;
  for (int y = 0; y < scaled.height; ++y) {
    // Whole division repeats rows and pixels: at scale 2, target rows 6 and 7 both read source row
    // 3. The scale must be at least 1.
    const uint32_t *from = source.row(y / scale);
    uint32_t *to = scaled.row(y);
    for (int x = 0; x < scaled.width; ++x) to[x] = from[x / scale];
  }
  return 0;
}
