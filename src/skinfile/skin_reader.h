// Reading a skin file back: the file's bytes, and the palette colours, tile
// pixels and settings that the game takes from them (skin_format.h).
#pragma once

#include <cstdint>

#include "core/run_context.h"
#include "core/skin_build.h"

// A whole skin file as read from disk.
struct SkinFile {
  uint8_t bytes[kSkinFileSize] = {};
};

// Reads `path`, which must be a file of exactly 22952 bytes. Returns 0, or -1
// after reporting why it is not a skin file (cannot be opened or read, is a
// directory, has another size). The file is noted as one that `run` reads.
int read_skin_file(const char *path, SkinFile &skin, RunContext &run);

// Entry `index` (0-15) of palette `palette` (0-7): a 15-bit colour with red
// in bits 0-4, green 5-9 and blue 10-14.
uint16_t palette_entry(const SkinFile &skin, int palette, int index);

// The palette index (0-15) of screen pixel (x, y), 0 <= x < 240, 0 <= y < 160.
int background_index(const SkinFile &skin, int x, int y);
// The palette of that pixel's tile: 1 for tiles of the inner area (tile
// columns 4-27, rows 4-18), 0 for the others.
int background_palette(int x, int y);

// The palette index of background pixel (x, y) is stored at this offset, in
// the low half of the byte when x is even.
int background_pixel_offset(int x, int y);
// The same for pixel (x, y) of cell tile `cell`.
int cell_pixel_offset(int cell, int x, int y);

// The palette index (0-15) of pixel (x, y), 0-11 each, of cell tile `cell`.
int cell_index(const SkinFile &skin, int cell, int x, int y);
// The palette of cell tile `cell` (0-47): 2 to 7 by its region, or -1 for
// the two cells (36, 37) that belong to none.
int cell_palette(int cell);

// The settings block as stored.
struct StoredSettings {
  uint8_t music_name[kMusicNameSize] = {};  // not terminated when 24 long
  uint32_t tempo = 0;
  uint16_t loop_start = 0;
  uint16_t loop_length = 0;
  uint16_t move_freq = 0;    // sound registers
  uint16_t rotate_freq = 0;
  uint16_t blawk_freq = 0;
};

void read_stored_settings(const SkinFile &skin, StoredSettings &settings);
