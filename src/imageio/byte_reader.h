// Bounds-checked access to a file held in memory, and handing checked bytes
// to Allegro's own stream-based loaders.
#pragma once

#include <cstddef>
#include <cstdint>

struct BITMAP;
struct PACKFILE;
struct RGB;

inline uint32_t le16(const uint8_t *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | uint32_t{p[1]}; }
inline uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline void put_le16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t *p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

// Runs one of Allegro's PACKFILE loaders (load_bmp_pf, load_tga_pf,
// load_pcx_pf) over bytes already checked to be complete and valid, with a
// zeroed palette so that entries the file leaves undefined are
// deterministic. Returns a 32-bit bitmap or null.
using PackfileLoader = BITMAP *(*)(PACKFILE *, RGB *);
BITMAP *load_with_allegro(PackfileLoader loader, const uint8_t *data, size_t size);

// Turns an 8-bit bitmap into a new 32-bit one through `palette` (6-bit
// entries), as Allegro's loaders do; destroys `indexed`. Null on failure.
BITMAP *expand_indexed(BITMAP *indexed, const RGB *palette);
