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
