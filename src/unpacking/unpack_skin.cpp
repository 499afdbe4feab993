#include "unpacking/unpack_skin.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "color/shown_color.h"
#include "compile/compile.h"
#include "core/report.h"
#include "core/skin_regions.h"
#include "description/settings.h"
#include "description/tokenize.h"
#include "skinfile/skin_format.h"

namespace {

constexpr int kTopLeftCell = kFirstUnusedCell;  // cell 36 holds the top-left cell as stored

// ---- Colours ---------------------------------------------------------------

// The 8-bit values the curve maps to one 5-bit value: a run from `low`.
struct ChannelRun {
  unsigned low;
  unsigned length;
};

ChannelRun channel_run(unsigned c) {
  const unsigned low = channel_preimage(c, 0);
  return {low, channel_preimage(c, 1) - low + 1};
}

// The 8-bit colours that convert to the 15-bit colour `value` (bit 15 is
// left out: no colour sets it), numbered from 0 with red changing fastest.
unsigned preimage_count(uint16_t value) {
  return channel_run(value & 31u).length * channel_run((value >> 5) & 31u).length *
         channel_run((value >> 10) & 31u).length;
}

uint32_t nth_preimage(uint16_t value, unsigned n) {
  const ChannelRun r = channel_run(value & 31u), g = channel_run((value >> 5) & 31u),
                   b = channel_run((value >> 10) & 31u);
  const unsigned red = r.low + n % r.length;
  n /= r.length;
  const unsigned green = g.low + n % g.length;
  n /= g.length;
  return make_rgb(red, green, b.low + n % b.length);
}

bool list_has_color(const uint32_t *colors, int count, uint32_t color) {
  for (int i = 0; i < count; ++i) {
    if (colors[i] == color) return true;
  }
  return false;
}

// The first colour converting to `value` that `taken` does not hold. Returns
// true with it, or false with the first colour when every one is taken.
bool free_preimage(uint16_t value, const uint32_t *taken, int taken_count, uint32_t &color) {
  const unsigned count = preimage_count(value);
  for (unsigned n = 0; n < count; ++n) {
    color = nth_preimage(value, n);
    if (!list_has_color(taken, taken_count, color)) return true;
  }
  color = nth_preimage(value, 0);
  return false;
}

// A list of colours a new colour must differ from: both background
// palettes at most.
struct Taken {
  uint32_t colors[2 * kMaxColors];
  int count = 0;
  void add(uint32_t color) {
    if (count < 2 * kMaxColors) colors[count++] = color;
  }
};

uint32_t pick(uint16_t value, Taken &taken) {
  uint32_t color;
  free_preimage(value, taken.colors, taken.count, color);
  taken.add(color);
  return color;
}

// ---- What the file holds ---------------------------------------------------

struct StoredSkin {
  uint16_t palette[kPaletteCount][kMaxColors];
  uint8_t screen[kScreenH][kScreenW];   // palette index of every screen pixel
  uint8_t cells[kSheetCellCount][kCell][kCell];
};

void read_stored(const SkinFile &skin, StoredSkin &stored) {
  for (int p = 0; p < kPaletteCount; ++p) {
    for (int i = 0; i < kMaxColors; ++i) stored.palette[p][i] = palette_entry(skin, p, i);
  }
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) stored.screen[y][x] = static_cast<uint8_t>(background_index(skin, x, y));
  }
  for (int c = 0; c < kSheetCellCount; ++c) {
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) stored.cells[c][y][x] = static_cast<uint8_t>(cell_index(skin, c, x, y));
    }
  }
}

// Which indices a background palette's pixels use, the index of its first
// pixel in reading order, and the highest index used.
struct IndexUse {
  bool used[kMaxColors] = {};
  int first = -1;
  int highest = 0;
  void see(int index) {
    if (first < 0) first = index;
    used[index] = true;
    if (index > highest) highest = index;
  }
};

void background_use(const StoredSkin &stored, IndexUse &frame, IndexUse &inner) {
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) (in_inner_area(x, y) ? inner : frame).see(stored.screen[y][x]);
  }
}

