// A blank line after an image key loads that image again. Such repeats must
// neither pile up bitmaps nor serve a stale image when the file changes.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "description/read_description.h"
#include "core/report.h"
#include "imageio/image_intake.h"
#include "support/image_writers.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class ImageRepeat : public ::testing::Test {
 protected:
  TempDir dir;
};

// Bytes allocated now, counting blocks that malloc takes from mmap.
size_t allocated() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

int read_text(SkinBuild &build, const std::string &text) {
  build.run.observer = discard_event;
  FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  const int result = read_description(build, stream, "skin.ini");
  std::fclose(stream);
  return result;
}

TEST_F(ImageRepeat, BlankLinesAfterAnImageKeyDoNotPileUpBitmaps) {
  const std::string path = dir.file("bg.bmp");
  write_file(path, bmp_truecolor(make_truecolor(240, 160, 5), 24));
  std::string text = "BG=" + path + "\n" + std::string(500, '\n');
  SkinBuild build;
  const size_t before = allocated();
  ASSERT_EQ(read_text(build, text), 0);
  const size_t after = allocated();
  ASSERT_FALSE(build.background.empty());
  // 500 kept 240x160 bitmaps would hold 75 MB. (Under AddressSanitizer
  // mallinfo2 reports nothing and this bound holds trivially.)
  EXPECT_LT(after - before, size_t{8} << 20);
}

TEST_F(ImageRepeat, ARepeatedLoadSeesTheFilesCurrentContent) {
  const std::string path = dir.file("pf.tga");
  const Image first = make_truecolor(192, 120, 6), second = make_truecolor(192, 120, 7);
  for (const Image *image : {&first, &first, &second, &second, &first}) {
    write_file(path, tga_truecolor(*image, 24, true, false));
    PixelImage b;
    ASSERT_EQ(load_checked_image(path.c_str(), b), 0);
    int wrong = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 192; ++x) {
        const uint32_t p = b.at(x, y);
        const Rgb c = image->at(x, y);
        if (red_of(p) != c.r || green_of(p) != c.g || blue_of(p) != c.b) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // A file that became malformed is refused, not served from before.
  write_file(path, tga_truecolor(first, 24, true, false).substr(0, 500));
  PixelImage refused;
  EXPECT_EQ(load_checked_image(path.c_str(), refused), -1);
  EXPECT_TRUE(refused.empty());
}

}  // namespace
