// The description: read with the compiler's own reader, watched line by line,
// with the reader's messages captured; then every line is judged in order.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/check_run.h"
#include "description/tokenize.h"
#include "driver/report.h"

namespace {

const char *const kImageNouns[kImageKeyCount] = {"background image", "inner background image",
                                                 "playfield image"};

void on_line(void *context, int line_number, const char *text, const char *section, const char *key,
             const char *value, bool key_written, int key_index) {
  CheckRun &run = *static_cast<CheckRun *>(context);
  LineRecord record;
  record.number = line_number;
  record.text = text;
  record.section = section;
  record.key = key;
  record.value = value;
  record.key_written = key_written;
  record.key_index = key_index;
  run.lines.push_back(record);
}

// Lets the reader go on after a failed image, so that every line is seen.
bool on_image_failure(void *context, int, int, const char *) {
  CheckRun &run = *static_cast<CheckRun *>(context);
  if (!run.lines.empty()) run.lines.back().image_failed = true;
  return true;
}

// Every message the reader sends belongs to the line it is working on.
void capture(void *context, const char *text, int length) {
  CheckRun &run = *static_cast<CheckRun *>(context);
  const std::string message(text, static_cast<size_t>(length));
  if (run.lines.empty()) {
    run.loose_messages.push_back(message);
  } else {
    run.lines.back().messages.push_back(message);
  }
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

void judge_line(CheckRun &run, const LineRecord &record, const LineRecord *&last_keyed,
                const LineRecord *last_of[kDescriptionKeyCount]) {
  const std::string place = line_place(run, record.number);
  if (!record.key_written) {
    if (last_keyed == nullptr) {
      std::string reported;
      for (const std::string &m : record.messages) {
        if (m.rfind("Unknown key", 0) == 0) reported = without_newline(m);
      }
      add_finding(run, Severity::kWarning, place,
                  keyless_line_text(record) + format_text(" comes before any key: dravik reports it as an unknown key "
                                                          "(\"%s\")",
                                                          reported.c_str()));
    } else {
      add_finding(run, Severity::kWarning, place,
                  keyless_line_text(record) +
                      format_text(" repeats the previous key, \"%s=%s\" of line %d: %s", last_keyed->key.c_str(),
                                  last_keyed->value.c_str(), last_keyed->number,
                                  repeat_effect(*last_keyed).c_str()));
    }
  } else if (record.key_index < 0) {
    add_finding(run, Severity::kWarning, place, unknown_key_text(record.key));
    last_keyed = &record;
  } else {
    const LineRecord *before = last_of[record.key_index];
    if (before != nullptr && before->value != record.value) {
      add_finding(run, Severity::kWarning, place,
                  format_text("\"%s\" is given again with a different value (\"%s\"; line %d gave \"%s\"): the "
                              "last one wins",
                              record.key.c_str(), record.value.c_str(), before->number, before->value.c_str()));
    }
    last_of[record.key_index] = &record;
    last_keyed = &record;
  }

  // The reader's own messages: an unknown key is covered above; "trimming"
  // tells which image is cut, so positions can be given in the image drawn;
  // a failure keeps the compiler's wording.
  for (size_t i = 0; i < record.messages.size(); ++i) {
    const std::string &message = record.messages[i];
    if (message.rfind("Unknown key", 0) == 0 && record.key_index < 0) continue;
    if (message == "trimming\n" && record.key_index >= 0 && record.key_index < kImageKeyCount) {
      add_finding(run, Severity::kNote, place,
                  format_text("%s %s is 240x160: dravik trims it to its 192x120 inner area from 32,32 (and prints "
                              "\"trimming\"); positions below are in the 240x160 image",
                              kImageNouns[record.key_index], record.value.c_str()));
      continue;
    }
    const bool failure = record.image_failed && i + 1 == record.messages.size();
    add_finding(run, failure ? Severity::kError : Severity::kNote, place, without_newline(message));
    if (failure && run.first_failure.empty()) {
      note_failure(run, without_newline(message));
      add_finding(run, Severity::kNote, place,
                  format_text("dravik stops reading here and adds \"Could not parse %s\"; dravik-check reads on",
                              run.description_path.c_str()));
    }
  }
}

// The compiler's wording for a description without BG or PF.
void check_required_images(CheckRun &run) {
  const bool no_bg = !run.images[kBackgroundKey].named;
  const bool no_pf = !run.images[kPlayfieldKey].named;
  if (!no_bg && !no_pf) return;
  const char *missing = no_bg && no_pf ? "BG (background image) and PF (playfield image)"
                        : no_bg        ? "BG (background image)"
                                       : "PF (playfield image)";
  const std::string message = format_text("%s does not name the %s; add %s", run.description_path.c_str(), missing,
                                          no_bg && no_pf ? "both keys" : "the key");
  add_finding(run, Severity::kError, run.description_path, message);
  note_failure(run, message);
}

}  // namespace

int check_description(CheckRun &run) {
  FILE *stream = std::fopen(run.description_path.c_str(), "rt");
  if (stream == nullptr) {
    const std::string message = format_text("Could not open skin description file %s: %s",
                                            run.description_path.c_str(), std::strerror(errno));
    add_finding(run, Severity::kError, run.description_path, message);
    note_failure(run, message);
    return -1;
  }
  DescriptionObserver observer;
  observer.context = &run;
  observer.on_line = on_line;
  observer.on_image_failure = on_image_failure;
  set_report_sink(capture, &run);
  errno = 0;
  read_description(run.build, stream, &observer);
  const int read_errno = errno;
  // As in dravik: a read error ends the lines like the end of the file, and
  // fails the run once the description has been read without an image
  // failure.
  const bool read_failed = std::ferror(stream) != 0;
  set_report_sink(nullptr, nullptr);
  std::fclose(stream);

  const LineRecord *last_keyed = nullptr;
  const LineRecord *last_of[kDescriptionKeyCount] = {};
  for (const LineRecord &record : run.lines) {
    judge_line(run, record, last_keyed, last_of);
    if (record.key_index >= 0 && record.key_index < kImageKeyCount) {
      ImageState &image = run.images[record.key_index];
      image.named = true;
      image.path = record.value;
      image.trimmed = false;
      for (const std::string &m : record.messages) {
        if (m == "trimming\n") image.trimmed = true;
      }
    }
  }
  for (const std::string &message : run.loose_messages) {
    add_finding(run, Severity::kNote, run.description_path, without_newline(message));
  }
  if (read_failed) {
    const std::string message = format_text("Could not read skin description file %s: %s",
                                            run.description_path.c_str(),
                                            std::strerror(read_errno != 0 ? read_errno : EIO));
    add_finding(run, Severity::kError, run.description_path, message);
    note_failure(run, message);
  }
  check_required_images(run);
  return 0;
}
