// The project's PNG reader held against libpng (tests/support/libpng_reference):
// for every PNG of the corpora and the repository, files written at test
// time by ImageMagick, netpbm and Pillow in every colour type, depth and
// interlacing, files whose chunks are arranged in every way that decides
// something, and valid files damaged bit by bit with their CRCs made to
// match, both readers must take the same decision, and where they read,
// give the same pixels and the same facts of transparency. The row-by-row
// interface must give the whole reader's rows, in order. A file of many
// compressed text chunks must cost about what a plain file of its size
// costs.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_decoders.h"
#include "imageio/image_intake.h"
#include "imageio/png_decode.h"
#include "support/libpng_reference.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// The pointer aims into the string's own buffer, so the string must outlive it and stay unchanged
// while a reader uses it. The cast also gives unsigned bytes, as the decoders and zlib take them.
const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// What one reader made of one file. `result` starts at -1, the value for a refusal, so an outcome
// nobody filled in doesn't count as a picture that was read.
struct Outcome {
  int result = -1;
  PixelImage image;
  ImageIntake intake;
};

// Runs the project's whole-image reader. The file is passed as bytes in memory, so both readers
// see exactly the same input and no file on disk is needed for damaged or rearranged images.
Outcome ours(const std::string &file) {
  Outcome o;
  o.result = decode_png(bytes_of(file), file.size(), o.image, &o.intake);
  return o;
}

// The same call shape as ours(), answered by the libpng wrapper, so that expect_same can compare
// the two outcomes field by field.
Outcome reference(const std::string &file) {
  Outcome o;
  o.result = libpng_decode_png(bytes_of(file), file.size(), o.image, &o.intake);
  return o;
}

// Both readers on one file: the same decision, and where they read, the
// same pixels and transparency facts. Returns the decision (0 read, -1
// refused) for the caller's tallies.
int expect_same(const std::string &file, const std::string &what) {
  SCOPED_TRACE(what);
  const Outcome a = ours(file), b = reference(file);
  EXPECT_EQ(a.result, b.result) << "ours: " << (a.result == 0 ? "read" : a.intake.reason)
                                << "; libpng: " << (b.result == 0 ? "read" : b.intake.reason);
  // Entered when either reader refused. If only one did, the check above has already failed, and
  // there is no pair of pictures to compare. A refusal must also leave our image empty, with no
  // half-decoded pixels for a caller to take up.
  if (a.result != 0 || b.result != 0) {
    EXPECT_TRUE(a.image.empty());
    return a.result;
  }
  EXPECT_EQ(a.image.width, b.image.width);
  EXPECT_EQ(a.image.height, b.image.height);
  // The loops below run over our width and height and index both images with them, so differing
  // sizes must stop here or at() would be asked for pixels outside the reference's image. The
  // failure is already recorded; the 0 only says that the file was read.
  if (a.image.width != b.image.width || a.image.height != b.image.height) return 0;
  int differing = 0;
  for (int y = 0; y < a.image.height; ++y) {
    for (int x = 0; x < a.image.width; ++x) {
      // The increment runs only for pixels that differ, because && stops at the first false
      // operand. The first difference is printed with its place and both values, the later ones
      // are only counted, so a wholly wrong picture doesn't flood the log.
      if (a.image.at(x, y) != b.image.at(x, y) && differing++ == 0) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << std::hex << a.image.at(x, y) << ", libpng "
                      << b.image.at(x, y);
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(a.intake.has_alpha, b.intake.has_alpha);
  EXPECT_EQ(a.intake.transparent_pixels, b.intake.transparent_pixels);
  EXPECT_EQ(a.intake.partial_pixels, b.intake.partial_pixels);
  EXPECT_EQ(a.intake.first_partial_x, b.intake.first_partial_x);
  EXPECT_EQ(a.intake.first_partial_y, b.intake.first_partial_y);
  return 0;
}

// Every regular file under `folder` (recursively) whose name ends in `suffix`.
void files_under(const std::string &folder, const std::string &suffix, std::vector<std::string> &found) {
  // A folder that can't be opened adds nothing and reports nothing. The corpus test therefore
  // asserts how many files it found before it trusts its result.
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    // Without the tests for "." and ".." the recursion would go round the same folders again and
    // again. Build output, node_modules and hidden entries are left out too.
    if (name == "." || name == ".." || name == "build" || name == "node_modules" || name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR) {
      files_under(path, suffix, found);
    } else if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // An empty suffix matches every name, since it compares zero characters at the end; the
      // corpus is collected that way, whatever the extensions of its files.
      found.push_back(path);
    }
  }
  closedir(dir);
}

// Every file of the malformed-image corpus (whatever its extension: some
// hold PNG bytes under another name) and every PNG in the repository.
TEST(PngReference, CorpusAndRepositoryFilesGetTheSameDecisionAndPixels) {
  std::vector<std::string> files;
  files_under(source_path("tests/corpus"), "", files);
  // Remembers how many files the corpus gave, so that the next assertions can check the corpus and
  // the repository's pictures separately.
  const size_t corpus = files.size();
  // The "tests" folder contains the corpus folder as well, so a corpus file named .png is listed
  // and compared a second time. That costs a little time and changes no result.
  for (const char *folder : {"examples", "docs", "web", "tests"}) files_under(source_path(folder), ".png", files);
  ASSERT_GT(corpus, 20u);
  ASSERT_GT(files.size(), corpus + 3) << "the example's three pictures at least";
  int read = 0;
  for (const std::string &path : files) {
    if (expect_same(read_file(path), path) == 0) ++read;
  }
  // Agreement alone would also hold if both readers refused everything, so some files must really
  // be read.
  EXPECT_GE(read, 3);
}

