// Turning a skin file back into the sources dravik compiles it from: three
// images and a description that, compiled in the folder that holds them,
// give the same file byte for byte whenever dravik could have written it.
#pragma once

#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "core/skin_regions.h"
#include "skinfile/skin_reader.h"

// The names of the four sources in the output folder; the description names
// the images by them.
constexpr const char *kUnpackedDescription = "skin.ini";
constexpr const char *kUnpackedBackground = "background.png";
constexpr const char *kUnpackedInner = "inner.png";
constexpr const char *kUnpackedPlayfield = "playfield.png";

struct SkinSources {
  PixelImage background;  // 240x160: the frame, with the inner background in its inner area
  PixelImage inner;       // 192x120
  PixelImage playfield;   // 192x120
  std::string description;
  // Each region's palette as the images paint it: entry k is the 8-bit
  // colour that the images give every pixel of entry k (one the curve maps
  // to the entry), from entry 0 to the last entry a pixel of the region uses.
  std::vector<uint32_t> palettes[kRegionCount];
};

// Works out the sources of `skin`. Where a file holds what no compile gives
// (see rebuild_notes.h for how the difference is told), the sources are the
// closest that the compile takes. Returns 0, or -1 when memory runs out.
int unpack_skin(const SkinFile &skin, SkinSources &sources);

