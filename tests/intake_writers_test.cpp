// Files as common writers write them, made at test time by ImageMagick,
// netpbm and Pillow (the Debian packages that scripts/install-deps.sh
// installs, run from /usr/bin), and decoded both by the loader and by one
// of those programs or from the writer's input pixels. Indexed files of the
// formats with 6-bit palettes are compared through that rule, worked out
// here; transparency through the console's rule: alpha 0 is
// kTransparentPixel, any other alpha is dropped.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_intake.h"
#include "support/image_writers.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string tool(const std::string &name) { return "/usr/bin/" + name; }

// Runs a tool; its standard output goes to `out_path` when given.
void run_tool(const std::vector<std::string> &argv, const std::string &out_path = "") {
  std::vector<std::string> args = argv;
  args[0] = tool(args[0]);
  const RunResult r = run_program(args);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  if (!out_path.empty()) write_file(out_path, r.out);
}

// Another program's decoding: 0xAARRGGBB, alpha 255 where the file has none.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// "W H\n" and then R, G, B, A bytes.
bool parse_rgba(const std::string &text, Decoded &out) {
  const size_t eol = text.find('\n');
  if (eol == std::string::npos || std::sscanf(text.c_str(), "%d %d", &out.width, &out.height) != 2) return false;
  const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  if (text.size() - eol - 1 != count * 4) return false;
  const auto *p = reinterpret_cast<const uint8_t *>(text.data() + eol + 1);
  out.pixels.resize(count);
  for (size_t i = 0; i < count; ++i, p += 4) out.pixels[i] = make_rgba(p[0], p[1], p[2], p[3]);
  return true;
}

bool magick_decode(const std::string &path, Decoded &out) {
  const RunResult size = run_program({tool("identify"), "-format", "%w %h\n", path + "[0]"});
  const RunResult pixels = run_program({tool("convert"), path + "[0]", "-depth", "8", "-alpha", "on", "rgba:-"});
  return size.status == 0 && pixels.status == 0 && parse_rgba(size.out + pixels.out, out);
}

bool pillow_decode(const std::string &path, Decoded &out) {
  const char *script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";
  const RunResult r = run_program({tool("python3"), "-c", script, path});
  return r.status == 0 && parse_rgba(r.out, out);
}

// An 8-bit channel through a 6-bit palette, as the classic readers widened it.
unsigned six_bit(unsigned v) { return (v >> 2) * 4 + (v >> 2) / 16; }

enum class Colours { kExact, kSixBit };

uint32_t under_rules(uint32_t p, Colours colours) {
  if (alpha_of(p) == 0) return kTransparentPixel;
  if (colours == Colours::kSixBit) return make_rgb(six_bit(red_of(p)), six_bit(green_of(p)), six_bit(blue_of(p)));
  return p & 0xFFFFFFu;
}