// A picture with runs, noise, a gradient and every gray level, for the
// writers to store in their own ways.
std::string source_ppm(int width, int height, bool gray) {
  // The binary netpbm header: P5 for gray with one byte per sample, P6 for RGB with three, then
  // width, height and the largest sample value. The raw samples follow right after the last
  // newline.
  std::string ppm = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  // A fixed seed makes the picture the same in every run, so a failure can be repeated.
  unsigned state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The generator steps for every pixel, used or not, so the noise at a place doesn't depend
      // on which blocks are noisy. The unsigned arithmetic wraps by definition.
      state = state * 1103515245u + 12345u;
      // Blocks of 8x4 pixels, every third one noisy along a row of blocks. In the top row x 0-7 is
      // noise, x 8-23 gradient, x 24-31 noise again.
      const bool noisy = (x / 8 + y / 4) % 3 == 0;
      const unsigned r = noisy ? (state >> 16) & 255 : static_cast<unsigned>(x * 5) & 255;
      const unsigned g = noisy ? (state >> 8) & 255 : static_cast<unsigned>(y * 9) & 255;
      // Blue has only two values, 0 on every seventh diagonal and 200 elsewhere. This gives long
      // runs with regular breaks, beside the noise and gradients of the other channels.
      const unsigned b = static_cast<unsigned>((x + y) % 7 == 0 ? 0 : 200);
      if (gray) {
        ppm += static_cast<char>(r);
      } else {
        ppm += static_cast<char>(r);
        ppm += static_cast<char>(g);
        ppm += static_cast<char>(b);
      }
    }
  }
  return ppm;
}

// One way of having another program write a PNG. `gray_source` picks the P5 input instead of the
// P6 one, and `to_stdout` tells the test to take the picture from the program's output instead of
// from the OUT file.
struct WriterCase {
  const char *name;
  bool gray_source;
  std::vector<std::string> command;  // IN and OUT stand for the files
  bool to_stdout;                    // the writer prints the PNG
};

std::vector<std::string> substituted(const std::vector<std::string> &command, const std::string &in,
                                     const std::string &out) {
  std::vector<std::string> argv;
  // A copy, because the placeholder is replaced inside it while the table's command stays as it
  // is.
  for (std::string a : command) {
    for (const char *name : {"IN", "OUT"}) {
      const size_t at = a.find(name);
      // The length replaced is 2 for "IN" and 3 for "OUT", the comparison adding the one. So
      // "PNG8:OUT" keeps its "PNG8:" prefix, which tells ImageMagick the format, and only the end
      // becomes the path.
      if (at != std::string::npos) a.replace(at, 2 + (name[0] == 'O'), name[0] == 'I' ? in : out);
    }
    argv.push_back(a);
  }
  return argv;
}

// Run as: script, input, output, mode. Each mode forces one kind of PNG. RGBA derives its alpha
// from the brightness: below 60 becomes 0, above 180 becomes 255, and a value such as 100 stays,
// so clear, opaque and partly transparent pixels can all occur. I16 multiplies by 257, which
// spreads 0-255 over 0-65535. Any mode not named falls to the optimised RGB branch.
const char kPillowScript[] =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]); mode = sys.argv[3]; out = sys.argv[2]\n"
    "if mode == '1': im.convert('1').save(out)\n"
    "elif mode == 'L': im.convert('L').save(out)\n"
    "elif mode == 'LA': im.convert('LA').save(out)\n"
    "elif mode == 'P': im.convert('P', palette=Image.ADAPTIVE, colors=40).save(out, transparency=3)\n"
    "elif mode == 'P4': im.convert('P', palette=Image.ADAPTIVE, colors=12).save(out, bits=4)\n"
    "elif mode == 'RGBA':\n"
    "  a = im.convert('L').point(lambda v: 0 if v < 60 else (255 if v > 180 else v))\n"
    "  im = im.convert('RGB'); im.putalpha(a); im.save(out)\n"
    "elif mode == 'RGBt': im.convert('RGB').save(out, transparency=(0, 0, 200))\n"
    "elif mode == 'I16': im.convert('I').point(lambda v: v * 257).save(out)\n"
    "else: im.convert('RGB').save(out, optimize=True)\n";

