// Scaling a picture to cover a size, centred, cropping what is left over;
// and reading a photograph straight into that scale, row by row.
#pragma once

#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

// The area average as rows arrive: begin with the source's size and the
// size to cover, give it every source row top first, then take the result.
// Memory is bounded by the output (a few sums an output pixel), whatever
// the source's size.
struct CoverScaler {
  int source_w = 0, source_h = 0;
  int width = 0, height = 0;
  double scale = 1, left = 0, top = 0;
  struct Span {
    int first = 0, last = 0;  // source pixels, inclusive
    double first_part = 1, last_part = 1;
  };
  std::vector<Span> columns, rows;         // each output column's and row's source span
  std::vector<double> sums;                // red, green, blue, weight an output pixel
  std::vector<unsigned char> seen;         // an output pixel got an opaque source pixel
};

// Sets up `s` for a source_w x source_h source and a width x height output.
// Returns 0, or -1 when a size is not positive or memory runs out.
int cover_begin(CoverScaler &s, int source_w, int source_h, int width, int height);
// Adds source row `y` (source_w pixels; kTransparentPixel for a clear one).
void cover_row(CoverScaler &s, int y, const uint32_t *pixels);
// The output: each pixel the area-weighted mean of the source pixels it
// covers, fully transparent only where everything it covers is. 0 or -1.
int cover_end(const CoverScaler &s, PixelImage &out);

// Fills `out` (width x height) with `in` scaled by the least factor that
// covers the size, centred, each pixel the area-weighted mean of the source
// pixels it covers. An image with alpha keeps it: a pixel is fully
// transparent only where everything it covers is. Returns 0 or -1.
int scale_to_cover(const PixelImage &in, int width, int height, PixelImage &out);

// Reads the image at `path` as a photograph (within kPhotoLimits) and
// scales it to cover width x height as scale_to_cover does: a JPEG at the
// smallest DCT scale that still covers the size and turned as its Exif
// orientation says, a PNG row by row, other formats whole. `source_w` and
// `source_h` receive the picture's size as shown (after the turn). Returns
// 0, or -1 with the reason in `intake`, whose alpha_threshold it keeps.
int load_photo_to_cover(const char *path, int width, int height, PixelImage &out, ImageIntake &intake, int &source_w,
                        int &source_h);
