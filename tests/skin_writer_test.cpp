#include "skinfile/skin_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/byte_order.h"
#include "support/test_support.h"

namespace {

TEST(PackTest, TwoPixelsAByteLeftInTheLowHalf) {
  PixelImage b;
  ASSERT_EQ(create_image(b, 8, 2), 0);
  b.at(0, 0) = 3;
  b.at(1, 0) = 10;
  for (int x = 0; x < 8; ++x) b.at(x, 1) = static_cast<uint32_t>(x);
  uint8_t out[8] = {};
  EXPECT_EQ(pack_tiles_4bpp(b, out, 0, 0, 2, 1), 1);
  EXPECT_EQ(out[0], 0xA3);
  EXPECT_EQ(pack_tiles_4bpp(b, out, 0, 1, 8, 1), 4);
  const uint8_t row[4] = {0x10, 0x32, 0x54, 0x76};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], row[i]);
  EXPECT_EQ(pack_tiles_4bpp(b, out, 0, 0, 8, 0), 0);
  // Only the low four bits of a pixel value are stored.
  b.at(0, 0) = 0x1234;
  b.at(1, 0) = 0xF1;
  pack_tiles_4bpp(b, out, 0, 0, 2, 1);
  EXPECT_EQ(out[0], 0x14);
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
