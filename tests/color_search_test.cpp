// collect_colors and the gathering of a region against the plain rule they follow: a
// search of the entries from position 0 upward, one pixel at a time with
// direct pixel reads. Colour families that a fast lookup could trip over (colours equal
// but for their top byte, single bits, 0 and 1, repeated entries, colours a
// set lacks, full sets) are drawn at random from a fixed seed.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/pixel_image.h"
#include "core/report.h"
#include "core/skin_regions.h"
#include "prepare/color_sets.h"

namespace {

int reference_find(const uint32_t colors[kMaxColors], unsigned count, uint32_t color) {
  for (unsigned i = 0; i < count; ++i) {
    if (colors[i] == color) return static_cast<int>(i);
  }
  return -1;
}

int reference_collect(const PixelImage &bitmap, uint32_t colors[kMaxColors], int left, int top, int width, int height,
                      unsigned count) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const uint32_t color = bitmap.at(x, y);
      if (reference_find(colors, count, color) >= 0) continue;
      if (count == kMaxColors) return -1;
      colors[count++] = color;
    }
  }
  return static_cast<int>(count);
}

void reference_remap(PixelImage &bitmap, const uint32_t colors[kMaxColors], int left, int top, int width, int height,
                     unsigned count) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const int found = reference_find(colors, count, bitmap.at(x, y));
      bitmap.at(x, y) = found < 0 ? 0 : found;
    }
  }
}

// A number from 0 to n - 1, and 32 random bits.
unsigned below(std::mt19937 &rng, unsigned n) { return static_cast<unsigned>(rng() % n); }
uint32_t bits(std::mt19937 &rng) { return static_cast<uint32_t>(rng()); }

enum class Family { kRandom, kTopByte, kSingleBits, kSmall, kNeighbours };

// A pool of `size` distinct colours of one family.
std::vector<uint32_t> make_pool(Family family, int size, std::mt19937 &rng) {
  std::vector<uint32_t> pool;
  const uint32_t base = bits(rng) & 0x00FFFFFFu;
  while (static_cast<int>(pool.size()) < size) {
    uint32_t c = 0;
    const uint32_t k = static_cast<uint32_t>(pool.size());
    switch (family) {
      case Family::kRandom: c = bits(rng); break;
      case Family::kTopByte: c = base | (k * 0x0B000000u); break;     // differ only in bits 24-31
      case Family::kSingleBits: c = k == 0 ? 0u : 1u << (k - 1); break;  // 0, then one bit each
      case Family::kSmall: c = k; break;                              // 0, 1, 2, ...
      case Family::kNeighbours: c = base + k; break;
    }
    bool known = false;
    for (uint32_t p : pool) known = known || p == c;
    if (!known) pool.push_back(c);
  }
  return pool;
}

PixelImage random_bitmap(int width, int height, const std::vector<uint32_t> &pool, std::mt19937 &rng) {
  PixelImage bitmap;
  create_image(bitmap, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs of one colour as well as changes at every pixel.
      const uint32_t c = (x > 0 && below(rng, 3) == 0) ? bitmap.at(x - 1, y)
                                                   : pool[below(rng, static_cast<unsigned>(pool.size()))];
      bitmap.at(x, y) = static_cast<int>(c);
    }
  }
  return bitmap;
}

