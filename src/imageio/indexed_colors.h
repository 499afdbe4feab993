// Indexed images of the formats whose classic readers keep palettes at 6
// bits a channel (BMP, TGA colour maps, PCX, ILBM): an 8-bit palette entry
// is cut to 6 bits and widened back as 6-bit hardware palettes are, so these
// files load with the colours artists have always seen from them. The same
// readers widen 5-bit channels (15- and 16-bit BMP and TGA pixels) by
// repeating their top bits, which widen_5_bits gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

struct PaletteEntry {
  uint8_t r, g, b;  // 8-bit values as stored in the file
};

// An 8-bit channel value through a 6-bit palette: (v >> 2) widened to 8 bits.
unsigned through_6_bits(unsigned v);

// A 5-bit channel value (0-31) widened to 8 bits: 0 stays 0, 31 becomes 255.
unsigned widen_5_bits(unsigned v);

// Fills `out` (width x height) from row-major `indices` through `palette`
// (`colors` entries, 6-bit rule above). Returns 0, or -1 when an index lies
// past the palette (the refusal in `intake` names the first such index and
// the palette's size) or memory runs out.
int expand_indexed(const uint8_t *indices, int width, int height, const PaletteEntry *palette, int colors,
                   PixelImage &out, ImageIntake *intake);

// The same with the palette's colours as stored, for the variants that the
// classic readers never read (no skin relies on their 6-bit colours).
int expand_indexed_exact(const uint8_t *indices, int width, int height, const PaletteEntry *palette, int colors,
                         PixelImage &out, ImageIntake *intake);
