#include "color/shown_color.h"

#include "core/pixel_image.h"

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

ShownColor convert_color(uint32_t color) {
  return static_cast<ShownColor>(kBrighten.value[red_of(color)] + kBrighten.value[green_of(color)] * 32 +
                                 kBrighten.value[blue_of(color)] * 1024);
}

unsigned widen_channel(unsigned c) { return (c & 31u) * 8 + (c & 31u) / 4; }

uint32_t widen_color(ShownColor bgr555) {
  return make_rgb(widen_channel(bgr555), widen_channel(bgr555 >> 5u), widen_channel(bgr555 >> 10u));
}

unsigned channel_preimage(unsigned c, int which) {
  // The curve rises by at most one step a value, so every 5-bit value has
  // a run of 8-bit values; the first and the last of the run.
  c &= 31u;
  unsigned first = 256, last = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (kBrighten.value[v] != c) continue;
    if (first == 256) first = v;
    last = v;
  }
  return which == 0 ? first : last;
}

uint32_t shown_color(uint32_t color) { return widen_color(convert_color(color)); }
