// Checked intake of untrusted image files. A file is read once, through one
// descriptor, and every byte that a decoder will look at is checked first:
// the file must be a regular file of sane size, its content must match the
// format its extension selects, and its header must claim a sane size. Each
// format's decoder then refuses anything it cannot decode completely, so a
// malformed file gives no image, never a crash, a hang or garbage pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

// The format that a path's extension selects (case-insensitive), or kNone.
ImageFormat image_format_for_path(const char *path);

// Reads a whole regular file into `bytes`. The file is opened without
// blocking (a FIFO or device would hang a plain open or read), checked on
// the open descriptor and read from that descriptor only. Returns 0, or -1
// for anything that is not a regular file of at most kMaxImageFileBytes or
// cannot be read completely, with the reason in `intake` when given.
int read_image_file(const char *path, std::vector<uint8_t> &bytes, ImageIntake *intake = nullptr);

// Decodes a file's bytes in the given format. Returns 0, or -1 (with `out`
// empty, and the reason in `intake` when given) when the content is
// malformed in any way.
int decode_image(ImageFormat format, const uint8_t *data, size_t size, PixelImage &out,
                 ImageIntake *intake = nullptr);

// read_image_file, then decode_image in the format of the extension, after
// checking that the content carries no other common format's signature.
// Returns 0, or -1 with `out` empty. `intake`, when given, receives why the
// image was refused (kind and phrase), or what a checker should know of
// its pixels (transparency).
int load_checked_image(const char *path, PixelImage &out, ImageIntake *intake = nullptr);

// The alpha rule's second half, for the playfield image once it has its
// final size (after any trim): a transparent pixel is the transparent
// colour, the colour of pixel (0,0), whether that pixel is an opaque key or
// itself transparent. Sprites painted on fully transparent pixels over an
// opaque key so compile exactly as the same art painted with the key.
// Returns how many pixels took the key.
int settle_playfield_transparency(PixelImage &playfield);
