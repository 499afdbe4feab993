// The pixel buffer every stage works on: a width x height grid of 32-bit
// colours, row by row from the top. A colour is 0xAARRGGBB: red in bits
// 16-23, green 8-15, blue 0-7; bits 24-31 hold alpha only for images that
// carry an alpha channel and are 0 otherwise. After remapping, a pixel holds
// a palette index (0-15) instead.
#pragma once

#include <cstddef>
#include <cstdint>

// A fully transparent pixel, whatever colour it hid: top byte set, so it
// differs from every opaque colour (whose top byte is 0).
constexpr uint32_t kTransparentPixel = 0xFF000000u;

constexpr uint32_t make_rgb(unsigned r, unsigned g, unsigned b) {
  return (uint32_t{r & 255u} << 16) | (uint32_t{g & 255u} << 8) | uint32_t{b & 255u};
}
constexpr uint32_t make_rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  return make_rgb(r, g, b) | (uint32_t{a & 255u} << 24);
}
constexpr unsigned red_of(uint32_t c) { return (c >> 16) & 255u; }
constexpr unsigned green_of(uint32_t c) { return (c >> 8) & 255u; }
constexpr unsigned blue_of(uint32_t c) { return c & 255u; }
constexpr unsigned alpha_of(uint32_t c) { return c >> 24; }

// Owns its pixels; moves, never copies (copy_image makes a copy on purpose).
// An empty image (no pixels) stands for "no image".
struct PixelImage {
  int width = 0;
  int height = 0;
  uint32_t *pixels = nullptr;

  PixelImage() = default;
  ~PixelImage();
  PixelImage(PixelImage &&other) noexcept;
  PixelImage &operator=(PixelImage &&other) noexcept;
  PixelImage(const PixelImage &) = delete;
  PixelImage &operator=(const PixelImage &) = delete;

  bool empty() const { return pixels == nullptr; }
  uint32_t *row(int y) { return pixels + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const uint32_t *row(int y) const { return pixels + static_cast<size_t>(y) * static_cast<size_t>(width); }
  uint32_t &at(int x, int y) { return row(y)[x]; }
  uint32_t at(int x, int y) const { return row(y)[x]; }
};

// Replaces `image` by a new zero-filled width x height image. Returns 0, or
// -1 (with `image` empty) when the size is not positive or memory runs out.
int create_image(PixelImage &image, int width, int height);

// The same without clearing the pixels, for a decoder that writes every one.
int allocate_image(PixelImage &image, int width, int height);

// Frees the pixels; the image becomes empty.
void release_image(PixelImage &image);

// Replaces `to` by a copy of `from`. Returns 0 or -1.
int copy_image(const PixelImage &from, PixelImage &to);

// Copies the w x h rectangle at (sx, sy) of `from` to (dx, dy) of `to`. Both
// rectangles must lie inside their images.
void copy_rect(const PixelImage &from, PixelImage &to, int sx, int sy, int dx, int dy, int w, int h);

// Sets every pixel of the w x h rectangle at (x, y), clipped to the image.
void fill_rect(PixelImage &image, int x, int y, int w, int h, uint32_t color);