TEST(PngReference, FilesOfOtherWritersGetTheSamePixels) {
  TempDir dir;
  write_file(dir.file("color.ppm"), source_ppm(37, 23, false));
  write_file(dir.file("gray.pgm"), source_ppm(37, 23, true));
  write_file(dir.file("pillow.py"), kPillowScript);
  // Absolute paths, so the writers don't depend on PATH. A program that can't be run fails the
  // test at the status check below; it isn't skipped.
  const std::string magick = "/usr/bin/convert", python = "/usr/bin/python3", py = dir.file("pillow.py");
  const WriterCase cases[] = {
      {"ImageMagick PNG8", false, {magick, "IN", "PNG8:OUT"}, false},
      {"ImageMagick PNG24", false, {magick, "IN", "PNG24:OUT"}, false},
      {"ImageMagick PNG32 with alpha", false, {magick, "IN", "-alpha", "set", "-channel", "A", "-fx", "(i%5)/4", "PNG32:OUT"}, false},
      {"ImageMagick PNG48", false, {magick, "IN", "PNG48:OUT"}, false},
      {"ImageMagick PNG64", false, {magick, "IN", "-alpha", "set", "PNG64:OUT"}, false},
      {"ImageMagick interlaced", false, {magick, "IN", "-interlace", "PNG", "PNG24:OUT"}, false},
      {"ImageMagick interlaced indexed", false, {magick, "IN", "-interlace", "PNG", "-colors", "7", "PNG8:OUT"}, false},
      {"ImageMagick gray 1-bit", true, {magick, "IN", "-threshold", "50%", "-depth", "1", "-define", "png:color-type=0", "-define", "png:bit-depth=1", "OUT"}, false},
      {"ImageMagick gray 2-bit", true, {magick, "IN", "-depth", "2", "-define", "png:color-type=0", "-define", "png:bit-depth=2", "OUT"}, false},
      {"ImageMagick gray 4-bit interlaced", true, {magick, "IN", "-interlace", "PNG", "-depth", "4", "-define", "png:color-type=0", "-define", "png:bit-depth=4", "OUT"}, false},
      {"ImageMagick gray 16-bit", true, {magick, "IN", "-depth", "16", "-define", "png:color-type=0", "OUT"}, false},
      {"ImageMagick gray+alpha", true, {magick, "IN", "-alpha", "set", "-channel", "A", "-fx", "(j%3)/2", "-define", "png:color-type=4", "OUT"}, false},
      {"ImageMagick transparent colour", false, {magick, "IN", "-transparent", "rgb(0,0,200)", "PNG24:OUT"}, false},
      {"netpbm RGB", false, {"/usr/bin/pnmtopng", "IN"}, true},
      {"netpbm interlaced", false, {"/usr/bin/pnmtopng", "-interlace", "IN"}, true},
      {"netpbm transparent colour", false, {"/usr/bin/pnmtopng", "-transparent", "rgb:00/00/c8", "IN"}, true},
      {"netpbm gray", true, {"/usr/bin/pnmtopng", "IN"}, true},
      {"netpbm gray transparent, interlaced", true, {"/usr/bin/pnmtopng", "-interlace", "-transparent", "rgb:00/00/00", "IN"}, true},
      {"netpbm with filters", false, {"/usr/bin/pnmtopng", "-paeth", "IN"}, true},
      {"Pillow 1-bit", true, {python, py, "IN", "OUT", "1"}, false},
      {"Pillow gray", true, {python, py, "IN", "OUT", "L"}, false},
      {"Pillow gray+alpha", true, {python, py, "IN", "OUT", "LA"}, false},
      {"Pillow indexed with transparency", false, {python, py, "IN", "OUT", "P"}, false},
      {"Pillow 4-bit indexed", false, {python, py, "IN", "OUT", "P4"}, false},
      {"Pillow RGBA", false, {python, py, "IN", "OUT", "RGBA"}, false},
      {"Pillow RGB with a transparent colour", false, {python, py, "IN", "OUT", "RGBt"}, false},
      {"Pillow 16-bit gray", true, {python, py, "IN", "OUT", "I16"}, false},
      {"Pillow optimised RGB", false, {python, py, "IN", "OUT", "RGB"}, false},
  };
  for (const WriterCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file(c.gray_source ? "gray.pgm" : "color.ppm"), out = dir.file("out.png");
    // All cases share one output name. Removing the last picture first keeps a writer that
    // produced nothing from passing with the file of the case before it.
    unlink(out.c_str());
    const RunResult r = run_program(substituted(c.command, in, out), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = c.to_stdout ? r.out : read_file(out);
    // More than the eight bytes of the PNG signature, so that an empty or cut output is reported
    // as the writer's failure and not as a disagreement between readers.
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(expect_same(file, c.name), 0) << "a valid file of the writer is read";
  }
}

// Chunks of a PNG, for rearranging them.
struct Chunk {
  // The four letters of the type. The length isn't kept, as chunk_bytes derives it from `data`, so
  // a test can change the data without touching a count.
  std::string type;
  std::string data;
  // Asks chunk_bytes for a checksum that doesn't match. The CRC read from a file isn't stored;
  // joining always computes it anew.
  bool bad_crc = false;
};

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise be widened as a negative number and spoil the higher bits. The caller must make sure
// that four bytes exist from `at`.
uint32_t be32_of(const std::string &s, size_t at) {
  return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

std::string be32_bytes(uint32_t v) {
  std::string s(4, '\0');
  // The highest byte goes first, with shifts of 24, 16, 8 and 0. A length of 13 becomes 00 00 00
  // 0D.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::vector<Chunk> split_chunks(const std::string &png) {
  std::vector<Chunk> chunks;
  // Starts after the 8-byte signature. Every chunk takes 12 bytes besides its data: length, type
  // and CRC. An IHDR of 13 data bytes at offset 8 thus puts the next chunk at 33. Fewer than 12
  // bytes left end the loop.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32_of(png, at);
    chunks.push_back(Chunk{png.substr(at + 4, 4), png.substr(at + 8, length), false});
    at += 12 + length;
  }
  return chunks;
}

// Writes length, type, data and CRC. The checksum covers type and data but not the length, as PNG
// defines it, which is why the body is built first.
std::string chunk_bytes(const Chunk &c) {
  const std::string body = c.type + c.data;
  uint32_t crc = static_cast<uint32_t>(crc32(0, bytes_of(body), static_cast<uInt>(body.size())));
  // Flipping one bit of the right value gives a wrong one for any data.
  if (c.bad_crc) crc ^= 1;
  return be32_bytes(static_cast<uint32_t>(c.data.size())) + body + be32_bytes(crc);
}

std::string join_chunks(const std::vector<Chunk> &chunks) {
  std::string png = "\x89PNG\r\n\x1a\n";
  for (const Chunk &c : chunks) png += chunk_bytes(c);
  return png;
}

// Byte `i` of every row of small_png's images, before filtering (row `y`).
uint8_t row_byte(size_t i, size_t y) { return static_cast<uint8_t>((i * 37 + y * 11) ^ (i % 3 == 0 ? 0 : 0x5A)); }

// The first `count` bytes of the first row, as a chunk's data (a tRNS key
// that the first pixel matches).
std::string first_bytes(size_t count, bool widen) {
  std::string s;
  // For first_bytes(3, true) the bytes are 00 00 00 7F 00 10: row_byte gives 0, 127 and 16 for the
  // first RGB pixel, and widening puts a zero before each, since tRNS stores two bytes per sample
  // even at depth 8. Samples of 16 bits already have both bytes and are taken unwidened.
  for (size_t i = 0; i < count; ++i) {
    if (widen) s += '\0';
    s += static_cast<char>(row_byte(i, 0));
  }
  return s;
}

// A small PNG written by libpng from raw rows (row_byte): `color_type`,
// `depth`, a palette of every entry the depth names for indexed images.
std::string small_png(int color_type, int depth, bool interlaced, int width = 11, int height = 6) {
  TempDir dir;
  const std::string path = dir.file("small.png");
  FILE *file = std::fopen(path.c_str(), "wb");
  // With no error functions given, libpng's default handler prints the message and jumps back to
  // the setjmp below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called and nonzero when libpng jumps here after an error. It must
  // come before the calls that write, because the jump needs a point already set. An empty string
  // goes back with the failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    ADD_FAILURE() << "libpng could not write the fixture";
    return "";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // All 2^depth entries are written, so no index that the raw rows can hold lies past the
    // palette. The casts let the colours wrap at 256: entry 6 has red 303, stored as 47.
    for (int i = 0; i < (1 << depth); ++i) {
      palette.push_back(png_color{static_cast<png_byte>(i * 50 + 3), static_cast<png_byte>(255 - i * 30),
                                  static_cast<png_byte>(i * 7)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  png_write_info(png, info);
  int channels = 1;
  if (color_type == PNG_COLOR_TYPE_RGB) channels = 3;
  if (color_type == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  if (color_type == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  // Bits per row rounded up to whole bytes. Eleven pixels of 2-bit indices take 22 bits, hence 3
  // bytes; eleven of 16-bit RGB take 66.
  const size_t row_bytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
  // All rows are allocated at once, because `pointers` keeps the addresses of their buffers;
  // resizing a row later would leave libpng with a stale one.
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height), std::vector<png_byte>(row_bytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row_bytes; ++i) rows[static_cast<size_t>(y)][i] = row_byte(i, static_cast<size_t>(y));
    pointers.push_back(rows[static_cast<size_t>(y)].data());
  }
  // Takes the whole picture and makes the Adam7 passes itself when interlacing is set, so the same
  // raw rows serve both kinds.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers. Reading the file back before this could give a cut
  // PNG.
  std::fclose(file);
  return read_file(path);
}

// Inserts `chunk` before the first chunk of type `before`.
std::vector<Chunk> with_chunk(std::vector<Chunk> chunks, const std::string &before, const Chunk &chunk) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == before) {
      // The list is a copy, so the fixtures stay unchanged and calls can be nested. Each further
      // call puts its chunk nearest to `before`: a key and then a palette, both before IDAT, give
      // key, palette, IDAT.
      chunks.insert(chunks.begin() + static_cast<long>(i), chunk);
      return chunks;
    }
  }
  // Reported as a failure, since a case without its chunk would silently test the plain file.
  ADD_FAILURE() << "no " << before;
  return chunks;
}

// Removes only the first chunk of the type. Unlike with_chunk, it returns the list unchanged and
// reports nothing when there is none.
std::vector<Chunk> without(std::vector<Chunk> chunks, const std::string &type) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == type) {
      chunks.erase(chunks.begin() + static_cast<long>(i));
      break;
    }
  }
  return chunks;
}

