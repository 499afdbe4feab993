// Splits one description line into section, key and value.
#pragma once

constexpr int kLineBufferSize = 1024;

// Writes `section` only when the line starts (after white space) with "[";
// writes `key` and `value` together only when something other than white
// space follows the section header, or stands on the line at all. An output
// the line does not hold keeps the caller's previous content: the reader
// relies on that to carry a key over blank lines. Always returns 0.
int tokenize_line(const char *line, char *section, char *key, char *value);

// The six white-space characters of the C locale; bytes 0x80-0xFF never are.
inline bool is_description_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
