// The palette of a skin file: its 32-bit colours in the console's 15-bit
// form (the curve itself is in color/shown_color).
#pragma once

#include <cstdint>

#include "color/shown_color.h"
#include "core/skin_build.h"

// Converts all 16 entries to 15-bit colours, low byte first, into `out`.
// Returns the number of bytes written, 32.
int convert_palette(const uint32_t colors[kMaxColors], uint8_t *out);
