/*
 * Compares two skin files part by part and turns what differs into lines of text. rebuild_notes
 * empties the list and then runs four passes, over palettes, background tiles, sheet cells and
 * settings; each pass only appends, so the order of the calls is the order of the lines. A pass
 * reads both files through the same accessors and skips what is equal, so two identical files
 * leave the list empty. Neither file is changed.
 */
#include "unpacking/rebuild_notes.h"

#include <cstring>

#include "core/report.h"
#include "core/skin_regions.h"
#include "skinfile/skin_format.h"

namespace {

// A music name field as text: the bytes up to the first zero byte, or all
// 24 when anything follows it; printable ASCII as it is, a backslash and a
// double quote escaped, every other byte as \xHH.
std::string quoted_name(const uint8_t name[kMusicNameSize]) {
  int length = 0;
  while (length < kMusicNameSize && name[length] != 0) ++length;
  // A byte after the first zero makes the whole field count. Without this, two names that differ
  // only behind the zero would print alike, although settings_notes found them different. A, B, 0,
  // C and twenty zeros print as AB\x00C followed by twenty \x00.
  for (int i = length; i < kMusicNameSize; ++i) {
    if (name[i] != 0) length = kMusicNameSize;
  }
  std::string text = "\"";
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = name[i];
    // Escaping the backslash too keeps a name that really contains the four characters \x41 apart
    // from an escaped byte.
    if (byte == '\\' || byte == '"') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      text += format_text("\\x%02X", byte);
    }
  }
  return text + "\"";
}

// Compares the full 16 bits of an entry, so a difference in bit 15 alone, which leaves the colour
// itself the same, still gives a line.
void palette_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes) {
  for (int p = 0; p < kPaletteCount; ++p) {
    for (int i = 0; i < kMaxColors; ++i) {
      const unsigned was = palette_entry(stored, p, i), will = palette_entry(rebuilt, p, i);
      if (was == will) continue;
      notes.push_back(format_text("palette %d (%s) entry %d: stored 0x%04X, the rebuild will hold 0x%04X\n", p,
                                  kRegions[p].name, i, was, will));
    }
  }
}

void background_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes) {
  for (int tile = 0; tile < kBackgroundTileCount; ++tile) {
    const int left = kTile * (tile % kBackgroundTilesPerRow), top = kTile * (tile / kBackgroundTilesPerRow);
    int differ = 0, fx = 0, fy = 0;
    for (int y = top; y < top + kTile; ++y) {
      for (int x = left; x < left + kTile; ++x) {
        if (background_index(stored, x, y) == background_index(rebuilt, x, y)) continue;
        // The count is zero only at the first mismatch, so fx and fy stay on that pixel while the
        // counting goes on.
        if (differ++ == 0) fx = x, fy = y;
      }
    }
    // An equal tile must stop here: its fx and fy are still 0 and do not point at a mismatch.
    if (differ == 0) continue;
    notes.push_back(format_text(
        "background tile %d (x %d-%d, y %d-%d, palette %d): %d of %d pixels differ; first at (%d, %d): stored "
        "%d, the rebuild will hold %d\n",
        tile, left, left + kTile - 1, top, top + kTile - 1, background_palette(left, top), differ, kTile * kTile, fx,
        fy, background_index(stored, fx, fy), background_index(rebuilt, fx, fy)));
  }
}

// Works like background_notes, but x and y count from the cell's own corner, not from the
// screen's, and so does the position in the line.
void cell_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes) {
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    int differ = 0, fx = 0, fy = 0;
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) {
        if (cell_index(stored, cell, x, y) == cell_index(rebuilt, cell, x, y)) continue;
        if (differ++ == 0) fx = x, fy = y;
      }
    }
    if (differ == 0) continue;
    char name[32];
    notes.push_back(format_text("cell %d (%s): %d of %d pixels differ; first at (%d, %d): stored %d, the rebuild "
                                "will hold %d\n",
                                cell, cell_name(cell, name, sizeof name), differ, kCell * kCell, fx, fy,
                                cell_index(stored, cell, fx, fy), cell_index(rebuilt, cell, fx, fy)));
  }
}

// Exactly one of u32 and u16 is set in a row. settings_notes takes u16 whenever u32 is null, so a
// row with both null would read through a null member pointer.
struct NumberField {
  const char *name;  // the description key that sets it
  const char *what;
  uint32_t StoredSettings::*u32;
  uint16_t StoredSettings::*u16;
};

const NumberField kNumberFields[] = {
    {"MusicBPM", "tempo", &StoredSettings::tempo, nullptr},
    {"MusicLoopStart", "loop start", nullptr, &StoredSettings::loop_start},
    {"MusicLoopLen", "loop length", nullptr, &StoredSettings::loop_length},
    {"MoveFreq", "sound register", nullptr, &StoredSettings::move_freq},
    {"RotateFreq", "sound register", nullptr, &StoredSettings::rotate_freq},
    {"BlawkFreq", "sound register", nullptr, &StoredSettings::blawk_freq},
};

void settings_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes) {
  StoredSettings was, will;
  read_stored_settings(stored, was);
  read_stored_settings(rebuilt, will);
  // All 24 bytes are compared, including those behind the first zero.
  if (std::memcmp(was.music_name, will.music_name, kMusicNameSize) != 0) {
    notes.push_back(format_text("Music (music name): stored %s, the rebuild will hold %s\n",
                                quoted_name(was.music_name).c_str(), quoted_name(will.music_name).c_str()));
  }
  for (const NumberField &field : kNumberFields) {
    // A 16-bit field is widened to unsigned, so both kinds of field share one comparison and one
    // %u format.
    const unsigned a = field.u32 != nullptr ? was.*field.u32 : unsigned{was.*field.u16};
    const unsigned b = field.u32 != nullptr ? will.*field.u32 : unsigned{will.*field.u16};
    if (a == b) continue;
    notes.push_back(
        format_text("%s (%s): stored %u, the rebuild will hold %u\n", field.name, field.what, a, b));
  }
  // The low byte comes first, and the shift binds tighter than the or: bytes 0x34, 0x12 give
  // 0x1234.
  const unsigned reserved_was = static_cast<unsigned>(stored.bytes[kReservedOffset] | stored.bytes[kReservedOffset + 1] << 8);
  const unsigned reserved_will =
      static_cast<unsigned>(rebuilt.bytes[kReservedOffset] | rebuilt.bytes[kReservedOffset + 1] << 8);
  if (reserved_was != reserved_will) {
    notes.push_back(format_text("reserved bytes: stored 0x%04X, the rebuild will hold 0x%04X\n", reserved_was,
                                reserved_will));
  }
}

}  // namespace

void rebuild_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes) {
  notes.clear();
  palette_notes(stored, rebuilt, notes);
  background_notes(stored, rebuilt, notes);
  cell_notes(stored, rebuilt, notes);
  settings_notes(stored, rebuilt, notes);
}