// ---- The background palettes -----------------------------------------------
//
// The compile gathers the frame's colours and the inner background's in
// reading order, each starting with its pixel (0,0), and then gives both the
// same entry 0 in one of four ways (unify_backdrop). Each way leaves its own
// mark on the two palettes; a candidate colouring is worked out for each, and
// the one whose compile comes closest to the file is kept.

struct BackgroundColors {
  uint32_t outer[kMaxColors];
  uint32_t inner[kMaxColors];
};

enum BackdropWay { kOuterHadRoom, kInnerHadRoom, kSharedColor, kNothingShared, kBackdropWays };

uint16_t entry15(const StoredSkin &stored, int palette, int index) {
  return static_cast<uint16_t>(stored.palette[palette][index] & 0x7FFFu);
}

// Fills one palette of a set that grew by one entry: entry 0 came in from
// the other set (`incoming`), the set's own first colour went to `moved`
// (its pixel (0,0) shows it), and an entry that no pixel uses but equals
// entry 0 is that incoming colour seen a second time. `taken` already holds
// what the colours must differ from.
void colour_grown_set(const StoredSkin &stored, int palette, const IndexUse &use, int moved, uint32_t incoming,
                      Taken &taken, uint32_t colors[kMaxColors]) {
  colors[0] = incoming;
  // A first pixel of index 0: the set's first colour was the incoming one.
  colors[moved] = use.first == 0 ? incoming : pick(entry15(stored, palette, moved), taken);
  for (int k = 1; k < kMaxColors; ++k) {
    if (k == moved) continue;
    const bool twin = k < moved && !use.used[k] && entry15(stored, palette, k) == entry15(stored, palette, 0);
    colors[k] = twin ? incoming : pick(entry15(stored, palette, k), taken);
  }
}

// Where the set's first colour went when it grew: its first pixel's index,
// or, when that pixel shows the incoming colour, the entry after the last
// one used. -1 when there is no such entry.
int moved_entry(const IndexUse &use) {
  if (use.first != 0) return use.first;
  return use.highest + 1 < kMaxColors ? use.highest + 1 : -1;
}

int colour_backgrounds(const StoredSkin &stored, const IndexUse &frame, const IndexUse &inner, int way,
                       BackgroundColors &colors) {
  Taken taken;
  switch (way) {
    case kOuterHadRoom: {
      // The inner set as gathered; the frame's set got the inner entry 0.
      const int moved = moved_entry(frame);
      if (moved < 0) return -1;
      for (int k = 0; k < kMaxColors; ++k) {
        Taken own;
        for (int i = 0; i < k; ++i) own.add(colors.inner[i]);
        colors.inner[k] = pick(entry15(stored, 1, k), own);
      }
      taken.add(colors.inner[0]);
      colour_grown_set(stored, 0, frame, moved, colors.inner[0], taken, colors.outer);
      return 0;
    }
    case kInnerHadRoom: {
      const int moved = moved_entry(inner);
      if (moved < 0) return -1;
      for (int k = 0; k < kMaxColors; ++k) colors.outer[k] = pick(entry15(stored, 0, k), taken);
      Taken own;
      own.add(colors.outer[0]);
      colour_grown_set(stored, 1, inner, moved, colors.outer[0], own, colors.inner);
      return 0;
    }
    case kSharedColor: {
      // Both full: the shared colour is entry 0 of both. The inner colours
      // gathered before it (its entries 1 to the first pixel's index) must
      // not be in the frame's set, or the compile would share one of them.
      for (int k = 0; k < kMaxColors; ++k) colors.outer[k] = pick(entry15(stored, 0, k), taken);
      colors.inner[0] = colors.outer[0];
      Taken own;
      own.add(colors.inner[0]);
      for (int k = 1; k < kMaxColors; ++k) {
        Taken both = taken;
        for (int i = 1; i < own.count; ++i) both.add(own.colors[i]);
        uint32_t color;
        if (!free_preimage(entry15(stored, 1, k), both.colors, both.count, color) && k > inner.first) {
          free_preimage(entry15(stored, 1, k), own.colors, own.count, color);
        }
        colors.inner[k] = color;
        own.add(color);
      }
      return 0;
    }
    default: {
      // Both full and nothing in common: every colour distinct.
      for (int k = 0; k < kMaxColors; ++k) colors.outer[k] = pick(entry15(stored, 0, k), taken);
      for (int k = 0; k < kMaxColors; ++k) colors.inner[k] = pick(entry15(stored, 1, k), taken);
      return 0;
    }
  }
}

