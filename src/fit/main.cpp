// dravik-fit: turns any pictures into a skin that fits every limit.
//
//   dravik-fit [--dither none|ordered|diffusion] [--no-scale] [--alpha-threshold N] SKIN.ini OUT_FOLDER
//
// Reads the description and its images as dravik does, fits every region
// to its colour limit in the console's own colours and writes the fitted
// images and a description naming them into OUT_FOLDER, which dravik then
// compiles without a message. Status 0 when everything is written, 1 on any
// failure, with nothing written.

#include <cstring>

#include "core/report.h"
#include "fit/fit_run.h"

namespace {

constexpr const char *kUsage = "try dravik-fit kitten.ini fitted\n";
const char kHelp[] =
    "usage: dravik-fit [--dither none|ordered|diffusion] [--no-scale] [--alpha-threshold N] SKIN.ini OUT_FOLDER\n"
    "Fits the images of the skin description SKIN.ini to every colour limit of\n"
    "the skin, in the colours the console shows, and writes them with a\n"
    "description naming them into OUT_FOLDER, where dravik compiles them.\n"
    "  --dither MODE  none (default), ordered or diffusion\n"
    "  --no-scale     refuse a background of another size instead of scaling it\n"
    "  --alpha-threshold N\n"
    "                 a partly transparent pixel with alpha below N (0 to 255,\n"
    "                 default 128) becomes transparent, any other opaque\n"
    "  --help         print this help\n"
    "  --version      print the version\n";

int parse_dither(const char *text, DitherMode &mode) {
  if (std::strcmp(text, "none") == 0) mode = DitherMode::kNone;
  else if (std::strcmp(text, "ordered") == 0) mode = DitherMode::kOrdered;
  else if (std::strcmp(text, "diffusion") == 0) mode = DitherMode::kDiffusion;
  else return -1;
  return 0;
}

// A whole number from 0 to 255, in decimal digits only.
int parse_threshold(const char *text, unsigned &threshold) {
  unsigned value = 0;
  if (*text == '\0' || std::strlen(text) > 3) return -1;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value > 255) return -1;
  threshold = value;
  return 0;
}

// Returns 0 to go on, 1 when --help or --version has been answered, -1 on a
// wrong use (reported).
int parse_arguments(int argc, char **argv, FitOptions &options) {
  const char *paths[2] = {};
  int path_count = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && answer_common_option(arg, "dravik-fit", kHelp) != 0) {
      return 1;
    } else if (!options_done && std::strcmp(arg, "--no-scale") == 0) {
      options.scale = false;
    } else if (!options_done && (std::strcmp(arg, "--dither") == 0 || std::strncmp(arg, "--dither=", 9) == 0)) {
      const char *mode = nullptr;
      if (arg[8] == '=') mode = arg + 9;
      else if (i + 1 < argc) mode = argv[++i];
      if (mode == nullptr || parse_dither(mode, options.dither) != 0) {
        report("--dither takes none, ordered or diffusion; %s", kUsage);
        return -1;
      }
    } else if (!options_done &&
               (std::strcmp(arg, "--alpha-threshold") == 0 || std::strncmp(arg, "--alpha-threshold=", 18) == 0)) {
      const char *value = nullptr;
      if (arg[17] == '=') value = arg + 18;
      else if (i + 1 < argc) value = argv[++i];
      if (value == nullptr || parse_threshold(value, options.alpha_threshold) != 0) {
        report("--alpha-threshold takes a whole number from 0 to 255; %s", kUsage);
        return -1;
      }
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      report("unknown option %s; %s", escape_text(arg).c_str(), kUsage);
      return -1;
    } else {
      if (path_count == 2) {
        report("wrong number of arguments; %s", kUsage);
        return -1;
      }
      paths[path_count++] = arg;
    }
  }
  if (path_count != 2) {
    report("wrong number of arguments; %s", kUsage);
    return -1;
  }
  options.description = paths[0];
  options.folder = paths[1];
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  FitOptions options;
  const int parsed = parse_arguments(argc, argv, options);
  if (parsed != 0) return parsed > 0 ? 0 : 1;
  return run_fit(options) == 0 ? 0 : 1;
}