// The image data split into IDAT chunks of at most `piece` bytes.
std::vector<Chunk> idat_pieces(const std::vector<Chunk> &chunks, size_t piece) {
  std::vector<Chunk> out;
  for (const Chunk &c : chunks) {
    if (c.type != "IDAT") {
      out.push_back(c);
      continue;
    }
    // The zlib stream simply continues from one piece to the next, and chunk_bytes gives each its
    // own CRC. `piece` must not be 0, or the loop would never advance. An IDAT without data yields
    // no piece.
    for (size_t at = 0; at < c.data.size(); at += piece) out.push_back(Chunk{"IDAT", c.data.substr(at, piece), false});
  }
  return out;
}

// Arrangements of chunks that decide whether a file is read and how:
// order, duplicates, unknown chunks, damaged ancillary chunks, the
// transparency chunk in every form, image data after other chunks.
TEST(PngReference, ChunkArrangementsGetTheSameDecision) {
  const std::vector<Chunk> rgb = split_chunks(small_png(PNG_COLOR_TYPE_RGB, 8, false));
  const std::vector<Chunk> rgb16 = split_chunks(small_png(PNG_COLOR_TYPE_RGB, 16, true));
  const std::vector<Chunk> indexed = split_chunks(small_png(PNG_COLOR_TYPE_PALETTE, 2, false));
  const std::vector<Chunk> gray4 = split_chunks(small_png(PNG_COLOR_TYPE_GRAY, 4, true));
  const std::vector<Chunk> gray16 = split_chunks(small_png(PNG_COLOR_TYPE_GRAY, 16, false));
  const std::vector<Chunk> rgba = split_chunks(small_png(PNG_COLOR_TYPE_RGB_ALPHA, 8, false));
  // The length is given because the text holds a NUL after the keyword; built from a plain
  // literal, the string would end at "Comment". 7 + 1 + 5 makes 13.
  const Chunk text{"tEXt", std::string("Comment\0hello", 13), false};
  // The first NUL ends the keyword, the second is the compression method 0, and then comes what
  // should be a zlib stream but isn't.
  const Chunk ztxt{"zTXt", std::string("Comment\0\0garbage that is not zlib", 33), false};
  const Chunk plte{"PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6), false};
  // The first pixel's samples, as a tRNS key that matches it.
  const Chunk rgb_key{"tRNS", first_bytes(3, true), false};
  struct Case {
    const char *name;
    std::vector<Chunk> chunks;
  };
  const std::vector<Chunk> split = idat_pieces(rgb, 7);
  std::vector<Chunk> text_between = split;
  // Position 3 comes after IHDR and two pieces of image data, so the text interrupts the run of
  // IDAT chunks and more pieces follow it.
  text_between.insert(text_between.begin() + 3, text);
  // Two insertions before IEND, in this order, give image data, text, junk image data, IEND.
  std::vector<Chunk> junk_idat_after = with_chunk(rgb, "IEND", text);
  junk_idat_after = with_chunk(junk_idat_after, "IEND", Chunk{"IDAT", "junk", false});
  std::vector<Chunk> idat_after_end = rgb;
  idat_after_end.push_back(Chunk{"IDAT", "junk", false});
  const Case cases[] = {
      {"as written", rgb},
      {"image data in pieces of 7 bytes", split},
      {"a text chunk between pieces of image data", text_between},
      {"junk image data after a text chunk after the image", junk_idat_after},
      {"image data after IEND", idat_after_end},
      {"a text chunk before the image data", with_chunk(rgb, "IDAT", text)},
      {"a text chunk with a bad CRC", with_chunk(rgb, "IDAT", Chunk{"tEXt", "Title\0x", true})},
      {"a compressed text chunk of garbage", with_chunk(rgb, "IDAT", ztxt)},
      {"an unknown ancillary chunk", with_chunk(rgb, "IDAT", Chunk{"quUx", "anything", false})},
      {"an unknown critical chunk", with_chunk(rgb, "IDAT", Chunk{"QUUX", "anything", false})},
      {"an unknown critical chunk after the image", with_chunk(rgb, "IEND", Chunk{"QUUX", "anything", false})},
      {"a chunk type with a digit", with_chunk(rgb, "IDAT", Chunk{"ab1d", "", false})},
      {"no IEND", without(rgb, "IEND")},
      {"no image data", without(rgb, "IDAT")},
      {"a second IHDR", with_chunk(rgb, "IDAT", rgb[0])},
      {"a second IHDR after the image", with_chunk(rgb, "IEND", rgb[0])},
      {"an IEND before the image data", with_chunk(rgb, "IDAT", Chunk{"IEND", "", false})},
      {"an IEND with data", [&] {
         // The old IEND was the last chunk, so after removing it the new one can simply be
         // appended.
         std::vector<Chunk> c = without(rgb, "IEND");
         c.push_back(Chunk{"IEND", "x", false});
         return c;
       }()},
      {"a PLTE in an RGB image", with_chunk(rgb, "IDAT", plte)},
      {"a PLTE of a partial entry in an RGB image", with_chunk(rgb, "IDAT", Chunk{"PLTE", "ab", false})},
      {"an empty PLTE in an RGB image", with_chunk(rgb, "IDAT", Chunk{"PLTE", "", false})},
      {"two PLTE in an RGB image", with_chunk(with_chunk(rgb, "IDAT", plte), "IDAT", plte)},
      {"a PLTE after the image data", with_chunk(rgb, "IEND", plte)},
      {"a PLTE with a bad CRC in an RGB image", with_chunk(rgb, "IDAT", Chunk{"PLTE", plte.data, true})},
      {"an RGB key", with_chunk(rgb, "IDAT", rgb_key)},
      {"an RGB key of the wrong length", with_chunk(rgb, "IDAT", Chunk{"tRNS", "abcd", false})},
      {"an RGB key with a bad CRC", with_chunk(rgb, "IDAT", Chunk{"tRNS", rgb_key.data, true})},
      {"an RGB key after the image data", with_chunk(rgb, "IEND", rgb_key)},
      {"two RGB keys", with_chunk(with_chunk(rgb, "IDAT", rgb_key), "IDAT", Chunk{"tRNS", std::string(6, '\0'), false})},
      {"a 16-bit RGB key", with_chunk(rgb16, "IDAT", Chunk{"tRNS", first_bytes(6, false), false})},
      // The first pixel is 0; libpng compares the key's low 4 bits.
      {"a gray key above the depth's samples", with_chunk(gray4, "IDAT", Chunk{"tRNS", std::string("\x01\x20", 2), false})},
      {"a 16-bit gray key", with_chunk(gray16, "IDAT", Chunk{"tRNS", first_bytes(2, false), false})},
      {"a key in an image with alpha", with_chunk(rgba, "IDAT", Chunk{"tRNS", std::string(6, '\0'), false})},
      {"indexed as written", indexed},
      {"indexed without PLTE", without(indexed, "PLTE")},
      {"indexed with the PLTE after the image data", with_chunk(without(indexed, "PLTE"), "IEND", indexed[1])},
      {"indexed with two PLTE", with_chunk(indexed, "IDAT", indexed[1])},
      {"indexed with a PLTE of a partial entry", with_chunk(without(indexed, "PLTE"), "IDAT", Chunk{"PLTE", "abcd", false})},
      {"indexed with a PLTE longer than the depth names", with_chunk(without(indexed, "PLTE"), "IDAT", Chunk{"PLTE", std::string(30, 'x'), false})},
      {"indexed with a PLTE shorter than the indices", with_chunk(without(indexed, "PLTE"), "IDAT", Chunk{"PLTE", "abcdef", false})},
      {"indexed with alphas", with_chunk(indexed, "IDAT", Chunk{"tRNS", std::string("\0\x80", 2), false})},
      {"indexed with alphas before the PLTE", with_chunk(indexed, "PLTE", Chunk{"tRNS", std::string("\0\x80", 2), false})},
      {"indexed with more alphas than entries", with_chunk(indexed, "IDAT", Chunk{"tRNS", std::string(5, '\0'), false})},
      {"indexed with an empty tRNS", with_chunk(indexed, "IDAT", Chunk{"tRNS", "", false})},
      {"indexed with alphas of a bad CRC", with_chunk(indexed, "IDAT", Chunk{"tRNS", std::string(1, '\0'), true})},
      {"a gray image with a PLTE", with_chunk(gray4, "IDAT", plte)},
  };
  // The returned decision isn't checked, as these cases don't say which answer is right, only that
  // both readers give the same one.
  for (const Case &c : cases) expect_same(join_chunks(c.chunks), c.name);
}

// libpng cancels a truecolour key that comes before a PLTE; the reference's
// wrapping then made every pixel transparent. Ours keeps the image opaque,
// as the cancelled key means.
TEST(PngReference, AKeyCancelledByALaterPaletteLeavesTheImageOpaque) {
  const std::vector<Chunk> rgb = split_chunks(small_png(PNG_COLOR_TYPE_RGB, 8, false));
  const Chunk key{"tRNS", std::string(6, '\0'), false};
  const Chunk plte{"PLTE", std::string("\x10\x20\x30", 3), false};
  // The nesting puts the key before the palette, which is the order this test is about.
  const std::string file = join_chunks(with_chunk(with_chunk(rgb, "IDAT", key), "IDAT", plte));
  const Outcome a = ours(file);
  ASSERT_EQ(a.result, 0) << a.intake.reason;
  EXPECT_FALSE(a.intake.has_alpha);
  // The file without key and palette serves as the measure here, in place of the reference.
  const Outcome plain = ours(join_chunks(rgb));
  ASSERT_EQ(plain.result, 0);
  for (int y = 0; y < a.image.height; ++y) {
    for (int x = 0; x < a.image.width; ++x) ASSERT_EQ(a.image.at(x, y), plain.image.at(x, y)) << x << "," << y;
  }
}

// The chunk of `png` holding byte `at`, as (start, length), or start 0.
std::pair<size_t, size_t> chunk_at(const std::string &png, size_t at) {
  for (size_t c = 8; c + 12 <= png.size();) {
    // The walk relies on the length fields, so it must be given the undamaged file; a flipped
    // length would send it astray.
    const size_t length = be32_of(png, c);
    // The first chunk that ends after `at` holds it, its length and CRC fields included. Start 0
    // can't be mistaken for a chunk, as the first one starts at 8.
    if (at < c + 12 + length) return {c, length};
    c += 12 + length;
  }
  return {0, 0};
}

// Valid files of several kinds damaged one bit at a time, over every byte
// after the signature; where the bit is in a chunk's type or data, that
// chunk's CRC is made to match again, so that the damage reaches the
// checks beyond the CRC (the header's fields, the palette, the zlib
// stream, the filters, the samples).
TEST(PngReference, EveryBitFlipGetsTheSameDecision) {
  struct Source {
    const char *name;
    std::string file;
  };
  std::vector<Chunk> indexed = split_chunks(small_png(PNG_COLOR_TYPE_PALETTE, 4, false, 7, 5));
  // Three alphas for sixteen entries: the first is clear, the second has alpha 64, the third is
  // opaque, and the entries beyond the list count as opaque.
  indexed = with_chunk(indexed, "IDAT", Chunk{"tRNS", std::string("\x00\x40\xFF", 3), false});
  std::vector<Chunk> gray = split_chunks(small_png(PNG_COLOR_TYPE_GRAY, 2, true, 9, 7));
  gray = with_chunk(gray, "IDAT", Chunk{"tRNS", std::string("\x00\x02", 2), false});
  const Source sources[] = {
      {"rgb", small_png(PNG_COLOR_TYPE_RGB, 8, false, 6, 4)},
      {"indexed with alphas", join_chunks(indexed)},
      {"interlaced gray with a key", join_chunks(gray)},
      {"rgba 16-bit", small_png(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 3, 3)},
      {"gray+alpha interlaced", small_png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, 5, 9)},
  };
  int read = 0, refused = 0;
  for (const Source &s : sources) {
    // The undamaged file must be read. Otherwise the refusals below would come from the fixture
    // and say nothing about the flips.
    ASSERT_EQ(expect_same(s.file, s.name), 0);
    for (size_t at = 8; at < s.file.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string damaged = s.file;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
        const std::pair<size_t, size_t> c = chunk_at(s.file, at);
        // Only type and data are repaired. For an IHDR at 8 with 13 data bytes those are bytes 12
        // to 28, and the new CRC goes to 29. Flips in the length or in the CRC itself stay as they
        // are, so that these checks are tried too.
        if (c.first != 0 && at >= c.first + 4 && at < c.first + 8 + c.second) {
          const uint32_t crc =
              static_cast<uint32_t>(crc32(0, bytes_of(damaged) + c.first + 4, static_cast<uInt>(c.second + 4)));
          damaged.replace(c.first + 8 + c.second, 4, be32_bytes(crc));
        }
        // The reference runs once here only to learn its reason for refusing; expect_same runs it
        // again for the files that are compared.
        const Outcome theirs = reference(damaged);
        // libpng also refuses a stream whose back-references reach past the
        // window its header declares; libdeflate reads what the stream
        // says. Such files are counted, not compared.
        if (theirs.result != 0 && theirs.intake.reason.find("too far back") != std::string::npos) continue;
        (expect_same(damaged, std::string(s.name) + ", byte " + std::to_string(at) + " bit " + std::to_string(bit)) == 0
             ? read
             : refused)++;
      }
    }
  }
  // Both outcomes occur, or the damage reached no check.
  EXPECT_GT(read, 100);
  // The tallies hold our reader's decisions over all sources together, so one kind of picture may
  // give more to either count.
  EXPECT_GT(refused, 1000);
}

