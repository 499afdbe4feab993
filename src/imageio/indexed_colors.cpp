// Colours as the classic readers of BMP, TGA, PCX and ILBM (Allegro 4's)
// gave them: palette entries kept at 6 bits a channel, 5-bit channels
// widened to 8 bits. Those readers are no longer linked, so the few lines
// of arithmetic they applied are written out here, and each decoder turns
// its indices into colours through expand_indexed.

#include "imageio/indexed_colors.h"

unsigned through_6_bits(unsigned v) {
  // The 6 bits kept are repeated into the low bits, so that 63 widens to
  // 255 and 0 to 0: 16 (from 64-67) becomes 65, 32 (128-131) becomes 130.
  const unsigned six = (v & 255u) >> 2;
  return (six << 2) | (six >> 4);
}

unsigned widen_5_bits(unsigned v) {
  const unsigned five = v & 31u;
  return (five << 3) | (five >> 2);
}

namespace {

int expand_through(const uint8_t *indices, int width, int height, const PaletteEntry *palette, int colors,
                   bool six_bits, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  if (colors < 1 || colors > 256) return refuse(intake, RefusalKind::kMalformed, "a palette of %d entries", colors);
  // Each entry is converted once; an image has far more pixels than entries.
  uint32_t table[256];
  for (int i = 0; i < colors; ++i) {
    table[i] = six_bits ? make_rgb(through_6_bits(palette[i].r), through_6_bits(palette[i].g), through_6_bits(palette[i].b))
                        : make_rgb(palette[i].r, palette[i].g, palette[i].b);
  }
  if (allocate_image(out, width, height) != 0) {  // every pixel is written below
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory for %dx%d pixels", width, height);
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const unsigned limit = static_cast<unsigned>(colors);
  for (size_t i = 0; i < count; ++i) {
    const unsigned index = indices[i];
    if (index >= limit) {
      release_image(out);
      return refuse(intake, RefusalKind::kIndexPastPalette,
                    "pixel %d,%d names palette entry %u of a palette of %d entries", static_cast<int>(i % static_cast<size_t>(width)),
                    static_cast<int>(i / static_cast<size_t>(width)), index, colors);
    }
    out.pixels[i] = table[index];
  }
  return 0;
}

}  // namespace

int expand_indexed(const uint8_t *indices, int width, int height, const PaletteEntry *palette, int colors,
                   PixelImage &out, ImageIntake *intake) {
  return expand_through(indices, width, height, palette, colors, true, out, intake);
}

int expand_indexed_exact(const uint8_t *indices, int width, int height, const PaletteEntry *palette, int colors,
                         PixelImage &out, ImageIntake *intake) {
  return expand_through(indices, width, height, palette, colors, false, out, intake);
}
