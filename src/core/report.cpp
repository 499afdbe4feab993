/*
 * Sends text to standard output, either formatted directly by report or carried by a compile
 * event. An event goes to the run's observer or, without one, through print_event_message, which
 * escapes the message before report_text writes it; report itself escapes nothing. Both variadic
 * functions format through vformat, and escape_text asks utf8_length which bytes above ASCII may
 * pass unchanged.
 */
#include "core/report.h"

#include <cstdio>
#include <cstring>

void report_text(const char *text, int length) {
  std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  // Flushed on every call, so even a message without a line feed leaves the stdio buffer at once.
  std::fflush(stdout);
}

void emit_event(const RunContext &run, const CompileEvent &event) {
  if (run.observer != nullptr) {
    run.observer(run.observer_context, event);
  } else {
    print_event_message(event);
  }
}

void discard_event(void *, const CompileEvent &) {}

void print_event_message(const CompileEvent &event) {
  if (event.message != nullptr) {
    // A message is one line; what came from outside in it is made visible.
    std::string line = event.message;
    // The final line feed is set aside because escape_text would turn it into a visible \n.
    // Arguments escaped earlier come through unchanged, since a backslash is not escaped again.
    const bool line_feed = !line.empty() && line.back() == '\n';
    if (line_feed) line.pop_back();
    line = escape_text(line);
    if (line_feed) line += '\n';
    report_text(line.data(), static_cast<int>(line.size()));
  }
}

namespace {

std::string vformat(const char *format, va_list args) {
  // Most texts fit the buffer, and are then formatted once.
  char buffer[512];
  va_list copy;
  // The first vsnprintf uses up its va_list, so it gets the copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  // The length leaves out the NUL: 511 bytes fit, 512 are formatted again.
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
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

namespace {

// The length of the UTF-8 sequence that starts at `p` (at most `left`
// bytes), or 0 when it is not one, or is a C1 control (U+0080-U+009F).
int utf8_length(const unsigned char *p, size_t left) {
  const unsigned char c = p[0];
  int n = 0;
  uint32_t code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  if (left < static_cast<size_t>(n)) return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC, which is not below 0x800, so the
    // result is 3.
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  // Overlong forms, surrogates, values past U+10FFFF and C1 controls.
  const uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < lowest[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  return n;
}

}  // namespace

std::string escape_text(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const int n = utf8_length(p + i, size - i);
      if (n > 0) {
        out.append(text, i, static_cast<size_t>(n));
        i += static_cast<size_t>(n);
        continue;
      }
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    // Only one byte is passed after an escape, so the scan resumes inside a refused sequence: C2
    // 9B becomes \xc2\x9b.
    ++i;
  }
  return out;
}

std::string escape_text(const char *text) { return escape_text(std::string(text != nullptr ? text : "")); }

void report(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  report_text(text.data(), static_cast<int>(text.size()));
}

