#include "fit/fit_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "core/report.h"
#include "core/skin_build.h"
#include "description/keys.h"
#include "description/tokenize.h"
#include "fit/scale_cover.h"
#include "imageio/image_intake.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"

namespace {

// The names the fitted images get in the output folder.
const char *const kOutputNames[kImageKeyCount] = {"background.png", "inner.png", "playfield.png"};

enum class ImageStatus { kUnnamed, kLoaded, kWrongSize, kRefused };

struct ImageState {
  ImageStatus status = ImageStatus::kUnnamed;
  std::string path;
  std::string message;  // dravik's message for a refused image
};

// What the reader reported, piece by piece of the description.
struct ReadLog {
  std::vector<int> key_index;     // per piece: its key's index, or -1
  std::vector<bool> key_written;  // per piece: the piece wrote its key
  std::vector<bool> unknown;      // per piece: dravik would report an unknown key
  ImageState images[kImageKeyCount];
  bool unusable = false;  // the description could not be opened or read whole
};

void observe(void *context, const CompileEvent &event) {
  ReadLog &log = *static_cast<ReadLog *>(context);
  switch (event.kind) {
    case EventKind::kLineRead:
      log.key_index.push_back(event.key_index);
      log.key_written.push_back(event.key_written);
      log.unknown.push_back(false);
      if (event.key_index >= 0 && event.key_index < kImageKeyCount) {
        ImageState &image = log.images[event.key_index];
        image.status = ImageStatus::kLoaded;
        image.path = event.value;
        image.message.clear();
      }
      break;
    case EventKind::kUnknownKey:
      if (!log.unknown.empty()) log.unknown.back() = true;
      break;
    case EventKind::kImageWrongSize:
      log.images[event.key_index].status = ImageStatus::kWrongSize;
      log.images[event.key_index].message = event.message != nullptr ? event.message : "";
      break;
    case EventKind::kImageRefused:
    case EventKind::kImageTrimFailed:
      log.images[event.key_index].status = ImageStatus::kRefused;
      log.images[event.key_index].message = event.message != nullptr ? event.message : "";
      break;
    case EventKind::kDescriptionUnopened:
    case EventKind::kDescriptionUnread:
    case EventKind::kDescriptionTooLong:
      print_event_message(event);  // the description cannot be used: dravik's words
      log.unusable = true;
      break;
    default:
      break;
  }
}

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The description as the fitted skin needs it: image keys name the fitted
// images, lines with keys dravik does not know are left out, everything
// else is kept byte for byte.
int rewrite_description(const char *path, const ReadLog &log, std::string &out, int &dropped) {
  FILE *in = std::fopen(path, "rt");
  if (in == nullptr) return -1;
  char line[kLineBufferSize];
  size_t piece = 0;
  dropped = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (piece >= log.key_index.size()) break;
    const int key = log.key_index[piece];
    const bool unknown = log.unknown[piece];
    const bool written = log.key_written[piece];
    ++piece;
    if (unknown) {
      ++dropped;
      continue;
    }
    if (written && key >= 0 && key < kImageKeyCount) {
      const char *equals = std::strchr(line, '=');
      const char *end = line + std::strlen(line);
      const char *ending = end;
      while (ending > line && (ending[-1] == '\n' || ending[-1] == '\r')) --ending;
      out.append(line, static_cast<size_t>((equals != nullptr ? equals + 1 : ending) - line));
      if (equals == nullptr) out += "=";
      out += kOutputNames[key];
      out.append(ending, static_cast<size_t>(end - ending));
      continue;
    }
    out += line;
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  return failed ? -1 : 0;
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char *region_line_name(int region) { return kRegions[region].name; }

void print_region(int region, const RegionFitReport &r) {
  const char *unit = kRegions[region].sprite ? " opaque" : "";
  if (r.copied) {
    report("%s: %d%s colour%s, fits as drawn: copied pixel for pixel\n", region_line_name(region), r.colors_before,
           unit, r.colors_before == 1 ? "" : "s");
  } else {
    report("%s: %d%s colours -> %d, error as shown (CIEDE2000): mean %.2f, 95th percentile %.2f\n",
           region_line_name(region), r.colors_before, unit, r.colors_after, r.mean_error, r.p95_error);
  }
  if (r.fringe_to_transparent + r.fringe_to_opaque > 0) {
    report("%s: %d anti-aliasing pixel%s beside the transparent colour moved: %d to transparent, %d to an opaque "
           "colour\n",
           region_line_name(region), r.fringe_to_transparent + r.fringe_to_opaque,
           r.fringe_to_transparent + r.fringe_to_opaque == 1 ? "" : "s", r.fringe_to_transparent, r.fringe_to_opaque);
  }
}

struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Writes every file beside its final name, then renames them all into
// place; on any failure the temporary files go and the folder is as it was.
int write_outputs(const std::string &folder, const std::vector<OutputFile> &files, bool folder_made) {
  std::vector<std::string> temps;
  const std::string stamp = std::to_string(static_cast<long>(getpid()));
  bool failed = false;
  for (const OutputFile &f : files) {
    const std::string temp = folder + "/." + f.name + "." + stamp + ".tmp";
    if (write_output_file(temp.c_str(), f.bytes.data(), f.bytes.size()) != 0) {
      failed = true;
      break;
    }
    temps.push_back(temp);
  }
  for (size_t i = 0; i < temps.size() && !failed; ++i) {
    const std::string final_path = folder + "/" + files[i].name;
    if (std::rename(temps[i].c_str(), final_path.c_str()) != 0) {
      report("Could not write %s: %s\n", escape_text(final_path).c_str(), std::strerror(errno));
      failed = true;
    }
  }
  if (failed) {
    for (const std::string &t : temps) std::remove(t.c_str());
    if (folder_made) rmdir(folder.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

int run_fit(const FitOptions &options) {
  static SkinBuild build;  // large; one per run
  ReadLog log;
  unsigned failed_keys = 0;
  set_event_observer(observe, &log);
  read_description_file(build, options.description, true, failed_keys);
  set_event_observer(nullptr, nullptr);
  // Images that failed are the fitter's to judge below (another size is
  // scaled); a description that cannot be read ends the run.
  if (log.unusable) return -1;

  // Every image as the fitter needs it; another size of background is
  // scaled, as the one line about it says.
  PixelImage *fields[kImageKeyCount] = {&build.background, &build.inner_background, &build.playfield};
  bool failed = false;
  for (int k = 0; k < kImageKeyCount; ++k) {
    ImageState &image = log.images[k];
    const DescriptionKey &key = kDescriptionKeys[k];
    if (image.status == ImageStatus::kRefused || (image.status == ImageStatus::kWrongSize && (k == kPfKey || !options.scale))) {
      // The reader's message, one line, made visible as dravik prints it.
      std::string line = image.message;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      report("%s\n", escape_text(line).c_str());
      failed = true;
      continue;
    }
    if (image.status != ImageStatus::kWrongSize) continue;
    PixelImage loaded;
    const int want_w = k == kBgKey ? kScreenW : kInnerW, want_h = k == kBgKey ? kScreenH : kInnerH;
    if (load_checked_image(image.path.c_str(), loaded) != 0 || scale_to_cover(loaded, want_w, want_h, *fields[k]) != 0) {
      report(key.load_message, escape_text(image.path).c_str());
      failed = true;
      continue;
    }
    report("%s: %dx%d scaled to cover %dx%d and centre-cropped\n", escape_text(image.path).c_str(), loaded.width, loaded.height,
           want_w, want_h);
  }
  if (!failed && check_required_images(build, options.description, 0) != 0) failed = true;
  if (failed) return -1;

  PixelImage bg, inner, pf;
  SkinFitReport fit_report;
  if (fit_skin(build.background, build.inner_background, build.playfield, options.dither, bg, inner, pf,
               fit_report) != 0) {
    report("Not enough memory to fit %s\n", escape_text(options.description).c_str());
    return -1;
  }

  std::vector<OutputFile> files;
  std::string text;
  int dropped = 0;
  if (rewrite_description(options.description, log, text, dropped) != 0) {
    report("Could not read skin description file %s\n", escape_text(options.description).c_str());
    return -1;
  }
  files.push_back(OutputFile{base_name(options.description), std::vector<uint8_t>(text.begin(), text.end())});
  const PixelImage *images[kImageKeyCount] = {&bg, &inner, &pf};
  for (int k = 0; k < kImageKeyCount; ++k) {
    if (images[k]->empty()) continue;
    OutputFile f{kOutputNames[k], {}};
    if (encode_png(*images[k], f.bytes) != 0) {
      report("Could not encode %s\n", kOutputNames[k]);
      return -1;
    }
    files.push_back(std::move(f));
  }

  // Never over the skin's own files.
  const std::string folder = options.folder;
  for (const OutputFile &f : files) {
    const std::string out = folder + "/" + f.name;
    bool clash = same_file(out, options.description);
    for (int k = 0; k < kImageKeyCount; ++k) clash |= !log.images[k].path.empty() && same_file(out, log.images[k].path);
    if (clash) {
      report("%s is one of the skin's own files; choose another output folder\n", escape_text(out).c_str());
      return -1;
    }
  }
  bool folder_made = false;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (mkdir(folder.c_str(), 0777) != 0) {
      report("Could not create %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
      return -1;
    }
    folder_made = true;
  } else if (!S_ISDIR(st.st_mode)) {
    report("%s is not a folder\n", escape_text(folder).c_str());
    return -1;
  }
  if (write_outputs(folder, files, folder_made) != 0) return -1;

  if (fit_report.transparent_from_alpha > 0) {
    report("%d fully transparent pixel%s took the transparent colour\n", fit_report.transparent_from_alpha,
           fit_report.transparent_from_alpha == 1 ? "" : "s");
  }
  for (int r = 0; r < kRegionCount; ++r) print_region(r, fit_report.regions[r]);
  if (dropped > 0) {
    report("%d description line%s with a key dravik does not know left out\n", dropped, dropped == 1 ? "" : "s");
  }
  std::string names;
  for (size_t i = 1; i < files.size(); ++i) names += (i > 1 ? ", " : "") + files[i].name;
  report("Wrote %s/%s with %s\n", escape_text(folder).c_str(), escape_text(files[0].name).c_str(), names.c_str());
  return 0;
}
