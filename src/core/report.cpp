#include "core/report.h"

#include <cstdio>
#include <cstring>

namespace {
EventObserver g_observer = nullptr;
void *g_observer_context = nullptr;
}  // namespace

void set_event_observer(EventObserver observer, void *context) {
  g_observer = observer;
  g_observer_context = context;
}

void report_text(const char *text, int length) {
  std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  std::fflush(stdout);
}

void emit_event(const CompileEvent &event) {
  if (g_observer != nullptr) {
    g_observer(g_observer_context, event);
  } else if (event.message != nullptr) {
    report_text(event.message, static_cast<int>(std::strlen(event.message)));
  }
}

namespace {

std::string vformat(const char *format, va_list args) {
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
  return text;
}

}  // namespace

std::string format_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void report(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  report_text(text.data(), static_cast<int>(text.size()));
}
