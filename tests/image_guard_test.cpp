// The checks in front of every decoder: which format a path selects, the
// size caps, and reading a file through one non-blocking descriptor.

#include <allegro.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "imageio/image_guard.h"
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
      {"file.", ImageFormat::kNone},       {"a.gif", ImageFormat::kNone},    {"a.pngx", ImageFormat::kNone},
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
  close(writer_keepalive);
  // Through the whole loader as well.
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  EXPECT_EQ(load_checked_image(fifo.c_str()), nullptr);
}

}  // namespace
