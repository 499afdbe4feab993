// Palette files in and out. Read: GIMP palettes (.gpl), JASC palettes
// (.pal, and the RIFF palettes also named .pal), lists of hexadecimal colours (.hex, one "rrggbb" a line, as
// palette sites publish them), Adobe colour tables (.act: 256 colours of
// three bytes, or 772 bytes with a colour count and a transparent index),
// and any image the intake reads, whose colours count in order of first
// appearance. Written: .gpl and .hex.
//
// A palette file comes from outside like an image and is read with the same
// care: through the intake's one safe read, every byte checked, a limit on
// the colours, and a refusal with its reason (kind and phrase, as for an
// image) for anything that is not a whole palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_limits.h"

enum class PaletteFormat { kNone, kGpl, kJasc, kHex, kAct, kImage };

// More colours than any use of a palette here needs (the console shows
// 32768, a skin uses at most 128); a larger list is refused.
constexpr int kMaxPaletteColors = 4096;

struct PaletteColors {
  // Distinct 0x00RRGGBB colours in the order the file first gives them; a
  // colour listed twice counts once. Fully transparent entries (an RGBA
  // palette's alpha 0, an Adobe table's transparent index, an image's
  // transparent pixels) are left out: they are no colour to paint with.
  std::vector<uint32_t> colors;
};

// The format a path's extension selects (case-insensitive): .gpl, .pal,
// .hex, .act, or kImage for every extension the image intake reads.
PaletteFormat palette_format_for_path(const char *path);

// Reads the colours of a file's bytes in a palette format (not kImage).
// Returns 0, or -1 with `palette` empty and the reason in `intake` when
// given.
int parse_palette(PaletteFormat format, const uint8_t *data, size_t size, PaletteColors &palette,
                  ImageIntake *intake = nullptr);

// The colours of a decoded image, in reading order of their first pixel.
// Returns 0, or -1 (with the reason) when it has no opaque pixel or more
// than kMaxPaletteColors colours.
int palette_from_image(const PixelImage &image, PaletteColors &palette, ImageIntake *intake = nullptr);

// Reads the palette file at `path` in the format of its extension, images
// through the checked image loader. Returns 0, or -1 with the reason.
int read_palette_file(const char *path, PaletteColors &palette, ImageIntake *intake = nullptr);

// ".gpl, .pal (JASC or RIFF), .hex, .act and every image format read": for the messages
// that say what a palette may be.
const char *palette_formats_read();

// The text of a GIMP palette named `name` holding `colors`, the i-th named
// by `names[i]` (names may be null: no colour names). Tabs and line breaks
// in any name become spaces.
std::string gpl_text(const std::string &name, const std::vector<uint32_t> &colors,
                     const std::vector<std::string> *names = nullptr);

// The text of a .hex list: one lower-case "rrggbb" a line.
std::string hex_text(const std::vector<uint32_t> &colors);
