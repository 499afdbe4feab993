/*
 * Turns the stored settings into short text lines, with tempo in BPM, sounds in hertz and the
 * music name escaped. format_settings empties the text and appends each line through add_line,
 * which alone enforces the limits on line count and width. The name is first split into one part
 * per byte, then packed into lines without breaking a part.
 */
#include "preview/settings_text.h"

#include <cstdio>
#include <cstring>

#include "description/settings.h"

namespace {

constexpr int kLabelWidth = 8;  // "Rotate  " and the indent of continued lines

void add_line(SettingsText &text, const char *line) {
  if (text.count >= kMaxSettingsLines) return;
  // Every line is formatted to fit; the cut only guards the buffer.
  const size_t length = strnlen(line, kSettingsColumns);
  std::memcpy(text.lines[text.count], line, length);
  text.lines[text.count][length] = '\0';
  ++text.count;
}

void add_sound_line(SettingsText &text, const char *label, uint16_t stored) {
  char line[64];
  double hz = 0;
  // Read as signed, just as sound_frequency_hz does, so the register shown matches the frequency:
  // 0xFFFF appears as -1.
  const int reg = static_cast<int16_t>(stored);
  if (sound_frequency_hz(stored, hz) == 0) {
    std::snprintf(line, sizeof line, "%-*s%.2f Hz (register %d)", kLabelWidth, label, hz, reg);
  } else {
    std::snprintf(line, sizeof line, "%-*sno frequency (register %d)", kLabelWidth, label, reg);
  }
  add_line(text, line);
}

// The quoted name, broken between bytes into lines of kSettingsColumns.
void add_music_lines(SettingsText &text, const uint8_t name[kMusicNameSize]) {
  char parts[kMusicNameSize][kNamePartSize];
  const int count = music_name_parts(name, parts);
  char line[kSettingsColumns + 1];
  std::snprintf(line, sizeof line, "%-*s\"", kLabelWidth, "Music");
  size_t length = std::strlen(line);
  // One round more than there are parts: the last one places the closing quote under the same
  // width rule.
  for (int i = 0; i <= count; ++i) {
    const char *part = i < count ? parts[i] : "\"";
    const size_t part_length = std::strlen(part);
    // The first line begins with 9 characters used, later ones with 8. A name of 24 bytes that all
    // need \xHH splits into 7, 8, 8 and 1 parts, so four lines; with the five other settings that
    // stays within kMaxSettingsLines.
    if (length + part_length > kSettingsColumns) {
      add_line(text, line);
      std::snprintf(line, sizeof line, "%*s", kLabelWidth, "");
      length = kLabelWidth;
    }
    // The extra byte copies the terminator, so the line is a complete string whenever it is handed
    // to add_line.
    std::memcpy(line + length, part, part_length + 1);
    length += part_length;
  }
  add_line(text, line);
}

}  // namespace

double tempo_bpm(uint32_t tempo) { return static_cast<double>(tempo) / kTempoUnitsPerBpm; }

int sound_frequency_hz(uint16_t stored, double &hz) {
  const int reg = static_cast<int16_t>(stored);
  // Register 1872 leaves a divisor of 176, which gives 744.73 Hz.
  const int divisor = kSoundRegisterBase - reg;
  // 2048 divides by zero; anything above gives a negative frequency.
  if (divisor <= 0) return -1;
  hz = kSoundClock / divisor;
  return 0;
}

int music_name_parts(const uint8_t name[kMusicNameSize], char parts[kMusicNameSize][kNamePartSize]) {
  int count = 0;
  // The size is tested first, because a name that fills all its bytes has no zero to stop at.
  while (count < kMusicNameSize && name[count] != 0) {
    const uint8_t byte = name[count];
    char *part = parts[count];
    if (byte == '\\' || byte == '"') {
      std::snprintf(part, kNamePartSize, "\\%c", byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      std::snprintf(part, kNamePartSize, "%c", byte);
    } else {
      // The longest form: four characters and the terminator fill kNamePartSize exactly.
      std::snprintf(part, kNamePartSize, "\\x%02X", byte);
    }
    ++count;
  }
  return count;
}

int format_settings(const StoredSettings &settings, SettingsText &text) {
  text.count = 0;
  add_music_lines(text, settings.music_name);
  char line[64];
  std::snprintf(line, sizeof line, "%-*s%.2f BPM", kLabelWidth, "Tempo", tempo_bpm(settings.tempo));
  add_line(text, line);
  std::snprintf(line, sizeof line, "%-*sstart %u, length %u", kLabelWidth, "Loop", unsigned{settings.loop_start},
                unsigned{settings.loop_length});
  add_line(text, line);
  add_sound_line(text, "Move", settings.move_freq);
  add_sound_line(text, "Rotate", settings.rotate_freq);
  add_sound_line(text, "Blawk", settings.blawk_freq);
  return text.count;
}
