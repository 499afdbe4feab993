// Splits one description line into section, key and value.
#pragma once

#include <cstddef>

constexpr int kLineBufferSize = 1024;

// Where the key and the value stand in a line that wrote them: the key's
// terminator ("=", a line feed, a carriage return or the end of the line)
// and the value's first byte and length, for a tool that rewrites a value
// in place.
struct LineSpans {
  size_t key_end = 0;
  bool key_ended_by_equals = false;
  size_t value_start = 0;
  size_t value_size = 0;
};

// Writes `section` only when the line starts (after white space) with "[";
// writes `key` and `value` together only when something other than white
// space follows the section header, or stands on the line at all. An output
// the line does not hold keeps the caller's previous content: the reader
// relies on that to carry a key over blank lines. Always returns 0.
// `spans`, when given, receives where the key and the value stand (only
// meaningful when the line wrote them).
int tokenize_line(const char *line, char *section, char *key, char *value, LineSpans *spans = nullptr);

// The six white-space characters of the C locale; bytes 0x80-0xFF never are.
inline bool is_description_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
