// Checked intake of untrusted image files. A file is read once, through one
// descriptor, and every byte that a decoder will look at is checked first:
// the file must be a regular file of sane size, its content must match the
// format its extension selects, and its header must claim a sane size. Each
// format's decoder then refuses anything it cannot decode completely, so a
// malformed file gives no image, never a crash, a hang or garbage pixels.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

// The format that a path's extension selects (case-insensitive), or kNone.
ImageFormat image_format_for_path(const char *path);

// The common file format whose signature `data` starts with, named as the
// refusal reasons name it ("a PNG", "a JPEG", "a PDF"), or nullptr: for
// telling what a file given in the place of another kind of file is.
const char *signature_format_name(const uint8_t *data, size_t size);

// Reads a whole regular file into `bytes`. The file is opened without
// blocking (a FIFO or device would hang a plain open or read), checked on
// the open descriptor and read from that descriptor only. Returns 0, or -1
// for anything that is not a regular file of at most kMaxImageFileBytes or
// cannot be read completely, with the reason in `intake` when given. A
// file over the cap is refused with its first bytes (up to 1 MiB) left in
// `bytes` when the intake wants particular sizes, so that its header's
// size can still be told.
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

// What a loaded image is like, for messages about it without its pixels.
struct ImageFacts {
  int width = 0;
  int height = 0;
  int transparent_x = -1;  // the first fully transparent pixel, or -1
  int transparent_y = -1;
  bool known = false;  // given from what an earlier load of the file found
};

// What each file gave, for one run: a description that names the same files
// again and again (or a blank line after an image key, which loads it
// again) decodes each once. A file is known by device and inode and counts
// as the same while its size and times are unchanged; a path met before
// stands for the file it named then, for the rest of the run.
struct ImageCacheEntry {
  struct stat identity {};
  ImageFormat format = ImageFormat::kNone;
  int result = 0;  // 0 loaded, -1 refused
  ImageIntake intake;
  ImageFacts facts;
  bool size_only = false;  // refused by its header's size, not decoded
  PixelImage image;  // kept for the few skin-sized images decoded last
  uint64_t kept = 0;  // when its pixels were kept, for dropping the oldest
};
struct ImageCache {
  std::vector<ImageCacheEntry> entries;
  std::map<std::pair<uint64_t, uint64_t>, size_t> by_file;  // (device, inode) -> entry
  std::map<std::string, size_t> by_path;                     // a path met before -> entry
  uint64_t decodes = 0;  // files read and decoded through the cache
};

// load_checked_image through `cache`: gives what load_checked_image would
// give for `path` (its result, `intake`, and the size and first transparent
// pixel in `facts`), decoding only a file the cache does not know. The
// pixels go to `out` when it is given, taken from the cache when it kept
// them (a second request decodes the file again); a caller that needs only
// the facts passes null, and the pixels of the last few skin-sized images
// asked for that way are kept for it.
int load_cached_image(ImageCache &cache, const char *path, ImageIntake &intake, ImageFacts &facts, PixelImage *out);

// The alpha rule's second half, for the playfield image once it has its
// final size (after any trim): a transparent pixel is the transparent
// colour, the colour of pixel (0,0), whether that pixel is an opaque key or
// itself transparent. Sprites painted on fully transparent pixels over an
// opaque key so compile exactly as the same art painted with the key.
// Returns how many pixels took the key.
int settle_playfield_transparency(PixelImage &playfield);
