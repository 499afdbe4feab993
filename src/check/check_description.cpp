// The description: the compiler's own stages run over it, keeping going past
// every failure; then every line of the record the reader read is judged in
// order, with what the reader did with it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "check/check_run.h"
#include "color/ciede2000.h"
#include "description/tokenize.h"

namespace {

// A failure of the whole run, in dravik's words.
void add_run_failure(CheckRun &run, const RunEvent &event) {
  add_file_finding(run, Severity::kError, "description", run.description_path, event.message);
  note_failure(run, event.message);
}

// The events that belong to no line land in the run's list; the lines
// themselves are judged from the description's record.
void on_event(void *context, const CompileEvent &event) {
  CheckRun &run = *static_cast<CheckRun *>(context);
  switch (event.kind) {
    case EventKind::kLineRead:
    case EventKind::kUnknownKey:
    case EventKind::kTrimming:
    case EventKind::kImageRefused:
    case EventKind::kImageTrimFailed:
    case EventKind::kImageWrongSize:
    case EventKind::kImageTransparency:
    case EventKind::kParseFailed:  // dravik's addition after an image failure; judged with the line
      return;
    case EventKind::kImagesReady:
      // The background as drawn, for the marked picture, before the mask.
      if (run.draw_marks && event.build != nullptr) copy_image(event.build->background, run.background_as_drawn);
      return;
    case EventKind::kDescriptionUnopened:
      run.description_opened = false;
      break;
    default:
      break;
  }
  const std::string message = event.message != nullptr ? without_newline(event.message) : "";
  RunEvent kept{event.kind, message, event.region, event.backdrop};
  run.events.push_back(kept);
}

std::string unknown_key_text(const std::string &key) {
  std::string text = format_text("unknown key \"%s\" is ignored", key.c_str());
  if (key[0] == ';' || key[0] == '#') {
    return text + format_text(" (a description has no comments: a line starting with \"%c\" is read as a key)",
                              key[0]);
  }
  const char *suggestion = nearest_description_key(key.c_str());
  if (suggestion == nullptr) return text;
  text += format_text("; did you mean \"%s\"?", suggestion);
  if (strcasecmp(key.c_str(), suggestion) == 0) text += " (keys are case-sensitive)";
  return text;
}

// One line of the record with what the reader did with it, as the
// judging below reads it.
struct JudgedLine {
  int number = 0;
  std::string text;  // up to its first NUL byte, as the tokenizer saw it
  std::string section;
  std::string key;
  std::string value;
  bool key_written = false;
  int key_index = -1;
  std::string unknown_message;  // dravik's "Unknown key" line, when the key is not known
  bool trimmed = false;         // an image key whose image was cut to its inner area
  bool image_failed = false;
  std::string failure_message;  // dravik's message for the failed image
  std::string refusal_reason;   // why the intake refused it, when it did
  // Transparency in the image the line took.
  int transparent_pixels = 0;
  int partial_pixels = 0;
  int transparent_x = -1, transparent_y = -1;
  int partial_x = -1, partial_y = -1;
};

JudgedLine judged_line(const DescriptionRecord &description, int index) {
  const DescriptionLine &line = description.lines[static_cast<size_t>(index)];
  JudgedLine j;
  j.number = line.number;
  j.text = line_text(description, line);
  j.section = line_section(description, line);
  j.key = line_key(description, line);
  j.value = line_value(description, line);
  j.key_written = line.key_written;
  j.key_index = line.key_index;
  if (line.key_index < 0) j.unknown_message = without_newline(unknown_key_message(description, line));
  if (line.outcome >= 0) {
    const ImageLineOutcome &o = description.images[static_cast<size_t>(line.outcome)];
    j.trimmed = o.trimmed;
    j.image_failed = o.failed;
    j.failure_message = without_newline(o.message);
    j.refusal_reason = o.reason;
    j.transparent_pixels = o.transparent_pixels;
    j.partial_pixels = o.partial_pixels;
    j.transparent_x = o.transparent_x;
    j.transparent_y = o.transparent_y;
    j.partial_x = o.partial_x;
    j.partial_y = o.partial_y;
  }
  return j;
}

bool is_blank(const std::string &text) {
  for (char c : text) {
    if (!is_description_space(c)) return false;
  }
  return true;
}

// How a line without a key is named: "blank line", or the section header
// that stands alone on it.
std::string keyless_line_text(const JudgedLine &record) {
  if (is_blank(record.text)) return "blank line";
  return format_text("the section header [%s] stands alone on its line and", record.section.c_str());
}

// What repeating the key of `previous` does.
std::string repeat_effect(const JudgedLine &previous) {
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
void report_path_from_description_folder(CheckRun &run, const JudgedLine &record) {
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
void report_image_transparency(CheckRun &run, const JudgedLine &record) {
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

void judge_line(CheckRun &run, int index) {
  const DescriptionRecord &description = run.outcome.description;
  const JudgedLine record = judged_line(description, index);
  const int line = record.number;
  // A background of another size is what dravik-fit mends.
  const DescriptionLine &read = description.lines[static_cast<size_t>(index)];
  if (read.outcome >= 0 && description.images[static_cast<size_t>(read.outcome)].wrong_size && read.key_index != kPfKey) {
    run.background_wrong_size = true;
  }
  if (!record.key_written) {
    if (run.last_keyed < 0) {
      add_line_finding(run, Severity::kWarning, "keyless-line", line,
                       keyless_line_text(record) + format_text(" comes before any key: dravik reports it as an unknown "
                                                               "key (\"%s\")",
                                                               record.unknown_message.c_str()));
    } else {
      const JudgedLine last_keyed = judged_line(description, run.last_keyed);
      add_line_finding(run, Severity::kWarning, "repeated-key", line,
                       keyless_line_text(record) +
                           format_text(" repeats the previous key, \"%s=%s\" of line %d: %s", last_keyed.key.c_str(),
                                       last_keyed.value.c_str(), last_keyed.number,
                                       repeat_effect(last_keyed).c_str()));
    }
  } else if (record.key_index < 0) {
    add_line_finding(run, Severity::kWarning, "unknown-key", line, unknown_key_text(record.key));
    run.last_keyed = index;
  } else {
    if (run.last_of[record.key_index] >= 0) {
      const JudgedLine before = judged_line(description, run.last_of[record.key_index]);
      if (before.value != record.value) {
        add_line_finding(run, Severity::kWarning, "key-given-again", line,
                         format_text("\"%s\" is given again with a different value (\"%s\"; line %d gave \"%s\"): "
                                     "the last one wins",
                                     record.key.c_str(), record.value.c_str(), before.number, before.value.c_str()));
      }
    }
    run.last_keyed = index;
  }
  if (record.key_index >= 0) {
    // A line that repeats a key sets it again: it is the key's last line.
    run.last_of[record.key_index] = index;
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
  run.build.run.observer = on_event;
  run.build.run.observer_context = &run;
  CompileOptions options;
  options.keep_going = true;
  compile(run.build, run.description_path.c_str(), options, &run.outcome);
  run.build.run.observer = nullptr;
  run.build.run.observer_context = nullptr;
}

const DescriptionLine *last_line_of(const CheckRun &run, int key_index) {
  const int index = run.last_of[key_index];
  return index >= 0 ? &run.outcome.description.lines[static_cast<size_t>(index)] : nullptr;
}

int check_description(CheckRun &run) {
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kDescriptionUnopened) {
      add_run_failure(run, event);
      return -1;
    }
  }
  run.last_keyed = -1;
  for (int &last : run.last_of) last = -1;
  const int lines = static_cast<int>(run.outcome.description.lines.size());
  for (int i = 0; i < lines; ++i) judge_line(run, i);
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
