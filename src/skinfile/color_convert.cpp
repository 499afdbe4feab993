/*
 * Turns the palette's colours into skin file bytes, running each through convert_color and
 * splitting the result.
 */
#include "skinfile/color_convert.h"

int convert_palette(const uint32_t colors[kMaxColors], uint8_t *out) {
  for (int i = 0; i < kMaxColors; ++i) {
    const uint16_t value = convert_color(colors[i]);
    out[2 * i] = static_cast<uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return 2 * kMaxColors;
}
