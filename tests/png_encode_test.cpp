// The PNG writers: an indexed PNG holds exactly the image's colours and
// decodes to the same pixels as the RGB one.

#include "imageio/png_encode.h"

#include <gtest/gtest.h>

#include <vector>

#include "imageio/image_decoders.h"

namespace {

// An image of `colors` distinct colours, each in a run of pixels.
PixelImage image_of(int colors) {
  PixelImage image;
  EXPECT_EQ(create_image(image, 40, 30), 0);
  for (int i = 0; i < 40 * 30; ++i) {
    const unsigned k = static_cast<unsigned>(i * colors / (40 * 30));
    image.pixels[i] = make_rgb(k * 7 % 256, k / 2, 255 - k % 256);
  }
  return image;
}

struct IndexedCase {
  int colors;
  int bit_depth;  // 0: not indexed
};

class PngIndexed : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(PngIndexed, DecodesToTheSamePixelsAsRgb) {
  const IndexedCase c = GetParam();
  const PixelImage image = image_of(c.colors);
  std::vector<uint8_t> indexed, rgb;
  ASSERT_EQ(encode_png_rgb(image, rgb), 0);
  if (c.bit_depth == 0) {
    EXPECT_EQ(encode_png_indexed(image, indexed), -1);
    return;
  }
  ASSERT_EQ(encode_png_indexed(image, indexed), 0);
  // IHDR: bit depth at byte 24, colour type 3 (palette) at 25; PLTE follows
  // with three bytes a colour.
  ASSERT_GT(indexed.size(), 41u);
  EXPECT_EQ(indexed[24], c.bit_depth);
  EXPECT_EQ(indexed[25], 3);
  const uint32_t plte_length = uint32_t{indexed[33]} << 24 | uint32_t{indexed[34]} << 16 |
                               uint32_t{indexed[35]} << 8 | indexed[36];
  EXPECT_EQ(plte_length, 3u * static_cast<uint32_t>(c.colors));
  PixelImage from_indexed, from_rgb;
  ASSERT_EQ(decode_png(indexed.data(), indexed.size(), from_indexed), 0);
  ASSERT_EQ(decode_png(rgb.data(), rgb.size(), from_rgb), 0);
  for (int i = 0; i < 40 * 30; ++i) {
    ASSERT_EQ(from_indexed.pixels[i], image.pixels[i]) << i;
    ASSERT_EQ(from_rgb.pixels[i], image.pixels[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngIndexed,
                         ::testing::Values(IndexedCase{1, 4}, IndexedCase{16, 4}, IndexedCase{17, 8},
                                           IndexedCase{256, 8}, IndexedCase{257, 0}),
                         [](const ::testing::TestParamInfo<IndexedCase> &p) {
                           return std::to_string(p.param.colors) + "_colours";
                         });

}  // namespace
