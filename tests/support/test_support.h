// Helpers shared by the tests: scratch folders, running the real programs,
// writing fixture PNGs of every colour type, and a skin file decoder written
// from the file layout independently of the compiler's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A scratch folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  std::string out;   // standard output, byte for byte
  std::string err;   // standard error
  int status = -1;   // exit status, or -1 when a signal ended the process
  int signal = 0;    // the signal that ended it, or 0
  long peak_kb = 0;  // its peak resident memory
};

// Runs a program with the given arguments (argv[0] is the program path) in
// `cwd` (the current folder when empty), with standard input closed. When
// `file_size_limit` is positive, the child's RLIMIT_FSIZE is set to it.
RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd = "",
                      long file_size_limit = 0);

// Path of a program built by this project (dravik, dravik-preview, ...).
std::string program_path(const std::string &name);
// Path of the repository's source folder.
std::string source_path(const std::string &relative);

// The full path of a program found on PATH, or "" when there is none.
std::string find_in_path(const std::string &name);

// Checks the dravik-check --json document at `path` against
// docs/check-findings.schema.json, with Debian's python3 (which
// python3-jsonschema serves): status 0 when the schema is sound and the
// document valid.
RunResult validate_findings_json(const std::string &path);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// Names of the entries in a folder, "." and ".." left out, sorted.
std::vector<std::string> list_dir(const std::string &path);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb &o) const { return !(*this == o); }
};

// An image in 8-bit RGB with an optional alpha plane.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  std::vector<uint8_t> alpha;  // empty: opaque
  Image() = default;
  Image(int w, int h, Rgb fill = Rgb{}) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  Rgb &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Rgb &at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void fill_rect(int x, int y, int w, int h, Rgb c);
};

enum class PngKind {
  kRgb,           // 8-bit RGB
  kRgba,          // 8-bit RGBA (alpha from Image::alpha, else 255)
  kPalette,       // 8-bit indexed; at most 256 distinct colours
  kPaletteTrns,   // indexed with a tRNS chunk making entry 0 transparent
  kPalette4,      // 4-bit indexed; at most 16 colours
  kGray,          // 8-bit gray (the image must be gray)
  kGrayAlpha,     // 8-bit gray with alpha
  kRgb16,         // 16-bit RGB, each channel v stored as v * 257
  kRgbInterlaced  // 8-bit RGB, Adam7 interlaced
};

// Writes an 8-bit indexed PNG from raw indices, which may lie beyond the
// palette (for malformed-file tests).
void write_indexed_png(const std::string &path, int width, int height, const std::vector<Rgb> &palette,
                       const std::vector<uint8_t> &indices);

// Writes `image` as a PNG of the given kind; aborts the test on failure.
void write_png(const std::string &path, const Image &image, PngKind kind = PngKind::kRgb);
// Reads an 8-bit RGB or RGBA PNG (as this project's tools write them).
Image read_png(const std::string &path);

// The console's 15-bit form of an 8-bit colour through the brightening
// curve, worked out here with floating-point square roots.
uint16_t expected_bgr555(Rgb c);
// A 15-bit colour widened to 8 bits a channel as the console shows it.
Rgb widen_bgr555(uint16_t c);

// The skin file read back field by field.
struct DecodedSkin {
  uint16_t palettes[8][16] = {};
  uint8_t background[160][240] = {};  // palette index of each screen pixel
  uint8_t cells[48][12][12] = {};     // [cell][y][x]
  std::string music_name;             // up to 24 bytes, stops at the first NUL
  uint8_t music_field[24] = {};
  uint32_t tempo = 0;
  uint16_t loop_start = 0, loop_length = 0;
  uint16_t move_freq = 0, rotate_freq = 0, blawk_freq = 0;
  uint16_t reserved = 0;
};

// Decodes a 22952-byte skin file; false when the size is wrong.
bool decode_skin(const std::string &bytes, DecodedSkin &skin);

// The source cell (column, row) of each sheet cell, as the game reads them:
// H blocks 0-15, R blocks 16-31, Bomb 32, swept block 33, sweeper 34-35,
// unused 36-37, digits 38-47.
struct CellSource {
  int column, row;
};
extern const CellSource kExpectedCellSources[48];

}  // namespace testing_support
