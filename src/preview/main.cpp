// dravik-preview: draws a compiled skin file as the console shows it, into
// one PNG picture.
//
//   dravik-preview [--scale N] kitten.Quilx kitten-preview.png
//   dravik-preview --palettes kitten-palettes kitten.Quilx
//
// The picture holds the screen with the console's palettes and backdrop,
// the 48 cells, the eight palettes and the settings (see draw_preview.h for
// where each one is). It is drawn at scale 1 and then enlarged, twice by
// default. --palettes DIR writes every region's palette into DIR as
// dravik-unpack writes them beside its images (the picture may then be left
// out). Every problem is one message and status 1; each file is written
// whole or not at all.

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/report.h"
#include "imageio/png_encode.h"
#include "preview/draw_preview.h"
#include "skinfile/skin_reader.h"
#include "skinfile/write_output.h"
#include "unpacking/region_palettes.h"
#include "unpacking/unpack_skin.h"

namespace {

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;

enum { kScale, kPalettes };

const OptionSpec kOptions[] = {
    {kScale, "scale", 's', "N", "enlarge every pixel N times, 1 to 8 (default 2)"},
    {kPalettes, "palettes", 0, "DIR",
     "write every region's palette into the folder DIR (made\n"
     "when missing) as .gpl and .hex, in the 8-bit colours that\n"
     "compile to the skin's entries; PICTURE.png may be left out"},
};

const ProgramSpec kProgram = {
    // PICTURE.png may be left out only with --palettes, which is checked
    // after parsing.
    "dravik-preview", "SKIN.Quilx PICTURE.png", 1, 2,
    "Draws the skin file SKIN.Quilx as the console shows it (the screen, the\n"
    "48 cells, the eight palettes and the settings) into PICTURE.png.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0]};

struct Options {
  int scale = kDefaultScale;
  const char *skin_path = nullptr;
  const char *picture_path = nullptr;
  const char *palettes_dir = nullptr;
};

// A whole number from 1 to kMaxScale, with nothing after it.
int parse_scale(const char *text, int &scale) {
  if (text[0] < '0' || text[0] > '9') return -1;
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxScale) return -1;
  scale = static_cast<int>(value);
  return 0;
}

// Returns kRunProgram, kAnswered or kWrongUse (reported).
int parse_arguments(int argc, char **argv, Options &options) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed;
  for (const GivenOption &o : line.options) {
    if (o.id == kScale && parse_scale(o.value, options.scale) != 0) {
      report_wrong_use(kProgram, "--scale needs a whole number from 1 to %d, not \"%s\"", kMaxScale,
                       escape_text(o.value).c_str());
      return kWrongUse;
    }
    if (o.id == kPalettes) {
      if (o.value[0] == '\0') {
        report_wrong_use(kProgram, "--palettes needs a folder");
        return kWrongUse;
      }
      options.palettes_dir = o.value;
    }
  }
  if (line.operands.size() < 2 && options.palettes_dir == nullptr) {
    report_wrong_use(kProgram, "wrong number of arguments, expected %s", kProgram.operands);
    return kWrongUse;
  }
  options.skin_path = line.operands[0];
  options.picture_path = line.operands.size() > 1 ? line.operands[1] : nullptr;
  return kRunProgram;
}

// Writes the regions' palettes into `dir`, made when it does not exist;
// files of other names in an existing folder are left alone. Returns 0, or
// -1 after reporting, with nothing of this run left behind.
int write_palettes(const char *dir, const SkinFile &skin, const char *skin_path, const RunContext &run) {
  auto sources = std::make_unique<SkinSources>();
  if (unpack_skin(skin, *sources) != 0) {
    report("Not enough memory to work out the palettes\n");
    return -1;
  }
  OutputFolder folder;
  if (open_output_folder(dir, FolderRule::kNewOrExisting, run, folder) != 0) return -1;
  if (write_region_palettes(folder, *sources, palette_title(skin_path)) != 0) {
    discard_output_folder(folder);
    return -1;
  }
  return commit_output_folder(folder);
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const int parsed = parse_arguments(argc, argv, options);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  RunContext run;
  SkinFile skin;
  if (read_skin_file(options.skin_path, skin, run) != 0) return 1;
  if (options.palettes_dir != nullptr && write_palettes(options.palettes_dir, skin, options.skin_path, run) != 0) {
    return 1;
  }
  if (options.picture_path == nullptr) return 0;

  PixelImage canvas, scaled;
  if (create_image(canvas, kPreviewW, kPreviewH) != 0) {
    report("Not enough memory for the preview picture\n");
    return 1;
  }
  PreviewPalette palette;
  draw_preview(skin, canvas, palette);
  if (options.scale != 1 && scale_image(canvas, options.scale, scaled) != 0) {
    report("Not enough memory for the preview picture\n");
    return 1;
  }
  std::vector<uint8_t> png;
  if (encode_png_palette(options.scale == 1 ? canvas : scaled, palette.colors, palette.count, png) != 0) {
    report("Could not encode the preview picture as PNG\n");
    return 1;
  }
  if (write_output_file(options.picture_path, png.data(), png.size(), run) != 0) return 1;
  return 0;
}
