#include "description/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The tempo product and the frequency quotient are formed in extended
// precision and truncated without a round trip through double: a result just
// below a whole number must stay below it (1638.4 Hz gives register 1969).
#if LDBL_MANT_DIG < 64
#error "dravik needs a long double with a 64-bit significand (x86 extended precision) to convert tempo and sound settings exactly"
#endif

uint32_t tempo_from_bpm(double bpm) {
  long double product = static_cast<long double>(bpm) * static_cast<long double>(kTempoUnitsPerBpm);
  // 2^63: products at or beyond it, and not-a-number, become INT64_MIN,
  // whose low 32 bits are 0.
  const long double limit = 9223372036854775808.0L;
  int64_t whole = INT64_MIN;
  if (std::isfinite(product) && std::fabs(product) < limit) {
    whole = static_cast<int64_t>(product);  // truncates toward zero
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

int32_t sound_register_from_hz(double hz) {
  long double quotient = static_cast<long double>(kSoundClock) / static_cast<long double>(hz);
  // Infinite, not-a-number or out of the 32-bit range: INT32_MIN.
  int32_t whole = INT32_MIN;
  if (std::isfinite(quotient) && quotient > -2147483649.0L && quotient < 2147483648.0L) {
    whole = static_cast<int32_t>(quotient);
  }
  // 2048 minus the quotient, modulo 2^32.
  uint32_t reg = static_cast<uint32_t>(kSoundRegisterBase) - static_cast<uint32_t>(whole);
  return static_cast<int32_t>(reg);
}

uint32_t tempo_from_text(const char *text) { return tempo_from_bpm(std::atof(text)); }

int32_t integer_from_text(const char *text) {
  // atoi's result for values beyond int is undefined; this is what glibc's
  // atoi does, spelled out: strtol, then the low 32 bits.
  long whole = std::strtol(text, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(whole)));
}

int32_t sound_register_from_text(const char *text) { return sound_register_from_hz(std::atof(text)); }

namespace {

using TextTest = bool (*)(const char *text, uint64_t target);

bool tempo_matches(const char *text, uint64_t target) { return tempo_from_text(text) == target; }

bool register_matches(const char *text, uint64_t target) {
  return (static_cast<uint32_t>(sound_register_from_text(text)) & 0xFFFFu) == target;
}

// Writes the whole number `digits` with `decimals` of its digits after a
// point, and the sign: 12345 and 2 give "123.45", 5 and 3 "0.005".
void format_fixed(bool negative, uint64_t digits, int decimals, char *text, int size) {
  char plain[32];
  std::snprintf(plain, sizeof plain, "%0*llu", decimals + 1, static_cast<unsigned long long>(digits));
  const int length = static_cast<int>(std::strlen(plain));
  const int whole = length - decimals;
  std::snprintf(text, static_cast<size_t>(size), "%s%.*s%s%s", negative ? "-" : "", whole, plain,
                decimals > 0 ? "." : "", decimals > 0 ? plain + whole : "");
}

// How a person would rank a text: fewer significant digits first (1500 has
// two, 1490 three, 0.005 one), then whole numbers before fractions.
struct TextRank {
  int significant = 0;
  bool fraction = false;
};

bool ranks_before(const TextRank &a, const TextRank &b) {
  if (a.significant != b.significant) return a.significant < b.significant;
  return !a.fraction && b.fraction;
}

// Writes k * 10^exponent as plain decimal text with the given sign.
void format_scaled(bool negative, uint64_t k, int exponent, char *text, int size) {
  if (exponent < 0) {
    format_fixed(negative, k, -exponent, text, size);
    return;
  }
  char zeros[24] = {};
  for (int i = 0; i < exponent && i < 23; ++i) zeros[i] = '0';
  std::snprintf(text, static_cast<size_t>(size), "%s%llu%s", negative ? "-" : "", static_cast<unsigned long long>(k),
                zeros);
}

// The simplest text for a number whose magnitude lies between `low` and
// `high` (the ends only roughly: `test` has the last word), with the given
// sign: the fewest significant digits, whole numbers before fractions at the
// same count, then the smallest magnitude. For each count s, the candidates
// are k * 10^e with k of exactly s digits and not ending in 0 (those have
// fewer), and e from the largest that can reach the interval downward.
// Returns 0 with the text and its rank, or -1.
int simplest_text(long double low, long double high, bool negative, TextTest test, uint64_t target, char *text,
                  int size, TextRank &rank) {
  constexpr int kMaxSignificant = 18;
  constexpr int kMaxCandidates = 24;
  const long double top = std::isinf(high) ? low * 10.0L + 10.0L : high;
  for (int s = 1; s <= kMaxSignificant; ++s) {
    // The largest exponent whose smallest s-digit k still fits under `top`.
    int exponent = static_cast<int>(std::floor(std::log10(top > 0.0L ? top : 1e-30L))) - s + 1;
    for (int tries = 0; tries < 2; ++tries, --exponent) {
      const long double unit = std::pow(10.0L, static_cast<long double>(exponent));
      const long double first = std::floor(low / unit);
      const long double limit = std::pow(10.0L, static_cast<long double>(s));
      if (!(first < 1e18L) || exponent < -17) return -1;
      const long double smallest = limit / 10.0L;  // the least k of s digits
      long double k = first - 1.0L < smallest ? smallest : first - 1.0L;
      for (int n = 0; n < kMaxCandidates && k < limit; ++n, k += 1.0L) {
        if (s > 1 && std::fmod(k, 10.0L) == 0.0L) continue;  // has fewer significant digits
        if (k * unit > top * 1.000001L + unit) break;
        format_scaled(negative, static_cast<uint64_t>(k), exponent, text, size);
        if (test(text, target)) {
          rank.significant = s;
          rank.fraction = exponent < 0;
          return 0;
        }
      }
    }
  }
  return -1;
}

// Keeps `candidate` when it ranks before `best` (the first when equal).
void keep_simpler(const char *candidate, const TextRank &rank, char *best, TextRank &best_rank, int size,
                  bool &found) {
  if (found && !ranks_before(rank, best_rank)) return;
  std::snprintf(best, static_cast<size_t>(size), "%s", candidate);
  best_rank = rank;
  found = true;
}

}  // namespace

int tempo_text(uint32_t tempo, char *text, int size) {
  if (tempo_matches("0", tempo)) {
    std::snprintf(text, static_cast<size_t>(size), "0");
    return 0;
  }
  const long double units = static_cast<long double>(kTempoUnitsPerBpm);
  char candidate[kSettingTextSize];
  TextRank rank, best_rank;
  bool found = false;
  // A positive product truncates to the stored value itself; a negative one
  // to the stored value minus 2^32, whose low 32 bits are the same.
  const long double positive = static_cast<long double>(tempo);
  if (simplest_text(positive / units, (positive + 1.0L) / units, false, tempo_matches, tempo, candidate,
                    sizeof candidate, rank) == 0) {
    keep_simpler(candidate, rank, text, best_rank, size, found);
  }
  const long double negative = 4294967296.0L - positive;
  if (simplest_text(negative / units, (negative + 1.0L) / units, true, tempo_matches, tempo, candidate,
                    sizeof candidate, rank) == 0) {
    keep_simpler(candidate, rank, text, best_rank, size, found);
  }
  return found ? 0 : -1;
}

int sound_register_text(uint16_t stored, char *text, int size) {
  if (register_matches("0", stored)) {
    std::snprintf(text, static_cast<size_t>(size), "0");
    return 0;
  }
  // The register is 2048 minus the truncated quotient q = 131072 / hz; q
  // takes the stored value when q = 2048 - stored modulo 2^16. With q > 0,
  // hz lies in (131072 / (q + 1), 131072 / q]; a negative q is the same with
  // a negative hz, and q = 0 needs |hz| > 131072.
  const long double clock = static_cast<long double>(kSoundClock);
  const long double q0 = static_cast<long double>((static_cast<uint32_t>(kSoundRegisterBase) - stored) & 0xFFFFu);
  const long double quotients[2] = {q0, 65536.0L - q0};  // for positive and for negative hz
  char candidate[kSettingTextSize];
  TextRank rank, best_rank;
  bool found = false;
  for (int sign = 0; sign < 2; ++sign) {
    const long double q = quotients[sign];
    const long double low = clock / (q + 1.0L);
    const long double high = q == 0.0L ? HUGE_VALL : clock / q;
    if (simplest_text(low, high, sign == 1, register_matches, stored, candidate, sizeof candidate, rank) == 0) {
      keep_simpler(candidate, rank, text, best_rank, size, found);
    }
  }
  return found ? 0 : -1;
}
