#include "description/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Every conversion here is written out rather than taken from the C library
// or the processor, so that the programs give the same numbers wherever they
// run (natively on x86-64, and as WebAssembly, where long is 32 bits and long
// double has a 113-bit significand). The results are those of the native
// programs as first written: glibc's atof and atoi, and x87 extended
// precision (a 64-bit significand, rounded to nearest even) for the tempo
// product and the sound quotient, truncated toward zero.

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  const char l = lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// `text` begins with `word`, in any letter case.
bool starts_with_word(const char *text, const char *word) {
  for (; *word != '\0'; ++text, ++word) {
    if (lower(*text) != *word) return false;
  }
  return true;
}

int bit_length(uint64_t v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

// m * 2^e (m > 0, plus `sticky` for nonzero bits below m) rounded to the
// nearest double, ties to even, with subnormals and overflow to infinity.
double compose_double(uint64_t m, int e, bool sticky) {
  const int shift = 64 - bit_length(m);
  m <<= shift;
  e -= shift;
  // m now has its top bit set; the value's leading bit weighs 2^(e + 63).
  const int lead = e + 63;
  int drop = 11;  // keep 53 bits
  if (lead < -1022) drop = -1074 - e;  // subnormal: keep bits down to 2^-1074
  if (lead > 1100) return HUGE_VAL;
  uint64_t kept = 0;
  bool guard = false;
  if (drop >= 65) {
    sticky = true;
  } else if (drop == 64) {
    guard = (m >> 63) != 0;
    sticky = sticky || (m << 1) != 0;
  } else {
    kept = m >> drop;
    guard = ((m >> (drop - 1)) & 1u) != 0;
    sticky = sticky || (drop >= 2 && (m & ((uint64_t{1} << (drop - 1)) - 1u)) != 0);
  }
  if (guard && (sticky || (kept & 1u) != 0)) ++kept;
  return std::ldexp(static_cast<double>(kept), e + drop);
}

// An exponent's optional sign and digits at `q`, its magnitude no longer
// grown past `cap` (far beyond any finite result): the end of the digits
// with the signed value, or null when no digit follows.
const char *read_exponent(const char *q, long cap, long &value) {
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!is_digit(*q)) return nullptr;
  long magnitude = 0;
  for (; is_digit(*q); ++q) {
    if (magnitude < cap) magnitude = magnitude * 10 + (*q - '0');
  }
  value = negative ? -magnitude : magnitude;
  return q;
}

// The hexadecimal digits after "0x" (at least one, with an optional point
// and a binary exponent), as glibc's strtod reads them; 0 with the end, or
// -1 when no digit follows.
int read_hex_number(const char *p, double &magnitude, const char *&end) {
  uint64_t m = 0;
  int e = 0;
  bool sticky = false;
  bool any = false;
  bool point = false;
  for (;; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    const int d = hex_value(*p);
    if (d < 0) break;
    any = true;
    if ((m >> 60) == 0) {
      m = m * 16u + static_cast<uint64_t>(d);
      if (point) e -= 4;
    } else {
      sticky = sticky || d != 0;
      if (!point) e += 4;
    }
  }
  if (!any) return -1;
  if (*p == 'p' || *p == 'P') {
    long exponent = 0;
    if (const char *q = read_exponent(p + 1, 100000, exponent)) {
      e += static_cast<int>(exponent);
      p = q;
    }
  }
  end = p;
  magnitude = m == 0 ? 0.0 : compose_double(m, e, sticky);
  return 0;
}

// Decimal digits with an optional point and exponent, as glibc's strtod
// reads them: 0 with the end, or -1 when there is no digit. The digits are
// rewritten as one plain text of significant digits and a small exponent
// and rounded by the C library's strtod, which rounds such a text correctly
// (to the nearest double, ties to even) in glibc and in musl alike.
int read_decimal_number(const char *p, double &magnitude, const char *&end) {
  std::string digits;
  long exponent = 0;  // of the last digit kept
  bool any = false;
  bool point = false;
  for (;; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(*p)) break;
    any = true;
    if (digits.empty() && *p == '0') {
      if (point) --exponent;
      continue;
    }
    digits += *p;
    if (point) --exponent;
  }
  if (!any) return -1;
  if (*p == 'e' || *p == 'E') {
    long value = 0;
    if (const char *q = read_exponent(p + 1, 1000000, value)) {
      exponent += value;
      p = q;
    }
  }
  end = p;
  if (digits.empty()) {
    magnitude = 0.0;
    return 0;
  }
  // Beyond these the value is infinite or zero whatever the digits.
  const long last = exponent + static_cast<long>(digits.size());
  if (last > 400) {
    magnitude = HUGE_VAL;
    return 0;
  }
  if (last < -400) {
    magnitude = 0.0;
    return 0;
  }
  char tail[24];
  std::snprintf(tail, sizeof tail, "e%ld", exponent);
  digits += tail;
  magnitude = std::strtod(digits.c_str(), nullptr);
  return 0;
}

// The 128-bit product of two 64-bit numbers, as high and low halves.
void multiply_wide(uint64_t a, uint64_t b, uint64_t &high, uint64_t &low) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  low = (middle << 32) | (p00 & 0xFFFFFFFFu);
  high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// A finite nonzero double as m * 2^e with m a 53-bit whole number.
void split_double(double v, uint64_t &m, int &e) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(v), &exponent);
  m = static_cast<uint64_t>(std::ldexp(fraction, 53));
  e = exponent - 53;
}

// m * 2^e truncated toward zero into `whole` when that stays below 2^63:
// 0, or -1 beyond.
int truncate_scaled(uint64_t m, int e, uint64_t &whole) {
  if (e >= 0) {
    if (bit_length(m) + e > 63) return -1;
    whole = m << e;
  } else {
    whole = e <= -64 ? 0 : m >> -e;
  }
  return 0;
}