// Loads `path` and compares every pixel with `reference` under the rules.
void expect_pixels(const std::string &path, const Decoded &reference, Colours colours, ImageIntake *intake = nullptr) {
  PixelImage got;
  ImageIntake local;
  ASSERT_EQ(load_checked_image(path.c_str(), got, &local), 0) << local.reason;
  if (intake != nullptr) *intake = local;
  ASSERT_EQ(got.width, reference.width);
  ASSERT_EQ(got.height, reference.height);
  int differences = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const uint32_t want = under_rules(reference.pixels[static_cast<size_t>(y) * got.width + x], colours);
      if (got.at(x, y) != want && differences++ < 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.at(x, y) << " != " << want;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

void expect_magicks_pixels(const std::string &path, Colours colours) {
  Decoded reference;
  ASSERT_TRUE(magick_decode(path, reference)) << "ImageMagick refused " << path;
  expect_pixels(path, reference, colours);
}

uint32_t le32_at(const std::string &s, size_t at) {
  return uint32_t{static_cast<uint8_t>(s[at])} | uint32_t{static_cast<uint8_t>(s[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(s[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(s[at + 3])} << 24;
}

class IntakeWriters : public ::testing::Test {
 protected:
  TempDir dir;
  // A picture with areas, lines and noise in 14 colours, drawn by ImageMagick.
  std::string draw(const std::string &size, const std::string &name) {
    const std::string path = dir.file(name);
    run_tool({"convert",    "-size",   size,           "xc:#3050A0",
              "-fill",      "#E0C020", "-draw",        "rectangle 5,3 90,60",
              "-fill",      "#102030", "-draw",        "circle 120,80 140,90",
              "-stroke",    "#FF00FF", "-draw",        "line 0,0 240,160",
              "+antialias", "+dither", "-colors",      "14",
              "-depth",     "8",       "PNG24:" + path});
    return path;
  }
};

// ImageMagick writes RLE8 rows of widths not a multiple of 4 with runs
// that cross the row end (it encodes the row padding): the runs are cut off
// at the row end, and the pixels are those of the picture written (its PNG
// as ImageMagick decodes it; ImageMagick's own RLE8 reader lets such runs
// run on into the next row and gets a 1-pixel-wide file wrong).
TEST_F(IntakeWriters, ImageMagickRle8AtEveryWidthGivesThePicturesPixels) {
  for (const char *size : {"241x160", "193x120", "242x9", "243x7", "240x160", "1x3"}) {
    SCOPED_TRACE(size);
    const std::string source = draw(size, "source.png");
    Decoded written;
    ASSERT_TRUE(magick_decode(source, written));
    const std::string path = dir.file("rle8.bmp");
    run_tool({"convert", source, "-type", "palette", "-compress", "RLE", "BMP3:" + path});
    const std::string bytes = read_file(path);
    ASSERT_EQ(le32_at(bytes, 30), 1u) << "not an RLE8 file";
    expect_pixels(path, written, Colours::kSixBit);
  }
}

// A file of the wrong size now reaches the size message, not the load one.
TEST_F(IntakeWriters, AWrongSizeRle8BackgroundGetsTheSizeMessage) {
  const std::string source = draw("241x160", "source.png");
  const std::string path = dir.file("bg.bmp");
  run_tool({"convert", source, "-type", "palette", "-compress", "RLE", "BMP3:" + path});
  const std::string kitten = source_path("examples/kitten/");
  const std::string description = dir.file("skin.ini");
  write_file(description, "BG=" + path + "\nInnerBG=" + kitten + "inner.png\nPF=" + kitten + "playfield.png\n");
  const RunResult r = run_program({program_path("dravik"), description, dir.file("out.Quilx")}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Background image is 241x160 pixels, not 240x160 as expected.\nCould not parse " + description + "\n");
}

// RLE4 as GIMP writes odd widths: the last run of a row covers the padding
// nibble, one pixel past the end. Compared with the written indices and
// with ImageMagick's decoding of the same file.
TEST_F(IntakeWriters, Rle4RunsPastTheRowEndAreCutOff) {
  for (int width : {241, 7, 1}) {
    SCOPED_TRACE(width);
    const Indexed image = make_indexed(width, 5, 16, 91);
    std::string s = "BM";
    auto le = [&s](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(0, 4);  // the file size, set below
    le(0, 4);
    le(54 + 64, 4);
    le(40, 4);
    le(static_cast<uint32_t>(width), 4);
    le(5, 4);
    le(1, 2);
    le(4, 2);
    le(2, 4);
    le(0, 4);  // the image size, set below
    le(2835, 4);
    le(2835, 4);
    le(16, 4);
    le(0, 4);
    for (int i = 0; i < 16; ++i) {
      const Rgb c = i < static_cast<int>(image.palette.size()) ? image.palette[static_cast<size_t>(i)] : Rgb{};
      s += static_cast<char>(c.b);
      s += static_cast<char>(c.g);
      s += static_cast<char>(c.r);
      s += '\0';
    }
    for (int y = 4; y >= 0; --y) {
      // Runs of two pixels (one byte, both nibbles); an odd width's last
      // run repeats its pixel into the padding.
      for (int x = 0; x < width; x += 2) {
        const int a = image.at(x, y), b = x + 1 < width ? image.at(x + 1, y) : a;
        s += '\x02';
        s += static_cast<char>(a << 4 | b);
      }
      s += std::string("\0\0", 2);
    }
    s += std::string("\0\1", 2);
    for (int i = 0; i < 4; ++i) {
      s[2 + i] = static_cast<char>((s.size() >> (8 * i)) & 0xFF);
      s[34 + i] = static_cast<char>(((s.size() - 118) >> (8 * i)) & 0xFF);
    }
    const std::string path = dir.file("rle4.bmp");
    write_file(path, s);
    Decoded written;
    written.width = width;
    written.height = 5;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb c = image.palette[image.at(x, y)];
        written.pixels.push_back(make_rgba(c.r, c.g, c.b, 255));
      }
    }
    expect_pixels(path, written, Colours::kSixBit);
    // ImageMagick's reader lets a run go on into the next row, which only a
    // row that is overwritten after its end-of-line escape hides: not so at
    // a width of 1.
    if (width > 1) expect_magicks_pixels(path, Colours::kSixBit);
  }
}

// The layouts that the malformed corpus held while runs past a row were
// refused (tests/corpus/make_corpus.py wrote them): 240x160 RLE files
// whose first stored row (the bottom one) has a run past its end, followed
// on the same row by runs of the usual rows, which fall past the end too.
TEST_F(IntakeWriters, FormerCorpusFilesOfRunsPastTheRowDecodeWithTheRunsCutOff) {
  auto bmp = [](int bits, int compression, int colours, const std::string &pixels) {
    std::string s = "BM";
    auto le = [&s](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(static_cast<uint32_t>(54 + 4 * colours + pixels.size()), 4);
    le(0, 4);
    le(static_cast<uint32_t>(54 + 4 * colours), 4);
    le(40, 4);
    le(240, 4);
    le(160, 4);
    le(1, 2);
    le(static_cast<uint32_t>(bits), 2);
    le(static_cast<uint32_t>(compression), 4);
    le(0, 4);
    le(2835, 4);
    le(2835, 4);
    le(static_cast<uint32_t>(colours), 4);
    le(0, 4);
    for (int i = 0; i < colours; ++i)
      s += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
    return s + pixels;
  };
  std::string rows;  // 159 rows of 240 pixels of value 1, each ended
  for (int y = 0; y < 159; ++y) rows += std::string("\xF0\x01\0\0", 4);
  rows += std::string("\0\1", 2);
  std::string absolute("\xC8\x01\x00\x3C", 4);
  for (int i = 0; i < 60; ++i) absolute += static_cast<char>(i);
  struct Case {
    const char *name;
    std::string bytes;
    int bottom[240];  // the bottom row's gray levels
    int others;       // the value of rows 1-158 (from the bottom), or -1 for alternating 0, 1 (RLE4)
  };
  std::vector<Case> cases(3);
  cases[0].name = "rle8-run-past-row";
  cases[0].bytes = bmp(8, 1, 256, std::string("\xFF\x07", 2) + rows);
  for (int &v : cases[0].bottom) v = 7;
  cases[0].others = 1;
  cases[1].name = "rle8-absolute-past-row";
  cases[1].bytes = bmp(8, 1, 256, absolute + rows);
  for (int x = 0; x < 240; ++x) cases[1].bottom[x] = x < 200 ? 1 : x - 200;
  cases[1].others = 1;
  cases[2].name = "rle4-run-past-row";
  cases[2].bytes = bmp(4, 2, 16, std::string("\xFF\x12", 2) + rows);
  for (int x = 0; x < 240; ++x) cases[2].bottom[x] = x % 2 == 0 ? 1 : 2;
  cases[2].others = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("former.bmp");
    write_file(path, c.bytes);
    PixelImage got;
    ImageIntake intake;
    ASSERT_EQ(load_checked_image(path.c_str(), got, &intake), 0) << intake.reason;
    ASSERT_EQ(got.width, 240);
    ASSERT_EQ(got.height, 160);
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 240; ++x) {
        // Row 159 is the bottom; row 0, the top, is left to the end of picture.
        const int level = y == 159 ? c.bottom[x] : y == 0 ? 0 : c.others >= 0 ? c.others : x % 2;
        const unsigned g = six_bit(static_cast<unsigned>(level));
        ASSERT_EQ(got.at(x, y), make_rgb(g, g, g)) << x << "," << y;
      }
    }
  }
}

// The longer BMP headers, as ImageMagick writes them by default (124
// bytes): 24-bit, 8-bit indexed, 16-bit 5-6-5, 5-5-5 and 1-5-5-5, and
// 32-bit with an alpha mask; the opaque ones also at a width whose rows
// are padded.
TEST_F(IntakeWriters, ImageMagickV5HeadersGiveItsPixels) {
  const std::string opaque = draw("193x120", "opaque.png");
  const std::string gradient = dir.file("gradient.png");
  run_tool({"convert", "-size", "193x120", "gradient:#FF2000-#0030FF", "+dither", "-colors", "100", "-depth", "8",
            "PNG24:" + gradient});
  const std::string alpha = dir.file("alpha.png");
  run_tool({"convert", opaque, "-alpha", "set", "-fill", "rgba(0,0,0,0)", "-draw", "rectangle 20,20 60,50", "-fill",
            "rgba(255,255,255,0)", "-draw", "rectangle 100,10 150,30", "-fill", "rgba(200,10,10,0.5)", "-draw",
            "rectangle 0,100 30,119", alpha});
  const struct {
    const char *name;
    std::string source;
    std::vector<std::string> options;
    Colours colours;
    uint32_t bits, compression;
  } cases[] = {
      {"24-bit", opaque, {"-type", "truecolor"}, Colours::kExact, 24, 0},
      {"4-bit (14 colours)", opaque, {"-type", "palette"}, Colours::kSixBit, 4, 0},
      {"8-bit RLE8 (a gradient of 100 colours)", gradient, {"-type", "palette"}, Colours::kSixBit, 8, 1},
      {"5-6-5", opaque, {"-type", "truecolor", "-define", "bmp:subtype=RGB565"}, Colours::kExact, 16, 3},
      {"5-5-5", opaque, {"-type", "truecolor", "-define", "bmp:subtype=RGB555"}, Colours::kExact, 16, 3},
      {"1-5-5-5", alpha, {"-type", "truecolormatte", "-define", "bmp:subtype=ARGB1555"}, Colours::kExact, 16, 3},
      {"32-bit alpha", alpha, {"-type", "truecolormatte"}, Colours::kExact, 32, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("v5.bmp");
    std::vector<std::string> argv{"convert", c.source};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("BMP:" + path);
    run_tool(argv);
    const std::string bytes = read_file(path);
    ASSERT_EQ(le32_at(bytes, 14), 124u);
    ASSERT_EQ(le32_at(bytes, 28) & 0xFFFF, c.bits);
    ASSERT_EQ(le32_at(bytes, 30), c.compression);
    expect_magicks_pixels(path, c.colours);
  }
}

// netpbm's ppmtoilbm stores 15 colours as a 45-byte CMAP and its pad byte,
// packed or not; the pixels are the written picture's, through 6 bits.
TEST_F(IntakeWriters, NetpbmIlbmWithAnOddColourMapGivesItsPixels) {
  // A 20x6 picture of 15 colours, written as a PPM here.
  Decoded written;
  written.width = 20;
  written.height = 6;
  std::string ppm = "P6\n20 6\n255\n";
  for (int i = 0; i < 120; ++i) {
    const int k = (i * 7 + i / 20) % 15;
    const Rgb c{static_cast<uint8_t>(k * 17), static_cast<uint8_t>(255 - k * 13), static_cast<uint8_t>(k * k)};
    ppm += std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    written.pixels.push_back(make_rgba(c.r, c.g, c.b, 255));
  }
  write_file(dir.file("source.ppm"), ppm);
  for (const char *compression : {"-compress", "-nocompress"}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.file("netpbm.lbm");
    run_tool({"ppmtoilbm", compression, dir.file("source.ppm")}, path);
    const std::string bytes = read_file(path);
    const size_t cmap = bytes.find("CMAP");
    ASSERT_NE(cmap, std::string::npos);
    ASSERT_EQ(static_cast<uint8_t>(bytes[cmap + 7]), 45) << "the colour map is not 15 colours";
    expect_pixels(path, written, Colours::kSixBit);
  }
}

// Pillow's small PCX files, 24-bit and indexed: 24-bit files give the
// picture written (worked out here from the script's formula; Pillow's own
// reader gets some odd widths wrong), indexed ones Pillow's pixels.
TEST_F(IntakeWriters, PillowSmallPcxGivesItsPixels) {
  const char *script =
      "import sys\n"
      "from PIL import Image\n"
      "w, h, mode = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]\n"
      "im = Image.new('RGB', (w, h))\n"
      "im.putdata([((x * 70 + y * 9) % 256, (y * 50 + 3) % 256, (x * y * 31) % 256) for y in range(h) for x in "
      "range(w)])\n"
      "(im if mode == 'RGB' else im.convert('P')).save(sys.argv[1])\n";
  const struct {
    int w, h;
    const char *mode;
  } cases[] = {{2, 1, "RGB"}, {3, 3, "RGB"}, {5, 2, "RGB"}, {2, 7, "RGB"}, {1, 1, "P"}, {3, 3, "P"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.mode);
    const std::string path = dir.file("pillow.pcx");
    run_tool({"python3", "-c", script, path, std::to_string(c.w), std::to_string(c.h), c.mode});
    Decoded reference;
    if (std::string(c.mode) == "P") {
      ASSERT_TRUE(pillow_decode(path, reference));
      expect_pixels(path, reference, Colours::kSixBit);
      continue;
    }
    reference.width = c.w;
    reference.height = c.h;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        reference.pixels.push_back(make_rgba(static_cast<unsigned>((x * 70 + y * 9) % 256),
                                             static_cast<unsigned>((y * 50 + 3) % 256),
                                             static_cast<unsigned>((x * y * 31) % 256), 255));
      }
    }
    expect_pixels(path, reference, Colours::kExact);
  }
}

// Pillow's 24-bit PCX of width 1 (1x1, 1x3) lacks the last scanline's
// blue plane: Pillow and ImageMagick cannot read it back, and the loader
// refuses it as truncated.
TEST_F(IntakeWriters, PillowOnePixelWidePcxIsRefusedAsTruncated) {
  for (const char *size : {"(1, 1)", "(1, 3)"}) {
    SCOPED_TRACE(size);
    const std::string path = dir.file("one.pcx");
    run_tool({"python3", "-c",
              std::string("import sys\nfrom PIL import Image\nImage.new('RGB', ") + size +
                  ", (10, 20, 30)).save(sys.argv[1])",
              path});
    Decoded reference;
    EXPECT_FALSE(pillow_decode(path, reference));
    EXPECT_FALSE(magick_decode(path, reference));
    PixelImage got;
    ImageIntake intake;
    EXPECT_EQ(load_checked_image(path.c_str(), got, &intake), -1);
    EXPECT_EQ(intake.refusal, RefusalKind::kTruncated);
    EXPECT_EQ(intake.reason, "truncated at byte " + std::to_string(read_file(path).size()) +
                                 " (in the scanlines); the file is incomplete: copy or download it again");
  }
}

}  // namespace

namespace {

// The first frame of a GIF as Pillow decodes it (its own LZW decoder, not
// giflib), alpha 0 where the frame's transparent index stands.
bool pillow_first_frame(const std::string &path, Decoded &out) { return pillow_decode(path, out); }

class GifWriters : public IntakeWriters {
 protected:
  // A 61x37 picture of 14 colours (an odd size: interlaced passes end
  // short of a full group of 8 rows).
  std::string picture() { return draw("61x37", "picture.png"); }
};

// GIF files as ImageMagick, Pillow and gifsicle write them, interlaced or
// not: the loader gives the pixels Pillow decodes.
TEST_F(GifWriters, EveryWritersGifGivesItsPixels) {
  const std::string source = picture();
  const std::string magick = dir.file("magick.gif"), magick_interlaced = dir.file("magick-i.gif");
  run_tool({"convert", source, "GIF:" + magick});
  run_tool({"convert", source, "-interlace", "GIF", "GIF:" + magick_interlaced});
  const std::string pillow = dir.file("pillow.gif"), pillow_interlaced = dir.file("pillow-i.gif");
  const char *script =
      "import sys\n"
      "from PIL import Image\n"
      "Image.open(sys.argv[1]).convert('RGB').quantize(14).save(sys.argv[2], interlace=sys.argv[3] == '1')\n";
  run_tool({"python3", "-c", script, source, pillow, "0"});
  run_tool({"python3", "-c", script, source, pillow_interlaced, "1"});
  const std::string gifsicle_interlaced = dir.file("gifsicle-i.gif");
  run_tool({"gifsicle", "--interlace", magick, "-o", gifsicle_interlaced});
  const struct {
    const char *name;
    std::string path;
    bool interlaced;
  } cases[] = {
      {"ImageMagick", magick, false},          {"ImageMagick interlaced", magick_interlaced, true},
      {"Pillow", pillow, false},               {"Pillow interlaced", pillow_interlaced, true},
      {"gifsicle interlaced", gifsicle_interlaced, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = read_file(c.path);
    // The image descriptor's interlace flag, found after the header, the
    // global colour table and any extensions (each 0x21 block).
    size_t at = 13 + ((static_cast<uint8_t>(bytes[10]) & 0x80) ? 3u << ((bytes[10] & 7) + 1) : 0u);
    while (at < bytes.size() && bytes[at] == 0x21) {
      at += 2;
      while (at < bytes.size() && bytes[at] != 0) at += static_cast<uint8_t>(bytes[at]) + 1u;
      ++at;
    }
    ASSERT_LT(at + 9, bytes.size());
    ASSERT_EQ(bytes[at], 0x2C);
    EXPECT_EQ((static_cast<uint8_t>(bytes[at + 9]) & 0x40) != 0, c.interlaced);
    Decoded reference;
    ASSERT_TRUE(pillow_first_frame(c.path, reference));
    expect_pixels(c.path, reference, Colours::kExact);
  }
}

// A transparent index, as Pillow and gifsicle mark it: those pixels are
// fully transparent, the others opaque in their colours, and the intake
// counts them.
TEST_F(GifWriters, TheTransparentIndexIsAFullyTransparentPixel) {
  const std::string source = picture();
  const std::string pillow = dir.file("pillow-t.gif");
  // Entry 0 of the quantized picture is made transparent.
  run_tool({"python3", "-c",
            "import sys\nfrom PIL import Image\n"
            "Image.open(sys.argv[1]).convert('RGB').quantize(14).save(sys.argv[2], transparency=0)\n",
            source, pillow});
  const std::string gifsicle = dir.file("gifsicle-t.gif");
  run_tool({"convert", source, "GIF:" + dir.file("plain.gif")});
  run_tool({"gifsicle", "--transparent", "#3050A0", dir.file("plain.gif"), "-o", gifsicle});
  for (const std::string &path : {pillow, gifsicle}) {
    SCOPED_TRACE(path);
    Decoded reference;
    ASSERT_TRUE(magick_decode(path, reference));
    int transparent = 0;
    for (uint32_t p : reference.pixels) transparent += alpha_of(p) == 0;
    ASSERT_GT(transparent, 0) << "the writer marked nothing transparent";
    ImageIntake intake;
    expect_pixels(path, reference, Colours::kExact, &intake);
    EXPECT_TRUE(intake.has_alpha);
    EXPECT_EQ(intake.transparent_pixels, transparent);
    EXPECT_EQ(intake.partial_pixels, 0);
  }
}

// An animation gives its first frame, as ImageMagick decodes frame [0];
// the later frames are not read (a file cut inside them still loads).
TEST_F(GifWriters, AnAnimationGivesItsFirstFrame) {
  const std::string first = dir.file("first.gif"), second = dir.file("second.gif");
  run_tool({"convert", picture(), "GIF:" + first});
  run_tool({"convert", "-size", "61x37", "xc:#C04010", "GIF:" + second});
  const std::string animation = dir.file("animation.gif");
  run_tool({"gifsicle", "--delay", "10", "--no-optimize", first, second, "-o", animation});
  Decoded reference;
  ASSERT_TRUE(magick_decode(first, reference));
  expect_pixels(animation, reference, Colours::kExact);
  const std::string bytes = read_file(animation);
  const std::string cut = dir.file("cut.gif");
  write_file(cut, bytes.substr(0, bytes.size() - 20));
  expect_pixels(cut, reference, Colours::kExact);
}

// What is refused, and why: a frame smaller than the screen, a file cut
// inside its first frame, an empty file.
TEST_F(GifWriters, RefusalsSayWhy) {
  const std::string plain = dir.file("plain.gif");
  run_tool({"convert", picture(), "GIF:" + plain});
  const std::string framed = dir.file("framed.gif");
  run_tool({"gifsicle", "--logical-screen", "80x40", plain, "-o", framed});
  const std::string bytes = read_file(plain);
  const std::string cut = dir.file("cut.gif");
  write_file(cut, bytes.substr(0, bytes.size() / 2));
  const std::string empty = dir.file("empty.gif");
  write_file(empty, "");
  const struct {
    std::string path;
    RefusalKind kind;
    std::string reason;
  } cases[] = {
      {framed, RefusalKind::kVariantNotRead,
       "the first frame is 61x37 at 0,0 of a 80x40 screen (save the picture as one frame of its whole size)"},
      {cut, RefusalKind::kTruncated,
       "truncated at byte " + std::to_string(bytes.size() / 2) +
           " (in the first frame's pixels); the file is incomplete: copy or download it again"},
      {empty, RefusalKind::kTruncated, "the file is empty (truncated at byte 0)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    PixelImage got;
    ImageIntake intake;
    EXPECT_EQ(load_checked_image(c.path.c_str(), got, &intake), -1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(intake.refusal, c.kind);
    EXPECT_EQ(intake.reason, c.reason);
  }
}

}  // namespace

namespace {

// A binary PPM (P6, maxval at most 255) as netpbm's converters print it;
// a smaller maxval m is scaled to 255 as pamdepth scales it (rounded
// v * 255 / m).
bool parse_ppm(const std::string &text, Decoded &out) {
  int maxval = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &out.width, &out.height, &maxval, &consumed) != 3 || maxval < 1 ||
      maxval > 255) {
    return false;
  }
  const unsigned m = static_cast<unsigned>(maxval);
  auto scale = [m](uint8_t v) { return (v * 255u + m / 2) / m; };
  const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  const size_t start = static_cast<size_t>(consumed) + 1;  // one white-space byte after the maxval
  if (text.size() != start + 3 * count) return false;
  const auto *p = reinterpret_cast<const uint8_t *>(text.data() + start);
  out.pixels.resize(count);
  for (size_t i = 0; i < count; ++i, p += 3) out.pixels[i] = make_rgba(scale(p[0]), scale(p[1]), scale(p[2]), 255);
  return true;
}

// A converter's reading of a file: `converter` (pcxtoppm, ilbmtoppm, djpeg)
// prints it as a PPM.
bool ppm_decode(const std::string &converter, const std::string &path, Decoded &out) {
  const RunResult r = run_program({tool(converter), path});
  return r.status == 0 && parse_ppm(r.out, out);
}

// A 37x11 PPM of `colours` colours in bands (an odd width: rows of bits
// end inside a byte).
std::string bands_ppm(const TempDir &dir, int colours) {
  std::string ppm = "P6\n37 11\n255\n";
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 37; ++x) {
      const int k = (x / 3 + y) % colours;
      ppm += std::string{static_cast<char>(20 + 13 * k), static_cast<char>(240 - 11 * k), static_cast<char>(k * k)};
    }
  }
  const std::string path = dir.file("bands" + std::to_string(colours) + ".ppm");
  write_file(path, ppm);
  return path;
}

// PCX of fewer than 8 bits a pixel: netpbm's default for pictures of up
// to 16 colours (1 bit in 1 to 4 planes), its packed layouts (1, 2 and 4
// bits in one plane) and Pillow's black-and-white files (zeros for their
// palette). The pixels are the writer's own reader's (pcxtoppm, Pillow),
// in the colours stored.
TEST_F(IntakeWriters, PcxOfFewerBitsGivesTheWritersPixels) {
  const struct {
    const char *name;
    int colours;
    bool packed;
    int bits, planes;
  } cases[] = {
      {"netpbm 2 colours", 2, false, 1, 1},   {"netpbm 4 colours", 4, false, 1, 2},
      {"netpbm 8 colours", 8, false, 1, 3},   {"netpbm 16 colours", 16, false, 1, 4},
      {"netpbm packed 2", 2, true, 1, 1},     {"netpbm packed 4", 4, true, 2, 1},
      {"netpbm packed 16", 16, true, 4, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("netpbm.pcx");
    std::vector<std::string> argv{"ppmtopcx"};
    if (c.packed) argv.push_back("-packed");
    argv.push_back(bands_ppm(dir, c.colours));
    run_tool(argv, path);
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes[3], c.bits);
    ASSERT_EQ(bytes[65], c.planes);
    Decoded reference;
    ASSERT_TRUE(ppm_decode("pcxtoppm", path, reference));
    expect_pixels(path, reference, Colours::kExact);
  }
  // Pillow's mode "1": a picture of black and white (a threshold of the bands).
  const std::string path = dir.file("pillow1.pcx");
  run_tool({"python3", "-c",
            "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('1', dither=Image.NONE).save(sys.argv[2])\n",
            bands_ppm(dir, 5), path});
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes[3], 1);
  ASSERT_EQ(bytes[65], 1);
  ASSERT_EQ(bytes.substr(16, 6), std::string(6, '\0'));
  Decoded reference;
  ASSERT_TRUE(pillow_decode(path, reference));
  expect_pixels(path, reference, Colours::kExact);
}

}  // namespace

