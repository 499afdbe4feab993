/*
 * Formats each message whole, then hands it to the installed sink or, without one, to standard
 * output, flushed at once.
 */
#include "driver/report.h"

#include <cstdio>
#include <cstdlib>

namespace {
ReportSink g_sink = nullptr;
void *g_sink_context = nullptr;
}  // namespace

void set_report_sink(ReportSink sink, void *context) {
  g_sink = sink;
  g_sink_context = context;
}

void report_v(const char *format, va_list args) {
  char small[1024];
  // Formatting uses up an argument list, so the first attempt works on a copy and args stays fresh
  // for a second.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  char *text = small;
  // The length excludes the terminator: 1023 bytes still fit, 1024 need the heap.
  if (length >= static_cast<int>(sizeof small)) {
    // Paths and description lines can make a message longer than the buffer.
    text = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) return;
    std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
  }
  report_text(text, length);
  if (text != small) std::free(text);
}

void report_text(const char *text, int length) {
  if (g_sink != nullptr) {
    g_sink(g_sink_context, text, length);
    return;
  }
  std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  std::fflush(stdout);
}

void report(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report_v(format, args);
  va_end(args);
}
