// dravik-preview: draws a compiled skin file as the console shows it, into
// one PNG picture.
//
//   dravik-preview [--scale N] kitten.Quilx kitten-preview.png
//
// The picture holds the screen with the console's palettes and backdrop,
// the 48 cells, the eight palettes and the settings (see draw_preview.h for
// where each one is). It is drawn at scale 1 and then enlarged, twice by
// default. Every problem is one message and status 1; the picture is written
// whole or not at all.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/report.h"
#include "imageio/png_encode.h"
#include "preview/draw_preview.h"
#include "skinfile/skin_reader.h"
#include "skinfile/write_output.h"

namespace {

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;
constexpr const char *kUsage = "try dravik-preview [--scale N] kitten.Quilx kitten-preview.png\n";
const char kHelp[] =
    "usage: dravik-preview [--scale N] SKIN.Quilx PICTURE.png\n"
    "Draws the skin file SKIN.Quilx as the console shows it (the screen, the\n"
    "48 cells, the eight palettes and the settings) into PICTURE.png.\n"
    "  --scale N  enlarge every pixel N times, 1 to 8 (default 2)\n"
    "  --help     print this help\n"
    "  --version  print the version\n";

SkinFile g_skin;

struct Options {
  int scale = kDefaultScale;
  const char *skin_path = nullptr;
  const char *picture_path = nullptr;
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

// Returns 0 to go on, 1 when --help or --version has been answered, -1 on a
// wrong use (reported).
int parse_arguments(int argc, char **argv, Options &options) {
  const char *paths[2] = {};
  int path_count = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const char *scale_text = nullptr;
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
      continue;
    }
    if (!options_done && answer_common_option(arg, "dravik-preview", kHelp) != 0) return 1;
    if (!options_done && std::strcmp(arg, "--scale") == 0) {
      if (i + 1 >= argc) {
        report("--scale needs a number from 1 to %d; %s", kMaxScale, kUsage);
        return -1;
      }
      scale_text = argv[++i];
    } else if (!options_done && std::strncmp(arg, "--scale=", 8) == 0) {
      scale_text = arg + 8;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      report("unknown option %s; %s", escape_text(arg).c_str(), kUsage);
      return -1;
    } else {
      if (path_count == 2) {
        report("wrong number of arguments; %s", kUsage);
        return -1;
      }
      paths[path_count++] = arg;
      continue;
    }
    if (parse_scale(scale_text, options.scale) != 0) {
      report("--scale needs a whole number from 1 to %d, not \"%s\"\n", kMaxScale, escape_text(scale_text).c_str());
      return -1;
    }
  }
  if (path_count != 2) {
    report("wrong number of arguments; %s", kUsage);
    return -1;
  }
  options.skin_path = paths[0];
  options.picture_path = paths[1];
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const int parsed = parse_arguments(argc, argv, options);
  if (parsed != 0) return parsed > 0 ? 0 : 1;
  if (read_skin_file(options.skin_path, g_skin) != 0) return 1;

  PixelImage canvas, scaled;
  if (create_image(canvas, kPreviewW, kPreviewH) != 0) {
    report("Not enough memory for the preview picture\n");
    return 1;
  }
  draw_preview(g_skin, canvas);
  if (options.scale != 1 && scale_image(canvas, options.scale, scaled) != 0) {
    report("Not enough memory for the preview picture\n");
    return 1;
  }
  std::vector<uint8_t> png;
  if (encode_png(options.scale == 1 ? canvas : scaled, png) != 0) {
    report("Could not encode the preview picture as PNG\n");
    return 1;
  }
  if (write_output_file(options.picture_path, png.data(), png.size()) != 0) return 1;
  return 0;
}