namespace {

void put_le(std::string &s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP of bit fields written here: a 124-byte header with the four masks,
// rows bottom-up, each pixel the `pack` of its colour.
std::string bitfield_bmp(int width, int height, int bits, const uint32_t masks[4],
                         const std::function<uint32_t(int, int)> &pixel) {
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  std::string rows;
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) put_le(row, pixel(x, y), bits / 8);
    row.resize(stride, '\0');
    rows += row;
  }
  std::string s = "BM";
  put_le(s, static_cast<uint32_t>(14 + 124 + rows.size()), 4);
  put_le(s, 0, 4);
  put_le(s, 14 + 124, 4);
  put_le(s, 124, 4);
  put_le(s, static_cast<uint32_t>(width), 4);
  put_le(s, static_cast<uint32_t>(height), 4);
  put_le(s, 1, 2);
  put_le(s, static_cast<uint32_t>(bits), 2);
  put_le(s, 3, 4);
  put_le(s, static_cast<uint32_t>(rows.size()), 4);
  put_le(s, 2835, 4);
  put_le(s, 2835, 4);
  put_le(s, 0, 4);
  put_le(s, 0, 4);
  for (int i = 0; i < 4; ++i) put_le(s, masks[i], 4);
  s += std::string(124 - 56, '\0');
  return s + rows;
}

