// Our own deflate for flat pictures: every stream inflates through zlib
// (which checks the Adler-32) to exactly the bytes given, within the bound,
// whatever mix of repeated rows, runs, copies from afar and lone bytes the
// input holds.

#include "imageio/flat_deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct StreamCase {
  const char *name;
  size_t size, row_length;
  uint8_t (*byte)(size_t i, size_t row_length);
};

uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  return v ^ (v >> 16);
}

// Rows of runs whose lengths and values change from row to row, every
// third row repeated twice and the start of every fifth like the row above.
uint8_t runs_and_repeats(size_t i, size_t row_length) {
  size_t y = i / row_length;
  const size_t x = i % row_length;
  if (y % 3 == 2) y -= 1;
  if (y % 3 == 1) y -= 1;
  const uint32_t run = 1 + mix(static_cast<uint32_t>(y)) % 300;
  return static_cast<uint8_t>(mix(static_cast<uint32_t>(x / run + y * 1000)) % 7);
}

const StreamCase kStreams[] = {
    {"one byte", 1, 1, [](size_t, size_t) -> uint8_t { return 9; }},
    {"two rows of one byte", 2, 1, [](size_t i, size_t) { return static_cast<uint8_t>(i); }},
    {"rows of two bytes", 200, 2, [](size_t i, size_t) { return static_cast<uint8_t>(i % 2 == 0 ? 0 : 5); }},
    {"flat rows, runs far beyond 258", 100000, 1001, [](size_t i, size_t n) { return static_cast<uint8_t>(i % n == 0 ? 0 : 200); }},
    // Runs whose lengths leave 1 or 2 after the 258s, and those that do not.
    {"runs of 259 to 262", 20000, 1000, [](size_t i, size_t) {
       const size_t x = i % 1000;
       return static_cast<uint8_t>(x < 260 ? 1 : x < 520 ? 2 : x < 782 ? 3 : 4);
     }},
    {"every byte 255, sums far past the modulus", 1000000, 997, [](size_t, size_t) -> uint8_t { return 255; }},
    {"noise", 70000, 300, [](size_t i, size_t) { return static_cast<uint8_t>(mix(static_cast<uint32_t>(i))); }},
    {"noise in 16 values", 70000, 300, [](size_t i, size_t) { return static_cast<uint8_t>(mix(static_cast<uint32_t>(i)) % 16); }},
    {"a tile repeated along and down", 60000, 600, [](size_t i, size_t n) {
       const size_t x = i % n, y = i / n;
       return static_cast<uint8_t>(mix(static_cast<uint32_t>(x % 24 + 24 * (y % 10))) % 40);
     }},
    {"runs and repeated rows", 300000, 2305, runs_and_repeats},
    // Three rows unlike each other, then two like the third: the sums of
    // several rows at once before each repeat.
    {"repeated rows after rows unlike each other", 50 * 777, 777, [](size_t i, size_t n) {
       size_t y = i / n;
       if (y % 5 >= 3) y -= y % 5 - 2;
       return static_cast<uint8_t>(mix(static_cast<uint32_t>(i % n / 5 + 131 * y)) % 5);
     }},
    {"runs and repeated rows, the last row short", 300000 - 1000, 2305, runs_and_repeats},
    {"rows of exactly 32768", 32768 * 5, 32768, runs_and_repeats},
    {"rows beyond 32768, repeated", 40001 * 4, 40001, [](size_t i, size_t n) {
       return static_cast<uint8_t>(mix(static_cast<uint32_t>((i % n) / 50)) % 5);
     }},
    {"rows beyond 32768 of noise, repeated", 40001 * 3, 40001, [](size_t i, size_t n) {
       return static_cast<uint8_t>(mix(static_cast<uint32_t>(i % n)));
     }},
};

TEST(FlatDeflate, EveryStreamInflatesToItsBytes) {
  for (const StreamCase &c : kStreams) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> in(c.size);
    for (size_t i = 0; i < c.size; ++i) in[i] = c.byte(i, c.row_length);
    std::vector<uint8_t> stream(flat_zlib_bound(c.size));
    const size_t size = flat_zlib_compress(in.data(), in.size(), c.row_length, stream.data());
    ASSERT_GT(size, 6u);
    ASSERT_LE(size, stream.size());
    std::vector<uint8_t> back(c.size + 1);
    uLongf back_size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &back_size, stream.data(), static_cast<uLong>(size)), Z_OK);
    ASSERT_EQ(back_size, c.size);
    back.resize(back_size);
    EXPECT_TRUE(back == in);
    // The same rows with the repeated ones flagged by the caller (found
    // here by comparing each whole row with the one above) give the same
    // stream: the flags only spare the comparing.
    std::vector<uint8_t> repeated((c.size + c.row_length - 1) / c.row_length, 0);
    for (size_t r = 1; (r + 1) * c.row_length <= c.size; ++r) {
      repeated[r] = std::equal(in.begin() + static_cast<long>(r * c.row_length),
                               in.begin() + static_cast<long>((r + 1) * c.row_length),
                               in.begin() + static_cast<long>((r - 1) * c.row_length))
                        ? 1
                        : 0;
    }
    std::vector<uint8_t> flagged(flat_zlib_bound(c.size));
    const size_t flagged_size = flat_zlib_compress(in.data(), in.size(), c.row_length, flagged.data(), repeated.data());
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<long>(size), flagged.begin(),
                           flagged.begin() + static_cast<long>(flagged_size)));
  }
}

// Flat rows and rows repeated come to a small part of their size: a
// hundredth for a flat picture (a match of 258 bytes costs its distance's
// 8 extra bits and a few more), well under a tenth for runs and repeated
// rows.
TEST(FlatDeflate, FlatRowsComeSmall) {
  std::vector<uint8_t> flat(100000, 3), runs(300000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = runs_and_repeats(i, 2305);
  std::vector<uint8_t> stream(flat_zlib_bound(runs.size()));
  EXPECT_LE(flat_zlib_compress(flat.data(), flat.size(), 1000, stream.data()), flat.size() / 100);
  EXPECT_LE(flat_zlib_compress(runs.data(), runs.size(), 2305, stream.data()), runs.size() / 10);
}

}  // namespace
