// Conversion of 32-bit colours to the console's 15-bit palette colours.
#pragma once

#include <cstdint>

#include "core/skin_build.h"

// One 8-bit channel through the brightening curve: (v + isqrt(256 v)) / 16,
// 0..31. Lifts dark and middle tones; 1, 2 and 3 give 1, 246..255 give 31.
unsigned brighten_component(unsigned v);

// The 15-bit form of a colour: red in bits 0-4, green 5-9, blue 10-14.
uint16_t convert_color(uint32_t color);

// A 5-bit channel as the console shows it in 8 bits: c * 8 + c / 4.
unsigned widen_channel(unsigned c);
// A 15-bit colour widened to a 32-bit colour.
uint32_t widen_color(uint16_t bgr555);

// An 8-bit channel value that the curve maps to the 5-bit value `c`: the
// lowest such value when `which` is 0, the highest otherwise.
unsigned channel_preimage(unsigned c, int which);

// Converts all 16 entries to 15-bit colours, low byte first, into `out`.
// Returns the number of bytes written, 32.
int convert_palette(const uint32_t colors[kMaxColors], uint8_t *out);
