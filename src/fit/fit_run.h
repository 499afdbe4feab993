// The dravik-fit run: reads a skin description with the compiler's own
// reader, fits its images and writes the fitted skin into a folder.
#pragma once

#include <vector>

#include "fit/fit_skin.h"
#include "imageio/image_limits.h"

// --palette FILE (every region) or --palette REGION=FILE.
struct AskedPalette {
  int region = -1;  // -1: every region
  const char *path = nullptr;
};

struct FitOptions {
  DitherMode dither = DitherMode::kNone;
  bool scale = true;              // --no-scale: a background of another size is refused
  // --alpha-threshold: a partly transparent pixel below it is transparent,
  // any other opaque.
  unsigned alpha_threshold = kHalfAlpha;
  std::vector<AskedPalette> palettes;  // --palette, in the order given
  std::vector<const char *> keeps;     // --keep
  const char *like = nullptr;          // --like: a skin file or a folder dravik-fit wrote
  const char *description = nullptr;
  const char *folder = nullptr;
};

// Returns 0 when every file has been written, -1 after reporting why not
// (nothing written then).
int run_fit(const FitOptions &options);
