// The description: the compiler's own stages run over it, keeping going past
// every failure, and their events are recorded line by line; then every line
// is judged in order.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "check/check_run.h"
#include "skinfile/color_difference.h"
#include "description/tokenize.h"

namespace {

// A failure of the whole run, in dravik's words.
void add_run_failure(CheckRun &run, const RunEvent &event) {
  add_file_finding(run, Severity::kError, "description", run.description_path, event.message);
  note_failure(run, event.message);
}

void judge_line(CheckRun &run, const LineRecord &record);

// Judges the line whose events are complete and forgets it.
void finish_pending(CheckRun &run) {
  if (!run.has_pending) return;
  run.has_pending = false;
  judge_line(run, run.pending);
}

// Every event the compile reports lands here: line events on the line's
// record, the others in the run's list.
void on_event(void *context, const CompileEvent &event) {
  CheckRun &run = *static_cast<CheckRun *>(context);
  const std::string message = event.message != nullptr ? without_newline(event.message) : "";
  switch (event.kind) {
    case EventKind::kLineRead: {
      finish_pending(run);
      LineRecord &record = run.pending;
      record = LineRecord();
      record.number = event.line;
      record.text = event.text;
      record.section = event.section;
      record.key = event.key;
      record.value = event.value;
      record.key_written = event.key_written;
      record.key_index = event.key_index;
      run.has_pending = true;
      return;
    }
    case EventKind::kUnknownKey:
      if (run.has_pending) run.pending.unknown_message = message;
      return;
    case EventKind::kTrimming:
      if (run.has_pending) run.pending.trimmed = true;
      return;
    case EventKind::kImageRefused:
    case EventKind::kImageTrimFailed:
    case EventKind::kImageWrongSize:
      if (event.kind == EventKind::kImageWrongSize && event.key_index != kPfKey) run.background_wrong_size = true;
      if (run.has_pending) {
        run.pending.image_failed = true;
        run.pending.failure_message = message;
        run.pending.refusal_reason = event.error;
      }
      return;
    case EventKind::kImageTransparency:
      if (run.has_pending) {
        LineRecord &r = run.pending;
        r.transparent_pixels = event.transparent_pixels;
        r.partial_pixels = event.partial_pixels;
        r.transparent_x = event.transparent_x;
        r.transparent_y = event.transparent_y;
        r.partial_x = event.partial_x;
        r.partial_y = event.partial_y;
      }
      return;
    case EventKind::kParseFailed:
      return;  // dravik's addition after an image failure; judged with the line
    case EventKind::kImagesReady:
      // The background as drawn, for the marked picture, before the mask.
      if (event.build != nullptr) copy_image(event.build->background, run.background_as_drawn);
      return;
    case EventKind::kDescriptionUnopened:
      run.description_opened = false;
      break;
    default:
      break;
  }
  RunEvent kept{event.kind, message, event.region, event.backdrop};
  run.events.push_back(kept);
}

// Edit distance with swaps of neighbouring letters, letter case ignored.
int key_distance(const std::string &a, const char *b_text) {
  const std::string b(b_text);
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      int best = std::min(d[i - 1][j] + 1, d[i][j - 1] + 1);
      best = std::min(best, d[i - 1][j - 1] + cost);
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        best = std::min(best, d[i - 2][j - 2] + 1);
      }
      d[i][j] = best;
    }
  }
  return d[n][m];
}

// The known key nearest to `key`, when it is a small edit away, or null.
// Short keys get one edit, longer ones two.
const char *nearest_key(const std::string &key) {
  if (key.empty()) return nullptr;
  const int allowed = key.size() <= 3 ? 1 : 2;
  const char *best = nullptr;
  int best_distance = allowed + 1;
  for (const DescriptionKey &entry : kDescriptionKeys) {
    const int distance = key_distance(key, entry.name);
    if (distance < best_distance) {
      best = entry.name;
      best_distance = distance;
    }
  }
  return best;
}

bool same_ignoring_case(const std::string &a, const char *b) { return key_distance(a, b) == 0; }