// Bit fields of other widths: each layout stores colours that its widths
// hold exactly (a 4-bit channel holds the multiples of 17, a 2-bit one
// those of 85, a 3-bit one round(v * 255 / 7), a 10-bit one any 8-bit
// value c as c * 4 + c / 64, whose top 8 bits are c), and the loader gives
// those colours back.
TEST_F(IntakeWriters, BitFieldsOfAnyWidthGiveTheColoursStored) {
  struct Layout {
    const char *name;
    int bits;
    uint32_t masks[4];
    int widths[4];  // red, green, blue, alpha
  };
  const Layout layouts[] = {
      {"X4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0}, {4, 4, 4, 0}},
      {"A4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0xF000}, {4, 4, 4, 4}},
      {"A2R10G10B10", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, {10, 10, 10, 2}},
      {"R3G3B2 in the high byte", 32, {0xE0000000, 0x1C000000, 0x3000000, 0}, {3, 3, 2, 0}},
      {"B4G4R4 reversed", 16, {0xF, 0xF0, 0xF00, 0}, {4, 4, 4, 0}},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.name);
    // The colour at (x, y) as a value of each channel's width, and the
    // 8-bit colour it stands for.
    auto value = [](int x, int y, int c, int width) { return static_cast<uint32_t>(x * 7 + y * 3 + c * 5) % (1u << width); };
    auto eight = [](uint32_t v, int width) -> unsigned {
      if (width >= 8) return v >> (width - 8);
      return static_cast<unsigned>((v * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1));
    };
    auto pack = [&](int x, int y) {
      uint32_t w = 0;
      for (int c = 0; c < 4; ++c) {
        if (l.widths[c] == 0) continue;
        int shift = 0;
        while (((l.masks[c] >> shift) & 1) == 0) ++shift;
        uint32_t v = value(x, y, c, l.widths[c]);
        if (c == 3) v = (x + y) % 3 == 0 ? 0 : (1u << l.widths[c]) - 1;  // alpha: none or all
        w |= v << shift;
      }
      return w;
    };
    const int width = 11, height = 5;
    const std::string path = dir.file("fields.bmp");
    write_file(path, bitfield_bmp(width, height, l.bits, l.masks, pack));
    Decoded expected;
    expected.width = width;
    expected.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // A channel of 8 bits or more stands for its top 8 bits (a writer
        // stores an 8-bit c in 10 bits as c * 4 + c / 64).
        const unsigned r = eight(value(x, y, 0, l.widths[0]), l.widths[0]);
        const unsigned g = eight(value(x, y, 1, l.widths[1]), l.widths[1]);
        const unsigned b = eight(value(x, y, 2, l.widths[2]), l.widths[2]);
        const bool clear = l.widths[3] > 0 && (x + y) % 3 == 0;
        expected.pixels.push_back(make_rgba(r, g, b, clear ? 0 : 255));
      }
    }
    expect_pixels(path, expected, Colours::kExact);
  }
}

