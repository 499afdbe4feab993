/*
 * Runs programs for the tests, handles their files and folders, and builds and reads back the
 * images and skins that tests compare. run_program first offers the run to keep_compile, then
 * collects the child's output, exit status and peak memory. Both PNG writers turn their input into
 * rows of bytes and hand them to write_png_rows, which does the work with libpng. decode_skin
 * takes a compiled skin apart at fixed offsets, and the BGR555 helpers convert colours between 8
 * and 5 bits a channel. Failures are mostly reported through GoogleTest, not thrown.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#ifndef DRAVIK_BINARY_DIR
#error "DRAVIK_BINARY_DIR must be defined"
#endif
#ifndef DRAVIK_SOURCE_DIR
#error "DRAVIK_SOURCE_DIR must be defined"
#endif

namespace testing_support {

namespace {

// Deletes a path with what lies below it; a missing path is left alone. lstat does not follow
// links, so a symbolic link is itself unlinked and its target stays.
void remove_tree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A folder whose permissions were taken away could not be listed or emptied below.
    chmod(path.c_str(), 0700);
    for (const std::string &name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// With DRAVIK_KEEP_COMPILES naming a folder, every run of dravik in a
// folder of its own is kept there (its regular files up to 1 MB and its
// arguments, one a line, in dravik-args), so that the studio's test can
// compile the same fixtures in the page. Runs that name paths outside their
// folder are not kept.
void keep_compile(const std::vector<std::string> &argv, const std::string &cwd) {
  const char *keep = std::getenv("DRAVIK_KEEP_COMPILES");
  if (keep == nullptr || keep[0] == '\0' || cwd.empty() || argv.size() != 3) return;
  if (argv[0] != program_path("dravik")) return;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].find('/') != std::string::npos) return;
  }
  // The process id and this counter name the folder, such as 4711-0 and then 4711-1, so test
  // processes running side by side do not share one.
  static int count = 0;
  const std::string folder = std::string(keep) + "/" + std::to_string(getpid()) + "-" + std::to_string(count++);
  if (mkdir(folder.c_str(), 0755) != 0) return;
  for (const std::string &name : list_dir(cwd)) {
    struct stat st;
    const std::string from = cwd + "/" + name;
    if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) continue;
    // read_file returns an empty string for a file it cannot open, which would be kept as an empty
    // copy.
    if ((st.st_mode & S_IRUSR) == 0) continue;
    write_file(folder + "/" + name, read_file(from));
  }
  write_file(folder + "/dravik-args", argv[1] + "\n" + argv[2] + "\n");
}

}  // namespace

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so the string must be writable and path_ is set only
  // afterwards. An empty TMPDIR counts as unset.
  std::string templ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/dravik-test-XXXXXX";
  if (mkdtemp(&templ[0]) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = templ;
}

TempDir::~TempDir() { remove_tree(path_); }

// Joins the child's stdout and stderr to two pipes and reads both to their end before waiting for
// it. argv[0] must be a path, as execv does not search PATH, and a relative one is resolved after
// the change to cwd. The child exits with 126 when cwd cannot be entered and 127 when the program
// cannot be started.
RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd, long file_size_limit) {
  RunResult result;
  keep_compile(argv, cwd);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With /dev/null as stdin, a program that reads input meets its end at once instead of waiting
    // on a terminal.
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      dup2(devnull, 0);
      close(devnull);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // A write past the limit raises SIGXFSZ, which ends a program that does not handle it. Zero or
    // less sets no limit.
    if (file_size_limit > 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
    // from the test process.
    _exit(127);
  }
  // While the parent holds these write ends the pipes cannot report end of file, and the loop
  // below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    // Waiting on both pipes at once keeps the child from blocking on a full one while the parent
    // reads the other.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so a finished pipe is no longer
        // watched.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the resource usage of this child alone; Linux counts ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &usage);
  result.peak_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string program_path(const std::string &name) { return std::string(DRAVIK_BINARY_DIR) + "/" + name; }
std::string source_path(const std::string &relative) { return std::string(DRAVIK_SOURCE_DIR) + "/" + relative; }

// Returns the first match in PATH order, or an empty string when there is none. An empty PATH
// entry stands for the current folder.
std::string find_in_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The script checks the schema itself before the document at `path`. Either failure raises an
// exception, so Python exits with a nonzero status and its traceback lands in the result's err.
// Without any python3 the program name is empty and run_program's child exits with 127.
RunResult validate_findings_json(const std::string &path) {
  const std::string python = file_exists("/usr/bin/python3") ? "/usr/bin/python3" : find_in_path("python3");
  return run_program({python, "-c",
                      "import json, sys, jsonschema\n"
                      "schema = json.load(open(sys.argv[1]))\n"
                      "jsonschema.Draft7Validator.check_schema(schema)\n"
                      "jsonschema.validate(json.load(open(sys.argv[2])), schema)\n",
                      source_path("docs/check-findings.schema.json"), path});
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A fatal assertion returns from this function only; the caller goes on unless it checks for the
  // failure.
  ASSERT_TRUE(out.good()) << "could not write " << path;
}

// lstat makes a symbolic link count as existing even when its target does not.
bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Hidden names are included, which remove_tree needs because rmdir refuses a folder that still
// holds anything. Sorting makes the result independent of readdir's order, and a folder that
// cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Covers x to x + w - 1 and y to y + h - 1 without clipping, so the rectangle must lie inside the
// image.
void Image::fill_rect(int x, int y, int w, int h, Rgb c) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) at(xx, yy) = c;
  }
}

namespace {

struct PngFile {
  FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// libpng requires that an error handler does not return, so this jumps to the setjmp in
// write_png_rows.
void fail_png(png_structp png, png_const_charp message) {
  ADD_FAILURE() << "libpng: " << message;
  png_longjmp(png, 1);
}

// Packs a colour into one number to serve as a map key: (10, 20, 30) becomes 0x0A141E.
uint32_t key(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

void write_png_rows(const std::string &path, int w, int h, int bit_depth, int color_type, bool interlaced,
                    const std::vector<png_color> &palette, bool first_entry_transparent,
                    std::vector<std::vector<png_byte>> &rows) {
  PngFile f;
  f.file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f.file, nullptr) << path;
  f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_png, nullptr);
  f.info = png_create_info_struct(f.png);
  std::vector<png_bytep> pointers;
  for (auto &row : rows) pointers.push_back(row.data());
  png_byte trns[1] = {0};
  // The vectors are built before this point, so a jump back here skips no destructor, and `f` is
  // not changed between setjmp and the jump, so its pointers are still valid for the cleanup.
  if (setjmp(png_jmpbuf(f.png))) {
    png_destroy_write_struct(&f.png, &f.info);
    std::fclose(f.file);
    return;
  }
  png_init_io(f.png, f.file);
  png_set_check_for_invalid_index(f.png, 0);  // malformed fixtures may need it
  png_set_IHDR(f.png, f.info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bit_depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(f.png, f.info, palette.data(), static_cast<int>(palette.size()));
  // The one tRNS byte gives palette entry 0 alpha 0; PNG treats entries without a tRNS byte as
  // opaque.
  if (first_entry_transparent) png_set_tRNS(f.png, f.info, trns, 1, nullptr);
  png_write_info(f.png, f.info);
  png_write_image(f.png, pointers.data());
  png_write_end(f.png, f.info);
  png_destroy_write_struct(&f.png, &f.info);
  std::fclose(f.file);
}

}  // namespace

// Unlike write_png, keeps the palette as given, with duplicate and unused entries and with indices
// past its end. `indices` must hold at least width * height values: at width 4, row 2 takes 8 to
// 11.
void write_indexed_png(const std::string &path, int width, int height, const std::vector<Rgb> &palette,
                       const std::vector<uint8_t> &indices) {
  std::vector<png_color> entries;
  for (const Rgb &c : palette) entries.push_back(png_color{c.r, c.g, c.b});
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<size_t>(y)].assign(indices.begin() + static_cast<long>(y) * width,
                                        indices.begin() + static_cast<long>(y + 1) * width);
  }
  write_png_rows(path, width, height, 8, PNG_COLOR_TYPE_PALETTE, false, entries, false, rows);
}

void write_png(const std::string &path, const Image &image, PngKind kind) {
  const int w = image.width, h = image.height;
  const bool palette_kind = kind == PngKind::kPalette || kind == PngKind::kPaletteTrns || kind == PngKind::kPalette4;
  std::vector<png_color> palette;
  std::map<uint32_t, int> index_of;
  if (palette_kind) {
    // Entries are numbered in order of first appearance, so the top left pixel's colour gets index
    // 0, the entry that kPaletteTrns makes transparent.
    for (const Rgb &c : image.pixels) {
      if (index_of.count(key(c)) != 0) continue;
      index_of[key(c)] = static_cast<int>(palette.size());
      palette.push_back(png_color{c.r, c.g, c.b});
    }
    const size_t limit = kind == PngKind::kPalette4 ? 16 : 256;
    ASSERT_LE(palette.size(), limit) << "too many colours for an indexed PNG";
  }
  int color_type = PNG_COLOR_TYPE_RGB, bit_depth = 8, channels = 3;
  switch (kind) {
    case PngKind::kRgba: color_type = PNG_COLOR_TYPE_RGB_ALPHA; channels = 4; break;
    case PngKind::kPalette:
    case PngKind::kPaletteTrns: color_type = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
    case PngKind::kPalette4: color_type = PNG_COLOR_TYPE_PALETTE; channels = 1; bit_depth = 4; break;
    case PngKind::kGray: color_type = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PngKind::kGrayAlpha: color_type = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case PngKind::kRgb16: bit_depth = 16; break;
    default: break;
  }
  const int bytes_per_sample = bit_depth == 16 ? 2 : 1;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::vector<png_byte> &row = rows[static_cast<size_t>(y)];
    // Sized for a whole number of bytes a sample, so a 4-bit row fills only its first (w + 1) / 2
    // bytes. libpng works out the row length from the header and does not read the rest.
    row.assign(static_cast<size_t>(w) * channels * bytes_per_sample + 1, 0);
    for (int x = 0; x < w; ++x) {
      const Rgb c = image.at(x, y);
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint8_t a = image.alpha.empty() ? 255 : image.alpha[i];
      png_byte *p = &row[static_cast<size_t>(x) * channels * bytes_per_sample];
      switch (kind) {
        case PngKind::kPalette:
        case PngKind::kPaletteTrns: p[0] = static_cast<png_byte>(index_of[key(c)]); break;
        case PngKind::kPalette4: {
          const int index = index_of[key(c)];
          png_byte &b = row[static_cast<size_t>(x) / 2];
          // The left pixel of a pair goes in the high four bits: indices 3 and 10 give 0x30, then
          // 0x3A.
          b = static_cast<png_byte>(x % 2 == 0 ? (b & 0x0F) | (index << 4) : (b & 0xF0) | index);
          break;
        }
        // The gray kinds take the red channel as the level and ignore green and blue.
        case PngKind::kGray: p[0] = c.r; break;
        case PngKind::kGrayAlpha: p[0] = c.r; p[1] = a; break;
        case PngKind::kRgba: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = a; break;
        case PngKind::kRgb16:
          p[0] = p[1] = c.r; p[2] = p[3] = c.g; p[4] = p[5] = c.b;  // v * 257, big-endian
          break;
        default: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
      }
    }
  }
  write_png_rows(path, w, h, bit_depth, color_type, kind == PngKind::kRgbInterlaced, palette,
                 kind == PngKind::kPaletteTrns, rows);
}

// Uses libpng's simplified reader, which converts any PNG kind to 8-bit RGB. A failure is recorded
// and gives a default Image.
Image read_png(const std::string &path) {
  Image image;
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&pi, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read PNG " << path << ": " << pi.message;
    return image;
  }
  pi.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(pi));
  // A row stride of 0 means rows packed without gaps, which the 3 * i indexing below relies on.
  if (png_image_finish_read(&pi, nullptr, buffer.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "cannot decode PNG " << path << ": " << pi.message;
    return image;
  }
  image = Image(static_cast<int>(pi.width), static_cast<int>(pi.height));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = Rgb{buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]};
  }
  return image;
}

// Brightens before cutting to 5 bits, adding 16 times the square root: 64 becomes (64 + 128) / 16
// = 12, where a plain shift gives 8. 255 becomes (255 + 255) / 16 = 31, so no channel spills into
// the next. Red takes the low bits.
uint16_t expected_bgr555(Rgb c) {
  auto channel = [](int v) { return (v + static_cast<int>(std::floor(16.0 * std::sqrt(static_cast<double>(v))))) / 16; };
  return static_cast<uint16_t>(channel(c.r) | (channel(c.g) << 5) | (channel(c.b) << 10));
}

// Adding v / 4 fills the low bits so that the range reaches both ends: 0 stays 0, 16 becomes 132
// and 31 becomes 248 + 7 = 255.
Rgb widen_bgr555(uint16_t c) {
  auto widen = [](int v) { return static_cast<uint8_t>(v * 8 + v / 4); };
  return Rgb{widen(c & 31), widen((c >> 5) & 31), widen((c >> 10) & 31)};
}

// The size check comes first because the offsets below are fixed and reach the last byte: palettes
// at 0, background tiles at 256, cells at 19456, music name at 22912 and settings from 22936.
// Values are little-endian. On a wrong size `skin` is left untouched.
bool decode_skin(const std::string &bytes, DecodedSkin &skin) {
  if (bytes.size() != 22952) return false;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  auto le16 = [&](size_t at) { return static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8)); };
  // The left pixel of a pair is in the low four bits, the opposite of a 4-bit PNG row.
  auto nibble = [&](size_t at, int x) { return static_cast<uint8_t>(x % 2 == 0 ? byte(at) & 15 : byte(at) >> 4); };
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 16; ++i) skin.palettes[k][i] = le16(32 * k + 2 * i);
  }
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      // Tiles of 8 by 8 pixels take 32 bytes, 30 tiles to a row. Pixel (13, 9) is in tile 31, row
      // 1, column 5: 256 + 992 + 4 + 2 = 1254, high half.
      const size_t at = 256 + 32 * (30 * (y / 8) + x / 8) + 4 * (y % 8) + (x % 8) / 2;
      skin.background[y][x] = nibble(at, x);
    }
  }
  for (int n = 0; n < 48; ++n) {
    for (int y = 0; y < 12; ++y) {
      // Cells are stored row by row, not in tiles, at 6 bytes a row and 72 a cell. Cell 1, x 5, y
      // 2 is at 19456 + 72 + 12 + 2 = 19542.
      for (int x = 0; x < 12; ++x) skin.cells[n][y][x] = nibble(19456 + 72 * n + 6 * y + x / 2, x);
    }
  }
  skin.music_name.clear();
  for (int i = 0; i < 24; ++i) {
    skin.music_field[i] = byte(22912 + i);
  }
  // The name stops at the first zero byte or after all 24, while music_field also keeps what
  // follows the zero.
  for (int i = 0; i < 24 && skin.music_field[i] != 0; ++i) skin.music_name.push_back(static_cast<char>(skin.music_field[i]));
  skin.tempo = static_cast<uint32_t>(le16(22936)) | (static_cast<uint32_t>(le16(22938)) << 16);
  skin.loop_start = le16(22940);
  skin.loop_length = le16(22942);
  skin.move_freq = le16(22944);
  skin.rotate_freq = le16(22946);
  skin.blawk_freq = le16(22948);
  skin.reserved = le16(22950);
  return true;
}

// As many entries as decode_skin reads cells. From entry 38 on, entry n is {n - 36, 0}; entry 37
// breaks that pattern by repeating {0, 0}.
const CellSource kExpectedCellSources[48] = {
    {6, 4}, {4, 3}, {1, 3}, {3, 9}, {3, 1}, {3, 4}, {2, 5}, {3, 3}, {2, 1}, {2, 7}, {2, 4}, {2, 3},
    {3, 7}, {3, 2}, {2, 2}, {3, 8}, {1, 4}, {9, 3}, {6, 3}, {8, 9}, {8, 1}, {8, 4}, {7, 5}, {8, 3},
    {7, 1}, {7, 7}, {7, 4}, {7, 3}, {8, 7}, {8, 2}, {7, 2}, {8, 8}, {0, 9}, {11, 8}, {12, 0}, {12, 1},
    {0, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0},
};

}  // namespace testing_support
