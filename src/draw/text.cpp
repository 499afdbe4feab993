// Text on pictures: maps bytes to the glyphs of font_glyphs.cpp and draws
// them, each font pixel a scale x scale square, clipped to the image.

#include "draw/text.h"

#include <cstddef>
#include <cstring>

// Defined in font_glyphs.cpp: rows of glyph `index`, where 0 is kFirstGlyph
// and kLastGlyph - kFirstGlyph + 1 is the replacement glyph.
const uint8_t *font_glyph(int index);

namespace {

constexpr int kReplacementIndex = kLastGlyph - kFirstGlyph + 1;

// Fills the part of the size x size square at (x, y) that lies inside the
// image. Positions are 64-bit because a long text at a large scale can run
// past the range of int without ever reaching the picture.
void fill_clipped(PixelImage &image, long long x, long long y, long long size, uint32_t color) {
  long long x0 = x < 0 ? 0 : x;
  long long y0 = y < 0 ? 0 : y;
  long long x1 = x + size < image.width ? x + size : image.width;
  long long y1 = y + size < image.height ? y + size : image.height;
  for (long long row = y0; row < y1; ++row) {
    uint32_t *p = image.row(static_cast<int>(row));
    for (long long col = x0; col < x1; ++col) p[col] = color;
  }
}

}  // namespace

const uint8_t *glyph_rows(unsigned char c) {
  if (c < kFirstGlyph || c > kLastGlyph) return font_glyph(kReplacementIndex);
  return font_glyph(c - kFirstGlyph);
}

int text_width(const char *text) {
  if (text == nullptr) return 0;
  return kGlyphW * static_cast<int>(std::strlen(text));
}

void draw_text(PixelImage &image, int x, int y, const char *text, uint32_t color, int scale) {
  if (image.empty() || text == nullptr || scale <= 0) return;
  const long long cell_w = static_cast<long long>(kGlyphW) * scale;
  const long long cell_h = static_cast<long long>(kGlyphH) * scale;
  // Text above or below the picture leaves it alone, whatever its length.
  if (y + cell_h <= 0 || y >= image.height) return;
  long long left = x;
  for (const char *p = text; *p != '\0'; ++p, left += cell_w) {
    if (left >= image.width) break;      // the rest lies further right
    if (left + cell_w <= 0) continue;    // still left of the picture
    const uint8_t *rows = glyph_rows(static_cast<unsigned char>(*p));
    for (int r = 0; r < kGlyphH; ++r) {
      for (int col = 0; col < kGlyphW; ++col) {
        if ((rows[r] & (0x80u >> col)) == 0) continue;
        fill_clipped(image, left + col * static_cast<long long>(scale),
                     y + r * static_cast<long long>(scale), scale, color);
      }
    }
  }
}
