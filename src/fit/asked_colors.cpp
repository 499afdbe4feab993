/*
 * Turns the palette options into the fitter's rules. Imposed palettes are reduced to distinct
 * shown colours and stored per region, kept colours are gathered into one list, and a previous
 * skin, read from a file or compiled from a folder, supplies the entries its pixels really use.
 * The first source that cannot be used ends the work with -1, and rules filled in before that stay
 * filled.
 */
#include "fit/asked_colors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "compile/compile.h"
#include "core/report.h"
#include "imageio/image_intake.h"
#include "imageio/palette_file.h"
#include "skinfile/skin_reader.h"

namespace {

int read_colors(const char *path, const char *option, std::vector<uint32_t> &colors) {
  PaletteColors palette;
  ImageIntake intake;
  if (read_palette_file(path, palette, &intake) != 0) {
    report("Could not read the palette %s (%s): %s; a palette is %s\n", escape_text(path).c_str(), option,
           intake.reason.c_str(), palette_formats_read());
    return -1;
  }
  colors = palette.colors;
  return 0;
}

std::string hex(uint32_t c) { return format_text("#%06x", static_cast<unsigned>(c & 0xFFFFFFu)); }

// An imposed palette as shown colours, each with the file's first colour
// that shows as it; the colours that show as an earlier one are named.
int read_imposed(const char *path, std::vector<ShownColor> &shown, std::vector<uint32_t> &written) {
  // The two outputs run in parallel: written[i] is the file's colour behind shown[i], so both must
  // grow together.
  std::vector<uint32_t> colors;
  if (read_colors(path, "--palette", colors) != 0) return -1;
  shown.clear();
  written.clear();
  int merged = 0;
  uint32_t first_a = 0, first_b = 0;
  for (uint32_t c : colors) {
    const ShownColor s = convert_color(c);
    const auto at = std::find(shown.begin(), shown.end(), s);
    if (at != shown.end()) {
      // Only the first clash is remembered as the example, while merged counts them all: three
      // colours that show alike give a count of 2 and name the first two.
      if (merged++ == 0) {
        first_a = written[static_cast<size_t>(at - shown.begin())];
        first_b = c;
      }
      continue;
    }
    shown.push_back(s);
    written.push_back(c);
  }
  if (merged > 0) {
    report("%s: %d of its colours show%s as one with an earlier colour on the console (%s and %s both show as %s); "
           "the earlier one is used\n",
           escape_text(path).c_str(), merged, merged == 1 ? "s" : "", hex(first_a).c_str(), hex(first_b).c_str(),
           hex(widen_color(convert_color(first_a))).c_str());
  }
  return 0;
}

// Swallows the compile's events, so that a failed folder gives the single message below instead.
void ignore_event(void *, const CompileEvent &) {}

// A folder dravik-fit wrote: its images compiled in memory, as dravik
// would compile them there.
int compile_fitted_folder(const std::string &folder, SkinFile &skin) {
  const std::unique_ptr<SkinBuild> build(new SkinBuild());
  const struct {
    const char *name;
    PixelImage SkinBuild::*image;
    bool needed;
  } images[] = {{"background.png", &SkinBuild::background, true},
                {"inner.png", &SkinBuild::inner_background, false},
                {"playfield.png", &SkinBuild::playfield, true}};
  for (const auto &i : images) {
    const std::string path = folder + "/" + i.name;
    ImageIntake intake;
    struct stat st;
    // Only a missing inner.png is passed over; one that exists but does not load is an error like
    // the others.
    if (!i.needed && stat(path.c_str(), &st) != 0) continue;
    if (load_checked_image(path.c_str(), (*build).*i.image, &intake) != 0) {
      report("Could not read %s (--like): %s; --like takes a skin file or a folder dravik-fit wrote\n",
             escape_text(path).c_str(), intake.reason.c_str());
      return -1;
    }
  }
  build->run.observer = ignore_event;
  CompileOutcome outcome;
  if (compile_images(*build, CompileOptions(), outcome) != 0) {
    report("The images in %s do not compile (--like); --like takes a skin file or a folder dravik-fit wrote\n",
           escape_text(folder).c_str());
    return -1;
  }
  std::memcpy(skin.bytes, build->image.bytes, kSkinFileSize);
  return 0;
}

// Anything that is not an existing folder, a missing path included, goes to the skin file reader.
int read_previous(const char *path, FitColorRules &rules) {
  struct stat st;
  const std::unique_ptr<SkinFile> skin(new SkinFile());
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (compile_fitted_folder(path, *skin) != 0) return -1;
  } else {
    RunContext run;
    if (read_skin_file(path, *skin, run) != 0) return -1;
  }
  used_entries(*skin, rules.previous);
  return 0;
}

}  // namespace

void used_entries(const SkinFile &skin, std::vector<ShownColor> entries[kRegionCount]) {
  // Marks entries by the pixels that refer to them, first over the screen and then over the
  // sheet's cells, so a colour merely stored in a palette does not count.
  bool used[kRegionCount][kMaxColors] = {};
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) used[background_palette(x, y)][background_index(skin, x, y)] = true;
  }
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int p = cell_palette(cell);
    // A negative palette number means the cell belongs to no region, and it would index outside
    // the table.
    if (p < 0) continue;
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) used[p][cell_index(skin, cell, x, y)] = true;
    }
  }
  for (int r = 0; r < kRegionCount; ++r) {
    entries[r].clear();
    for (int i = kRegions[r].sprite ? 1 : 0; i < kMaxColors; ++i) {
      // The top bit is masked off, so entries that differ only there count as one colour. The list
      // follows palette order and holds each colour once, even when several used entries share it.
      const ShownColor s = palette_entry(skin, r, i) & 0x7FFFu;
      if (used[r][i] && std::find(entries[r].begin(), entries[r].end(), s) == entries[r].end()) entries[r].push_back(s);
    }
  }
}

int read_asked_colors(const FitOptions &options, FitColorRules &rules) {
  // A palette for every region first; one for a single region wins there.
  for (int pass = 0; pass < 2; ++pass) {
    for (const AskedPalette &p : options.palettes) {
      // A negative region stands for all regions. Pass 0 takes those palettes and pass 1 the
      // single-region ones, whose assignment replaces what pass 0 stored. Within a pass, the later
      // option wins.
      if ((p.region >= 0) != (pass == 1)) continue;
      std::vector<ShownColor> shown;
      std::vector<uint32_t> written;
      if (read_imposed(p.path, shown, written) != 0) return -1;
      for (int r = 0; r < kRegionCount; ++r) {
        if (p.region >= 0 && p.region != r) continue;
        rules.allowed[r] = shown;
        rules.allowed_written[r] = written;
      }
    }
  }
  for (const char *path : options.keeps) {
    std::vector<uint32_t> colors;
    if (read_colors(path, "--keep", colors) != 0) return -1;
    for (uint32_t c : colors) {
      // Duplicates are compared as read, not as shown, so two kept colours that look alike on the
      // console both stay.
      if (std::find(rules.kept.begin(), rules.kept.end(), c) == rules.kept.end()) rules.kept.push_back(c);
    }
  }
  if (options.like != nullptr && read_previous(options.like, rules) != 0) return -1;
  return 0;
}
