/*
 * Loads a skin file whole into memory, then finds palette entries, pixel indices and settings in
 * it by computed offsets. read_skin_file must have succeeded before the other functions read the
 * bytes, and they do not check the positions they are given. A pixel's colour takes two lookups,
 * its index and the palette for its place, which palette_entry and widen_color then turn into a
 * colour.
 */
#include "preview/skin_view.h"

#include <allegro.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/report.h"
#include "prepare/tile_sheet.h"
#include "skinfile/skin_image.h"

namespace {

// The settings fields after the tempo, 16 bits each.
constexpr int kLoopStartOffset = kTempoOffset + 4;
// Each field starts where the previous one ends, so a change to one offset moves all that follow.
constexpr int kLoopLengthOffset = kLoopStartOffset + 2;
constexpr int kMoveFreqOffset = kLoopLengthOffset + 2;
constexpr int kRotateFreqOffset = kMoveFreqOffset + 2;
constexpr int kBlawkFreqOffset = kRotateFreqOffset + 2;

constexpr int kPaletteBytes = 2 * kMaxColors;
constexpr int kBackgroundTilesPerRow = kScreenW / kTile;

// Low byte first, whatever the host's byte order: 34 12 reads as 0x1234.
uint16_t le16(const SkinFile &skin, int at) {
  return static_cast<uint16_t>(skin.bytes[at] | (skin.bytes[at + 1] << 8));
}

// Left (even x) pixel in the low half of the byte, right pixel in the high.
int nibble(uint8_t byte, int x) { return x % 2 == 0 ? byte & 0xF : byte >> 4; }

}  // namespace

int read_skin_file(const char *path, SkinFile &skin) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    report("Could not open skin file %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  struct stat st;
  // Checking before reading lets the message give the true size of a regular file. A pipe has no
  // such size and is judged by the read below, as is a file whose fstat fails.
  if (::fstat(fileno(file), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      std::fclose(file);
      report("%s is a directory, not a skin file\n", path);
      return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_size != kSkinFileSize) {
      std::fclose(file);
      report("%s is not a skin file: it is %lld bytes long, and a skin file is exactly %d bytes\n", path,
             static_cast<long long>(st.st_size), kSkinFileSize);
      return -1;
    }
  }
  // One byte more than a skin file tells a longer stream (a pipe) apart.
  uint8_t extra = 0;
  // Cleared so that a leftover value is not reported as the cause; EIO stands in when the stream
  // fails without setting one.
  errno = 0;
  const size_t got = std::fread(skin.bytes, 1, sizeof skin.bytes, file);
  const bool longer = got == sizeof skin.bytes && std::fread(&extra, 1, 1, file) == 1;
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  // The error comes before the length check, since a failed read is usually short too and would be
  // reported as a wrong size.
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
  // Entry 3 of palette 2 lies 2 * 32 + 2 * 3 = 70 bytes into the palettes.
  return le16(skin, kPalettesOffset + kPaletteBytes * palette + 2 * index);
}

// Stretches 0-31 over the full 0-255: 31 gives 248 + 7 = 255, and 16 gives 128 + 4 = 132.
unsigned widen_channel(unsigned c) { return c * 8 + c / 4; }

int widen_color(uint16_t bgr555) {
  // Red sits in the lowest five bits, then green, then blue; the top bit is ignored.
  return makecol32(static_cast<int>(widen_channel(bgr555 & 31u)), static_cast<int>(widen_channel((bgr555 >> 5) & 31u)),
                   static_cast<int>(widen_channel((bgr555 >> 10) & 31u)));
}

int background_index(const SkinFile &skin, int x, int y) {
  const int tile = kBackgroundTilesPerRow * (y / kTile) + x / kTile;
  // Pixels are stored tile by tile, two to a byte, so the offset goes to the tile, then its row,
  // then the byte within that row.
  const int at = kBackgroundTilesOffset + kBackgroundTileBytes * tile + (kTile / 2) * (y % kTile) + (x % kTile) / 2;
  return nibble(skin.bytes[at], x);
}

int background_palette(int x, int y) {
  // The inner area falls exactly on tile edges.
  const int column = x / kTile, row = y / kTile;
  const bool inner = column >= kInnerX / kTile && column < (kInnerX + kInnerW) / kTile && row >= kInnerY / kTile &&
                     row < (kInnerY + kInnerH) / kTile;
  return inner ? 1 : 0;
}

int cell_index(const SkinFile &skin, int cell, int x, int y) {
  // A cell is stored as plain rows of 6 bytes, not cut into tiles: pixel (5, 2) is in byte 14,
  // high half.
  const int at = kCellTilesOffset + kCellTileBytes * cell + (kCell / 2) * y + x / 2;
  return nibble(skin.bytes[at], x);
}

int cell_palette(int cell) {
  // The sheet regions come in palette order, after the two background palettes.
  for (int r = 0; r < kSheetRegionCount; ++r) {
    // Both ends of the range belong to the region; a cell in none of them falls through to -1.
    if (cell >= kSheetRegions[r].first_cell && cell <= kSheetRegions[r].last_cell) return 2 + r;
  }
  return -1;
}

void read_stored_settings(const SkinFile &skin, StoredSettings &settings) {
  // Copied at full size, so the name may lack a terminating zero and must be read with its length
  // in mind.
  std::memcpy(settings.music_name, skin.bytes + kMusicNameOffset, kMusicNameSize);
  // The low half comes first. The high half is widened before the shift so that its top bit cannot
  // overflow a signed int.
  settings.tempo = static_cast<uint32_t>(le16(skin, kTempoOffset)) |
                   (static_cast<uint32_t>(le16(skin, kTempoOffset + 2)) << 16);
  settings.loop_start = le16(skin, kLoopStartOffset);
  settings.loop_length = le16(skin, kLoopLengthOffset);
  settings.move_freq = le16(skin, kMoveFreqOffset);
  settings.rotate_freq = le16(skin, kRotateFreqOffset);
  settings.blawk_freq = le16(skin, kBlawkFreqOffset);
}
