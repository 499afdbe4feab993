#include "fit/fit_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "core/report.h"
#include "core/run_inputs.h"
#include "core/skin_build.h"
#include "description/description_record.h"
#include "description/keys.h"
#include "description/read_description.h"
#include "description/tokenize.h"
#include "fit/asked_colors.h"
#include "fit/scale_cover.h"
#include "imageio/image_intake.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"

namespace {

// The names the fitted images get in the output folder.
const char *const kOutputNames[kImageKeyCount] = {"background.png", "inner.png", "playfield.png"};

// What stopped the description from being read at all, in dravik's words.
struct ReadProblems {
  bool unusable = false;  // the description could not be opened or read whole
};

void observe(void *context, const CompileEvent &event) {
  ReadProblems &problems = *static_cast<ReadProblems *>(context);
  switch (event.kind) {
    case EventKind::kDescriptionUnopened:
    case EventKind::kDescriptionUnread:
    case EventKind::kDescriptionTooLong:
      print_event_message(event);  // the description cannot be used: dravik's words
      problems.unusable = true;
      break;
    default:
      break;
  }
}

// The last line of each image key, or null when no line names it.
void last_image_lines(const DescriptionRecord &record, const DescriptionLine *last[kImageKeyCount]) {
  for (int k = 0; k < kImageKeyCount; ++k) last[k] = nullptr;
  for (const DescriptionLine &line : record.lines) {
    if (line.key_index >= 0 && line.key_index < kImageKeyCount) last[line.key_index] = &line;
  }
}

// The name the fitted description gets: the description's own, or
// "skin.ini" for one read from a pipe or a FIFO (/dev/fd/63 names no file
// worth keeping).
std::string description_name(const char *path) {
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return "skin.ini";
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The description as the fitted skin needs it, from the lines as read:
// image keys name the fitted images, lines on which dravik would report a
// key it does not know are left out (each that wrote one is named in
// `notes`, with the nearest key), and every other byte is kept as read.
// Returns how many lines were left out.
int rewrite_description(const DescriptionRecord &record, std::string &out, std::string &notes) {
  int dropped = 0;
  bool kept_previous = false;
  for (size_t i = 0; i < record.lines.size(); ++i) {
    const DescriptionLine &line = record.lines[i];
    const bool continues = i > 0 && record.lines[i - 1].number == line.number;
    if (line.key_index < 0) {
      ++dropped;
      if (line.key_written) {
        const char *key = line_key(record, line);
        const char *nearest = nearest_description_key(key);
        if (nearest != nullptr) {
          notes += format_text("line %d: %s= is not a key; did you mean %s?\n", line.number, escape_text(key).c_str(),
                               nearest);
        } else {
          notes += format_text("line %d: %s= is not a key\n", line.number, escape_text(key).c_str());
        }
      }
      // The piece of a long line that is kept still ends its line.
      if (continues && kept_previous && line.ends_line) {
        const std::string bytes = line_bytes(record, line);
        out += bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' ? "\r\n" : "\n";
      }
      kept_previous = false;
      continue;
    }
    if (line.key_written && line.key_index < kImageKeyCount) {
      std::string rewritten = line_with_value(record, line, kOutputNames[line.key_index]);
      // A line that the new name makes longer than the reader's buffer
      // would reach dravik in two pieces: it becomes the key and the name
      // alone (the section plays no part).
      if (rewritten.size() > static_cast<size_t>(kLineBufferSize - 1)) {
        const std::string bytes = line_bytes(record, line);
        const size_t feed = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0 ? 2
                            : !bytes.empty() && bytes.back() == '\n'                          ? 1
                                                                                              : 0;
        rewritten = std::string(kDescriptionKeys[line.key_index].name) + "=" + kOutputNames[line.key_index] +
                    bytes.substr(bytes.size() - feed);
      }
      out += rewritten;
    } else {
      out += line_bytes(record, line);
    }
    kept_previous = true;
  }
  return dropped;
}

const char *region_line_name(int region) { return kRegions[region].name; }

void print_region(int region, const RegionFitReport &r) {
  const char *unit = kRegions[region].sprite ? " opaque" : "";
  const int moved = r.fringe_to_transparent + r.fringe_to_opaque;
  if (r.copied && moved == 0) {
    report("%s: %d%s colour%s, fits as drawn: copied pixel for pixel\n", region_line_name(region), r.colors_before,
           unit, r.colors_before == 1 ? "" : "s");
  } else if (r.copied) {
    report("%s: %d%s colour%s, fits as drawn but for its anti-aliasing: copied with its edges settled, %d colour%s left\n",
           region_line_name(region), r.colors_before, unit, r.colors_before == 1 ? "" : "s", r.colors_after,
           r.colors_after == 1 ? "" : "s");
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

// The reader's message for a refused image, one line made visible as dravik
// prints it, with the reason the intake recorded after it.
void report_refusal(std::string message, const std::string &reason) {
  if (!message.empty() && message.back() == '\n') message.pop_back();
  if (reason.empty()) {
    report("%s\n", escape_text(message).c_str());
  } else {
    report("%s: %s\n", escape_text(message).c_str(), escape_text(reason).c_str());
  }
}

struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Writes every file into the folder through the one safe writer: all of
// them or, on any failure, none (a folder this run made is removed).
int write_outputs(const char *folder, const std::vector<OutputFile> &files, const RunContext &run) {
  OutputFolder out;
  if (open_output_folder(folder, FolderRule::kNewOrExisting, run, out) != 0) return -1;
  for (const OutputFile &f : files) {
    if (write_folder_file(out, f.name.c_str(), f.bytes.data(), f.bytes.size()) != 0) {
      discard_output_folder(out);
      return -1;
    }
  }
  return commit_output_folder(out);
}

// Loads the image of key `k` again, taking partly transparent pixels by
// `threshold`, and gives it the size and the transparency the reader gave
// it. Returns true when that fails (the file changed since it was read).
bool reload_with_threshold(PixelImage &field, int k, const char *path, unsigned threshold) {
  ImageIntake intake;
  intake.alpha_threshold = threshold;
  PixelImage loaded;
  if (load_checked_image(path, loaded, &intake) != 0) return true;
  if (!intake.has_alpha || intake.partial_pixels == 0) return false;  // nothing the threshold decides
  if (kDescriptionKeys[k].may_trim && loaded.width == kScreenW && loaded.height == kScreenH &&
      trim_to_inner(loaded) != 0) {
    return true;
  }
  if (loaded.width != field.width || loaded.height != field.height) return true;
  if (k == kPfKey) settle_playfield_transparency(loaded);
  field = std::move(loaded);
  return false;
}

}  // namespace

int run_fit(const FitOptions &options) {
  const std::unique_ptr<SkinBuild> owned(new SkinBuild());  // large; one per run
  SkinBuild &build = *owned;
  ReadProblems problems;
  DescriptionRecord record;
  unsigned failed_keys = 0;
  build.run.observer = observe;
  build.run.observer_context = &problems;
  read_description_file(build, options.description, true, failed_keys, record);
  build.run.observer = nullptr;
  build.run.observer_context = nullptr;
  // Images that failed are the fitter's to judge below (another size is
  // scaled); a description that cannot be read ends the run.
  if (problems.unusable) return -1;

  // Every image as the fitter needs it; another size of background is
  // scaled, as the one line about it says.
  PixelImage *fields[kImageKeyCount] = {&build.background, &build.inner_background, &build.playfield};
  const DescriptionLine *last[kImageKeyCount];
  last_image_lines(record, last);
  bool failed = false;
  for (int k = 0; k < kImageKeyCount; ++k) {
    if (last[k] == nullptr || last[k]->outcome < 0) continue;
    const ImageLineOutcome &image = record.images[static_cast<size_t>(last[k]->outcome)];
    const char *path = line_value(record, *last[k]);
    const DescriptionKey &key = kDescriptionKeys[k];
    if (!image.failed) continue;
    // A background of another size, or one too large for a skin image (a
    // photograph), is scaled; anything else is the reader's refusal.
    const bool photo = image.wrong_size || image.refusal == RefusalKind::kAbsurdSize || image.refusal == RefusalKind::kTooLarge;
    if (!photo || k == kPfKey || !options.scale) {
      report_refusal(image.message, image.reason);
      failed = true;
      continue;
    }
    const int want_w = k == kBgKey ? kScreenW : kInnerW, want_h = k == kBgKey ? kScreenH : kInnerH;
    ImageIntake photo_intake;
    photo_intake.alpha_threshold = options.alpha_threshold;
    int source_w = 0, source_h = 0;
    if (load_photo_to_cover(path, want_w, want_h, *fields[k], photo_intake, source_w, source_h) != 0) {
      report_refusal(format_text(key.load_message, path), photo_intake.reason);
      failed = true;
      continue;
    }
    // Read now, so the writer will not replace it either.
    note_input_file(build.run, path, key.role);
    report("%s: %dx%d scaled to cover %dx%d and centre-cropped\n", escape_text(path).c_str(), source_w, source_h,
           want_w, want_h);
  }
  if (!failed && check_required_images(build, options.description, 0) != 0) failed = true;
  if (failed) return -1;
  // The reader took the images by dravik's alpha rule; partly transparent
  // pixels are decided here by the threshold instead.
  for (int k = 0; k < kImageKeyCount && options.alpha_threshold != kKeepPartialAlpha; ++k) {
    if (last[k] == nullptr || last[k]->outcome < 0 || record.images[static_cast<size_t>(last[k]->outcome)].failed) {
      continue;
    }
    const char *path = line_value(record, *last[k]);
    if (!reload_with_threshold(*fields[k], k, path, options.alpha_threshold)) continue;
    report(kDescriptionKeys[k].load_message, escape_text(path).c_str());
    return -1;
  }

  const std::unique_ptr<FitColorRules> rules(new FitColorRules());
  if (read_asked_colors(options, *rules) != 0) return -1;
  const bool asked = !options.palettes.empty() || !options.keeps.empty() || options.like != nullptr;

  PixelImage bg, inner, pf;
  SkinFitReport fit_report;
  const int fitted = fit_skin(build.background, build.inner_background, build.playfield, options.dither, bg, inner,
                              pf, fit_report, asked ? rules.get() : nullptr);
  if (fitted == -2) {
    report("dravik-fit could not make the %s fit (a fault of dravik-fit; please report it with the images); "
           "nothing is written\n",
           kRegions[fit_report.unfitted_region].name);
    return -1;
  }
  if (fitted != 0) {
    report("Not enough memory to fit %s\n", escape_text(options.description).c_str());
    return -1;
  }
  bool over = false;
  for (int r = 0; r < kRegionCount; ++r) {
    const RegionFitReport &f = fit_report.regions[r];
    if (f.kept_over_limit == 0) continue;
    report("%s: its art holds %d of the colours to keep, more than its %d entries; keep fewer colours there\n",
           region_line_name(r), f.kept_colors, kRegions[r].sprite ? 15 : 16);
    over = true;
  }
  if (over) return -1;

  std::vector<OutputFile> files;
  std::string text;
  std::string notes;
  const int dropped = rewrite_description(record, text, notes);
  files.push_back(OutputFile{description_name(options.description), std::vector<uint8_t>(text.begin(), text.end())});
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

  // The writer refuses to replace any of the run's own inputs.
  if (write_outputs(options.folder, files, build.run) != 0) return -1;
  const std::string folder = options.folder;

  if (fit_report.transparent_from_alpha > 0) {
    report("%d transparent pixel%s took the transparent colour\n", fit_report.transparent_from_alpha,
           fit_report.transparent_from_alpha == 1 ? "" : "s");
  }
  if (fit_report.transparent_in_background > 0) {
    report("%d transparent background pixel%s became black, as the console shows %s (a background has no "
           "transparency)\n",
           fit_report.transparent_in_background, fit_report.transparent_in_background == 1 ? "" : "s",
           fit_report.transparent_in_background == 1 ? "it" : "them");
  }
  for (int r = 0; r < kRegionCount; ++r) print_region(r, fit_report.regions[r]);
  if (options.like != nullptr) {
    int previous = 0, unchanged = 0;
    for (const RegionFitReport &f : fit_report.regions) {
      previous += f.previous_entries;
      unchanged += f.previous_unchanged;
    }
    report("%d of the %d palette entries of %s are kept\n", unchanged, previous, escape_text(options.like).c_str());
  }
  report_text(notes.data(), static_cast<int>(notes.size()));
  if (dropped > 0) {
    report("%d description line%s with a key dravik does not know left out\n", dropped, dropped == 1 ? "" : "s");
  }
  std::string names;
  for (size_t i = 1; i < files.size(); ++i) names += (i > 1 ? ", " : "") + files[i].name;
  report("Wrote %s/%s with %s\n", escape_text(folder).c_str(), escape_text(files[0].name).c_str(), names.c_str());
  return 0;
}
