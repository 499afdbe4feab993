// A skin description as read: every line (each piece of a line longer than
// the reader's buffer is a line of its own, as dravik counts them) with its
// raw bytes, its number, and the section, key and value that the tokenizer
// gives it, carried over from earlier lines where the line writes none.
// The reader applies the record, dravik-check judges it and dravik-fit
// rewrites from it; the stream is read only once, so a pipe or a FIFO
// serves every program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_limits.h"

// No skin description comes near this; a longer stream (a wrong path, a
// device such as /dev/zero) ends the read with one message.
constexpr size_t kMaxDescriptionBytes = size_t{1} << 20;

// What applying an image line did (see apply_description).
struct ImageLineOutcome {
  bool trimmed = false;    // the image was 240x160 and was cut to its inner area
  bool failed = false;     // refused, wrong size, or the trim failed
  bool wrong_size = false; // loaded, but of a size the key does not take
  std::string message;     // dravik's message for the failure
  std::string reason;      // why the intake refused the file, when it did
  RefusalKind refusal = RefusalKind::kNone;  // and the kind of refusal
  // Transparency in the image as drawn; -1 positions when there is none.
  bool has_alpha = false;
  int transparent_pixels = 0;
  int partial_pixels = 0;
  int transparent_x = -1, transparent_y = -1;
  int partial_x = -1, partial_y = -1;
};

struct DescriptionLine {
  int number = 0;            // 1-based; the pieces of one long line share it
  int key_index = -1;        // the key in force, in kDescriptionKeys, or -1
  bool key_written = false;  // false: the line wrote no key and repeats the last one
  bool ends_line = false;    // the piece holds its line's line feed
  uint32_t text = 0;         // the bytes as read, at texts[text], NUL after them
  uint32_t text_size = 0;
  uint32_t section = 0;      // NUL-terminated texts in parts
  uint32_t key = 0;
  uint32_t value = 0;
  // Where a line that wrote its key holds the key's end and the value, in
  // its bytes (see LineSpans).
  uint16_t key_end = 0;
  uint16_t value_start = 0;
  uint16_t value_size = 0;
  bool key_ended_by_equals = false;
  int outcome = -1;          // index in images, for an image key once applied
};

struct DescriptionRecord {
  std::string texts;  // every line's bytes, each followed by a NUL
  std::string parts;  // sections, keys and values, each NUL-terminated
  std::vector<DescriptionLine> lines;
  // The stream went on past kMaxDescriptionBytes: `lines` ends before the
  // line that crossed the limit, numbered too_long_line.
  bool too_long = false;
  int too_long_line = 0;
  int read_error = 0;  // errno of a read that failed part way, else 0
  std::vector<ImageLineOutcome> images;
};

// Reads `stream` to its end (or to the limit) once and splits it. Returns 0,
// or -1 when the stream was too long or could not be read whole (the
// lines read before stay in the record).
int parse_description(FILE *stream, DescriptionRecord &record);
// The same over bytes already in memory.
void parse_description_bytes(const char *data, size_t size, DescriptionRecord &record);

inline const char *line_text(const DescriptionRecord &r, const DescriptionLine &l) { return r.texts.data() + l.text; }
inline std::string line_bytes(const DescriptionRecord &r, const DescriptionLine &l) {
  return std::string(r.texts, l.text, l.text_size);
}
inline const char *line_section(const DescriptionRecord &r, const DescriptionLine &l) {
  return r.parts.data() + l.section;
}
inline const char *line_key(const DescriptionRecord &r, const DescriptionLine &l) { return r.parts.data() + l.key; }
inline const char *line_value(const DescriptionRecord &r, const DescriptionLine &l) {
  return r.parts.data() + l.value;
}

// dravik's message for a line whose key is not in the table.
std::string unknown_key_message(const DescriptionRecord &r, const DescriptionLine &l);

// The bytes of a line that wrote its key, with its value replaced by
// `value` and every other byte as read ("BG = old.png \r\n" gives
// "BG = new.png \r\n"); a key without "=" gets one.
std::string line_with_value(const DescriptionRecord &r, const DescriptionLine &l, const std::string &value);
