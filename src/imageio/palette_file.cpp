// Reading and writing palette files (see palette_file.h). The text formats
// are read line by line; a line ends at "\n", "\r\n" or a lone "\r". Every
// number is checked for its range, every line that is neither a colour nor
// a line the format allows is refused with its number and its text (shown
// escaped and cut short), so that a person can find it in an editor.

#include "imageio/palette_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/report.h"
#include "imageio/image_intake.h"

namespace {

// The distinct colours gathered so far, with the limit.
struct Gathering {
  PaletteColors &palette;
  std::unordered_set<uint32_t> seen;
  explicit Gathering(PaletteColors &p) : palette(p) {}

  // Returns 0, or -1 with the refusal when the limit is passed.
  int add(uint32_t color, ImageIntake *intake) {
    if (!seen.insert(color).second) return 0;
    if (palette.colors.size() == static_cast<size_t>(kMaxPaletteColors)) {
      return refuse(intake, RefusalKind::kAbsurdSize, "more than %d colours (a palette of at most %d is read)",
                    kMaxPaletteColors, kMaxPaletteColors);
    }
    palette.colors.push_back(color);
    return 0;
  }
};

// One line of a text file, without its line break.
struct Line {
  const char *text;
  size_t length;
  int number;  // 1-based
};

// Walks the lines of a text.
struct LineReader {
  const char *data;
  size_t size;
  size_t at = 0;
  int number = 0;