// ImageMagick's 4-4-4-4 BMP of a picture in 4-bit colours (multiples of
// 17) with clear and opaque parts: the picture written.
TEST_F(IntakeWriters, ImageMagickArgb4444GivesThePictureWritten) {
  const std::string source = dir.file("source.png");
  run_tool({"convert", "-size", "23x9", "xc:#33AA11", "-fill", "#FF0088", "-draw", "rectangle 2,1 10,7", "-alpha",
            "set", "(", "-size", "7x5", "xc:none", ")", "-geometry", "+14+2", "-compose", "copy", "-composite",
            "PNG32:" + source});
  Decoded written;
  ASSERT_TRUE(magick_decode(source, written));
  const std::string path = dir.file("argb4444.bmp");
  run_tool({"convert", source, "-define", "bmp:subtype=ARGB4444", "BMP:" + path});
  const std::string bytes = read_file(path);
  ASSERT_EQ(le32_at(bytes, 28) & 0xFFFF, 16u);
  ASSERT_EQ(le32_at(bytes, 54), 0xF00u);
  ASSERT_EQ(le32_at(bytes, 66), 0xF000u);
  ImageIntake intake;
  expect_pixels(path, written, Colours::kExact, &intake);
  EXPECT_EQ(intake.transparent_pixels, 7 * 5);
}

