// The settings block in the artist's units, as lines of plain ASCII text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skinfile/skin_reader.h"

// Beats per minute of a stored tempo: the stored value / 9363.282598079712.
double tempo_bpm(uint32_t tempo);

// The frequency that a stored sound register plays, read as a signed 16-bit
// value r: 131072 / (2048 - r) Hz. Returns 0 with `hz` set, or -1 for the
// registers (2048 and above) that give no finite positive frequency.
int sound_frequency_hz(uint16_t stored, double &hz);

// The music name as safe text: its bytes up to the first zero byte, at most
// 24; printable ASCII kept, except that a backslash becomes \\ and a double
// quote \"; every other byte becomes \xHH. Each byte is one entry of `parts`
// (up to 4 characters and a terminator), so lines can be broken between
// bytes. Returns the number of bytes shown.
constexpr int kNamePartSize = 5;
int music_name_parts(const uint8_t name[kMusicNameSize], char parts[kMusicNameSize][kNamePartSize]);

// Every settings line fits in this many characters, which the picture's
// text panel is sized for.
constexpr int kSettingsColumns = 40;
constexpr int kMaxSettingsLines = 10;

struct SettingsText {
  char lines[kMaxSettingsLines][kSettingsColumns + 1] = {};
  int count = 0;
};

// The settings as text lines:
//   Music   "kitten"              (continued on further lines when long)
//   Tempo   120.00 BPM
//   Loop    start 0, length 64
//   Move    744.73 Hz (register 1872)
//   Rotate  163.84 Hz (register 1248)
//   Blawk   66.53 Hz (register 78)
// A register without a frequency reads "no frequency (register 2100)".
// Returns the number of lines.
int format_settings(const StoredSettings &settings, SettingsText &text);