  bool next(Line &line) {
    if (at >= size) return false;
    const size_t begin = at;
    while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
    line = {data + begin, at - begin, ++number};
    if (at < size && data[at] == '\r') {
      ++at;
      if (at < size && data[at] == '\n') ++at;
    } else if (at < size) {
      ++at;  // '\n'
    }
    return true;
  }
};

// The line's text as a refusal quotes it: escaped, at most 40 bytes.
std::string quoted(const Line &line) {
  const size_t shown = line.length > 40 ? 40 : line.length;
  std::string text(line.text, shown);
  return "\"" + escape_text(text) + (shown < line.length ? "...\"" : "\"");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line with white space at both ends dropped.
Line trimmed(Line line) {
  while (line.length > 0 && is_blank(line.text[0])) ++line.text, --line.length;
  while (line.length > 0 && is_blank(line.text[line.length - 1])) --line.length;
  return line;
}

bool line_is(const Line &line, const char *text) {
  const Line t = trimmed(line);
  return t.length == std::strlen(text) && std::memcmp(t.text, text, t.length) == 0;
}

// A line starting with `prefix` (after white space), case as written.
bool line_starts(const Line &line, const char *prefix) {
  const Line t = trimmed(line);
  const size_t n = std::strlen(prefix);
  return t.length >= n && std::memcmp(t.text, prefix, n) == 0;
}

// Reads up to `wanted` decimal numbers separated by white space from the
// start of `line`; `rest` is set to what follows them. Returns how many
// were read, or -1 when a number is out of 0..255 (`bad` then holds it, or
// 256 for a number too long to hold).
int read_numbers(const Line &line, int wanted, unsigned values[4], const char *&rest, unsigned long &bad) {
  size_t i = 0;
  int count = 0;
  while (count < wanted) {
    size_t j = i;
    while (j < line.length && is_blank(line.text[j])) ++j;
    size_t k = j;
    unsigned long value = 0;
    while (k < line.length && line.text[k] >= '0' && line.text[k] <= '9') {
      if (value <= 100000) value = value * 10 + static_cast<unsigned long>(line.text[k] - '0');
      ++k;
    }
    if (k == j) break;
    // A number must end at white space or the end of the line.
    if (k < line.length && !is_blank(line.text[k])) break;
    if (value > 255) {
      bad = value;
      return -1;
    }
    values[count++] = static_cast<unsigned>(value);
    i = k;
  }
  rest = line.text + i;
  return count;
}

int refuse_line(ImageIntake *intake, const Line &line, const char *what) {
  return refuse(intake, RefusalKind::kMalformed, "line %d, %s, %s", line.number, quoted(line).c_str(), what);
}

int refuse_number(ImageIntake *intake, const Line &line, unsigned long value) {
  if (value > 100000) {
    return refuse(intake, RefusalKind::kMalformed, "line %d, %s, has a channel value above 255", line.number,
                  quoted(line).c_str());
  }
  return refuse(intake, RefusalKind::kMalformed, "line %d, %s, has the channel value %lu (at most 255)", line.number,
                quoted(line).c_str(), value);
}

// A line of three (or, with alpha, four) channel values and what may follow
// them: a name for GIMP, nothing for JASC. Adds the colour unless its alpha
// is 0. Returns 0 or -1.
int read_color_line(const Line &line, bool with_alpha, bool name_allowed, Gathering &gathering, ImageIntake *intake) {
  unsigned values[4] = {0, 0, 0, 255};
  const char *rest = nullptr;
  unsigned long bad = 0;
  const int wanted = with_alpha ? 4 : 3;
  const int count = read_numbers(line, wanted, values, rest, bad);
  if (count < 0) return refuse_number(intake, line, bad);
  const Line after = trimmed({rest, static_cast<size_t>(line.text + line.length - rest), line.number});
  if (count < wanted || (!name_allowed && after.length > 0)) {
    return refuse_line(intake, line,
                       with_alpha ? "is not a colour (red, green, blue and alpha from 0 to 255)"
                       : name_allowed ? "is not a colour (red, green and blue from 0 to 255, then a name if any)"
                                      : "is not a colour (red, green and blue from 0 to 255)");
  }
  if (values[3] == 0) return 0;
  return gathering.add(make_rgb(values[0], values[1], values[2]), intake);
}

// A text palette holds no zero byte; a binary file given a text palette's
// name is told so, not read line by line.
int check_text(const uint8_t *data, size_t size, ImageIntake *intake) {
  const void *zero = std::memchr(data, 0, size);
  if (zero != nullptr) {
    return refuse(intake, RefusalKind::kMalformed, "byte %zu is 0: this is no text file",
                  static_cast<size_t>(static_cast<const uint8_t *>(zero) - data));
  }
  return 0;
}

// The text after a UTF-8 byte order mark, which some editors write.
LineReader text_lines(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) return {text + 3, size - 3};
  return {text, size};
}

// "GIMP Palette", then "Name:", "Columns:" and "Channels:" lines, comments
// starting with '#', blank lines and colour lines "R G B name".
int parse_gpl(const uint8_t *data, size_t size, Gathering &gathering, ImageIntake *intake) {
  LineReader lines = text_lines(data, size);
  Line line;
  if (!lines.next(line) || !line_is(line, "GIMP Palette")) {
    return refuse(intake, RefusalKind::kMalformed, "the first line is not \"GIMP Palette\"");
  }
  bool with_alpha = false;
  while (lines.next(line)) {
    const Line t = trimmed(line);
    if (t.length == 0 || t.text[0] == '#' || line_starts(line, "Name:") || line_starts(line, "Columns:")) continue;
    if (line_starts(line, "Channels:")) {
      if (line_is(line, "Channels: RGBA")) with_alpha = true;
      else if (line_is(line, "Channels: RGB")) with_alpha = false;
      else return refuse_line(intake, line, "names channels other than RGB or RGBA");
      continue;
    }
    if (read_color_line(line, with_alpha, true, gathering, intake) != 0) return -1;
  }
  return 0;
}

// Reads a whole line as one decimal count. Returns it, or -1.
long read_count(const Line &line) {
  const Line t = trimmed(line);
  if (t.length == 0 || t.length > 6) return -1;
  long count = 0;
  for (size_t i = 0; i < t.length; ++i) {
    if (t.text[i] < '0' || t.text[i] > '9') return -1;
    count = count * 10 + (t.text[i] - '0');
  }
  return count;
}

// "JASC-PAL", "0100", the count, then that many lines "R G B" (or "R G B A").
int parse_jasc(const uint8_t *data, size_t size, Gathering &gathering, ImageIntake *intake) {
  LineReader lines = text_lines(data, size);
  Line line;
  if (!lines.next(line) || !line_is(line, "JASC-PAL")) {
    return refuse(intake, RefusalKind::kMalformed, "the first line is not \"JASC-PAL\" (nor is this a RIFF palette)");
  }
  if (!lines.next(line) || !line_is(line, "0100")) {
    return refuse(intake, RefusalKind::kVariantNotRead, "the second line is not the version \"0100\"");
  }
  if (!lines.next(line)) return refuse(intake, RefusalKind::kTruncated, "the colour count on line 3 is missing");
  const long count = read_count(line);
  if (count < 1 || count > kMaxPaletteColors) {
    return refuse_line(intake, line, format_text("is not a colour count from 1 to %d", kMaxPaletteColors).c_str());
  }
  long read = 0;
  while (lines.next(line)) {
    if (trimmed(line).length == 0) continue;
    if (read == count) {
      return refuse_line(intake, line, format_text("is more than the %ld colours line 3 counts", count).c_str());
    }
    unsigned values[4];
    const char *rest = nullptr;
    unsigned long bad = 0;
    const int numbers = read_numbers(line, 4, values, rest, bad);
    if (numbers < 0) return refuse_number(intake, line, bad);
    if (read_color_line(line, numbers == 4, false, gathering, intake) != 0) return -1;
    ++read;
  }
  if (read < count) {
    return refuse(intake, RefusalKind::kTruncated, "line 3 counts %ld colours but the file holds %ld", count, read);
  }
  return 0;
}

uint32_t little32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The other .pal: a RIFF file of form "PAL " whose "data" chunk holds a
// version (0x0300), a count and that many entries of red, green, blue and
// a flags byte.
int parse_riff_pal(const uint8_t *data, size_t size, Gathering &gathering, ImageIntake *intake) {
  if (size < 12 || std::memcmp(data + 8, "PAL ", 4) != 0) {
    return refuse(intake, RefusalKind::kOtherFormat, "this RIFF file is not a palette (no \"PAL \" form)");
  }
  size_t at = 12;
  while (at + 8 <= size) {
    const uint32_t length = little32(data + at + 4);
    if (length > size - at - 8) return refuse_truncated(intake, size, "a RIFF chunk");
    if (std::memcmp(data + at, "data", 4) == 0) {
      const uint8_t *chunk = data + at + 8;
      if (length < 4) return refuse_truncated(intake, size, "the palette's count");
      const unsigned version = unsigned{chunk[0]} | unsigned{chunk[1]} << 8;
      const unsigned count = unsigned{chunk[2]} | unsigned{chunk[3]} << 8;
      if (version != 0x0300) {
        return refuse(intake, RefusalKind::kVariantNotRead, "the RIFF palette's version is 0x%04x (0x0300 is read)",
                      version);
      }
      if (count < 1) return refuse(intake, RefusalKind::kMalformed, "the RIFF palette counts no colour");
      if (4 + 4 * size_t{count} > length) return refuse_truncated(intake, size, "the RIFF palette's colours");
      for (unsigned i = 0; i < count; ++i) {
        const uint8_t *entry = chunk + 4 + 4 * i;
        if (gathering.add(make_rgb(entry[0], entry[1], entry[2]), intake) != 0) return -1;
      }
      return 0;
    }
    at += 8 + size_t{length} + (length & 1u);
  }
  return refuse(intake, RefusalKind::kMalformed, "the RIFF palette has no \"data\" chunk");
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One colour a line: six hexadecimal digits, '#' before them if any.
int parse_hex(const uint8_t *data, size_t size, Gathering &gathering, ImageIntake *intake) {
  LineReader lines = text_lines(data, size);
  Line line;
  while (lines.next(line)) {
    Line t = trimmed(line);
    if (t.length == 0) continue;
    if (t.text[0] == '#') ++t.text, --t.length;
    uint32_t color = 0;
    bool good = t.length == 6;
    for (size_t i = 0; good && i < 6; ++i) {
      const int digit = hex_digit(t.text[i]);
      good = digit >= 0;
      color = (color << 4) | static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    if (!good) return refuse_line(intake, line, "is not a colour (six hexadecimal digits such as ff8800)");
    if (gathering.add(color, intake) != 0) return -1;
  }
  return 0;
}

// 256 colours of three bytes; 772 bytes add a big-endian count of colours
// used and the index of a transparent one (0xFFFF: none).
int parse_act(const uint8_t *data, size_t size, Gathering &gathering, ImageIntake *intake) {
  if (size != 768 && size != 772) {
    return refuse(intake, size < 768 ? RefusalKind::kTruncated : RefusalKind::kMalformed,
                  "an Adobe colour table is 768 or 772 bytes, this file is %zu", size);
  }
  unsigned count = 256, transparent = 0xFFFF;
  if (size == 772) {
    count = unsigned{data[768]} << 8 | data[769];
    transparent = unsigned{data[770]} << 8 | data[771];
    if (count < 1 || count > 256) {
      return refuse(intake, RefusalKind::kMalformed, "the colour table counts %u colours (1 to 256 are read)", count);
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    if (i == transparent) continue;
    if (gathering.add(make_rgb(data[3 * i], data[3 * i + 1], data[3 * i + 2]), intake) != 0) return -1;
  }
  return 0;
}

struct PaletteExtension {
  const char *extension;
  PaletteFormat format;
};

const PaletteExtension kPaletteExtensions[] = {
    {"gpl", PaletteFormat::kGpl}, {"pal", PaletteFormat::kJasc}, {"hex", PaletteFormat::kHex},
    {"act", PaletteFormat::kAct},
};

// The palette has colours: the last check every format shares.
int check_not_empty(const PaletteColors &palette, ImageIntake *intake) {
  if (!palette.colors.empty()) return 0;
  return refuse(intake, RefusalKind::kMalformed, "the file holds no colour");
}

// Names and colours written into a text line: no tab, no line break.
std::string one_line(const std::string &text) {
  std::string line = text;
  for (char &c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return line;
}

}  // namespace

PaletteFormat palette_format_for_path(const char *path) {
  const char *end = path + std::strlen(path);
  const char *p = end;
  while (p > path && p[-1] != '.' && p[-1] != '/') --p;
  if (p > path && p[-1] == '.') {
    for (const PaletteExtension &e : kPaletteExtensions) {
      if (strcasecmp(p, e.extension) == 0) return e.format;
    }
  }
  return image_format_for_path(path) != ImageFormat::kNone ? PaletteFormat::kImage : PaletteFormat::kNone;
}

const char *palette_formats_read() { return ".gpl, .pal (JASC or RIFF), .hex, .act and every image format read"; }

int parse_palette(PaletteFormat format, const uint8_t *data, size_t size, PaletteColors &palette,
                  ImageIntake *intake) {
  palette.colors.clear();
  Gathering gathering(palette);
  int result = -1;
  if (size == 0) {
    result = refuse(intake, RefusalKind::kTruncated, "the file is empty (truncated at byte 0)");
  } else if (format == PaletteFormat::kJasc && size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    result = parse_riff_pal(data, size, gathering, intake);
  } else if (format == PaletteFormat::kAct) {
    result = parse_act(data, size, gathering, intake);
  } else if (format == PaletteFormat::kGpl || format == PaletteFormat::kJasc || format == PaletteFormat::kHex) {
    result = check_text(data, size, intake);
    if (result == 0) {
      result = format == PaletteFormat::kGpl    ? parse_gpl(data, size, gathering, intake)
               : format == PaletteFormat::kJasc ? parse_jasc(data, size, gathering, intake)
                                                : parse_hex(data, size, gathering, intake);
    }
  } else {
    result = refuse(intake, RefusalKind::kExtensionNotRead, "no palette format chosen");
  }
  if (result == 0) result = check_not_empty(palette, intake);
  if (result != 0) palette.colors.clear();
  return result;
}

int palette_from_image(const PixelImage &image, PaletteColors &palette, ImageIntake *intake) {
  palette.colors.clear();
  Gathering gathering(palette);
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i) {
    if (image.pixels[i] == kTransparentPixel) continue;
    if (gathering.add(image.pixels[i], intake) != 0) {
      palette.colors.clear();
      return -1;
    }
  }
  if (check_not_empty(palette, intake) == 0) return 0;
  return -1;
}

int read_palette_file(const char *path, PaletteColors &palette, ImageIntake *intake) {
  palette.colors.clear();
  if (intake != nullptr) *intake = ImageIntake();
  const PaletteFormat format = palette_format_for_path(path);
  if (format == PaletteFormat::kImage) {
    PixelImage image;
    if (load_checked_image(path, image, intake) != 0) return -1;
    if (intake != nullptr) *intake = ImageIntake();  // the image's transparency is no palette's news
    return palette_from_image(image, palette, intake);
  }
  if (format == PaletteFormat::kNone) {
    return refuse(intake, RefusalKind::kExtensionNotRead, "the name does not end in a palette's extension (read: %s)",
                  palette_formats_read());
  }
  std::vector<uint8_t> bytes;
  if (read_image_file(path, bytes, intake) != 0) return -1;
  return parse_palette(format, bytes.data(), bytes.size(), palette, intake);
}

std::string gpl_text(const std::string &name, const std::vector<uint32_t> &colors,
                     const std::vector<std::string> *names) {
  std::string text = "GIMP Palette\nName: " + one_line(name) + "\nColumns: 16\n#\n";
  for (size_t i = 0; i < colors.size(); ++i) {
    text += format_text("%3u %3u %3u", red_of(colors[i]), green_of(colors[i]), blue_of(colors[i]));
    if (names != nullptr && i < names->size()) text += "\t" + one_line((*names)[i]);
    text += "\n";
  }
  return text;
}

std::string hex_text(const std::vector<uint32_t> &colors) {
  std::string text;
  for (const uint32_t color : colors) text += format_text("%06x\n", static_cast<unsigned>(color & 0xFFFFFFu));
  return text;
}
