/*
 * Manages the one heap block behind a PixelImage and copies or fills rectangles in it. The block
 * comes from malloc or calloc and goes back through free, and an image without pixels has size 0 x
 * 0.
 */
#include "core/pixel_image.h"

#include <cstdlib>
#include <cstring>

PixelImage::~PixelImage() { std::free(pixels); }

PixelImage::PixelImage(PixelImage &&other) noexcept
    : width(other.width), height(other.height), pixels(other.pixels) {
  other.width = other.height = 0;
  other.pixels = nullptr;
}

// The self-check matters: without it, moving an image onto itself would free its own pixels.
PixelImage &PixelImage::operator=(PixelImage &&other) noexcept {
  if (this != &other) {
    std::free(pixels);
    width = other.width;
    height = other.height;
    pixels = other.pixels;
    other.width = other.height = 0;
    other.pixels = nullptr;
  }
  return *this;
}

void release_image(PixelImage &image) {
  std::free(image.pixels);
  image.pixels = nullptr;
  image.width = image.height = 0;
}

// The old pixels go first, so a failure leaves the image empty, not unchanged.
int create_image(PixelImage &image, int width, int height) {
  release_image(image);
  if (width <= 0 || height <= 0) return -1;
  void *memory = std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), sizeof(uint32_t));
  if (memory == nullptr) return -1;
  image.pixels = static_cast<uint32_t *>(memory);
  image.width = width;
  image.height = height;
  return 0;
}

int allocate_image(PixelImage &image, int width, int height) {
  release_image(image);
  if (width <= 0 || height <= 0) return -1;
  void *memory = std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
  if (memory == nullptr) return -1;
  image.pixels = static_cast<uint32_t *>(memory);
  image.width = width;
  image.height = height;
  return 0;
}

int copy_image(const PixelImage &from, PixelImage &to) {
  // Without this, allocate_image would free the source before it is read.
  if (&from == &to) return 0;
  // Copying "no image" succeeds; allocate_image would refuse its zero size.
  if (from.empty()) {
    release_image(to);
    return 0;
  }
  if (allocate_image(to, from.width, from.height) != 0) return -1;
  std::memcpy(to.pixels, from.pixels,
              static_cast<size_t>(from.width) * static_cast<size_t>(from.height) * sizeof(uint32_t));
  return 0;
}

void copy_rect(const PixelImage &from, PixelImage &to, int sx, int sy, int dx, int dy, int w, int h) {
  for (int y = 0; y < h; ++y) {
    // memmove allows a sideways shift within one image. Rows go top down, so an overlapping move
    // there is exact only when dy <= sy.
    std::memmove(to.row(dy + y) + dx, from.row(sy + y) + sx, static_cast<size_t>(w) * sizeof(uint32_t));
  }
}

void fill_rect(PixelImage &image, int x, int y, int w, int h, uint32_t color) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The right edge counts from the unclipped x: x = -2, w = 5 fills columns 0 to 2. A rectangle
  // wholly outside leaves the loops nothing to do.
  int x1 = x + w > image.width ? image.width : x + w;
  int y1 = y + h > image.height ? image.height : y + h;
  for (int row = y0; row < y1; ++row) {
    uint32_t *p = image.row(row);
    for (int col = x0; col < x1; ++col) p[col] = color;
  }
}
