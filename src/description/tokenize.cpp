/*
 * One forward scan handles a line: an optional bracketed header, then the key up to "=", then the
 * rest as the value. No copy checks a size, so each of the three buffers needs room for the whole
 * line and its terminator.
 */
#include "description/tokenize.h"

#include <cstring>

namespace {

const char *skip_space(const char *p) {
  while (is_description_space(*p)) ++p;
  return p;
}

bool ends_line_part(char c) { return c == '\0' || c == '\n' || c == '\r'; }

}  // namespace

int tokenize_line(const char *line, char *section, char *key, char *value, LineSpans *spans) {
  const char *p = skip_space(line);

  if (*p == '[') {
    p = skip_space(p + 1);
    char *out = section;
    for (; !ends_line_part(*p) && *p != ']'; ++p) {
      // White space is dropped inside names too, so "[ My Part ]" gives "MyPart".
      if (!is_description_space(*p)) *out++ = *p;
    }
    *out = '\0';
    if (*p == '\0') return 0;
    p = skip_space(p + 1);  // past "]", or the line end of an unclosed header
  }
  if (*p == '\0') return 0;

  char *out = key;
  for (; !ends_line_part(*p) && *p != '='; ++p) {
    if (!is_description_space(*p)) *out++ = *p;
  }
  *out = '\0';
  if (spans != nullptr) {
    spans->key_end = static_cast<size_t>(p - line);
    spans->key_ended_by_equals = *p == '=';
    spans->value_start = spans->key_end;
    spans->value_size = 0;
  }
  if (*p == '\0') {
    value[0] = '\0';
    return 0;
  }
  p = skip_space(p + 1);
  const char *value_start = p;

  // The value stands as written up to the line's end: copied in one piece.
  const size_t length = std::strcspn(p, "\n\r");
  std::memcpy(value, p, length);
  out = value + length;
  *out = '\0';
  while (out > value && is_description_space(out[-1])) *--out = '\0';
  // An empty value keeps the span set above: size 0 at the key's end, which is the "=" itself if
  // there is one.
  if (spans != nullptr && out > value) {
    spans->value_start = static_cast<size_t>(value_start - line);
    spans->value_size = static_cast<size_t>(out - value);
  }
  return 0;
}
