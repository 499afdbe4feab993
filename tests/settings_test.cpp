#include "description/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// ---- The other direction: the shortest text for a stored value -------------

struct TextCase {
  uint32_t stored;
  const char *text;
};

TEST(SettingText, WorkedValues) {
  // Worked out by hand from the intervals: a register r comes from any hz in
  // (131072 / (q + 1), 131072 / q] with q = 2048 - r, the tempo t from any
  // bpm in [t, t + 1) / 9363.282598079712.
  const TextCase tempos[] = {{1123593u, "120"}, {561796u, "60"}, {9363u, "1"}, {0u, "0"}, {4294957933u, "-1"}};
  for (const TextCase &c : tempos) {
    char text[kSettingTextSize];
    ASSERT_EQ(tempo_text(c.stored, text, sizeof text), 0) << c.stored;
    EXPECT_STREQ(text, c.text) << c.stored;
  }
  // The simplest text in each interval: the fewest significant digits, then
  // a whole number, then the smallest.
  const TextCase registers[] = {
      {1751u, "440"},     // (439.83, 441.32]
      {1024u, "128"},     // (127.88, 128]
      {0u, "64"},         // (63.97, 64]
      {2048u, "0"},       // a frequency of 0: 2048 + 2^31
      {1917u, "1000"},    // (992.97, 1000.55]: one digit, not 993's three
      {1961u, "1500"},    // (1489.45, 1506.57]: 1500, as typed, not 1490
      {1969u, "1640"},    // (1638.4, 1659.14]
      {1978u, "1850"},    // the default, (1846.08, 1872.46]
      {363u, "77.75"},    // the default, (77.741, 77.788]
      {2049u, "-100000"}, // q = -1: [-131072, -65536), one digit; q = 65535 needs 2.00001
  };
  for (const TextCase &c : registers) {
    char text[kSettingTextSize];
    ASSERT_EQ(sound_register_text(static_cast<uint16_t>(c.stored), text, sizeof text), 0) << c.stored;
    EXPECT_STREQ(text, c.text) << c.stored;
  }
}

TEST(SettingText, EveryRegisterHasATextThatConvertsBackExactly) {
  for (unsigned r = 0; r < 65536; ++r) {
    char text[kSettingTextSize];
    ASSERT_EQ(sound_register_text(static_cast<uint16_t>(r), text, sizeof text), 0) << r;
    ASSERT_EQ(static_cast<uint32_t>(sound_register_from_text(text)) & 0xFFFFu, r) << text;
  }
}

TEST(SettingText, TempoTextsConvertBackExactly) {
  std::vector<uint32_t> values = {0u, 1u, 9362u, 9364u, 2147483647u, 2147483648u, 4294967295u, 4294967294u};
  uint32_t x = 12345u;
  for (int i = 0; i < 20000; ++i) values.push_back(x = x * 1664525u + 1013904223u);
  for (uint32_t t : values) {
    char text[kSettingTextSize];
    ASSERT_EQ(tempo_text(t, text, sizeof text), 0) << t;
    ASSERT_EQ(tempo_from_text(text), t) << text;
  }
}

// Every plain decimal of up to five characters (a minus sign, digits with no
// leading zero, a point and digits), for a search that tries them all.
std::vector<std::string> short_decimals() {
  std::vector<std::string> all = {""};
  std::vector<std::string> out;
  const std::string alphabet = "0123456789.-";
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string &s : all) {
      for (char c : alphabet) longer.push_back(s + c);
    }
    all = longer;
    for (const std::string &s : all) {
      const size_t start = s[0] == '-' ? 1 : 0;
      const size_t point = s.find('.');
      const std::string whole = s.substr(start, point == std::string::npos ? std::string::npos : point - start);
      const std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
      const bool digits_only = whole.find_first_not_of("0123456789") == std::string::npos &&
                               fraction.find_first_not_of("0123456789") == std::string::npos;
      if (!digits_only || whole.empty() || (whole.size() > 1 && whole[0] == '0')) continue;
      if (point != std::string::npos && (fraction.empty() || fraction.back() == '0')) continue;
      out.push_back(s);
    }
  }
  return out;
}