void paint_backgrounds(const StoredSkin &stored, const BackgroundColors &colors, SkinSources &sources) {
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const int index = stored.screen[y][x];
      if (in_inner_area(x, y)) {
        sources.inner.at(x - kInnerX, y - kInnerY) = colors.inner[index];
        // The background's own inner area is not read when an inner
        // background is named; it shows that picture, as the screen does.
        sources.background.at(x, y) = colors.inner[index];
      } else {
        sources.background.at(x, y) = colors.outer[index];
      }
    }
  }
}

// ---- The playfield ---------------------------------------------------------

// The transparent colour: entry 0 of every sheet palette, and the top-left
// cell's pixel (0,0), whose blue channel's low four bits the file keeps in
// cells 36 and 37. The entry 0 most sheet palettes agree on decides.
uint32_t pick_transparent(const StoredSkin &stored) {
  uint16_t best = 0;
  int best_votes = 0;
  for (int p = kHBlocksRegion; p < kRegionCount; ++p) {
    int votes = 0;
    for (int q = kHBlocksRegion; q < kRegionCount; ++q) votes += entry15(stored, q, 0) == entry15(stored, p, 0);
    if (votes > best_votes) {
      best = entry15(stored, p, 0);
      best_votes = votes;
    }
  }
  const ChannelRun r = channel_run(best & 31u), g = channel_run((best >> 5) & 31u),
                   b = channel_run((best >> 10) & 31u);
  const unsigned nibble = stored.cells[kTopLeftCell][0][0];
  unsigned blue = b.low;
  for (unsigned v = b.low; v < b.low + b.length; ++v) {
    if ((v & 15u) == nibble) blue = v;
  }
  return make_rgb(r.low, g.low, blue);
}

void paint_playfield(const StoredSkin &stored, SkinSources &sources) {
  const uint32_t transparent = pick_transparent(stored);
  // Cells the game does not read show the transparent colour.
  fill_rect(sources.playfield, 0, 0, kInnerW, kInnerH, transparent);
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    const SkinRegion &region = kRegions[r];
    uint32_t colors[kMaxColors];
    colors[0] = transparent;
    for (int k = 1; k < kMaxColors; ++k) free_preimage(entry15(stored, r, k), colors, k, colors[k]);
    int highest = 0;
    for (int cell = region.first_cell; cell <= region.last_cell; ++cell) {
      const SheetCell source = kSheetCells[cell];
      for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
          const int index = stored.cells[cell][y][x];
          sources.playfield.at(source.column * kCell + x, source.row * kCell + y) = colors[index];
          if (index > highest) highest = index;
        }
      }
    }
    sources.palettes[r].assign(colors, colors + highest + 1);
  }
  // The top-left cell: only the low four bits of each blue channel reach the
  // file; the rest follows the transparent colour.
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      sources.playfield.at(x, y) = (transparent & ~0xFu) | stored.cells[kTopLeftCell][y][x];
    }
  }
  sources.playfield.at(0, 0) = transparent;
}

// ---- Choosing among the backdrop ways ----------------------------------------

int count_differences(const uint8_t *a, const uint8_t *b, int length) {
  int count = 0;
  for (int i = 0; i < length; ++i) count += a[i] != b[i];
  return count;
}

// The background palettes and tiles that the compile of `sources` gives,
// compared with the file's: the number of bytes that differ, or -1 when
// the images do not compile.
int backdrop_distance(const SkinFile &skin, const SkinSources &sources, SkinBuild &build) {
  if (copy_image(sources.background, build.background) != 0 || copy_image(sources.inner, build.inner_background) != 0 ||
      copy_image(sources.playfield, build.playfield) != 0) {
    return -1;
  }
  CompileOutcome outcome;
  build.run.observer = discard_event;  // a trial compile says nothing
  const int compiled = compile_images(build, CompileOptions(), outcome);
  if (compiled != 0) return -1;
  return count_differences(skin.bytes, build.image.bytes, 2 * kPaletteBytes) +
         count_differences(skin.bytes + kBackgroundTilesOffset, build.image.bytes + kBackgroundTilesOffset,
                           kCellTilesOffset - kBackgroundTilesOffset);
}

