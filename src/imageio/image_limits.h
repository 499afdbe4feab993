// The bottom of the image readers: the formats, the size limits every
// decoder checks before it allocates, and what a refusal looks like.
#pragma once

#include <cstddef>
#include <cstdint>

// The formats an image path's extension selects.
enum class ImageFormat { kNone, kBmp, kLbm, kPcx, kTga, kPng, kJpeg };

// No skin image comes near these; anything larger is refused before a
// pixel is allocated. The largest valid raw image they allow (4 Mi pixels
// at 4 bytes) fits the file cap.
constexpr uint32_t kMaxImageSide = 4096;
constexpr uint64_t kMaxImagePixels = uint64_t{4} << 20;
constexpr size_t kMaxImageFileBytes = size_t{20} << 20;

// True when a header's width and height are both at least 1 and within the
// caps above.
inline bool image_size_is_sane(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}
