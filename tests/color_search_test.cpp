// collect_colors and remap_to_indices against the plain rule they follow: a
// search of the entries from position 0 upward, one pixel at a time with
// getpixel. Colour families that a fast lookup could trip over (colours equal
// but for their top byte, single bits, 0 and 1, repeated entries, colours a
// set lacks, full sets) are drawn at random from a fixed seed.

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "prepare/color_sets.h"

namespace {

class ColorSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
  }
};

int reference_find(const uint32_t colors[kMaxColors], unsigned count, uint32_t color) {
  for (unsigned i = 0; i < count; ++i) {
    if (colors[i] == color) return static_cast<int>(i);
  }
  return -1;
}

int reference_collect(BITMAP *bitmap, uint32_t colors[kMaxColors], int left, int top, int width, int height,
                      unsigned count) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const uint32_t color = static_cast<uint32_t>(getpixel(bitmap, x, y));
      if (reference_find(colors, count, color) >= 0) continue;
      if (count == kMaxColors) return -1;
      colors[count++] = color;
    }
  }
  return static_cast<int>(count);
}

void reference_remap(BITMAP *bitmap, const uint32_t colors[kMaxColors], int left, int top, int width, int height,
                     unsigned count) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const int found = reference_find(colors, count, static_cast<uint32_t>(getpixel(bitmap, x, y)));
      putpixel(bitmap, x, y, found < 0 ? 0 : found);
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

BITMAP *random_bitmap(int width, int height, const std::vector<uint32_t> &pool, std::mt19937 &rng) {
  BITMAP *bitmap = create_bitmap_ex(32, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs of one colour as well as changes at every pixel.
      const uint32_t c = (x > 0 && below(rng, 3) == 0) ? static_cast<uint32_t>(getpixel(bitmap, x - 1, y))
                                                   : pool[below(rng, static_cast<unsigned>(pool.size()))];
      putpixel(bitmap, x, y, static_cast<int>(c));
    }
  }
  return bitmap;
}

bool same_pixels(BITMAP *a, BITMAP *b) {
  for (int y = 0; y < a->h; ++y) {
    for (int x = 0; x < a->w; ++x) {
      if (getpixel(a, x, y) != getpixel(b, x, y)) return false;
    }
  }
  return true;
}

BITMAP *copy_of(BITMAP *bitmap) {
  BITMAP *copy = create_bitmap_ex(32, bitmap->w, bitmap->h);
  blit(bitmap, copy, 0, 0, 0, 0, bitmap->w, bitmap->h);
  return copy;
}

constexpr Family kFamilies[] = {Family::kRandom, Family::kTopByte, Family::kSingleBits, Family::kSmall,
                                Family::kNeighbours};

TEST_F(ColorSearch, CollectMatchesTheRule) {
  std::mt19937 rng(20261221);
  int overflows = 0, completions = 0;
  for (Family family : kFamilies) {
    for (int trial = 0; trial < 300; ++trial) {
      const std::vector<uint32_t> pool = make_pool(family, 1 + static_cast<int>(below(rng, 24)), rng);
      BITMAP *bitmap = random_bitmap(20, 9, pool, rng);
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
      destroy_bitmap(bitmap);
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(overflows, 50);
  EXPECT_GT(completions, 50);
}

TEST_F(ColorSearch, RemapMatchesTheRule) {
  std::mt19937 rng(1221);
  for (Family family : kFamilies) {
    for (int trial = 0; trial < 300; ++trial) {
      const std::vector<uint32_t> pool = make_pool(family, 1 + static_cast<int>(below(rng, 24)), rng);
      BITMAP *bitmap = random_bitmap(20, 9, pool, rng);
      BITMAP *expected = copy_of(bitmap);
      const int left = static_cast<int>(below(rng, 4)), top = static_cast<int>(below(rng, 3));
      const int width = static_cast<int>(below(rng, static_cast<unsigned>(21 - left)));
      const int height = static_cast<int>(below(rng, static_cast<unsigned>(10 - top)));
      // A set that may repeat a colour and may lack some of the pixels'.
      uint32_t colors[kMaxColors] = {};
      const unsigned count = 1 + below(rng, kMaxColors);
      for (unsigned i = 0; i < count; ++i) colors[i] = pool[below(rng, static_cast<unsigned>(pool.size()))];

      remap_to_indices(bitmap, colors, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                       count);
      reference_remap(expected, colors, left, top, width, height, count);
      ASSERT_TRUE(same_pixels(bitmap, expected)) << "trial " << trial;
      destroy_bitmap(bitmap);
      destroy_bitmap(expected);
    }
  }
}

TEST_F(ColorSearch, FullSetAcceptsItsOwnColoursAndRefusesANewOne) {
  uint32_t colors[kMaxColors];
  for (int i = 0; i < kMaxColors; ++i) colors[i] = 0x01000000u * static_cast<uint32_t>(i);  // 0 among them
  BITMAP *bitmap = create_bitmap_ex(32, kMaxColors, 2);
  for (int x = 0; x < kMaxColors; ++x) {
    putpixel(bitmap, x, 0, static_cast<int>(colors[kMaxColors - 1 - x]));
    putpixel(bitmap, x, 1, x == 9 ? 1 : static_cast<int>(colors[x]));  // 1 is new
  }
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 0, kMaxColors, 1, kMaxColors), kMaxColors);
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 1, 9, 1, kMaxColors), kMaxColors);
  EXPECT_EQ(collect_colors(bitmap, colors, 0, 0, kMaxColors, 2, kMaxColors), -1);

  // The new colour becomes 0; every other pixel its own position.
  remap_to_indices(bitmap, colors, 0, 0, kMaxColors, 2, kMaxColors);
  for (int x = 0; x < kMaxColors; ++x) {
    EXPECT_EQ(getpixel(bitmap, x, 0), kMaxColors - 1 - x);
    EXPECT_EQ(getpixel(bitmap, x, 1), x == 9 ? 0 : x);
  }
  destroy_bitmap(bitmap);
}

}  // namespace