// Rounds m (with a further `guard` bit and `sticky` bits below it) to
// nearest, ties to even; `e` goes up by one when the rounding carries out.
void round_to_nearest(uint64_t &m, int &e, bool guard, bool sticky) {
  if (guard && (sticky || (m & 1u) != 0)) {
    if (++m == 0) {
      m = uint64_t{1} << 63;
      ++e;
    }
  }
}

}  // namespace

double number_from_text(const char *text, const char **end) {
  const char *p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double magnitude = 0.0;
  const char *stop = text;
  if (starts_with_word(p, "inf")) {
    magnitude = HUGE_VAL;
    stop = p + (starts_with_word(p, "infinity") ? 8 : 3);
  } else if (starts_with_word(p, "nan")) {
    magnitude = NAN;
    stop = p + 3;
    if (*stop == '(') {
      const char *q = stop + 1;
      while (is_digit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_') ++q;
      if (*q == ')') stop = q + 1;
    }
  } else {
    // "0x" with no hexadecimal digit after it reads as the number 0.
    const bool hex = p[0] == '0' && lower(p[1]) == 'x' && read_hex_number(p + 2, magnitude, stop) == 0;
    if (!hex && read_decimal_number(p, magnitude, stop) != 0) {
      magnitude = 0.0;
      stop = text;
      negative = false;
    }
  }
  if (end != nullptr) *end = stop;
  return negative ? -magnitude : magnitude;
}

int64_t whole_from_text(const char *text, const char **end) {
  const char *p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) {
    if (end != nullptr) *end = text;
    return 0;
  }
  // glibc's strtol with its 64-bit long: beyond the range, the nearer end.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1u;
  uint64_t value = 0;
  for (; is_digit(*p); ++p) {
    const uint64_t d = static_cast<uint64_t>(*p - '0');
    value = value > (limit - d) / 10u ? limit : value * 10u + d;
  }
  if (end != nullptr) *end = p;
  return negative ? static_cast<int64_t>(0u - value) : static_cast<int64_t>(value);
}

int64_t tempo_whole_from_bpm(double bpm) {
  if (!std::isfinite(bpm)) return INT64_MIN;
  if (bpm == 0.0) return 0;
  // The exact product of the two 53-bit significands, then rounded to 64
  // bits as x87 extended precision rounds it.
  uint64_t mb = 0, mu = 0;
  int eb = 0, eu = 0;
  split_double(bpm, mb, eb);
  split_double(kTempoUnitsPerBpm, mu, eu);
  uint64_t high = 0, low = 0;
  multiply_wide(mb, mu, high, low);
  const int length = high != 0 ? 64 + bit_length(high) : bit_length(low);
  uint64_t m = low;
  int e = eb + eu;
  if (length > 64) {
    const int drop = length - 64;
    m = (high << (64 - drop)) | (low >> drop);
    const bool guard = ((low >> (drop - 1)) & 1u) != 0;
    const bool sticky = drop >= 2 && (low & ((uint64_t{1} << (drop - 1)) - 1u)) != 0;
    e += drop;
    round_to_nearest(m, e, guard, sticky);
  }
  // Products at or beyond 2^63 in magnitude become INT64_MIN.
  uint64_t whole = 0;
  if (truncate_scaled(m, e, whole) != 0) return INT64_MIN;
  return bpm < 0 ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
}

uint32_t tempo_from_bpm(double bpm) {
  return static_cast<uint32_t>(static_cast<uint64_t>(tempo_whole_from_bpm(bpm)));
}

int32_t sound_register_from_hz(double hz) {
  // A quotient that is infinite (a frequency of 0), not a number or out of
  // the 32-bit range: INT32_MIN.
  int32_t whole = INT32_MIN;
  if (std::isinf(hz)) whole = 0;  // the quotient is 0
  if (std::isfinite(hz) && hz != 0.0) {
    // 131072 / hz = 2^17 / (mh * 2^eh): the bits of 1 / mh by long
    // division, from its leading one, 64 of them and a guard bit, then
    // rounded to 64 bits as x87 extended precision rounds the quotient.
    uint64_t mh = 0;
    int eh = 0;
    split_double(hz, mh, eh);
    uint64_t remainder = 1;
    int position = 0;  // 1 / mh = 0.1xxx... * 2^-position
    while (remainder < mh) {
      remainder <<= 1;
      ++position;
    }
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      m <<= 1;
      if (remainder >= mh) {
        m |= 1u;
        remainder -= mh;
      }
      remainder <<= 1;
    }
    const bool guard = remainder >= mh;
    if (guard) remainder -= mh;
    // The leading bit of m weighs 2^(17 - eh - position).
    int e = 17 - eh - position - 63;
    round_to_nearest(m, e, guard, remainder != 0);
    uint64_t magnitude = 0;
    const uint64_t largest = hz > 0 ? 2147483647u : 2147483648u;
    if (truncate_scaled(m, e, magnitude) == 0 && magnitude <= largest) {
      whole = hz > 0 ? static_cast<int32_t>(magnitude) : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
  }
  // 2048 minus the quotient, modulo 2^32.
  uint32_t reg = static_cast<uint32_t>(kSoundRegisterBase) - static_cast<uint32_t>(whole);
  return static_cast<int32_t>(reg);
}

uint32_t tempo_from_text(const char *text) { return tempo_from_bpm(number_from_text(text, nullptr)); }

int32_t integer_from_text(const char *text) {
  // atoi as glibc's: strtol, then the low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole_from_text(text, nullptr))));
}

int32_t sound_register_from_text(const char *text) { return sound_register_from_hz(number_from_text(text, nullptr)); }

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
