// Photographs into dravik-fit's cover scale: the Exif orientation turns the
// picture as ImageMagick's -auto-orient turns it, a camera-sized JPEG read
// at a reduced DCT scale gives nearly the average of its full decode, and
// dravik-fit fits photos larger than any skin image in memory bounded by
// the output. The files are written by ImageMagick at test time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fit/scale_cover.h"
#include "imageio/image_decoders.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

void magick(const std::vector<std::string> &args) {
  std::vector<std::string> argv{"/usr/bin/convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

// ImageMagick's RGB pixels of `path` after `options`.
std::vector<uint32_t> magick_pixels(const std::string &path, const std::vector<std::string> &options, int &w, int &h) {
  std::vector<std::string> argv{"/usr/bin/convert", path};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<std::string> size = argv;
  size.push_back("-format");
  size.push_back("%w %h");
  size.push_back("info:");
  argv.push_back("-depth");
  argv.push_back("8");
  argv.push_back("rgb:-");
  const RunResult s = run_program(size), p = run_program(argv);
  std::vector<uint32_t> out;
  if (s.status != 0 || p.status != 0 || std::sscanf(s.out.c_str(), "%d %d", &w, &h) != 2) return out;
  if (p.out.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 3) return out;
  for (size_t i = 0; i < p.out.size(); i += 3) {
    out.push_back(make_rgb(static_cast<uint8_t>(p.out[i]), static_cast<uint8_t>(p.out[i + 1]), static_cast<uint8_t>(p.out[i + 2])));
  }
  return out;
}

// An Exif APP1 segment whose first directory holds only the orientation,
// in Intel (II) or Motorola (MM) byte order.
std::string exif_segment(int orientation, bool intel) {
  auto u16 = [intel](unsigned v) {
    return intel ? std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}
                 : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 255)};
  };
  auto u32 = [&](unsigned v) { return intel ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF); };
  std::string tiff = std::string(intel ? "II" : "MM") + u16(42) + u32(8) + u16(1);
  tiff += u16(0x0112) + u16(3) + u32(1) + u16(static_cast<unsigned>(orientation)) + u16(0);
  tiff += u32(0);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 255) + body;
}

int channel_difference(uint32_t a, uint32_t b) {
  return std::max({std::abs(static_cast<int>(red_of(a)) - static_cast<int>(red_of(b))),
                   std::abs(static_cast<int>(green_of(a)) - static_cast<int>(green_of(b))),
                   std::abs(static_cast<int>(blue_of(a)) - static_cast<int>(blue_of(b)))});
}

// Every orientation (1 to 8) shows the picture as -auto-orient does. The
// picture is four flat quadrants of 16-pixel blocks, so that the JPEG holds
// their colours within a few levels wherever the blocks are turned to.
TEST(PhotoCover, ExifOrientationTurnsThePictureAsAutoOrientDoes) {
  TempDir dir;
  const std::string source = dir.file("quadrants.png");
  magick({"-size", "64x32", "xc:#D02020", "-fill", "#20B040", "-draw", "rectangle 32,0 63,15", "-fill", "#2040D0",
          "-draw", "rectangle 0,16 31,31", "-fill", "#E0E0E0", "-draw", "rectangle 48,16 63,31", source});
  const char *names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft", "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  // ImageMagick reads the tag as it stands: the written files say what they are.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(names[orientation - 1]);
    const std::string plain = dir.file("plain.jpg"), path = dir.file("turned.jpg");
    magick({source, "-quality", "100", "-sampling-factor", "1x1", plain});
    const std::string bytes = read_file(plain);
    write_file(path, bytes.substr(0, 2) + exif_segment(orientation, orientation % 2 == 0) + bytes.substr(2));
    int w = 0, h = 0;
    const RunResult tag = run_program({"/usr/bin/identify", "-format", "%[orientation]", path});
    EXPECT_EQ(tag.out, names[orientation - 1]);
    const std::vector<uint32_t> shown = magick_pixels(path, {"-auto-orient"}, w, h);
    ASSERT_EQ(w, orientation >= 5 ? 32 : 64);
    ASSERT_EQ(h, orientation >= 5 ? 64 : 32);
    PixelImage got;
    ImageIntake intake;
    int source_w = 0, source_h = 0;
    ASSERT_EQ(load_photo_to_cover(path.c_str(), w, h, got, intake, source_w, source_h), 0) << intake.reason;
    EXPECT_EQ(source_w, w);
    EXPECT_EQ(source_h, h);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) worst = std::max(worst, channel_difference(got.at(x, y), shown[static_cast<size_t>(y) * w + x]));
    }
    EXPECT_LE(worst, 2);
  }
}

