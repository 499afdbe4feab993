// Every refusal says why, in every program. A table of refused inputs (a
// file of another format under the wrong extension, a size over the limits,
// a truncated file, a missing file) run through each program that reads
// it: the images through dravik, dravik-check and dravik-fit, which print
// the reason the intake records on the line they print (dravik on standard
// error, its standard output unchanged); skin files through dravik-preview
// and dravik-unpack.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string kitten(const std::string &name) { return source_path("examples/kitten/" + name); }

// A PNG whose header claims `width` x `height`, with one row of pixel data
// of that width (never decoded: the header is refused first).
std::string png_claiming(uint32_t width, uint32_t height) {
  TempDir dir;
  Image row(static_cast<int>(width > 4096 ? 1 : width), 1);
  write_png(dir.file("row.png"), row);
  std::string png = read_file(dir.file("row.png"));
  // IHDR's width and height stand at bytes 16 to 23; its CRC at 29 to 32
  // is made again over the chunk type and data (bytes 12 to 28).
  for (int i = 0; i < 4; ++i) {
    png[static_cast<size_t>(16 + i)] = static_cast<char>(width >> (24 - 8 * i));
    png[static_cast<size_t>(20 + i)] = static_cast<char>(height >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[static_cast<size_t>(29 + i)] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

struct ImageRefusal {
  const char *name;
  const char *file;                          // the background's name in the description
  std::function<std::string()> bytes;        // its content; null: no such file
  const char *reason_part;                   // worked out from the case itself
  // dravik-fit takes a picture too large for a skin image as a photograph,
  // by the photograph's limits: its reason names the same size.
  bool fit_reads_as_photo = false;
};

const ImageRefusal kImageRefusals[] = {
    {"PngNamedJpg", "background.jpg", [] { return read_file(kitten("background.png")); },
     "this is a PNG file; named .png it is read"},
    {"SizeOverTheLimits", "huge.png", [] { return png_claiming(100000, 10); }, "the header claims 100000x10 pixels",
     true},
    {"Truncated", "cut.png", [] { return read_file(kitten("background.png")).substr(0, 1500); },
     "truncated at byte 1500"},
    {"Missing", "nowhere.png", nullptr, "no such file"},
};

class ImageRefusalReason : public ::testing::TestWithParam<ImageRefusal> {
 protected:
  // The skin with its background replaced; returns the reason the intake
  // records for that background.
  std::string prepare() {
    const ImageRefusal &c = GetParam();
    write_file(dir.file("playfield.png"), read_file(kitten("playfield.png")));
    if (c.bytes) write_file(dir.file(c.file), c.bytes());
    write_file(dir.file("skin.ini"), std::string("BG=") + c.file + "\nPF=playfield.png\n");
    PixelImage image;
    ImageIntake intake;
    EXPECT_NE(load_checked_image(dir.file(c.file).c_str(), image, &intake), 0);
    EXPECT_NE(intake.reason.find(c.reason_part), std::string::npos) << intake.reason;
    return intake.reason;
  }
  RunResult run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {program_path(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return run_program(argv, dir.path());
  }
  TempDir dir;
};

TEST_P(ImageRefusalReason, DravikKeepsItsMessagesAndAddsTheReasonOnStandardError) {
  const std::string reason = prepare();
  const RunResult r = run({"dravik", "skin.ini", "out.Quilx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("Could not load background image from ") + GetParam().file +
                       "\nCould not parse skin.ini\n");
  EXPECT_EQ(r.err, "why: " + reason + "\n");
}

TEST_P(ImageRefusalReason, DravikCheckNotesTheReason) {
  const std::string reason = prepare();
  const RunResult r = run({"dravik-check", "skin.ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("skin.ini:1: note: why: " + reason + "\n"), std::string::npos) << r.out;
}

TEST_P(ImageRefusalReason, DravikFitGivesTheReasonOnItsLine) {
  const std::string reason = prepare();
  const RunResult r = run({"dravik-fit", "skin.ini", "out"});
  EXPECT_EQ(r.status, 1);
  const std::string line = std::string("Could not load background image from ") + GetParam().file + ": ";
  if (GetParam().fit_reads_as_photo) {
    const size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size()).find(GetParam().reason_part),
              std::string::npos)
        << r.out;
  } else {
    EXPECT_NE(r.out.find(line + reason + "\n"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(file_exists(dir.file("out")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageRefusalReason, ::testing::ValuesIn(kImageRefusals),
                         [](const ::testing::TestParamInfo<ImageRefusal> &p) { return p.param.name; });

// dravik-fit scales a background of another size: one that then fails to
// decode is refused with the intake's reason too.
TEST(ImageRefusalReason, DravikFitGivesTheReasonForABackgroundItWouldScale) {
  TempDir dir;
  write_file(dir.file("playfield.png"), read_file(kitten("playfield.png")));
  Image big(480, 320);
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 480; ++x) big.at(x, y) = Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
  }
  write_png(dir.file("full.png"), big);
  const std::string full = read_file(dir.file("full.png"));
  write_file(dir.file("big.png"), full.substr(0, full.size() / 2));
  write_file(dir.file("skin.ini"), "BG=big.png\nPF=playfield.png\n");
  PixelImage image;
  ImageIntake intake;
  ASSERT_NE(load_checked_image(dir.file("big.png").c_str(), image, &intake), 0);
  ASSERT_EQ(intake.reason.find("truncated at byte "), 0u) << intake.reason;
  const RunResult r = run_program({program_path("dravik-fit"), "skin.ini", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The photograph's reader stops where the skin's intake does.
  const std::string where = intake.reason.substr(0, intake.reason.find(')') + 1);
  EXPECT_NE(r.out.find("Could not load background image from big.png: " + where), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(dir.file("out")));
}

struct SkinRefusal {
  const char *name;
  std::function<std::string()> bytes;  // null: no such file
  const char *message;                 // the one line, for in.Quilx
};

const SkinRefusal kSkinRefusals[] = {
    {"PngNamedQuilx", [] { return read_file(kitten("background.png")); }, nullptr},
    {"OneByteTooMany", [] { return std::string(22953, '\0'); },
     "in.Quilx is not a skin file: it is 22953 bytes long, and a skin file is exactly 22952 bytes\n"},
    {"Truncated", [] { return std::string(1000, '\0'); },
     "in.Quilx is not a skin file: it is 1000 bytes long, and a skin file is exactly 22952 bytes\n"},
    {"Missing", nullptr, "Could not open skin file in.Quilx: No such file or directory\n"},
};

class SkinRefusalReason : public ::testing::TestWithParam<SkinRefusal> {};

TEST_P(SkinRefusalReason, PreviewAndUnpackSayWhyInOneLine) {
  const SkinRefusal &c = GetParam();
  TempDir dir;
  std::string message = c.message != nullptr ? c.message : "";
  if (c.bytes) {
    const std::string bytes = c.bytes();
    write_file(dir.file("in.Quilx"), bytes);
    if (c.message == nullptr) {
      message = "in.Quilx is not a skin file: this is a PNG file of " + std::to_string(bytes.size()) +
                " bytes, and a skin file is exactly 22952 bytes\n";
    }
  }
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"dravik-preview", "in.Quilx", "out.png"},
        std::vector<std::string>{"dravik-unpack", "in.Quilx", "out"}}) {
    std::vector<std::string> argv = args;
    argv[0] = program_path(argv[0]);
    const RunResult r = run_program(argv, dir.path());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, message) << args[0];
    EXPECT_FALSE(file_exists(dir.file(args[2]))) << args[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkinRefusalReason, ::testing::ValuesIn(kSkinRefusals),
                         [](const ::testing::TestParamInfo<SkinRefusal> &p) { return p.param.name; });

}  // namespace
