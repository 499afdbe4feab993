// The per-format decoders behind decode_image(). Each takes a whole file's
// bytes and returns a new 32-bit bitmap or null. Valid files give exactly
// the pixels that Allegro's own loader gives for them; indexed images go
// through the same 6-bit palette.
#pragma once

#include <cstddef>
#include <cstdint>

struct BITMAP;

BITMAP *decode_bmp(const uint8_t *data, size_t size);
BITMAP *decode_tga(const uint8_t *data, size_t size);
BITMAP *decode_pcx(const uint8_t *data, size_t size);
BITMAP *decode_lbm(const uint8_t *data, size_t size);