// Top-down rows (a negative height), in ImageMagick's own files with their
// rows put top first: the pixels of the file as written.
TEST_F(IntakeWriters, TopDownBmpGivesThePicture) {
  const std::string source = draw("37x13", "source.png");
  const struct {
    const char *name;
    std::vector<std::string> options;
    Colours colours;
  } cases[] = {
      {"24-bit", {"-type", "truecolor", "BMP3:"}, Colours::kExact},
      {"8-bit indexed", {"-type", "palette", "-compress", "none", "BMP3:"}, Colours::kSixBit},
      {"5-6-5 bit fields", {"-type", "truecolor", "-define", "bmp:subtype=RGB565", "BMP:"}, Colours::kExact},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bottom_up = dir.file("bottom-up.bmp");
    std::vector<std::string> argv{"convert", source};
    argv.insert(argv.end(), c.options.begin(), c.options.end() - 1);
    argv.push_back(c.options.back() + bottom_up);
    run_tool(argv);
    Decoded written;
    ASSERT_TRUE(magick_decode(bottom_up, written));
    std::string bytes = read_file(bottom_up);
    const uint32_t offset = le32_at(bytes, 10), w = le32_at(bytes, 18), h = le32_at(bytes, 22);
    const uint32_t bits = le32_at(bytes, 28) & 0xFFFF;
    ASSERT_EQ(h, 13u);
    const size_t stride = (w * bits + 31) / 32 * 4;
    std::string flipped = bytes.substr(0, offset);
    for (uint32_t i = 0; i < h; ++i) flipped += bytes.substr(offset + stride * (h - 1 - i), stride);
    const uint32_t negative = static_cast<uint32_t>(-static_cast<int32_t>(h));
    for (int i = 0; i < 4; ++i) flipped[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
    const std::string path = dir.file("top-down.bmp");
    write_file(path, flipped);
    expect_pixels(path, written, c.colours);
    // ImageMagick reads the top-down file as the same picture.
    expect_magicks_pixels(path, c.colours);
  }
}

// Pillow's black-and-white TGA (1 bit a pixel, rows bottom-up, each padded
// to a byte): Pillow's pixels. Its RLE form is refused with a reason.
TEST_F(IntakeWriters, PillowOneBitTgaGivesItsPixels) {
  const char *script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.new('1', (13, 5))\n"
      "im.putdata([(x * 3 + y * y) % 5 > 1 for y in range(5) for x in range(13)])\n"
      "im.save(sys.argv[1], compression=sys.argv[2] if sys.argv[2] != 'none' else None)\n";
  const std::string path = dir.file("pillow1.tga");
  run_tool({"python3", "-c", script, path, "none"});
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes[2], 3);   // gray
  ASSERT_EQ(bytes[16], 1);  // 1 bit a pixel
  Decoded reference;
  ASSERT_TRUE(pillow_decode(path, reference));
  expect_pixels(path, reference, Colours::kExact);

  const std::string rle = dir.file("pillow1-rle.tga");
  run_tool({"python3", "-c", script, rle, "tga_rle"});
  PixelImage got;
  ImageIntake intake;
  EXPECT_EQ(load_checked_image(rle.c_str(), got, &intake), -1);
  EXPECT_EQ(intake.refusal, RefusalKind::kVariantNotRead);
  EXPECT_EQ(intake.reason, "1-bit gray TGA with RLE (writers disagree on its packets; save it uncompressed)");
}

}  // namespace

