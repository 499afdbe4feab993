/*
 * Collects the problems that the checking stages find into run.findings, and turns entries and
 * colours into text. Line findings pass through open_line, open_previous and open_current, which
 * hold indices into findings, so entries must not be removed or reordered while lines are judged.
 * The functions that add return a reference into that vector, which holds only until the next
 * finding is added, as growth may move the storage.
 */
#include "check/check_run.h"

#include <cstring>

#include "core/pixel_image.h"

Finding &add_line_finding(CheckRun &run, Severity severity, const char *kind, int line, const std::string &text) {
  if (line != run.open_line) {
    run.open_previous.clear();
    if (line == run.open_line + 1) run.open_previous.swap(run.open_current);
    run.open_current.clear();
    run.open_line = line;
  }
  for (size_t i : run.open_previous) {
    Finding &f = run.findings[i];
    if (f.severity == severity && std::strcmp(f.kind, kind) == 0 && f.text == text) {
      f.last_line = line;
      ++f.count;
      // Listed under this line too, so that the next line can extend the run further.
      run.open_current.push_back(i);
      return f;
    }
  }
  // The pieces of a line longer than the reader's buffer are lines of
  // their own to dravik, with one number.
  for (size_t i : run.open_current) {
    Finding &f = run.findings[i];
    // Runs begun on an earlier line are in open_current as well, but the loop above has already
    // matched those.
    if (f.line == line && f.severity == severity && std::strcmp(f.kind, kind) == 0 && f.text == text) {
      ++f.count;
      return f;
    }
  }
  // Taken before the push_back below, size() is the index the new entry will have.
  run.open_current.push_back(run.findings.size());
  Finding f;
  f.severity = severity;
  f.kind = kind;
  f.file = run.description_path;
  f.line = f.last_line = line;
  f.text = text;
  run.findings.push_back(f);
  return run.findings.back();
}

Finding &add_file_finding(CheckRun &run, Severity severity, const char *kind, const std::string &file,
                          const std::string &text) {
  Finding f;
  f.severity = severity;
  f.kind = kind;
  f.file = file;
  f.text = text;
  run.findings.push_back(f);
  return run.findings.back();
}

Finding &add_pixel_finding(CheckRun &run, Severity severity, const char *kind, const std::string &file, int x, int y,
                           const std::string &text) {
  Finding &f = add_file_finding(run, severity, kind, file, text);
  f.x = x;
  f.y = y;
  return f;
}

const char *severity_word(Severity severity) {
  switch (severity) {
    case Severity::kNote:
      return "note";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  return "note";
}

std::string finding_place(const Finding &f) {
  if (f.line > 0) return format_text("%s:%d", f.file.c_str(), f.line);
  if (f.x >= 0) return format_text("%s:%d,%d", f.file.c_str(), f.x, f.y);
  return f.file;
}

std::string finding_text(const Finding &f) {
  if (f.count <= 1) return f.text;
  if (f.line == f.last_line) return f.text + format_text(" (%d times: pieces of one long line)", f.count);
  return f.text + format_text(" (lines %d to %d: %d times)", f.line, f.last_line, f.count);
}

void note_failure(CheckRun &run, const std::string &message) {
  if (run.first_failure.empty()) run.first_failure = message;
}

std::string color_text(uint32_t color) {
  if (color == kTransparentPixel) return "transparent";
  std::string text = format_text("#%02X%02X%02X", red_of(color), green_of(color), blue_of(color));
  const unsigned alpha = alpha_of(color);
  if (alpha != 0) text += format_text(" (alpha %u)", alpha);
  return text;
}

std::string without_newline(const std::string &message) {
  // Removes one line feed at most, so a text ending in two keeps the first.
  if (!message.empty() && message.back() == '\n') return message.substr(0, message.size() - 1);
  return message;
}
