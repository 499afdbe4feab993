#include "description/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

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
