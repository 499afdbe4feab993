// How a decoder records why it refused a file, and the transparency rule
// every format that carries alpha goes through (see image_limits.h).

#include "imageio/image_limits.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

// The first refusal stays, so a caller may add a catch-all after a failed call, as decode_jpeg
// does with its out-of-memory reason. An intake used again needs its refusal back at kNone, or the
// old reason hides the new one.
int refuse(ImageIntake *intake, RefusalKind kind, const char *format, ...) {
  if (intake == nullptr || intake->refusal != RefusalKind::kNone) return -1;
  char text[256];
  va_list args;
  va_start(args, format);
  // A phrase past 255 characters is cut to fit, terminator included.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  intake->refusal = kind;
  intake->reason = text;
  return -1;
}

int refuse_truncated(ImageIntake *intake, size_t size, const char *what) {
  return refuse(intake, RefusalKind::kTruncated, "truncated at byte %zu (%s)", size, what);
}

int check_claimed_size(ImageIntake *intake, int64_t width, int64_t height) {
  const ImageLimits limits = intake != nullptr ? intake->limits : kSkinImageLimits;
  const bool positive = width >= 0 && height >= 0;
  // A negative side wraps to a huge value here, so w and h count only together with `positive`.
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (intake != nullptr && positive && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
    intake->header_width = static_cast<int>(width);
    intake->header_height = static_cast<int>(height);
  }
  // A size that is read somewhere but not wanted here is news about the
  // size, not about the file: the caller says what size it needs.
  if (intake != nullptr && intake->wanted != nullptr && positive && image_size_is_sane(w, h, kPhotoLimits)) {
    // A 5000x3000 claim under the skin limits ends here as kOtherSize, though its width is past
    // their 4096 a side.
    bool wanted = false;
    for (int i = 0; i < intake->wanted_count; ++i) {
      wanted |= intake->wanted[i].width == width && intake->wanted[i].height == height;
    }
    if (!wanted) {
      return refuse(intake, RefusalKind::kOtherSize, "the image is %" PRId64 "x%" PRId64 " pixels", width, height);
    }
  }
  // A wanted size must still pass the intake's own limits: 4096x1024 is exactly the skin cap of 4
  // Mi pixels, 4096x1025 is over it.
  if (positive && image_size_is_sane(w, h, limits)) return 0;
  return refuse(intake, RefusalKind::kAbsurdSize,
                "the header claims %" PRId64 "x%" PRId64 " pixels (at most %u a side and %" PRIu64 " in all are read)",
                width, height, static_cast<unsigned>(limits.max_side), limits.max_pixels);
}

// Works in place and must run once per image: it clears the alpha byte, so a second pass would
// read opaque pixels as alpha 0.
void settle_alpha(PixelImage &image, ImageIntake *intake) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const unsigned threshold = intake != nullptr ? intake->alpha_threshold : kKeepPartialAlpha;
  int transparent = 0, partial = 0;
  size_t first_partial = count;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = image.pixels[i];
    const unsigned alpha = alpha_of(p);
    if (alpha == 0) {
      image.pixels[i] = kTransparentPixel;
      ++transparent;
      continue;
    }
    if (alpha != 255) {
      // Counted before the threshold test: at threshold 128, a pixel of alpha 100 turns
      // transparent yet adds to `partial`, not to `transparent`.
      if (partial++ == 0) first_partial = i;
      if (alpha < threshold) {
        image.pixels[i] = kTransparentPixel;
        continue;
      }
    }
    image.pixels[i] = p & 0xFFFFFFu;
  }
  if (intake == nullptr) return;
  intake->has_alpha = true;
  intake->transparent_pixels = transparent;
  intake->partial_pixels = partial;
  if (partial > 0) {
    // Row-major index to position: in an image 10 wide, index 23 is x 3, y 2.
    intake->first_partial_x = static_cast<int>(first_partial % static_cast<size_t>(image.width));
    intake->first_partial_y = static_cast<int>(first_partial / static_cast<size_t>(image.width));
  }
}