// A 4224x3168 photograph read at 1/8 of its size into 240x160 is within a
// few levels of averaging its full decode.
TEST(PhotoCover, ReducedDctScaleGivesNearlyTheFullAverage) {
  TempDir dir;
  const std::string path = dir.file("photo.jpg");
  magick({"-size", "528x396", "-seed", "7", "plasma:fractal", "-resize", "800%", "-quality", "90", path});
  PixelImage scaled;
  ImageIntake intake;
  int w = 0, h = 0;
  ASSERT_EQ(load_photo_to_cover(path.c_str(), 240, 160, scaled, intake, w, h), 0) << intake.reason;
  EXPECT_EQ(w, 4224);
  EXPECT_EQ(h, 3168);
  const std::string bytes = read_file(path);
  ImageIntake whole_intake;
  whole_intake.limits = kPhotoLimits;
  PixelImage whole, reference;
  ASSERT_EQ(decode_image(ImageFormat::kJpeg, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), whole,
                         &whole_intake), 0) << whole_intake.reason;
  ASSERT_EQ(scale_to_cover(whole, 240, 160, reference), 0);
  long total = 0;
  int worst = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const int d = channel_difference(scaled.at(x, y), reference.at(x, y));
      total += d;
      worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, 6);
  EXPECT_LE(static_cast<double>(total) / (240 * 160), 1.0);
}

// dravik-fit fits a 12-megapixel JPEG (past the skin images' 4096-pixel
// side) and a 4.7-megapixel PNG (past their 4 Mi-pixel cap); the JPEG in
// at most 24 MB more than a 500x375 JPEG takes (its decoded pixels alone
// would be 48 MB more), whatever the build adds to every run.
TEST(PhotoCover, DravikFitFitsPhotosLargerThanAnySkinImage) {
  TempDir dir;
  magick({"-size", "500x375", "-seed", "3", "plasma:fractal", "-resize", "800%", "-quality", "90", dir.file("camera.jpg")});
  magick({"-size", "650x450", "-seed", "5", "plasma:fractal", "-resize", "400%", dir.file("wallpaper.png")});
  magick({"-size", "500x375", "-seed", "3", "plasma:fractal", "-quality", "90", dir.file("small.jpg")});
  const std::string kitten = source_path("examples/kitten/playfield.png");
  write_file(dir.file("small.ini"), "BG=small.jpg\nPF=" + kitten + "\n");
  const RunResult small = run_program({program_path("dravik-fit"), "small.ini", dir.file("out-small")}, dir.path());
  ASSERT_EQ(small.status, 0) << small.out << small.err;
  for (const auto &c : {std::make_pair(std::string("camera.jpg"), std::string("4000x3000")),
                        std::make_pair(std::string("wallpaper.png"), std::string("2600x1800"))}) {
    SCOPED_TRACE(c.first);
    write_file(dir.file("photo.ini"), "BG=" + c.first + "\nPF=" + kitten + "\n");
    const std::string out = dir.file("out-" + c.first);
    const RunResult r = run_program({program_path("dravik-fit"), "photo.ini", out}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.first + ": " + c.second + " scaled to cover 240x160 and centre-cropped"),
              std::string::npos)
        << r.out << r.err;
    if (c.first == "camera.jpg") {
      EXPECT_LT(r.peak_kb, small.peak_kb + 24 * 1024) << "a 500x375 JPEG took " << small.peak_kb << " kB";
    }
    const RunResult compiled = run_program({program_path("dravik"), out + "/photo.ini", dir.file("photo.Quilx")}, out);
    EXPECT_EQ(compiled.status, 0) << compiled.out;
  }
}

// A photograph that cannot be read says why, after dravik's load message.
TEST(PhotoCover, ARefusedPhotoSaysWhy) {
  TempDir dir;
  magick({"-size", "5000x3000", "xc:#306090", "-quality", "50", dir.file("whole.jpg")});
  const std::string whole = read_file(dir.file("whole.jpg"));
  write_file(dir.file("cut.jpg"), whole.substr(0, 3000));
  write_file(dir.file("photo.ini"), "BG=cut.jpg\nPF=" + source_path("examples/kitten/playfield.png") + "\n");
  const RunResult r = run_program({program_path("dravik-fit"), "photo.ini", dir.file("out")}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out + r.err, "Could not load background image from cut.jpg: truncated at byte 3000 (in the JPEG data)\n");
  EXPECT_FALSE(file_exists(dir.file("out")));
}

}  // namespace
