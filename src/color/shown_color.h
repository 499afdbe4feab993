// The colours the console shows: its 15-bit palette colours, the curve that
// takes an 8-bit channel to 5 bits, and the widening back to 8 bits that a
// picture of the screen shows.
#pragma once

#include <cstdint>

// A colour as the console shows it: red in bits 0-4, green 5-9, blue 10-14.
using ShownColor = uint16_t;

inline unsigned shown_red(ShownColor c) { return c & 31u; }
inline unsigned shown_green(ShownColor c) { return (c >> 5) & 31u; }
inline unsigned shown_blue(ShownColor c) { return (c >> 10) & 31u; }
inline ShownColor make_shown(unsigned r, unsigned g, unsigned b) {
  return static_cast<ShownColor>((r & 31u) | ((g & 31u) << 5) | ((b & 31u) << 10));
}

// One 8-bit channel through the brightening curve: (v + isqrt(256 v)) / 16,
// 0..31. Lifts dark and middle tones; 1, 2 and 3 give 1, 246..255 give 31.
unsigned brighten_component(unsigned v);

// The 15-bit form of a colour (0xAARRGGBB, alpha ignored).
ShownColor convert_color(uint32_t color);

// A 5-bit channel as the console shows it in 8 bits: c * 8 + c / 4.
unsigned widen_channel(unsigned c);
// A 15-bit colour widened to a 32-bit colour.
uint32_t widen_color(ShownColor bgr555);

// An 8-bit channel value that the curve maps to the 5-bit value `c`: the
// lowest such value when `which` is 0, the highest otherwise.
unsigned channel_preimage(unsigned c, int which);

// A colour as the console shows it: through the brightening curve to 15 bits,
// then widened back to 8 bits a channel.
uint32_t shown_color(uint32_t color);
