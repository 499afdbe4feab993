// dravik-fit: turns any pictures into a skin that fits every limit.
//
//   dravik-fit [--dither none|ordered|diffusion] [--no-scale] [--palette [REGION=]FILE]...
//              [--keep FILE]... [--like PREVIOUS] SKIN.ini OUT_FOLDER
//
// Reads the description and its images as dravik does, fits every region
// to its colour limit in the console's own colours and writes the fitted
// images and a description naming them into OUT_FOLDER, which dravik then
// compiles without a message. Status 0 when everything is written, 1 on any
// failure, with nothing written.

#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/report.h"
#include "core/skin_regions.h"
#include "fit/fit_run.h"

namespace {

enum { kDither, kNoScale, kAlphaThreshold, kPalette, kKeep, kLike };

const OptionSpec kOptions[] = {
    {kDither, "dither", 'd', "MODE", "none (the default), ordered or diffusion"},
    {kNoScale, "no-scale", 0, nullptr, "refuse a background of another size instead of scaling it"},
    {kAlphaThreshold, "alpha-threshold", 0, "N",
     "a partly transparent pixel with alpha below N (0 to 255, default 128) is transparent, any other opaque"},
    {kPalette, "palette", 'p', "[REGION=]FILE",
     "take every region's entries (or REGION's, named as the messages\n"
     "name it: \"H blocks\" or h-blocks) only from FILE's colours as the\n"
     "console shows them; .gpl, .pal, .hex, .act or an image; repeatable"},
    {kKeep, "keep", 'k', "FILE",
     "keep FILE's colours exactly wherever the art holds them;\nthe fitter chooses only the rest"},
    {kLike, "like", 0, "PREVIOUS",
     "keep the palette entries of PREVIOUS (a skin file or a folder\n"
     "dravik-fit wrote) wherever they still serve"},
};

const ProgramSpec kProgram = {
    "dravik-fit", "SKIN.ini OUT_FOLDER", 2, 2,
    "Fits the images of the skin description SKIN.ini to every colour limit of\n"
    "the skin, in the colours the console shows, and writes them with a\n"
    "description naming them into OUT_FOLDER, where dravik compiles them.\n"
    "Status 0 when everything is written, 1 on any failure, with nothing\n"
    "written.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0]};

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

// "FILE" or "REGION=FILE". A value whose part before '=' names no region
// is a file name. Returns 0, or -1 after reporting an empty part.
int parse_palette_option(const char *value, FitOptions &options) {
  AskedPalette asked;
  asked.path = value;
  if (const char *equals = std::strchr(value, '=')) {
    const int region = region_named(std::string(value, static_cast<size_t>(equals - value)).c_str());
    if (region >= 0) {
      asked.region = region;
      asked.path = equals + 1;
    }
  }
  if (asked.path[0] == '\0') {
    report_wrong_use(kProgram, "--palette needs a palette file, not \"%s\"", escape_text(value).c_str());
    return -1;
  }
  options.palettes.push_back(asked);
  return 0;
}

// Returns kRunProgram, kAnswered or kWrongUse (reported).
int parse_arguments(int argc, char **argv, FitOptions &options) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed;
  for (const GivenOption &o : line.options) {
    if (o.id == kNoScale) {
      options.scale = false;
    } else if (o.id == kDither && parse_dither(o.value, options.dither) != 0) {
      report_wrong_use(kProgram, "--dither takes none, ordered or diffusion, not \"%s\"", escape_text(o.value).c_str());
      return kWrongUse;
    } else if (o.id == kAlphaThreshold && parse_threshold(o.value, options.alpha_threshold) != 0) {
      report_wrong_use(kProgram, "--alpha-threshold takes a whole number from 0 to 255, not \"%s\"",
                       escape_text(o.value).c_str());
      return kWrongUse;
    } else if (o.id == kPalette && parse_palette_option(o.value, options) != 0) {
      return kWrongUse;
    } else if (o.id == kKeep) {
      options.keeps.push_back(o.value);
    } else if (o.id == kLike) {
      options.like = o.value;
    }
  }
  options.description = line.operands[0];
  options.folder = line.operands[1];
  return kRunProgram;
}

}  // namespace

int main(int argc, char **argv) {
  FitOptions options;
  const int parsed = parse_arguments(argc, argv, options);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  return run_fit(options) == 0 ? 0 : 1;
}
