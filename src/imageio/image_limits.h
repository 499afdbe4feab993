// The bottom of the image readers: the formats, the size limits every
// decoder checks before it allocates, what a refusal looks like and how a
// decoder records one, and the one rule for transparency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pixel_image.h"

// The formats an image path's extension selects.
enum class ImageFormat { kNone, kBmp, kLbm, kPcx, kTga, kPng, kJpeg, kGif };

// No skin image comes near these; anything larger is refused before a
// pixel is allocated. The largest valid raw image they allow (4 Mi pixels
// at 4 bytes) fits the file cap.
constexpr uint32_t kMaxImageSide = 4096;
constexpr uint64_t kMaxImagePixels = uint64_t{4} << 20;
constexpr size_t kMaxImageFileBytes = size_t{20} << 20;

// The limits one load works within. Skin images keep the caps above;
// dravik-fit reads photographs as cameras and wallpapers make them (up to
// 64 megapixels in files of up to 64 MiB), which it scales down as it reads.
struct ImageLimits {
  uint32_t max_side;
  uint64_t max_pixels;
  size_t max_file_bytes;
};
constexpr ImageLimits kSkinImageLimits{kMaxImageSide, kMaxImagePixels, kMaxImageFileBytes};
constexpr ImageLimits kPhotoLimits{16384, uint64_t{64} << 20, size_t{64} << 20};

// A width and height that a load asks for (see ImageIntake::wanted).
struct ImageSize {
  int width, height;
};

// True when a header's width and height are both at least 1 and within the
// caps above.
inline bool image_size_is_sane(uint64_t width, uint64_t height, const ImageLimits &limits = kSkinImageLimits) {
  return width >= 1 && height >= 1 && width <= limits.max_side && height <= limits.max_side &&
         width * height <= limits.max_pixels;
}

// The alpha threshold of dravik: only alpha 0 is transparent.
constexpr unsigned kKeepPartialAlpha = 1;
// dravik-fit's default: below half, transparent.
constexpr unsigned kHalfAlpha = 128;

// Why an image was refused, in words a person can act on.
enum class RefusalKind {
  kNone,
  kNoSuchFile,        // nothing at the path
  kNotRegularFile,    // a folder, a device, a pipe
  kUnreadable,        // the file could not be read (permissions, I/O)
  kTooLarge,          // the file is larger than kMaxImageFileBytes
  kExtensionNotRead,  // no extension, or one that names no format read
  kOtherFormat,       // the content is another format's ("this is a JPEG file")
  kAbsurdSize,        // the header claims a size no skin image has
  kOtherSize,         // the header's size is none of those wanted (not decoded)
  kVariantNotRead,    // a variant of the format that is not read, and which
  kTruncated,         // the data ends early ("truncated at byte N")
  kIndexPastPalette,  // pixels name entries beyond the palette
  kMalformed,         // anything else that breaks the format
  kOutOfMemory,
};

// What the intake saw of one image: the refusal, or facts about the pixels
// that a checker reports (the decoded pixels no longer show them).
struct ImageIntake {
  // Set by the caller before a load (a load keeps them):
  // a partly transparent pixel whose alpha is below alpha_threshold is read
  // as transparent, any other as its colour, opaque; 1 (dravik's rule)
  // keeps every partly transparent pixel opaque.
  unsigned alpha_threshold = kKeepPartialAlpha;
  ImageLimits limits = kSkinImageLimits;  // the caps the header is held to
  // When given, the sizes the caller can use: an image whose header claims
  // another sane size is refused as kOtherSize before a pixel is decoded,
  // its size in header_width and header_height.
  const ImageSize *wanted = nullptr;
  int wanted_count = 0;

  // Found by the load:
  int header_width = 0, header_height = 0;  // the size the header claims
  RefusalKind refusal = RefusalKind::kNone;
  std::string reason;            // one phrase, empty when loaded
  bool has_alpha = false;        // the file carries transparency
  int transparent_pixels = 0;    // fully transparent, now kTransparentPixel
  int partial_pixels = 0;        // partly transparent (alpha 1 to 254)
  int first_partial_x = -1;      // the first of them, in the image
  int first_partial_y = -1;
};

// Records a refusal in `intake` (when given, and when no reason is recorded
// yet: the innermost reason is the most precise) and returns -1, so that a
// decoder can `return refuse(...)`. The reason is printf-formatted.
int refuse(ImageIntake *intake, RefusalKind kind, const char *format, ...) __attribute__((format(printf, 3, 4)));

// "truncated at byte N (what was cut)": the file of `size` bytes ends
// before `what` does.
int refuse_truncated(ImageIntake *intake, size_t size, const char *what);

// 0 when a header's claimed size is sane under the intake's limits and one
// of the sizes it wants (when it names any), else a refusal that names the
// claim: kOtherSize for a size that some load reads (within kPhotoLimits)
// but the caller does not want, kAbsurdSize for one past the limits. The
// claim is recorded in the intake. Widths and heights are signed where a
// format stores them signed, so that a negative claim reads as one.
int check_claimed_size(ImageIntake *intake, int64_t width, int64_t height);

// The one alpha rule. The console shows a colour or nothing: a pixel whose
// alpha (bits 24-31, 255 opaque) is 0, or below the intake's alpha
// threshold, becomes kTransparentPixel, whatever colour it hid, and every
// other pixel its colour with the top byte cleared. Records in `intake`
// that the image carries transparency, and counts the fully and the partly
// transparent pixels, with the first of the partly transparent ones.
void settle_alpha(PixelImage &image, ImageIntake *intake);
