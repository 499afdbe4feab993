// Direct pixel access for the 32-bit memory bitmaps that a build holds.
// Equivalent to getpixel/putpixel on them, without a call per pixel.
#pragma once

#include <allegro.h>

#include <cstdint>

inline const uint32_t *pixel_row(const BITMAP *bitmap, int y) {
  return reinterpret_cast<const uint32_t *>(bitmap->line[y]);
}

inline uint32_t *pixel_row(BITMAP *bitmap, int y) { return reinterpret_cast<uint32_t *>(bitmap->line[y]); }
