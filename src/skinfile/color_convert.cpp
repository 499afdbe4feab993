#include "skinfile/color_convert.h"

#include <allegro.h>

namespace {

// Largest s with s * s <= n.
constexpr unsigned isqrt(unsigned n) {
  unsigned s = 0;
  for (unsigned bit = 1u << 15; bit != 0; bit >>= 1) {
    const unsigned t = s | bit;
    if (t * t <= n) s = t;
  }
  return s;
}

constexpr unsigned brighten(unsigned v) { return (v + isqrt(256 * v)) >> 4; }

// The curve for every 8-bit value, worked out by the compiler.
struct BrightenTable {
  uint8_t value[256] = {};
  constexpr BrightenTable() {
    for (unsigned v = 0; v < 256; ++v) value[v] = static_cast<uint8_t>(brighten(v));
  }
};
constexpr BrightenTable kBrighten;

}  // namespace

unsigned brighten_component(unsigned v) { return v < 256 ? kBrighten.value[v] : brighten(v); }

uint16_t convert_color(uint32_t color) {
  const int c = static_cast<int>(color);
  return static_cast<uint16_t>(brighten_component(static_cast<unsigned>(getr32(c))) +
                               brighten_component(static_cast<unsigned>(getg32(c))) * 32 +
                               brighten_component(static_cast<unsigned>(getb32(c))) * 1024);
}

int convert_palette(const uint32_t colors[kMaxColors], uint8_t *out) {
  for (int i = 0; i < kMaxColors; ++i) {
    const uint16_t value = convert_color(colors[i]);
    out[2 * i] = static_cast<uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return 2 * kMaxColors;
}
