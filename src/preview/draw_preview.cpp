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

uint32_t grey(int level) { return make_rgb(level, level, level); }

// Index 0 is transparent in every background palette, so the console shows
// the backdrop colour there: entry 0 of palette 0.
void draw_screen(const SkinFile &skin, PixelImage &canvas) {
  const uint32_t backdrop = widen_color(palette_entry(skin, 0, 0));
  for (int y = 0; y < kScreenH; ++y) {
    uint32_t *row = canvas.row(kPreviewScreenY + y) + kPreviewScreenX;
    for (int x = 0; x < kScreenW; ++x) {
      const int index = background_index(skin, x, y);
      row[x] = index == 0 ? backdrop : widen_color(palette_entry(skin, background_palette(x, y), index));
    }
  }
}

// The two diagonals of the cell.
void draw_unused_cell(PixelImage &canvas, int left, int top) {
  const uint32_t cross = grey(kPreviewUnusedCross);
  for (int i = 0; i < kCell; ++i) {
    canvas.at(left + i, top + i) = cross;
    canvas.at(left + kCell - 1 - i, top + i) = cross;
  }
}

void draw_cells(const SkinFile &skin, PixelImage &canvas) {
  const uint32_t light = grey(kPreviewCheckerLight), dark = grey(kPreviewCheckerDark);
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int left = kPreviewCellsX + kPreviewCellPitch * (cell % kCellsPerRow);
    const int top = kPreviewCellsY + kPreviewCellPitch * (cell / kCellsPerRow);
    const int palette = cell_palette(cell);
    if (palette < 0) {
      draw_unused_cell(canvas, left, top);
      continue;
    }
    for (int y = 0; y < kCell; ++y) {
      uint32_t *row = canvas.row(top + y) + left;
      for (int x = 0; x < kCell; ++x) {
        const int index = cell_index(skin, cell, x, y);
        if (index == 0) {
          row[x] = (x / 2 + y / 2) % 2 == 0 ? light : dark;
        } else {
          row[x] = widen_color(palette_entry(skin, palette, index));
        }
      }
    }
  }
}

void draw_palettes(const SkinFile &skin, PixelImage &canvas) {
  const uint32_t label = grey(kPreviewLabel);
  for (int k = 0; k < kPaletteCount; ++k) {
    const int top = kPreviewPaletteRowPitch * k;
    char number[4];
    std::snprintf(number, sizeof number, "%d", k);
    draw_text(canvas, kPreviewPanelX, top, number, label);
    for (int i = 0; i < kMaxColors; ++i) {
      const int left = kPreviewSwatchX + kPreviewSwatchPitch * i;
      fill_rect(canvas, left, top, kPreviewSwatch, kPreviewSwatch, widen_color(palette_entry(skin, k, i)));
    }
    draw_text(canvas, kPreviewSwatchX + kPreviewSwatchPitch * kMaxColors + 4, top, kRegions[k].short_name, label);
  }
}

void draw_settings(const SkinFile &skin, PixelImage &canvas) {
  StoredSettings settings;
  read_stored_settings(skin, settings);
  SettingsText text;
  format_settings(settings, text);
  // The lines are plain printable ASCII (the music name comes escaped).
  for (int i = 0; i < text.count; ++i) {
    draw_text(canvas, kPreviewPanelX, kPreviewSettingsY + kPreviewLinePitch * i, text.lines[i], grey(kPreviewText));
  }
}

}  // namespace

void draw_preview(const SkinFile &skin, PixelImage &canvas) {
  fill_rect(canvas, 0, 0, canvas.width, canvas.height, grey(kPreviewBackground));
  draw_screen(skin, canvas);
  draw_cells(skin, canvas);
  draw_palettes(skin, canvas);
  draw_settings(skin, canvas);
}

int scale_image(const PixelImage &source, int scale, PixelImage &scaled) {
  if (create_image(scaled, source.width * scale, source.height * scale) != 0) return -1;
  for (int y = 0; y < scaled.height; ++y) {
    const uint32_t *from = source.row(y / scale);
    uint32_t *to = scaled.row(y);
    for (int x = 0; x < scaled.width; ++x) to[x] = from[x / scale];
  }
  return 0;
}