namespace {

// A gray progressive JPEG of `scans` scans, written through libjpeg with a
// scan script of successive approximation: the DC in 11 scans (point
// transform 10 down to 0), then each AC coefficient alone the same way. A
// progression may stop after any scan, so every count up to 704 is valid.
std::string many_scans_jpeg(int width, int height, int scans) {
  std::vector<jpeg_scan_info> script;
  for (int k = 0; k < 64 && static_cast<int>(script.size()) < scans; ++k) {
    for (int al = 10; al >= 0 && static_cast<int>(script.size()) < scans; --al) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = 0;
      s.Ss = k;
      s.Se = k;
      s.Ah = al == 10 ? 0 : al + 1;
      s.Al = al;
      script.push_back(s);
    }
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  info.scan_info = script.data();
  info.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<JSAMPLE>((x * 7 + info.next_scanline * 3) % 256);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char *>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return bytes;
}

// The scan limit: 100 scans are read (as djpeg -maxscans 100 reads them),
// 101 are refused with the reason, and a file of 704 scans is refused
// within a small multiple of the time a plain file of its size takes.
TEST_F(IntakeWriters, JpegScansAreLimited) {
  const std::string at_limit = dir.file("100.jpg"), over = dir.file("101.jpg"), many = dir.file("704.jpg");
  write_file(at_limit, many_scans_jpeg(240, 160, 100));
  write_file(over, many_scans_jpeg(240, 160, 101));
  write_file(many, many_scans_jpeg(1024, 1024, 704));
  for (const auto &c : {std::make_pair(at_limit, 0), std::make_pair(over, 1)}) {
    const RunResult r = run_program({tool("djpeg"), "-maxscans", "100", c.first});
    EXPECT_EQ(r.status == 0 ? 0 : 1, c.second) << c.first << ": " << r.err;
  }
  Decoded reference;
  // djpeg prints a gray file as a PGM; ImageMagick's libjpeg gives the same pixels.
  ASSERT_TRUE(magick_decode(at_limit, reference));
  expect_pixels(at_limit, reference, Colours::kExact);
  const std::string reason =
      "more than 100 scans (a progressive JPEG has about 10; save it again, or as a baseline JPEG)";
  for (const std::string &path : {over, many}) {
    PixelImage got;
    ImageIntake intake;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(load_checked_image(path.c_str(), got, &intake), -1) << path;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(intake.refusal, RefusalKind::kMalformed);
    EXPECT_EQ(intake.reason, reason);
    // A plain 1024x1024 JPEG decodes in milliseconds; 704 passes over it
    // would take seconds.
    EXPECT_LT(seconds, 0.5) << path;
  }
}

// CMYK and YCCK JPEG, as print work makes them: Pillow writes CMYK (Adobe
// transform 0), ImageMagick YCCK (transform 2). The colours are those
// djpeg turns the inks into.
TEST_F(IntakeWriters, CmykAndYcckJpegGiveTheColoursOfTheirInks) {
  const std::string source = draw("61x37", "source.png");
  const std::string ycck = dir.file("ycck.jpg"), cmyk = dir.file("cmyk.jpg");
  run_tool({"convert", source, "-colorspace", "CMYK", "-quality", "95", "JPEG:" + ycck});
  run_tool({"python3", "-c", "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=95)\n",
            source, cmyk});
  for (const auto &c : {std::make_pair(ycck, 2), std::make_pair(cmyk, 0)}) {
    SCOPED_TRACE(c.first);
    const std::string bytes = read_file(c.first);
    const size_t adobe = bytes.find("Adobe");
    ASSERT_NE(adobe, std::string::npos);
    EXPECT_EQ(bytes[adobe + 11], c.second);
    Decoded reference;
    ASSERT_TRUE(ppm_decode("djpeg", c.first, reference));
    expect_pixels(c.first, reference, Colours::kExact);
  }
}

}  // namespace

