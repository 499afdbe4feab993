// Checked intake of untrusted image files. A file is read once, through one
// descriptor, and every byte that a decoder will look at is checked first:
// the file must be a regular file of sane size, its content must match the
// format its extension selects, and its header must claim a sane size. Each
// format's decoder then refuses anything it cannot decode completely, so a
// malformed file gives null, never a crash, a hang or garbage pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BITMAP;

// The formats that load_bitmap() dispatches to by extension.
enum class ImageFormat { kNone, kBmp, kLbm, kPcx, kTga, kPng };

// No skin image comes near these; anything larger is refused before a
// pixel is allocated. The largest valid raw image they allow (4 Mi pixels
// at 4 bytes) fits the file cap.
constexpr uint32_t kMaxImageSide = 4096;
constexpr uint64_t kMaxImagePixels = uint64_t{4} << 20;
constexpr size_t kMaxImageFileBytes = size_t{20} << 20;

// The format that a path's extension selects (case-insensitive, as
// load_bitmap matches it), or kNone.
ImageFormat image_format_for_path(const char *path);

// True when a header's width and height are both at least 1 and within the
// caps above.
bool image_size_is_sane(uint64_t width, uint64_t height);

// Reads a whole regular file into `bytes`. The file is opened without
// blocking (a FIFO or device would hang a plain open or read), checked on
// the open descriptor and read from that descriptor only. Returns 0, or -1
// for anything that is not a regular file of at most kMaxImageFileBytes or
// cannot be read completely.
int read_image_file(const char *path, std::vector<uint8_t> &bytes);

// Decodes a file's bytes in the given format into a new 32-bit bitmap, or
// returns null when the content is malformed in any way.
BITMAP *decode_image(ImageFormat format, const uint8_t *data, size_t size);

// read_image_file, then decode_image in the format of the extension.
BITMAP *load_checked_image(const char *path);