// Collects what the row interface delivers.
struct Rows {
  // The size stays at -1 until the start callback has come, and `starts` shows whether it came
  // exactly once.
  int width = -1, height = -1, starts = 0;
  std::vector<int> order;
  // All rows end to end in order of arrival. Pixel x,y is at y * width + x only if the rows came
  // in order, which the test checks through `order`.
  std::vector<uint32_t> pixels;
  int stop_after = -1;  // stop when this many rows have come
};

// Returns 0 to let the reading go on. The width is kept because on_row isn't told how long a row
// is.
int on_start(void *context, int width, int height) {
  Rows &r = *static_cast<Rows *>(context);
  r.width = width;
  r.height = height;
  ++r.starts;
  return 0;
}

int on_row(void *context, int y, const uint32_t *pixels) {
  Rows &r = *static_cast<Rows *>(context);
  r.order.push_back(y);
  // Copies the row, so nothing here depends on the buffer after the callback returns. It uses the
  // width from on_start, which therefore has to come first.
  r.pixels.insert(r.pixels.end(), pixels, pixels + r.width);
  // A nonzero return asks the reader to stop. The row is stored before the test, so stop_after = 2
  // leaves exactly two rows; with -1 the count never matches and all rows come.
  return static_cast<int>(r.order.size()) == r.stop_after ? 1 : 0;
}

