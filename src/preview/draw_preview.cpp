#include "preview/draw_preview.h"

#include <allegro.h>

#include <cstdint>

#include "prepare/pixels.h"
#include "preview/settings_text.h"

namespace {

constexpr int kCellsPerRow = 16;
constexpr int kCellCount = 48;
constexpr int kPaletteCount = 8;

constexpr const char *kPaletteNames[kPaletteCount] = {
    "outer bg", "inner bg", "H blocks", "R blocks", "Bomb", "swept block", "sweeper", "digits",
};

int grey(int level) { return makecol32(level, level, level); }

// Index 0 is transparent in every background palette, so the console shows
// the backdrop colour there: entry 0 of palette 0.
void draw_screen(const SkinFile &skin, BITMAP *canvas) {
  const int backdrop = widen_color(palette_entry(skin, 0, 0));
  for (int y = 0; y < kScreenH; ++y) {
    uint32_t *row = pixel_row(canvas, kPreviewScreenY + y) + kPreviewScreenX;
    for (int x = 0; x < kScreenW; ++x) {
      const int index = background_index(skin, x, y);
      const int color = index == 0 ? backdrop : widen_color(palette_entry(skin, background_palette(x, y), index));
      row[x] = static_cast<uint32_t>(color);
    }
  }
}

void draw_unused_cell(BITMAP *canvas, int left, int top) {
  const int cross = grey(kPreviewUnusedCross);
  line(canvas, left, top, left + kCell - 1, top + kCell - 1, cross);
  line(canvas, left + kCell - 1, top, left, top + kCell - 1, cross);
}

void draw_cells(const SkinFile &skin, BITMAP *canvas) {
  const int light = grey(kPreviewCheckerLight), dark = grey(kPreviewCheckerDark);
  for (int cell = 0; cell < kCellCount; ++cell) {
    const int left = kPreviewCellsX + kPreviewCellPitch * (cell % kCellsPerRow);
    const int top = kPreviewCellsY + kPreviewCellPitch * (cell / kCellsPerRow);
    const int palette = cell_palette(cell);
    if (palette < 0) {
      draw_unused_cell(canvas, left, top);
      continue;
    }
    for (int y = 0; y < kCell; ++y) {
      uint32_t *row = pixel_row(canvas, top + y) + left;
      for (int x = 0; x < kCell; ++x) {
        const int index = cell_index(skin, cell, x, y);
        int color;
        if (index == 0) {
          color = (x / 2 + y / 2) % 2 == 0 ? light : dark;
        } else {
          color = widen_color(palette_entry(skin, palette, index));
        }
        row[x] = static_cast<uint32_t>(color);
      }
    }
  }
}

void draw_palettes(const SkinFile &skin, BITMAP *canvas) {
  const int label = grey(kPreviewLabel);
  for (int k = 0; k < kPaletteCount; ++k) {
    const int top = kPreviewPaletteRowPitch * k;
    textprintf_ex(canvas, font, kPreviewPanelX, top, label, -1, "%d", k);
    for (int i = 0; i < kMaxColors; ++i) {
      const int left = kPreviewSwatchX + kPreviewSwatchPitch * i;
      rectfill(canvas, left, top, left + kPreviewSwatch - 1, top + kPreviewSwatch - 1,
               widen_color(palette_entry(skin, k, i)));
    }
    textout_ex(canvas, font, kPaletteNames[k], kPreviewSwatchX + kPreviewSwatchPitch * kMaxColors + 4, top, label, -1);
  }
}

void draw_settings(const SkinFile &skin, BITMAP *canvas) {
  StoredSettings settings;
  read_stored_settings(skin, settings);
  SettingsText text;
  format_settings(settings, text);
  // The lines are plain printable ASCII, which the built-in font draws the
  // same whatever text encoding Allegro is set to.
  for (int i = 0; i < text.count; ++i) {
    textout_ex(canvas, font, text.lines[i], kPreviewPanelX, kPreviewSettingsY + kPreviewLinePitch * i,
               grey(kPreviewText), -1);
  }
}

}  // namespace

void draw_preview(const SkinFile &skin, BITMAP *canvas) {
  clear_to_color(canvas, grey(kPreviewBackground));
  draw_screen(skin, canvas);
  draw_cells(skin, canvas);
  draw_palettes(skin, canvas);
  draw_settings(skin, canvas);
}

BITMAP *scale_bitmap(BITMAP *source, int scale) {
  BITMAP *scaled = create_bitmap_ex(32, source->w * scale, source->h * scale);
  if (scaled == nullptr) return nullptr;
  for (int y = 0; y < scaled->h; ++y) {
    const uint32_t *from = pixel_row(source, y / scale);
    uint32_t *to = pixel_row(scaled, y);
    for (int x = 0; x < scaled->w; ++x) to[x] = from[x / scale];
  }
  return scaled;
}
