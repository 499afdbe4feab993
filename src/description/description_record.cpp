#include "description/description_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/report.h"
#include "description/keys.h"
#include "description/tokenize.h"

namespace {

uint32_t append_part(std::string &parts, const char *text, size_t size) {
  const uint32_t at = static_cast<uint32_t>(parts.size());
  parts.append(text, size);
  parts += '\0';
  return at;
}

// Splits pieces off `data` as fgets with a kLineBufferSize buffer reads
// them: up to and with the first line feed, at most kLineBufferSize - 1
// bytes. Each piece is copied once, into the record, and tokenized there,
// so the work is proportional to the length of the lines. Stops short,
// with record.too_long set, at the piece that would take the total past
// kMaxDescriptionBytes.
void split_pieces(const char *data, size_t size, DescriptionRecord &record) {
  // The tokenizer's outputs carry over from line to line, as in dravik.
  char section[kLineBufferSize] = "";
  char key[kLineBufferSize] = "";
  char value[kLineBufferSize] = "";
  record.parts.assign(1, '\0');  // offset 0: the empty text
  uint32_t section_at = 0, key_at = 0, value_at = 0;
  int key_index = -1;
  int number = 1;
  // One line a line feed, and one more a full buffer without one: the
  // vector is sized once rather than doubled.
  size_t feeds = 0;
  for (size_t at = 0; at < size; ++feeds) {
    const void *feed = std::memchr(data + at, '\n', size - at);
    if (feed == nullptr) break;
    at = static_cast<size_t>(static_cast<const char *>(feed) - data) + 1;
  }
  record.lines.reserve(feeds + size / (kLineBufferSize - 1) + 1);
  // Every piece and the NUL after it.
  record.texts.reserve(std::min(size, kMaxDescriptionBytes) + record.lines.capacity());
  size_t pos = 0;
  while (pos < size) {
    const size_t room = size - pos < kLineBufferSize - 1 ? size - pos : kLineBufferSize - 1;
    const void *feed = std::memchr(data + pos, '\n', room);
    const size_t length = feed != nullptr ? static_cast<size_t>(static_cast<const char *>(feed) - (data + pos)) + 1
                                          : room;
    if (pos + length > kMaxDescriptionBytes) {
      record.too_long = true;
      record.too_long_line = number;
      break;
    }
    // The piece as the tokenizer reads it: its bytes and a NUL after them.
    const uint32_t text_at = static_cast<uint32_t>(record.texts.size());
    record.texts.append(data + pos, length);
    record.texts += '\0';
    const char *line = record.texts.data() + text_at;

    // A written part never starts with white space, so a space put in
    // front of the old one tells whether this line wrote it.
    const char section_before = section[0], key_before = key[0];
    section[0] = ' ';
    key[0] = ' ';
    LineSpans spans;
    tokenize_line(line, section, key, value, &spans);
    if (section[0] != ' ') {
      section_at = append_part(record.parts, section, std::strlen(section));
    } else {
      section[0] = section_before;
    }
    const bool key_written = key[0] != ' ';
    if (key_written) {
      key_at = append_part(record.parts, key, std::strlen(key));
      value_at = append_part(record.parts, value, std::strlen(value));
      key_index = find_description_key(key);
    } else {
      key[0] = key_before;
    }

    DescriptionLine piece;
    piece.number = number;
    piece.key_index = key_index;
    piece.key_written = key_written;
    piece.ends_line = line[length - 1] == '\n';
    piece.text = text_at;
    piece.text_size = static_cast<uint32_t>(length);
    piece.section = section_at;
    piece.key = key_at;
    piece.value = value_at;
    if (key_written) {
      piece.key_end = static_cast<uint16_t>(spans.key_end);
      piece.key_ended_by_equals = spans.key_ended_by_equals;
      piece.value_start = static_cast<uint16_t>(spans.value_start);
      piece.value_size = static_cast<uint16_t>(spans.value_size);
    }
    record.lines.push_back(piece);
    // Only the piece that holds the line feed ends a line.
    if (piece.ends_line) ++number;
    pos += length;
  }
}

}  // namespace

void parse_description_bytes(const char *data, size_t size, DescriptionRecord &record) {
  record = DescriptionRecord();
  split_pieces(data, size, record);
}

int parse_description(FILE *stream, DescriptionRecord &record) {
  record = DescriptionRecord();
  // Enough for every piece up to the limit and the piece that crosses it.
  // Read straight into a buffer that grows as the stream goes on.
  const size_t most = kMaxDescriptionBytes + kLineBufferSize;
  std::vector<char> bytes;
  size_t size = 0;
  errno = 0;
  // A file's size, one byte more to see its end, is the first guess.
  size_t first = 4096;
  struct stat st;
  if (fileno(stream) >= 0 && ::fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
    first = std::min(static_cast<size_t>(st.st_size) + 1, most);
  }
  for (size_t capacity = first; size < most; capacity = std::min(2 * capacity, most)) {
    if (bytes.size() < capacity) bytes.resize(capacity);
    const size_t want = capacity - size;
    const size_t got = std::fread(bytes.data() + size, 1, want, stream);
    size += got;
    if (got < want) break;
  }
  const int read_errno = errno;
  const bool failed = std::ferror(stream) != 0;
  split_pieces(bytes.data(), size, record);
  // A read error ends the lines as the end of the file does.
  if (failed && !record.too_long) record.read_error = read_errno != 0 ? read_errno : EIO;
  return record.too_long || record.read_error != 0 ? -1 : 0;
}

std::string unknown_key_message(const DescriptionRecord &r, const DescriptionLine &l) {
  return format_text("Unknown key [%s]%s=%s(got: %d)\n", line_section(r, l), line_key(r, l), line_value(r, l), 0);
}

std::string line_with_value(const DescriptionRecord &r, const DescriptionLine &l, const std::string &value) {
  const std::string bytes = line_bytes(r, l);
  if (l.value_size > 0) {
    return bytes.substr(0, l.value_start) + value + bytes.substr(static_cast<size_t>(l.value_start) + l.value_size);
  }
  // An empty value goes right after the "=" (white space after it may run
  // into the line feed), or with an "=" where the key ended.
  if (l.key_ended_by_equals) {
    const size_t at = static_cast<size_t>(l.key_end) + 1;
    return bytes.substr(0, at) + value + bytes.substr(at);
  }
  return bytes.substr(0, l.key_end) + "=" + value + bytes.substr(l.key_end);
}
