// Conversions of the description's music and sound values into the
// numbers the skin file stores.
#pragma once

#include <cstdint>

// Stored tempo units per beat per minute.
constexpr double kTempoUnitsPerBpm = 9363.282598079712;
// A sound register value r plays 131072 / (2048 - r) Hz.
constexpr double kSoundClock = 131072.0;
constexpr int32_t kSoundRegisterBase = 2048;

// "MusicBPM": the value read with atof times kTempoUnitsPerBpm, truncated
// toward zero to 64 bits; the low 32 bits are kept.
uint32_t tempo_from_text(const char *text);
// "MusicLoopStart", "MusicLoopLen": read as atoi reads them.
int32_t integer_from_text(const char *text);
// "MoveFreq", "RotateFreq", "BlawkFreq": hertz to a sound register value.
int32_t sound_register_from_text(const char *text);

// The same conversions on numbers already read.
uint32_t tempo_from_bpm(double bpm);
int32_t sound_register_from_hz(double hz);
// The tempo product before its low 32 bits are kept: bpm times
// kTempoUnitsPerBpm in extended precision, truncated toward zero, or
// INT64_MIN at or beyond 2^63 in magnitude and for a value that is no number.
int64_t tempo_whole_from_bpm(double bpm);

// The numbers as atof and atoi read them (an optional sign; for atof
// decimal digits with a point and an exponent, hexadecimal after "0x",
// "inf", "infinity" or "nan"; for atoi decimal digits, beyond 64 bits the
// nearest 64-bit end). `end`, when given, receives where the number stops:
// `text` itself when it holds none (and the result is 0).
double number_from_text(const char *text, const char **end);
int64_t whole_from_text(const char *text, const char **end);

// The other direction: the simplest plain decimal text (an optional minus
// sign, digits, an optional point and more digits) that the conversion above
// turns into exactly the stored value, as a person would have typed it: the
// fewest significant digits, a whole number before a fraction with as many
// (1500, not 1490, for the same register). It is chosen among the values
// nearest zero that give the stored bits: a tempo product below 2^32 in
// magnitude, a sound quotient 131072 / hz of at most 65536 in magnitude (or a
// frequency of 0). Each writes it into `text`, which holds `size` bytes
// (kSettingTextSize is always enough), and returns 0, or -1 when no such text
// of at most 18 significant digits exists.
constexpr int kSettingTextSize = 48;
// The tempo as the skin file stores it (all 32 bits): "120" for 1123593.
int tempo_text(uint32_t tempo, char *text, int size);
// A sound register as the skin file stores it (its low 16 bits): "440" for
// 1751, "0" for 2048 (a frequency of 0 gives 2048 + 2^31).
int sound_register_text(uint16_t stored, char *text, int size);
