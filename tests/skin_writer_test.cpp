#include "skinfile/skin_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_order.h"
#include "support/test_support.h"

namespace {

// The background as the skin file packs it, read back by the test's own
// decoder: two pixels a byte, the left one in the low half, and only the
// low four bits of each index pixel.
TEST(PackTest, TwoPixelsAByteLeftInTheLowHalf) {
  SkinBuild build;
  ASSERT_EQ(create_image(build.background, kScreenW, kScreenH), 0);
  ASSERT_EQ(create_image(build.tile_sheet, kInnerW, kInnerH), 0);
  build.background.at(0, 0) = 3;
  build.background.at(1, 0) = 10;
  for (int x = 0; x < 8; ++x) build.background.at(x, 1) = static_cast<uint32_t>(x);
  build.background.at(8, 0) = 0x1234;  // next tile: only 4 is stored
  build.background.at(9, 0) = 0xF1;    // only 1
  ASSERT_EQ(build_skin_image(build), kSkinFileSize);
  testing_support::DecodedSkin skin;
  ASSERT_TRUE(testing_support::decode_skin(
      std::string(reinterpret_cast<const char *>(build.image.bytes), sizeof build.image.bytes), skin));
  EXPECT_EQ(skin.background[0][0], 3);
  EXPECT_EQ(skin.background[0][1], 10);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(skin.background[1][x], x) << x;
  EXPECT_EQ(skin.background[0][8], 4);
  EXPECT_EQ(skin.background[0][9], 1);
  EXPECT_EQ(skin.background[0][2], 0);
}

TEST(StoreLittleEndian, ByteOrder) {
  uint8_t out[4] = {};
  EXPECT_EQ(store_le16(0x12345678u, out), 2);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0x56);
  EXPECT_EQ(store_le16(static_cast<uint32_t>(-1), out), 2);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(store_le32(0x12345678u, out), 4);
  const uint8_t expected[4] = {0x78, 0x56, 0x34, 0x12};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]);
}

}  // namespace
