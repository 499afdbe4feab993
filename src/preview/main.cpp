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

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/report.h"
#include "imageio/png_io.h"
#include "preview/draw_preview.h"
#include "preview/skin_view.h"
#include "skinfile/write_output.h"

namespace {

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;
constexpr const char *kUsage = "try dravik-preview [--scale N] kitten.Quilx kitten-preview.png\n";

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
    if (!options_done && std::strcmp(arg, "--scale") == 0) {
      if (i + 1 >= argc) {
        report("--scale needs a number from 1 to %d; %s", kMaxScale, kUsage);
        return -1;
      }
      scale_text = argv[++i];
    } else if (!options_done && std::strncmp(arg, "--scale=", 8) == 0) {
      scale_text = arg + 8;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      report("unknown option %s; %s", arg, kUsage);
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
      report("--scale needs a whole number from 1 to %d, not \"%s\"\n", kMaxScale, scale_text);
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
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    report("Could not start Allegro: %s\n", allegro_error);
    return 1;
  }
  set_color_depth(32);

  Options options;
  if (parse_arguments(argc, argv, options) != 0) return 1;
  if (read_skin_file(options.skin_path, g_skin) != 0) return 1;

  BITMAP *canvas = create_bitmap_ex(32, kPreviewW, kPreviewH);
  BITMAP *picture = nullptr;
  if (canvas != nullptr) {
    draw_preview(g_skin, canvas);
    picture = options.scale == 1 ? canvas : scale_bitmap(canvas, options.scale);
  }
  if (picture == nullptr) {
    report("Not enough memory for the preview picture\n");
    return 1;
  }
  std::vector<uint8_t> png;
  if (encode_png_rgb(picture, png) != 0) {
    report("Could not encode the preview picture as PNG\n");
    return 1;
  }
  if (write_output_file(options.picture_path, png.data(), png.size()) != 0) return 1;
  return 0;
}