// How simple a decimal text is for a person, counted on the text itself:
// significant digits (leading zeros and a whole number's trailing zeros do
// not count), then 1 for a fraction; lower is simpler.
std::pair<int, int> simplicity(const std::string &s) {
  const bool fraction = s.find('.') != std::string::npos;
  std::string digits;
  for (char c : s) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {0, 0};
  size_t last = digits.size();
  if (!fraction) {
    while (last > first + 1 && digits[last - 1] == '0') --last;
  }
  return {static_cast<int>(last - first), fraction ? 1 : 0};
}

std::pair<int, int> simplicity_of_text(const char *text) { return simplicity(std::string(text)); }

// The search looks at the products and quotients nearest zero that give the
// stored bits: a tempo product below 2^32 in magnitude, a quotient of at
// most 65536. Among those texts no simpler one gives the same value: none
// with fewer significant digits, and no whole number where a fraction was
// given with as many.
TEST(SettingText, NoSimplerTextGivesTheSameValue) {
  std::map<uint32_t, std::pair<int, int>> simplest_tempo, simplest_register;
  auto keep = [](std::map<uint32_t, std::pair<int, int>> &best, uint32_t value, std::pair<int, int> rank) {
    auto found = best.find(value);
    if (found == best.end() || rank < found->second) best[value] = rank;
  };
  for (const std::string &s : short_decimals()) {
    const long double value = std::atof(s.c_str());
    const uint32_t tempo = tempo_from_text(s.c_str());
    const uint32_t reg = static_cast<uint32_t>(sound_register_from_text(s.c_str())) & 0xFFFFu;
    if (std::fabs(value * 9363.282598079712L) < 4294967296.0L) keep(simplest_tempo, tempo, simplicity(s));
    const bool near = value == 0.0L || std::fabs(131072.0L / value) < 65537.0L;
    if (near) keep(simplest_register, reg, simplicity(s));
  }
  ASSERT_GT(simplest_register.size(), 1000u);
  for (const auto &entry : simplest_tempo) {
    char text[kSettingTextSize];
    ASSERT_EQ(tempo_text(entry.first, text, sizeof text), 0);
    EXPECT_LE(simplicity_of_text(text), entry.second) << entry.first << " gives " << text;
  }
  for (const auto &entry : simplest_register) {
    char text[kSettingTextSize];
    ASSERT_EQ(sound_register_text(static_cast<uint16_t>(entry.first), text, sizeof text), 0);
    EXPECT_LE(simplicity_of_text(text), entry.second) << entry.first << " gives " << text;
  }
}


// ---- Against the C library and the processor --------------------------------
// The conversions are written out so that WebAssembly gives the same numbers;
// natively they must agree with glibc's strtod and strtol and with x87
// extended precision, which the programs used before and which serve here
// as the oracle.
#if defined(__x86_64__) || defined(__i386__)

uint32_t tempo_by_platform(const char *text) {
  const long double product = static_cast<long double>(std::atof(text)) * static_cast<long double>(kTempoUnitsPerBpm);
  int64_t whole = INT64_MIN;
  if (std::isfinite(product) && std::fabs(product) < 9223372036854775808.0L) whole = static_cast<int64_t>(product);
  return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

int32_t register_by_platform(const char *text) {
  const long double quotient = 131072.0L / static_cast<long double>(std::atof(text));
  int32_t whole = INT32_MIN;
  if (std::isfinite(quotient) && quotient > -2147483649.0L && quotient < 2147483648.0L) {
    whole = static_cast<int32_t>(quotient);
  }
  return static_cast<int32_t>(2048u - static_cast<uint32_t>(whole));
}

// Hand-picked texts where the readers or the roundings could part.
const char *const kEdgeTexts[] = {
    "", "-", "+", ".", "-.", "5.", ".5", "1e", "1e+", "1e-3", "1E5x", "0x", "0x.", "0xg", "0x1p", "0x1p-2",
    "0x.8", "0X1A", "-0x10", "0x1.fffffffffffff8p0", "0x1.fffffffffffff7p0", "0x1.00000000000008p0",
    "0x1.000000000000080000000001p0", "0x1p-1074", "0x1p-1075", "0x1.8p-1075", "0x1p1024", "0x1.fffffffffffffp1023",
    "inf", "-INF", "Infinity", "infin", "nan", "NaN(123)", "nan(", "nan()x", "1e308", "1e309", "-1e400",
    "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "0.000000000000000000000001",
    "00000000000000000000000000000001.5", "123456789012345678901234567890", "9007199254740993",
    "9007199254740993.0000000000000000000001", " 12", "\t-7", "12abc", "2147483647", "2147483648",
    "-2147483648", "-2147483649", "4294967297", "99999999999", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "99999999999999999999", "0x10", "1638.4", "64", "-131072",
    "985057530864909", "-985057530864909", "985057530864908.9", "985057530864910", "458673.51", "1e-14",
    "6.103515625e-05", "-6.103515625e-05", "6.1035156249e-05", "131072", "131072.00000000001", "1e-5",
};

// Random texts of digits, points, signs, exponents and hexadecimal.
std::vector<std::string> random_texts() {
  std::vector<std::string> out;
  uint32_t x = 2463534242u;
  auto next = [&x]() { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  const char *const pieces[] = {"0", "1", "9", "5", "00", "99999", ".", "e", "e-", "e+3", "-", "0x", "f", "p-", "p9"};
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    const int length = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < length; ++k) s += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    out.push_back(s);
  }
  return out;
}