namespace {

// An uncompressed ILBM written here from each pixel's plane bits, with a
// CAMG chunk when `camg` is not 0.
std::string ilbm_file(int width, int height, int planes, uint32_t camg, const std::vector<uint8_t> &cmap,
                      const std::vector<uint32_t> &values) {
  auto be = [](std::string &s, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto chunk = [&](const char *id, const std::string &data) {
    std::string c = id;
    be(c, static_cast<uint32_t>(data.size()), 4);
    c += data;
    if (data.size() % 2 != 0) c += '\0';
    return c;
  };
  std::string bmhd;
  be(bmhd, static_cast<uint32_t>(width), 2);
  be(bmhd, static_cast<uint32_t>(height), 2);
  be(bmhd, 0, 4);
  bmhd += static_cast<char>(planes);
  bmhd += std::string(3, '\0');  // no mask, no compression, pad
  be(bmhd, 0, 2);
  bmhd += "\x01\x01";  // square pixels
  be(bmhd, static_cast<uint32_t>(width), 2);
  be(bmhd, static_cast<uint32_t>(height), 2);
  std::string body;
  const size_t line = static_cast<size_t>((width + 15) / 16 * 2);
  for (int y = 0; y < height; ++y) {
    for (int p = 0; p < planes; ++p) {
      std::string bits(line, '\0');
      for (int x = 0; x < width; ++x) {
        if ((values[static_cast<size_t>(y * width + x)] >> p) & 1) bits[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
      body += bits;
    }
  }
  std::string form = "ILBM" + chunk("BMHD", bmhd);
  if (camg != 0) {
    std::string v;
    be(v, camg, 4);
    form += chunk("CAMG", v);
  }
  form += chunk("CMAP", std::string(cmap.begin(), cmap.end())) + chunk("BODY", body);
  std::string file = "FORM";
  be(file, static_cast<uint32_t>(form.size()), 4);
  return file + form;
}

// ILBM that the classic reader took as plain indexed pictures or did not
// read: netpbm's HAM6, HAM8, deep 24-plane and 5:5:5 direct-colour files of
// a picture of many colours, and extra half-brite and HAM files written
// here (a HAM6 file with a 64-entry map, as other writers store it). The
// pixels are ilbmtoppm's.
TEST_F(IntakeWriters, HamHalfBriteAndDeepIlbmGiveIlbmtoppmsPixels) {
  const std::string source = dir.file("plasma.ppm");
  run_tool({"convert", "-size", "45x17", "-seed", "4", "plasma:fractal", "-depth", "8", "PPM:" + source});
  const struct {
    const char *name;
    std::vector<std::string> options;
    int planes;
  } written[] = {
      {"netpbm HAM6", {"-ham6"}, 6},
      {"netpbm HAM8", {"-ham8"}, 8},
      {"netpbm deep (its default over 256 colours)", {}, 24},
      {"netpbm 5:5:5 direct colour", {"-dcforce", "-dcbits", "5", "5", "5"}, 15},
      {"netpbm 4:4:4 direct colour", {"-dcforce", "-dcbits", "4", "4", "4"}, 12},
  };
  for (const auto &w : written) {
    SCOPED_TRACE(w.name);
    const std::string path = dir.file("netpbm.lbm");
    std::vector<std::string> argv{"ppmtoilbm"};
    argv.insert(argv.end(), w.options.begin(), w.options.end());
    argv.push_back(source);
    run_tool(argv, path);
    ASSERT_EQ(static_cast<int>(read_file(path)[28]), w.planes);
    Decoded reference;
    ASSERT_TRUE(ppm_decode("ilbmtoppm", path, reference));
    expect_pixels(path, reference, Colours::kExact);
  }
  // Every value of each plane layout, in a row of 64 or 256 pixels.
  std::vector<uint8_t> map64;
  for (int i = 0; i < 64 * 3; ++i) map64.push_back(static_cast<uint8_t>((i * 37 + 11) % 256));
  std::vector<uint32_t> six, eight;
  for (uint32_t v = 0; v < 64; ++v) six.push_back((v * 29) % 64);
  for (uint32_t v = 0; v < 256; ++v) eight.push_back((v * 97) % 256);
  const struct {
    const char *name;
    int width, planes;
    uint32_t camg;
    size_t entries;
    const std::vector<uint32_t> &values;
  } made[] = {
      {"extra half-brite", 64, 6, 0x80, 32, six},
      {"HAM6 with a 64-entry map", 64, 6, 0x800, 64, six},
      {"HAM8", 256, 8, 0x800, 64, eight},
  };
  for (const auto &m : made) {
    SCOPED_TRACE(m.name);
    const std::string path = dir.file("made.lbm");
    write_file(path, ilbm_file(m.width, 1, m.planes, m.camg,
                               std::vector<uint8_t>(map64.begin(), map64.begin() + static_cast<long>(3 * m.entries)),
                               m.values));
    Decoded reference;
    ASSERT_TRUE(ppm_decode("ilbmtoppm", path, reference));
    expect_pixels(path, reference, Colours::kExact);
  }
}

}  // namespace

namespace {

double seconds_to_load(const std::string &path, int expected_status) {
  PixelImage got;
  ImageIntake intake;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(load_checked_image(path.c_str(), got, &intake), expected_status) << path << ": " << intake.reason;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// RLE runs that fall past the row's end cost nothing per dropped pixel: a
// 240x160 RLE8 file whose bottom row goes on for 12 MB of 255-pixel runs
// (3 billion dropped pixels) loads within a small multiple of the time a
// plain 24-bit BMP of the same size takes.
TEST_F(IntakeWriters, RleRunsPastTheRowCostNoMoreThanTheirBytes) {
  const int side = 2048;
  std::string plain = "BM";
  const size_t pixels = static_cast<size_t>(side) * side * 3;
  put_le(plain, static_cast<uint32_t>(54 + pixels), 4);
  put_le(plain, 0, 4);
  put_le(plain, 54, 4);
  put_le(plain, 40, 4);
  put_le(plain, side, 4);
  put_le(plain, side, 4);
  put_le(plain, 1, 2);
  put_le(plain, 24, 2);
  put_le(plain, 0, 4);
  put_le(plain, static_cast<uint32_t>(pixels), 4);
  put_le(plain, 2835, 4);
  put_le(plain, 2835, 4);
  put_le(plain, 0, 4);
  put_le(plain, 0, 4);
  for (size_t i = 0; i < pixels; ++i) plain += static_cast<char>(i * 7 % 251);
  const std::string plain_path = dir.file("plain.bmp");
  write_file(plain_path, plain);

  std::string rle = "BM";
  put_le(rle, 0, 4);  // the file size, set below
  put_le(rle, 0, 4);
  put_le(rle, 54 + 1024, 4);
  put_le(rle, 40, 4);
  put_le(rle, 240, 4);
  put_le(rle, 160, 4);
  put_le(rle, 1, 2);
  put_le(rle, 8, 2);
  put_le(rle, 1, 4);
  put_le(rle, 0, 4);
  put_le(rle, 2835, 4);
  put_le(rle, 2835, 4);
  put_le(rle, 256, 4);
  put_le(rle, 0, 4);
  for (int i = 0; i < 256; ++i) put_le(rle, static_cast<uint32_t>(i * 0x010101), 4);
  while (rle.size() + 4 * 160 < plain.size()) rle += "\xFF\x07";
  for (int y = 0; y < 160; ++y) rle += std::string("\xF0\x03\0\0", 4);
  rle += std::string("\0\1", 2);
  for (int i = 0; i < 4; ++i) rle[2 + i] = static_cast<char>((rle.size() >> (8 * i)) & 0xFF);
  const std::string rle_path = dir.file("runs.bmp");
  write_file(rle_path, rle);

  // The least of three runs each, so that a busy machine counts little;
  // walking every dropped pixel took 100 times the plain file.
  double plain_time = 1e9, rle_time = 1e9;
  for (int i = 0; i < 3; ++i) {
    plain_time = std::min(plain_time, seconds_to_load(plain_path, 0));
    rle_time = std::min(rle_time, seconds_to_load(rle_path, 0));
  }
  EXPECT_LT(rle_time, 10 * plain_time + 0.1) << "plain " << plain_time << " s, runs " << rle_time << " s";
}

}  // namespace