// ---- The description ---------------------------------------------------------

// The music name as a description line can carry it: the bytes up to the
// first zero byte, with no line break inside and no white space at either
// end (the reader drops both). A name that fills all 24 bytes keeps white
// space at its end behind one more character, which the reader cuts off.
std::string music_value(const uint8_t name[kMusicNameSize]) {
  std::string value;
  for (int i = 0; i < kMusicNameSize && name[i] != 0; ++i) {
    const char c = static_cast<char>(name[i]);
    value += c == '\n' || c == '\r' ? ' ' : c;
  }
  size_t begin = 0, end = value.size();
  while (begin < end && is_description_space(value[begin])) ++begin;
  if (begin == 0 && end == kMusicNameSize) return is_description_space(value[end - 1]) ? value + "." : value;
  while (end > begin && is_description_space(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

std::string describe(const StoredSettings &settings) {
  char tempo[kSettingTextSize], move[kSettingTextSize], rotate[kSettingTextSize], blawk[kSettingTextSize];
  // Every stored value has a text; should the search ever miss one, the
  // plain quotient comes closest.
  if (tempo_text(settings.tempo, tempo, sizeof tempo) != 0) {
    std::snprintf(tempo, sizeof tempo, "%.17g", settings.tempo / kTempoUnitsPerBpm);
  }
  const uint16_t stored[3] = {settings.move_freq, settings.rotate_freq, settings.blawk_freq};
  char *texts[3] = {move, rotate, blawk};
  for (int i = 0; i < 3; ++i) {
    if (sound_register_text(stored[i], texts[i], kSettingTextSize) != 0) std::snprintf(texts[i], kSettingTextSize, "0");
  }
  std::string text = "[Skin] BG=";
  text += kUnpackedBackground;
  text += "\nInnerBG=";
  text += kUnpackedInner;
  text += "\nPF=";
  text += kUnpackedPlayfield;
  text += "\n[Music] Music=" + music_value(settings.music_name);
  text += format_text("\nMusicBPM=%s\nMusicLoopStart=%u\nMusicLoopLen=%u\n", tempo, unsigned{settings.loop_start},
                      unsigned{settings.loop_length});
  text += format_text("[Sounds] MoveFreq=%s\nRotateFreq=%s\nBlawkFreq=%s\n", move, rotate, blawk);
  return text;
}

}  // namespace

int unpack_skin(const SkinFile &skin, SkinSources &sources) {
  auto stored = std::make_unique<StoredSkin>();
  auto build = std::make_unique<SkinBuild>();
  read_stored(skin, *stored);
  if (create_image(sources.background, kScreenW, kScreenH) != 0 ||
      create_image(sources.inner, kInnerW, kInnerH) != 0 || create_image(sources.playfield, kInnerW, kInnerH) != 0) {
    return -1;
  }
  paint_playfield(*stored, sources);

  IndexUse frame, inner;
  background_use(*stored, frame, inner);
  int best_way = -1, best_distance = 0;
  for (int way = 0; way < kBackdropWays; ++way) {
    BackgroundColors colors;
    if (colour_backgrounds(*stored, frame, inner, way, colors) != 0) continue;
    paint_backgrounds(*stored, colors, sources);
    const int distance = backdrop_distance(skin, sources, *build);
    if (distance < 0) continue;
    if (best_way < 0 || distance < best_distance) {
      best_way = way;
      best_distance = distance;
    }
    if (distance == 0) break;
  }
  if (best_way < 0) return -1;
  BackgroundColors colors;
  colour_backgrounds(*stored, frame, inner, best_way, colors);
  paint_backgrounds(*stored, colors, sources);
  sources.palettes[kOuterRegion].assign(colors.outer, colors.outer + frame.highest + 1);
  sources.palettes[kInnerRegion].assign(colors.inner, colors.inner + inner.highest + 1);

  StoredSettings settings;
  read_stored_settings(skin, settings);
  sources.description = describe(settings);
  return 0;
}