// The sink holds only the address of `rows`, which must live until the decoding is over.
PngRowSink sink_of(Rows &rows) {
  PngRowSink sink;
  sink.context = &rows;
  sink.start = on_start;
  sink.row = on_row;
  return sink;
}

TEST(PngRows, RowsComeInOrderWithTheWholeReadersPixelsAndFacts) {
  std::vector<Chunk> alphas = split_chunks(small_png(PNG_COLOR_TYPE_PALETTE, 2, false));
  // Entry 0 is clear and entry 1 has alpha 144, so the comparison of transparent and partial pixel
  // facts has something to find.
  alphas = with_chunk(alphas, "IDAT", Chunk{"tRNS", std::string("\x00\x90", 2), false});
  const struct {
    const char *name;
    std::string file;
  } cases[] = {
      {"rgb", small_png(PNG_COLOR_TYPE_RGB, 8, false)},
      {"rgba with partial alpha", small_png(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 13, 9)},
      {"interlaced gray+alpha 16-bit", small_png(PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, 10, 11)},
      {"indexed with alphas", join_chunks(alphas)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = ours(c.file);
    ASSERT_EQ(whole.result, 0) << whole.intake.reason;
    Rows rows;
    ImageIntake intake;
    ASSERT_EQ(decode_png_rows(bytes_of(c.file), c.file.size(), sink_of(rows), &intake), 0) << intake.reason;
    EXPECT_EQ(rows.starts, 1);
    EXPECT_EQ(rows.width, whole.image.width);
    EXPECT_EQ(rows.height, whole.image.height);
    // Must hold before the loops below, which index `order` and `pixels` by the image's height.
    ASSERT_EQ(rows.order.size(), static_cast<size_t>(whole.image.height));
    // This matters most for the interlaced file, whose data holds the picture in seven passes: the
    // sink must still get finished rows from top to bottom.
    for (int y = 0; y < whole.image.height; ++y) EXPECT_EQ(rows.order[static_cast<size_t>(y)], y);
    for (int y = 0; y < whole.image.height; ++y) {
      for (int x = 0; x < whole.image.width; ++x) {
        ASSERT_EQ(rows.pixels[static_cast<size_t>(y) * static_cast<size_t>(rows.width) + static_cast<size_t>(x)],
                  whole.image.at(x, y))
            << x << "," << y;
      }
    }
    EXPECT_EQ(intake.has_alpha, whole.intake.has_alpha);
    EXPECT_EQ(intake.transparent_pixels, whole.intake.transparent_pixels);
    EXPECT_EQ(intake.partial_pixels, whole.intake.partial_pixels);
    EXPECT_EQ(intake.first_partial_x, whole.intake.first_partial_x);
    EXPECT_EQ(intake.first_partial_y, whole.intake.first_partial_y);
  }
}

TEST(PngRows, AStoppingSinkAndARefusalEndTheReading) {
  const std::string file = small_png(PNG_COLOR_TYPE_RGB, 8, false);
  Rows rows;
  rows.stop_after = 2;
  ImageIntake intake;
  EXPECT_EQ(decode_png_rows(bytes_of(file), file.size(), sink_of(rows), &intake), -1);
  // No row comes after the one that asked to stop.
  EXPECT_EQ(rows.order.size(), 2u);
  EXPECT_EQ(intake.refusal, RefusalKind::kNone) << "the sink stopped; the file is not refused";

  // Rows 0-2 name entries of the palette, row 3 one past it: the rows
  // before come, then the refusal.
  TempDir dir;
  std::vector<uint8_t> indices(5 * 6, 1);
  // Index 3 * 5 + 4 = 19 is the pixel x 4, y 3. The palette has two entries, so 1 is the highest
  // valid index and 2 is the first past it.
  indices[3 * 5 + 4] = 2;
  write_indexed_png(dir.file("past.png"), 5, 6, {Rgb{1, 2, 3}, Rgb{4, 5, 6}}, indices);
  const std::string past = read_file(dir.file("past.png"));
  Rows partial;
  ImageIntake refused;
  EXPECT_EQ(decode_png_rows(bytes_of(past), past.size(), sink_of(partial), &refused), -1);
  EXPECT_EQ(partial.order.size(), 3u);
  EXPECT_EQ(refused.refusal, RefusalKind::kIndexPastPalette);
  EXPECT_EQ(refused.reason, "pixel 4,3 names palette entry 2 of a PLTE of 2 entries");

  // IEND takes the last 12 bytes, so cutting 20 also removes the CRC of the image data and the
  // last 4 bytes of its stream.
  const std::string damaged = file.substr(0, file.size() - 20);
  Rows none;
  EXPECT_EQ(decode_png_rows(bytes_of(damaged), damaged.size(), sink_of(none), &intake), -1);
  // Unlike the palette case, this damage is found before the sink is started, so a caller gets no
  // size and no rows.
  EXPECT_EQ(none.starts, 0);
  EXPECT_TRUE(none.order.empty());
}

// A PNG of `width` x `height` RGB noise stored without compression, and the
// same picture's size of 240x160 with `texts` compressed text chunks of
// 8 MB of zeros each before the image data: both about the same size.
std::string stored_noise_png(int width, int height) {
  std::string raw;
  unsigned state = 99;
  for (int y = 0; y < height; ++y) {
    // Each row begins with its filter type; 0 means that the bytes are stored as they are.
    raw += '\0';
    for (int x = 0; x < 3 * width; ++x) {
      state = state * 1103515245u + 12345u;
      // Takes the top byte, because the low bits of such a generator repeat with short periods.
      raw += static_cast<char>(state >> 24);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  // `size` goes in as the room available and comes back as the bytes written. Level 0 stores
  // without compressing, which keeps the file close to 3 bytes per pixel.
  compress2(reinterpret_cast<Bytef *>(&z[0]), &size, bytes_of(raw), static_cast<uLong>(raw.size()), 0);
  // Drops the unused room, which would otherwise follow the zlib stream as zeros inside IDAT.
  z.resize(size);
  // Thirteen bytes: width, height, depth 8, colour type 2 for RGB, then zeros for compression,
  // filter and no interlacing. The explicit 5 keeps those zeros in the string.
  const std::string ihdr = be32_bytes(static_cast<uint32_t>(width)) + be32_bytes(static_cast<uint32_t>(height)) +
                           std::string("\x08\x02\x00\x00\x00", 5);
  return join_chunks({{"IHDR", ihdr, false}, {"IDAT", z, false}, {"IEND", "", false}});
}

// Times the whole load from a path, reading the file included, so both pictures carry the same
// kinds of cost. The steady clock isn't moved by changes of the system time.
double seconds_to_load(const std::string &path, int &result) {
  const auto start = std::chrono::steady_clock::now();
  PixelImage image;
  result = load_checked_image(path.c_str(), image);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PngBound, ThousandsOfCompressedTextChunksCostAboutTheirSize) {
  TempDir dir;
  const std::string zeros(8000000 - 16, '\0');
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  std::string z(size, '\0');
  // Level 9 shrinks the zeros about a thousandfold, so each chunk is only some kilobytes in the
  // file but 8 MB once inflated.
  compress2(reinterpret_cast<Bytef *>(&z[0]), &size, bytes_of(zeros), static_cast<uLong>(zeros.size()), 9);
  z.resize(size);
  const Chunk text{"zTXt", std::string("Comment\0\0", 9) + z, false};
  std::vector<Chunk> chunks = split_chunks(small_png(PNG_COLOR_TYPE_RGB, 8, false, 240, 160));
  // IHDR has to stay first; the texts go between it and the rest. Inflating all 990 would produce
  // about 7.9 GB, which is the work the time limit below would reveal.
  std::vector<Chunk> many(chunks.begin(), chunks.begin() + 1);
  for (int i = 0; i < 990; ++i) many.push_back(text);
  many.insert(many.end(), chunks.begin() + 1, chunks.end());
  const std::string texts = join_chunks(many);
  write_file(dir.file("texts.png"), texts);
  // A plain file of about the same size: noise stored uncompressed.
  const int side = static_cast<int>(std::sqrt(static_cast<double>(texts.size()) / 3));
  write_file(dir.file("plain.png"), stored_noise_png(side, side));
  ASSERT_GT(texts.size(), 7000000u);
  // The comparison of times means something only if the plain file isn't much larger, so it may
  // exceed the other by less than a tenth.
  ASSERT_LT(read_file(dir.file("plain.png")).size(), texts.size() * 11 / 10);
  int texts_result = -1, plain_result = -1;
  double texts_time = 1e9, plain_time = 1e9;
  for (int i = 0; i < 3; ++i) {  // the least of three, against a busy machine
    // The two files take turns, so a busy spell of the machine is likely to touch both. Starting
    // at 1e9 lets the first run always replace the value.
    texts_time = std::min(texts_time, seconds_to_load(dir.file("texts.png"), texts_result));
    plain_time = std::min(plain_time, seconds_to_load(dir.file("plain.png"), plain_result));
  }
  ASSERT_EQ(texts_result, 0);
  ASSERT_EQ(plain_result, 0);
  // The factor 10 and the fixed 0.05 s leave room for noise in short timings, while work that
  // grows with the inflated size would go far past them.
  EXPECT_LT(texts_time, 10 * plain_time + 0.05) << texts_time << " s against " << plain_time << " s";
}

}  // namespace
