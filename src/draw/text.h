// Text on pictures, in the project's own 8x8 bitmap font: printable ASCII
// (0x20-0x7E). Any other byte is drawn as the replacement glyph, a hollow
// box, so that no text can reach a picture unseen.
#pragma once

#include <cstdint>

#include "core/pixel_image.h"

constexpr int kGlyphW = 8;
constexpr int kGlyphH = 8;
constexpr int kFirstGlyph = 0x20;
constexpr int kLastGlyph = 0x7E;

// Rows of one glyph, top first; bit 7 is the leftmost pixel.
const uint8_t *glyph_rows(unsigned char c);

// Width in pixels of `text` at scale 1 (kGlyphW a byte).
int text_width(const char *text);

// Draws `text` with its top-left corner at (x, y), each font pixel a
// scale x scale square of `color`; pixels outside the image are skipped and
// the background is left as it is.
void draw_text(PixelImage &image, int x, int y, const char *text, uint32_t color, int scale = 1);