bool same_pixels(const PixelImage &a, const PixelImage &b) {
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

PixelImage copy_of(const PixelImage &bitmap) {
  PixelImage copy;
  copy_image(bitmap, copy);
  return copy;
}

constexpr Family kFamilies[] = {Family::kRandom, Family::kTopByte, Family::kSingleBits, Family::kSmall,
                                Family::kNeighbours};

TEST(ColorSearch, CollectMatchesTheRule) {
  std::mt19937 rng(20261221);
  int overflows = 0, completions = 0;
  for (Family family : kFamilies) {
    for (int trial = 0; trial < 300; ++trial) {
      const std::vector<uint32_t> pool = make_pool(family, 1 + static_cast<int>(below(rng, 24)), rng);
      PixelImage bitmap = random_bitmap(20, 9, pool, rng);
      const int left = static_cast<int>(below(rng, 4)), top = static_cast<int>(below(rng, 3));
      const int width = static_cast<int>(below(rng, static_cast<unsigned>(21 - left)));
      const int height = static_cast<int>(below(rng, static_cast<unsigned>(10 - top)));
      // Entries already in use, repeats allowed.
      uint32_t got[kMaxColors] = {}, want[kMaxColors] = {};
      const unsigned count = below(rng, kMaxColors + 1);
      for (unsigned i = 0; i < count; ++i) got[i] = want[i] = pool[below(rng, static_cast<unsigned>(pool.size()))];

      const int result = collect_colors(bitmap, got, left, top, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), count);
      const int expected = reference_collect(bitmap, want, left, top, width, height, count);
      ASSERT_EQ(result, expected) << "trial " << trial;
      if (expected < 0) {
        ++overflows;
      } else {
        ++completions;
        for (int i = 0; i < kMaxColors; ++i) ASSERT_EQ(got[i], want[i]) << "trial " << trial << " entry " << i;
      }
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(overflows, 50);
  EXPECT_GT(completions, 50);
}

// Gathering a region with rewriting (as dravik gathers) finds the set the
// plain search finds and writes each pixel's position, as a remap by the
// plain search with that set gives it: for a background region, whose set
// starts empty, and for sheet regions, whose set starts with the
// transparent colour.
TEST(ColorSearch, GatheringWithRewriteMatchesCollectThenRemap) {
  std::mt19937 rng(1221);
  const int regions[] = {kInnerRegion, kHBlocksRegion, kBombRegion, kDigitsRegion};
  int overflows = 0, completions = 0;
  for (Family family : kFamilies) {
    for (int trial = 0; trial < 60; ++trial) {
      const std::vector<uint32_t> pool = make_pool(family, 1 + static_cast<int>(below(rng, 24)), rng);
      const int r = regions[trial % 4];
      const SkinRegion &region = kRegions[r];
      SkinBuild build;
      build.run.observer = discard_event;  // the overflow message
      build.*region.image = random_bitmap(kInnerW, kInnerH, pool, rng);
      uint32_t want[kMaxColors] = {};
      unsigned count = 0;
      if (region.sprite) {
        create_image(build.playfield, kInnerW, kInnerH);
        build.playfield.at(0, 0) = pool[below(rng, static_cast<unsigned>(pool.size()))];
        want[count++] = build.playfield.at(0, 0);
      }
      PixelImage expected = copy_of(build.*region.image);
      const int expected_count =
          reference_collect(expected, want, region.left, region.top, region.width, region.height, count);
      const int result = gather_region(build, r, true);
      if (expected_count < 0) {
        ASSERT_EQ(result, -1) << "trial " << trial;
        ++overflows;
        continue;
      }
      ++completions;
      ASSERT_EQ(result, 0) << "trial " << trial;
      const ColorSet &set = build.*region.set;
      ASSERT_EQ(set.count, expected_count) << "trial " << trial;
      for (int i = 0; i < expected_count; ++i) ASSERT_EQ(set.colors[i], want[i]) << "trial " << trial << " entry " << i;
      reference_remap(expected, want, region.left, region.top, region.width, region.height,
                      static_cast<unsigned>(expected_count));
      ASSERT_TRUE(same_pixels(build.*region.image, expected)) << "trial " << trial;
    }
  }
  EXPECT_GT(overflows, 10);
  EXPECT_GT(completions, 10);
}

TEST(ColorSearch, FullSetAcceptsItsOwnColoursAndRefusesANewOne) {
  uint32_t colors[kMaxColors];
  for (int i = 0; i < kMaxColors; ++i) colors[i] = 0x01000000u * static_cast<uint32_t>(i);  // 0 among them
  PixelImage bitmap;
  create_image(bitmap, kMaxColors, 2);
  for (int x = 0; x < kMaxColors; ++x) {
    bitmap.at(x, 0) = colors[kMaxColors - 1 - x];
    bitmap.at(x, 1) = x == 9 ? 1u : colors[x];  // 1 is new
  }
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 0, kMaxColors, 1, kMaxColors), kMaxColors);
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 1, 9, 1, kMaxColors), kMaxColors);
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 0, kMaxColors, 2, kMaxColors), -1);

}

// Once a region's set is full, its own colours still become their
// positions: an inner background of 16 colours, seen first in one order,
// then in the reverse order.
TEST(ColorSearch, AFullSetsOwnColoursBecomeTheirPositions) {
  SkinBuild build;
  ASSERT_EQ(create_image(build.inner_background, kInnerW, kInnerH), 0);
  for (int y = 0; y < kInnerH; ++y) {
    for (int x = 0; x < kInnerW; ++x) {
      const int i = x % kMaxColors;
      const int entry = y == 0 ? i : kMaxColors - 1 - i;
      build.inner_background.at(x, y) = 0x01000000u * static_cast<uint32_t>(entry);  // 0 among them
    }
  }
  ASSERT_EQ(gather_region(build, kInnerRegion, true), 0);
  ASSERT_EQ(build.inner_bg.count, kMaxColors);
  for (int i = 0; i < kMaxColors; ++i) EXPECT_EQ(build.inner_bg.colors[i], 0x01000000u * static_cast<uint32_t>(i));
  for (int x = 0; x < kMaxColors; ++x) {
    EXPECT_EQ(build.inner_background.at(x, 0), static_cast<uint32_t>(x));
    EXPECT_EQ(build.inner_background.at(x, 1), static_cast<uint32_t>(kMaxColors - 1 - x));
  }
}

}  // namespace
