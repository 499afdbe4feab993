#include "check/check_run.h"

#include <allegro.h>

#include <cstdarg>
#include <cstdio>

void add_finding(CheckRun &run, Severity severity, const std::string &where, const std::string &text) {
  run.findings.push_back(Finding{severity, where, text});
}

void note_failure(CheckRun &run, const std::string &message) {
  if (run.first_failure.empty()) run.first_failure = message;
}

std::string line_place(const CheckRun &run, int line) { return format_text("%s:%d", run.description_path.c_str(), line); }

std::string pixel_place(const std::string &image, int x, int y) { return format_text("%s:%d,%d", image.c_str(), x, y); }

std::string color_text(uint32_t color) {
  const int c = static_cast<int>(color);
  std::string text = format_text("#%02X%02X%02X", getr32(c), getg32(c), getb32(c));
  // Two pixels that differ only in their alpha byte are two colours to dravik.
  const int alpha = geta32(c);
  if (alpha != 0) text += format_text(" (alpha %d)", alpha);
  return text;
}

std::string format_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

std::string without_newline(const std::string &message) {
  if (!message.empty() && message.back() == '\n') return message.substr(0, message.size() - 1);
  return message;
}