TEST(PlatformAgreement, ReadersStopWhereTheLibraryStops) {
  std::vector<std::string> texts(std::begin(kEdgeTexts), std::end(kEdgeTexts));
  const std::vector<std::string> more = random_texts();
  texts.insert(texts.end(), more.begin(), more.end());
  for (const std::string &t : texts) {
    const char *text = t.c_str();
    char *library_end = nullptr;
    const double expected = std::strtod(text, &library_end);
    const char *end = nullptr;
    const double got = number_from_text(text, &end);
    ASSERT_EQ(end, library_end) << "strtod end of \"" << t << "\"";
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(got)) << t;
    } else {
      // Bits, so that -0 and 0 differ.
      uint64_t a = 0, b = 0;
      std::memcpy(&a, &expected, sizeof a);
      std::memcpy(&b, &got, sizeof b);
      ASSERT_EQ(b, a) << "strtod of \"" << t << "\": " << expected << ", got " << got;
    }
    char *whole_end = nullptr;
    const long whole = std::strtol(text, &whole_end, 10);
    const char *our_end = nullptr;
    ASSERT_EQ(whole_from_text(text, &our_end), static_cast<int64_t>(whole)) << "strtol of \"" << t << "\"";
    ASSERT_EQ(our_end, whole_end) << "strtol end of \"" << t << "\"";
    ASSERT_EQ(integer_from_text(text), static_cast<int32_t>(std::atoi(text))) << t;
    ASSERT_EQ(tempo_from_text(text), tempo_by_platform(text)) << "tempo of \"" << t << "\"";
    ASSERT_EQ(sound_register_from_text(text), register_by_platform(text)) << "register of \"" << t << "\"";
  }
}

// Doubles spread over every exponent, and those next to the values where
// truncation changes (whole quotients and products), through both roundings.
TEST(PlatformAgreement, ExtendedPrecisionProductsAndQuotients) {
  std::vector<double> values;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 400000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    double v = 0;
    std::memcpy(&v, &x, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (int q = -70000; q <= 70000; q += 7) {
    if (q == 0) continue;
    const double hz = 131072.0 / q;
    values.push_back(hz);
    values.push_back(std::nextafter(hz, 0.0));
    values.push_back(std::nextafter(hz, 1e300 * q));
  }
  // Tempo products from 2^40 to 2^63, where a 64-bit significand keeps
  // only a few bits after the point and its rounding decides the truncation.
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const double bpm = std::ldexp(1.0 + static_cast<double>(x >> 11) / 9007199254740992.0, 27 + i % 24);
    values.push_back(i % 2 == 0 ? bpm : -bpm);
  }
  for (double target : {1.0, 4294967296.0, 9223372036854775808.0, 1e15, 123456789.0}) {
    const double bpm = target / kTempoUnitsPerBpm;
    double v = bpm;
    for (int k = 0; k < 20; ++k) v = std::nextafter(v, 0.0);
    for (int k = 0; k < 40; ++k, v = std::nextafter(v, 1e300)) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : values) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    ASSERT_EQ(tempo_from_bpm(v), tempo_by_platform(text)) << text;
    ASSERT_EQ(sound_register_from_hz(v), register_by_platform(text)) << text;
  }
}

#endif

}  // namespace
