// Files that common writers make, through the real dravik: a background
// written by netpbm or ImageMagick compiles to the same skin as the same
// pixels saved as a plain PNG, and a wrong-sized one gets the size message.
// The files are made at test time by the tools themselves (from /usr/bin,
// which the set-up script installs).

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// A 240x160 background of 15 colours in blocks. Every channel value is one
// that a 6-bit palette keeps as it is (c * 4 + c / 16), so the indexed
// formats, which pass through 6 bits, hold the same colours as the PNG.
Image fifteen_colours(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int k = (x / 16 + 3 * (y / 20)) % 15;
      auto keep = [](int c) { return static_cast<uint8_t>(c * 4 + c / 16); };
      image.at(x, y) = Rgb{keep(4 * k + 3), keep(63 - 4 * k), keep((17 * k) % 64)};
    }
  }
  return image;
}

// The image as a binary PPM, the input every tool below reads.
void write_ppm(const std::string &path, const Image &image) {
  std::string data = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (const Rgb &c : image.pixels) {
    data += static_cast<char>(c.r);
    data += static_cast<char>(c.g);
    data += static_cast<char>(c.b);
  }
  write_file(path, data);
}

struct Writer {
  const char *name;
  const char *file;                // the background's name
  std::vector<std::string> argv;   // IN and OUT stand for the paths; "-" means standard output
  bool to_stdout;
};

const Writer kWriters[] = {
    {"NetpbmIlbmOddColourMap", "bg.lbm", {"/usr/bin/ppmtoilbm", "IN"}, true},
    {"NetpbmIlbmUncompressed", "bg.lbm", {"/usr/bin/ppmtoilbm", "-nocompress", "IN"}, true},
    {"ImageMagickBmpV5", "bg.bmp", {"/usr/bin/convert", "IN", "BMP:OUT"}, false},
    {"ImageMagickBmpRle8", "bg.bmp", {"/usr/bin/convert", "IN", "-type", "palette", "-compress", "RLE", "BMP3:OUT"}, false},
    // ImageMagick marks its TGA rows bottom-up unless told where the origin is.
    {"ImageMagickTga", "bg.tga", {"/usr/bin/convert", "IN", "-orient", "top-left", "TGA:OUT"}, false},
    {"ImageMagickPcx", "bg.pcx", {"/usr/bin/convert", "IN", "PCX:OUT"}, false},
    {"NetpbmPngWithPalette", "bg.png", {"/usr/bin/pnmtopng", "IN"}, true},
    {"ImageMagickGif", "bg.gif", {"/usr/bin/convert", "IN", "GIF:OUT"}, false},
    {"NetpbmGif", "bg.gif", {"/usr/bin/ppmtogif", "IN"}, true},
};

void make_file(const TempDir &dir, const Writer &w, const std::string &in) {
  std::vector<std::string> argv;
  const std::string out = dir.file(w.file);
  for (const std::string &a : w.argv) {
    if (a == "IN") {
      argv.push_back(in);
    } else if (a.size() > 3 && a.compare(a.size() - 3, 3, "OUT") == 0) {
      argv.push_back(a.substr(0, a.size() - 3) + out);
    } else {
      argv.push_back(a);
    }
  }
  const RunResult r = run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  if (w.to_stdout) write_file(out, r.out);
  ASSERT_TRUE(file_exists(out));
}

std::string compile(const TempDir &dir, const std::string &background, std::string *messages) {
  write_file(dir.file("skin.ini"), "BG=" + background + "\nPF=pf.png\n");
  unlink(dir.file("out.Quilx").c_str());
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  *messages = r.out;
  return r.status == 0 ? read_file(dir.file("out.Quilx")) : "";
}

class CommonWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(CommonWriters, CompileAsTheSamePixelsInAPlainPng) {
  const Writer &w = GetParam();
  TempDir dir;
  const Image image = fifteen_colours(240, 160);
  write_png(dir.file("plain.png"), image);
  write_png(dir.file("pf.png"), Image(192, 120, Rgb{255, 0, 255}));
  write_ppm(dir.file("in.ppm"), image);
  make_file(dir, w, dir.file("in.ppm"));
  std::string plain_messages, messages;
  const std::string expected = compile(dir, "plain.png", &plain_messages);
  ASSERT_EQ(expected.size(), 22952u) << plain_messages;
  const std::string skin = compile(dir, w.file, &messages);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(skin == expected) << w.name << " compiles to another skin";
}

// The same writers at 241x160: the size message, as for any other size.
TEST_P(CommonWriters, WrongSizeGetsTheSizeMessage) {
  const Writer &w = GetParam();
  TempDir dir;
  write_png(dir.file("pf.png"), Image(192, 120, Rgb{255, 0, 255}));
  write_ppm(dir.file("in.ppm"), fifteen_colours(241, 160));
  make_file(dir, w, dir.file("in.ppm"));
  std::string messages;
  EXPECT_EQ(compile(dir, w.file, &messages), "");
  EXPECT_EQ(messages, "Background image is 241x160 pixels, not 240x160 as expected.\nCould not parse skin.ini\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, CommonWriters, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer> &p) { return p.param.name; });

}  // namespace

namespace {

// A photograph or wallpaper named as a background gets the size message
// from its header, without being decoded: a 4000x3000 PNG in far less
// memory than its 48 MB of pixels, and a 22.5 MB BMP (over the 20 MiB read
// whole) all the same, from its first bytes.
TEST(HeaderSize, LargePicturesGetTheSizeMessageWithoutBeingDecoded) {
  TempDir dir;
  write_png(dir.file("pf.png"), Image(192, 120, Rgb{255, 0, 255}));
  const struct {
    const char *file;
    std::vector<std::string> argv;
    const char *size;
  } cases[] = {
      {"wallpaper.png", {"/usr/bin/convert", "-size", "4000x3000", "gradient:#203040-#E0C080", "PNG24:OUT"}, "4000x3000"},
      {"scan.bmp", {"/usr/bin/convert", "-size", "3000x2500", "xc:#405060", "BMP3:OUT"}, "3000x2500"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> argv = c.argv;
    argv.back() = argv.back().substr(0, argv.back().size() - 3) + dir.file(c.file);
    const RunResult made = run_program(argv);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string messages;
    EXPECT_EQ(compile(dir, c.file, &messages), "");
    EXPECT_EQ(messages, std::string("Background image is ") + c.size + " pixels, not 240x160 as expected.\nCould not parse skin.ini\n");
    write_file(dir.file("skin.ini"), std::string("BG=") + c.file + "\nPF=pf.png\n");
    const RunResult r = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
    EXPECT_LT(r.peak_kb, 30 * 1024) << "the whole picture was decoded";
  }
  EXPECT_GT(read_file(dir.file("scan.bmp")).size(), size_t{20} << 20);
}

}  // namespace