std::string unknown_key_text(const std::string &key) {
  std::string text = format_text("unknown key \"%s\" is ignored", key.c_str());
  if (key[0] == ';' || key[0] == '#') {
    return text + format_text(" (a description has no comments: a line starting with \"%c\" is read as a key)",
                              key[0]);
  }
  const char *suggestion = nearest_key(key);
  if (suggestion == nullptr) return text;
  text += format_text("; did you mean \"%s\"?", suggestion);
  if (same_ignoring_case(key, suggestion)) text += " (keys are case-sensitive)";
  return text;
}

bool is_blank(const std::string &text) {
  for (char c : text) {
    if (!is_description_space(c)) return false;
  }
  return true;
}

// How a line without a key is named: "blank line", or the section header
// that stands alone on it.
std::string keyless_line_text(const LineRecord &record) {
  if (is_blank(record.text)) return "blank line";
  return format_text("the section header [%s] stands alone on its line and", record.section.c_str());
}

// What repeating the key of `previous` does.
std::string repeat_effect(const LineRecord &previous) {
  if (previous.key_index < 0) return "dravik reports the unknown key again";
  const DescriptionKey &entry = kDescriptionKeys[previous.key_index];
  if (entry.kind == KeyKind::kImage) {
    return format_text("dravik loads %s again", previous.value.empty() ? "the empty path" : previous.value.c_str());
  }
  return "dravik stores the same value again";
}

// Image paths are read from the current folder. When a relative path that
// is not there is there from the description's folder, say so, with the
// command that works.
void report_path_from_description_folder(CheckRun &run, const LineRecord &record) {
  const std::string &path = record.value;
  const std::string &description = run.description_path;
  const size_t slash = description.rfind('/');
  if (path.empty() || path[0] == '/' || slash == std::string::npos) return;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return;
  const std::string folder = description.substr(0, slash);
  const std::string beside = folder + "/" + path;
  if (::stat(beside.c_str(), &st) != 0) return;
  add_line_finding(run, Severity::kNote, "path-from-description-folder", record.number,
                   format_text("image paths are read from the folder dravik runs in, not the description's: %s is "
                               "%s from here; run it from the description's folder: cd %s && dravik %s SKIN.Quilx",
                               path.c_str(), beside.c_str(), folder.c_str(), description.substr(slash + 1).c_str()));
}

// Transparency the console cannot show: it has no partial transparency, and
// index 0 of a background tile shows the backdrop colour, so a background
// has none at all.
void report_image_transparency(CheckRun &run, const LineRecord &record) {
  const std::string &image = record.value;
  const bool background = record.key_index == kBgKey || record.key_index == kInnerBgKey;
  if (record.partial_pixels > 0) {
    add_pixel_finding(run, Severity::kWarning, "partly-transparent", image, record.partial_x, record.partial_y,
                      format_text("%d partly transparent pixel%s (this is the first): the console has no partial "
                                  "transparency, so %s as %s colour%s without it",
                                  record.partial_pixels, record.partial_pixels == 1 ? "" : "s",
                                  record.partial_pixels == 1 ? "it shows" : "they show",
                                  record.partial_pixels == 1 ? "its" : "their",
                                  record.partial_pixels == 1 ? "" : "s"))
        .numbers = {{"pixels", record.partial_pixels}};
  }
  if (background && record.transparent_pixels > 0) {
    const uint32_t shown = shown_color(kTransparentPixel);
    add_pixel_finding(run, Severity::kWarning, "transparent-in-background", image, record.transparent_x,
                      record.transparent_y,
                      format_text("%d fully transparent pixel%s (this is the first) in a background, which has no "
                                  "transparency: on the console %s %s",
                                  record.transparent_pixels, record.transparent_pixels == 1 ? "" : "s",
                                  record.transparent_pixels == 1 ? "it shows as" : "they show as",
                                  color_text(shown).c_str()))
        .numbers = {{"pixels", record.transparent_pixels}};
  }
}

