// Reading and writing multi-byte fields of files held in memory: the skin
// file and BMP, TGA and PCX are little-endian, PNG and IFF big-endian.
#pragma once

#include <cstdint>

inline uint32_t le16(const uint8_t *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | uint32_t{p[1]}; }
inline uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Write the low 16 / all 32 bits of `value`, low byte first. Return 2 / 4,
// the bytes written, so that a caller can advance a running offset.
inline int store_le16(uint32_t value, uint8_t *out) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  return 2;
}
inline int store_le32(uint32_t value, uint8_t *out) {
  store_le16(value, out);
  store_le16(value >> 16, out + 2);
  return 4;
}
