#include "check/check_run.h"

#include "core/pixel_image.h"

void add_finding(CheckRun &run, Severity severity, const std::string &where, const std::string &text) {
  run.findings.push_back(Finding{severity, where, text});
}

void note_failure(CheckRun &run, const std::string &message) {
  if (run.first_failure.empty()) run.first_failure = message;
}

std::string line_place(const CheckRun &run, int line) { return format_text("%s:%d", run.description_path.c_str(), line); }

std::string pixel_place(const std::string &image, int x, int y) { return format_text("%s:%d,%d", image.c_str(), x, y); }

std::string color_text(uint32_t color) {
  std::string text = format_text("#%02X%02X%02X", red_of(color), green_of(color), blue_of(color));
  // Two pixels that differ only in their alpha byte are two colours to dravik.
  const unsigned alpha = alpha_of(color);
  if (alpha != 0) text += format_text(" (alpha %u)", alpha);
  return text;
}

std::string without_newline(const std::string &message) {
  if (!message.empty() && message.back() == '\n') return message.substr(0, message.size() - 1);
  return message;
}