void judge_line(CheckRun &run, const LineRecord &record) {
  const int line = record.number;
  if (!record.key_written) {
    if (!run.has_last_keyed) {
      add_line_finding(run, Severity::kWarning, "keyless-line", line,
                       keyless_line_text(record) + format_text(" comes before any key: dravik reports it as an unknown "
                                                               "key (\"%s\")",
                                                               record.unknown_message.c_str()));
    } else {
      const LineRecord &last_keyed = run.last_keyed;
      add_line_finding(run, Severity::kWarning, "repeated-key", line,
                       keyless_line_text(record) +
                           format_text(" repeats the previous key, \"%s=%s\" of line %d: %s", last_keyed.key.c_str(),
                                       last_keyed.value.c_str(), last_keyed.number,
                                       repeat_effect(last_keyed).c_str()));
    }
  } else if (record.key_index < 0) {
    add_line_finding(run, Severity::kWarning, "unknown-key", line, unknown_key_text(record.key));
    run.last_keyed = record;
    run.has_last_keyed = true;
  } else {
    if (run.has_last_of[record.key_index]) {
      const LineRecord &before = run.last_of[record.key_index];
      if (before.value != record.value) {
        add_line_finding(run, Severity::kWarning, "key-given-again", line,
                         format_text("\"%s\" is given again with a different value (\"%s\"; line %d gave \"%s\"): "
                                     "the last one wins",
                                     record.key.c_str(), record.value.c_str(), before.number, before.value.c_str()));
      }
    }
    run.last_keyed = record;
    run.has_last_keyed = true;
  }
  if (record.key_index >= 0) {
    // A line that repeats a key sets it again: it is the key's last line.
    run.last_of[record.key_index] = record;
    run.has_last_of[record.key_index] = true;
    if (record.key_index < kImageKeyCount) {
      ImageState &image = run.images[record.key_index];
      image.named = true;
      image.path = record.value;
      image.trimmed = record.trimmed;
    }
  }

  // What the reader did with the line: "trimming" tells which image is cut,
  // so positions can be given in the image drawn; a failure keeps the
  // compiler's wording.
  if (record.trimmed) {
    add_line_finding(run, Severity::kNote, "trimmed", line,
                format_text("%s %s is 240x160: dravik trims it to its 192x120 inner area from 32,32 (and prints "
                            "\"trimming\"); positions below are in the 240x160 image",
                            kDescriptionKeys[record.key_index].noun, record.value.c_str()));
  }
  if (record.key_index >= 0 && record.key_index < kImageKeyCount && !record.image_failed) {
    report_image_transparency(run, record);
  }
  if (record.image_failed) {
    add_line_finding(run, Severity::kError, "image-refused", line, record.failure_message);
    report_path_from_description_folder(run, record);
    if (!record.refusal_reason.empty()) {
      add_line_finding(run, Severity::kNote, "refusal-reason", line,
                       format_text("why: %s", record.refusal_reason.c_str()));
    }
    if (run.first_failure.empty()) {
      note_failure(run, record.failure_message);
      add_line_finding(run, Severity::kNote, "stops-reading", line,
                  format_text("dravik stops reading here and adds \"Could not parse %s\"; dravik-check reads on",
                              run.description_path.c_str()));
    }
  }
}

}  // namespace

void run_compile(CheckRun &run) {
  set_event_observer(on_event, &run);
  CompileOptions options;
  options.keep_going = true;
  compile(run.build, run.description_path.c_str(), options, &run.outcome);
  set_event_observer(nullptr, nullptr);
  finish_pending(run);
}

int check_description(CheckRun &run) {
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kDescriptionUnopened) {
      add_run_failure(run, event);
      return -1;
    }
  }
  // The failures of the whole run that dravik meets after the lines, in
  // its order: a read error or an endless description, then a missing key.
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kDescriptionUnread || event.kind == EventKind::kDescriptionTooLong ||
        event.kind == EventKind::kImagesMissing) {
      add_run_failure(run, event);
    }
  }
  return 0;
}
