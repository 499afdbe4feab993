#include "description/settings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct TempoCase {
  const char *text;
  uint32_t stored;
};

TEST(TempoConversion, WorkedValues) {
  const TempoCase cases[] = {
      {"120", 1123593u}, {"60", 561796u},     {"1", 9363u},  {"0", 0u},
      {"", 0u},          {"fast", 0u},        {"-1", 4294957933u},
      {"120.5", 1128275u},  // 120.5 x 9363.2826 = 1128275.55
      {"1e30", 0u},         // beyond 2^63: INT64_MIN, whose low 32 bits are 0
      {"nan", 0u},
      {"inf", 0u},
  };
  for (const TempoCase &c : cases) EXPECT_EQ(tempo_from_text(c.text), c.stored) << c.text;
}

TEST(TempoConversion, KeepsLowBitsOfLargeProducts) {
  // 1e6 BPM gives 9363282598 (beyond 32 bits): its low 32 bits are kept.
  EXPECT_EQ(tempo_from_text("1000000"), static_cast<uint32_t>(9363282598ull & 0xFFFFFFFFull));
}

struct FrequencyCase {
  const char *text;
  int32_t stored;
};

TEST(SoundRegisterConversion, WorkedValues) {
  const FrequencyCase cases[] = {
      {"440", 1751},
      {"1000", 1917},
      {"128", 1024},
      {"64", 0},
      {"1638.4", 1969},  // 131072 / 1638.4 lies just below 80 in extended precision
      {"0", -2147481600},
      {"", -2147481600},
      {"none", -2147481600},
      {"32", -2048},         // below 64 Hz: negative, not clamped
      {"-131072", 2049},     // quotient -1
      {"1e-10", -2147481600},  // quotient beyond the 32-bit range
      {"nan", -2147481600},
  };
  for (const FrequencyCase &c : cases) EXPECT_EQ(sound_register_from_text(c.text), c.stored) << c.text;
}

struct IntegerCase {
  const char *text;
  int32_t stored;
};

TEST(IntegerConversion, ReadsLikeAtoi) {
  const IntegerCase cases[] = {
      {"0", 0},      {"64", 64},   {"-1", -1},          {"+12", 12},  {"12abc", 12},
      {"abc", 0},    {"", 0},      {"3.9", 3},          {"2147483647", 2147483647},
      {"4294967297", 1},   // beyond 32 bits: the low 32 bits
      {"99999999999999999999", -1},  // beyond 64 bits: clamped to LONG_MAX, low bits all ones
  };
  for (const IntegerCase &c : cases) EXPECT_EQ(integer_from_text(c.text), c.stored) << c.text;
}

}  // namespace
