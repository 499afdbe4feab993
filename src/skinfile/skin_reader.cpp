/*
 * Loads a skin file and then answers questions about its colours, pixels and settings straight
 * from the raw bytes. read_skin_file has to succeed first, because the accessors cannot tell
 * whether the bytes were filled. They work out an offset from the constants of skin_format.h and
 * take a half-byte or a little-endian value there, relying on the caller to keep palettes, cells
 * and coordinates in range.
 */
#include "skinfile/skin_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/report.h"
#include "core/run_inputs.h"
#include "core/skin_regions.h"
#include "imageio/image_intake.h"
#include "skinfile/skin_format.h"

namespace {

uint16_t field16(const SkinFile &skin, int at) { return static_cast<uint16_t>(le16(skin.bytes + at)); }

// Left (even x) pixel in the low half of the byte, right pixel in the high.
int nibble(uint8_t byte, int x) { return x % 2 == 0 ? byte & 0xF : byte >> 4; }

}  // namespace

int read_skin_file(const char *path_text, SkinFile &skin, RunContext &run) {
  const std::string shown = escape_text(path_text);  // the path as messages show it
  const char *path = shown.c_str();
  FILE *file = std::fopen(path_text, "rb");
  // Noted only after a successful open, so on failure nothing comes between fopen and the use of
  // its errno below.
  if (file != nullptr) note_input_file(run, path_text, "the skin file");
  if (file == nullptr) {
    report("Could not open skin file %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  struct stat st;
  // A failed fstat does not end the read: the byte count further down still decides whether the
  // length is right.
  if (::fstat(fileno(file), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      std::fclose(file);
      report("%s is a directory, not a skin file\n", path);
      return -1;
    }
    // Only a regular file is judged by its size in advance; a pipe goes on to the counted read.
    if (S_ISREG(st.st_mode) && st.st_size != kSkinFileSize) {
      // A file of another kind given in its place is named by its format.
      uint8_t head[16];
      // The file may hold fewer than 16 bytes, even none, so the count actually read goes along
      // with the buffer.
      const size_t head_size = std::fread(head, 1, sizeof head, file);
      std::fclose(file);
      const char *format = signature_format_name(head, head_size);
      if (format != nullptr) {
        report("%s is not a skin file: this is %s file of %lld bytes, and a skin file is exactly %d bytes\n", path,
               format, static_cast<long long>(st.st_size), kSkinFileSize);
      } else {
        report("%s is not a skin file: it is %lld bytes long, and a skin file is exactly %d bytes\n", path,
               static_cast<long long>(st.st_size), kSkinFileSize);
      }
      return -1;
    }
  }
  // One byte more than a skin file tells a longer stream (a pipe) apart.
  uint8_t extra = 0;
  // Cleared so that an old value cannot pass for the cause of a read error; if the stream fails
  // and errno is still 0, EIO stands in. The error is collected before fclose, after which the
  // stream can no longer be asked.
  errno = 0;
  const size_t got = std::fread(skin.bytes, 1, sizeof skin.bytes, file);
  const bool longer = got == sizeof skin.bytes && std::fread(&extra, 1, 1, file) == 1;
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (error != 0) {
    report("Could not read skin file %s: %s\n", path, std::strerror(error));
    return -1;
  }
  if (got != sizeof skin.bytes || longer) {
    report("%s is not a skin file: it is %s %d bytes long, and a skin file is exactly %d bytes\n", path,
           longer ? "more than" : "only", longer ? kSkinFileSize : static_cast<int>(got), kSkinFileSize);
    return -1;
  }
  return 0;
}

uint16_t palette_entry(const SkinFile &skin, int palette, int index) {
  return field16(skin, kPalettesOffset + kPaletteBytes * palette + 2 * index);
}

// Pixel (13, 9) lies in tile 30 * 1 + 1 = 31, at row 1 and column 5 of it, so its byte is at 256 +
// 32 * 31 + 4 * 1 + 2 = 1254.
int background_pixel_offset(int x, int y) {
  const int tile = kBackgroundTilesPerRow * (y / kTile) + x / kTile;
  return kBackgroundTilesOffset + kBackgroundTileBytes * tile + (kTile / 2) * (y % kTile) + (x % kTile) / 2;
}

// Here x and y count from the cell's own corner: pixel (5, 2) of cell 33 is at 19456 + 72 * 33 + 6
// * 2 + 2 = 21846.
int cell_pixel_offset(int cell, int x, int y) {
  return kCellTilesOffset + kCellTileBytes * cell + (kCell / 2) * y + x / 2;
}

// The screen x can choose the half-byte directly, since tiles are 8 pixels wide and x % 8 is odd
// exactly when x is.
int background_index(const SkinFile &skin, int x, int y) { return nibble(skin.bytes[background_pixel_offset(x, y)], x); }

int background_palette(int x, int y) { return background_tile_palette(x / kTile, y / kTile); }

int cell_index(const SkinFile &skin, int cell, int x, int y) { return nibble(skin.bytes[cell_pixel_offset(cell, x, y)], x); }

// Regions come in palette order, so a cell's region is its palette.
int cell_palette(int cell) { return region_of_cell(cell); }

void read_stored_settings(const SkinFile &skin, StoredSettings &settings) {
  // Copies all 24 bytes and adds no terminator, so whoever reads the name must stop at
  // kMusicNameSize.
  std::memcpy(settings.music_name, skin.bytes + kMusicNameOffset, kMusicNameSize);
  settings.tempo = le32(skin.bytes + kTempoOffset);
  settings.loop_start = field16(skin, kLoopStartOffset);
  settings.loop_length = field16(skin, kLoopLengthOffset);
  settings.move_freq = field16(skin, kMoveFreqOffset);
  settings.rotate_freq = field16(skin, kRotateFreqOffset);
  settings.blawk_freq = field16(skin, kBlawkFreqOffset);
}
