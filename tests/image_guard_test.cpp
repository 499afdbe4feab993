// The checks in front of every decoder: which format a path selects, the
// size caps, reading a file through one non-blocking descriptor, and the
// copy of the last image that a repeated load is served from.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_intake.h"
#include "imageio/image_limits.h"
#include "support/image_writers.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

TEST(ImageGuard, ExtensionSelectsTheFormatAsLoadBitmapDoes) {
  const struct {
    const char *path;
    ImageFormat format;
  } cases[] = {
      {"a.png", ImageFormat::kPng},        {"A.BMP", ImageFormat::kBmp},     {"x.Tga", ImageFormat::kTga},
      {"dir/x.pcx", ImageFormat::kPcx},    {"y.lbm", ImageFormat::kLbm},     {".png", ImageFormat::kPng},
      {"a.b.tga", ImageFormat::kTga},      {"dir.png/file", ImageFormat::kNone}, {"file", ImageFormat::kNone},
      {"file.", ImageFormat::kNone},       {"a.GIF", ImageFormat::kGif},    {"a.pngx", ImageFormat::kNone},
      {"", ImageFormat::kNone},            {"a.iff", ImageFormat::kNone},
  };
  for (const auto &c : cases) EXPECT_EQ(image_format_for_path(c.path), c.format) << c.path;
}

TEST(ImageGuard, SizeCapsRefuseAbsurdHeadersOnly) {
  const struct {
    uint64_t w, h;
    bool sane;
  } cases[] = {
      {240, 160, true},    {192, 120, true},   {1, 1, true},           {4096, 1024, true}, {2048, 2048, true},
      {1920, 1080, true},  {0, 160, false},    {240, 0, false},        {4097, 1, false},   {1, 4097, false},
      {4096, 1025, false}, {2049, 2048, false}, {20000, 20000, false}, {0xFFFFFFFF, 0xFFFFFFFF, false},
      {0x40000000, 4, false},
  };
  for (const auto &c : cases) EXPECT_EQ(image_size_is_sane(c.w, c.h), c.sane) << c.w << "x" << c.h;
}

TEST(ImageGuard, ReadsARegularFileWhole) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  write_file(dir.file("a.bmp"), bytes);
  std::vector<uint8_t> got;
  ASSERT_EQ(read_image_file(dir.file("a.bmp").c_str(), got), 0);
  EXPECT_EQ(std::string(got.begin(), got.end()), bytes);

  write_file(dir.file("empty.bmp"), "");
  ASSERT_EQ(read_image_file(dir.file("empty.bmp").c_str(), got), 0);
  EXPECT_TRUE(got.empty());
}

TEST(ImageGuard, RefusesFilesOverTheCapWithoutReadingThem) {
  TempDir dir;
  for (size_t size : {kMaxImageFileBytes, kMaxImageFileBytes + 1, size_t{1} << 40}) {
    const std::string path = dir.file("big.png");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse
    close(fd);
    std::vector<uint8_t> got;
    EXPECT_EQ(read_image_file(path.c_str(), got), size <= kMaxImageFileBytes ? 0 : -1) << size;
    EXPECT_EQ(got.size(), size <= kMaxImageFileBytes ? size : 0u);
    unlink(path.c_str());
  }
}

TEST(ImageGuard, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With a writer holding the pipe open, a blocking read would wait forever.
  const int writer_keepalive = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer_keepalive, 0);
  const std::string folder = dir.file("folder.png");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<uint8_t> got;
  for (const std::string &path : {fifo, folder, std::string("/dev/zero"), std::string("/dev/null"),
                                  dir.file("missing.png")}) {
    EXPECT_EQ(read_image_file(path.c_str(), got), -1) << path;
  }
  // Through the whole loader as well, while the writer still holds the
  // pipe open.
  PixelImage image;
  EXPECT_EQ(load_checked_image(fifo.c_str(), image), -1);
  EXPECT_TRUE(image.empty());
  close(writer_keepalive);
}

TEST(ImageGuard, DecodingNeedsAFormatAndLeavesNoImageOnRefusal) {
  const std::string bmp = bmp_truecolor(make_truecolor(8, 4, 3), 24);
  const auto *data = reinterpret_cast<const uint8_t *>(bmp.data());
  const struct {
    ImageFormat format;
    int result;
  } cases[] = {
      {ImageFormat::kBmp, 0},  {ImageFormat::kNone, -1}, {ImageFormat::kTga, -1},
      {ImageFormat::kPcx, -1}, {ImageFormat::kLbm, -1},  {ImageFormat::kPng, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // An image left from before is replaced, or released on refusal.
    PixelImage image;
    ASSERT_EQ(create_image(image, 3, 3), 0);
    EXPECT_EQ(decode_image(c.format, data, bmp.size(), image), c.result);
    EXPECT_EQ(image.empty(), c.result != 0);
    if (c.result == 0) {
      EXPECT_EQ(image.width, 8);
      EXPECT_EQ(image.height, 4);
    }
  }
}

// The loader keeps the last skin-sized image with the bytes it came from.
// Whatever it serves from there must be what decoding the file would give:
// a copy of its own, only for the same bytes in the same format.
TEST(ImageGuard, ARepeatedLoadIsACopyOfTheSameContentInTheSameFormat) {
  TempDir dir;
  const Image picture = make_truecolor(240, 160, 9);
  const std::string bmp = bmp_truecolor(picture, 24);
  write_file(dir.file("a.bmp"), bmp);
  write_file(dir.file("b.bmp"), bmp);
  write_file(dir.file("c.tga"), bmp);  // a BMP's bytes under another format's name

  auto matches_picture = [&picture](const PixelImage &image) {
    if (image.width != picture.width || image.height != picture.height) return false;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const Rgb c = picture.at(x, y);
        if (image.at(x, y) != make_rgb(c.r, c.g, c.b)) return false;
      }
    }
    return true;
  };
  PixelImage first, second, third;
  ASSERT_EQ(load_checked_image(dir.file("a.bmp").c_str(), first), 0);
  EXPECT_TRUE(matches_picture(first));
  // Changing the image a load gave changes nothing that a later load gives.
  fill_rect(first, 0, 0, 240, 160, 0x123456);
  ASSERT_EQ(load_checked_image(dir.file("b.bmp").c_str(), second), 0);
  EXPECT_TRUE(matches_picture(second));
  EXPECT_NE(second.pixels, first.pixels);
  // The same bytes read as a TGA are no TGA.
  EXPECT_EQ(load_checked_image(dir.file("c.tga").c_str(), third), -1);
  EXPECT_TRUE(third.empty());
  // Loading into an image that holds one replaces it.
  ASSERT_EQ(load_checked_image(dir.file("a.bmp").c_str(), first), 0);
  EXPECT_TRUE(matches_picture(first));
  // A larger image loads as well, and the same content as before still
  // loads right after it.
  const Image large = make_truecolor(300, 200, 10);
  write_file(dir.file("large.bmp"), bmp_truecolor(large, 24));
  PixelImage big;
  ASSERT_EQ(load_checked_image(dir.file("large.bmp").c_str(), big), 0);
  EXPECT_EQ(big.width, 300);
  EXPECT_EQ(big.height, 200);
  PixelImage again;
  ASSERT_EQ(load_checked_image(dir.file("b.bmp").c_str(), again), 0);
  EXPECT_TRUE(matches_picture(again));
}

}  // namespace
