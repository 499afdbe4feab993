// The description's ten keys: what each sets, and for the three image keys
// the noun, the trim rule and the messages that go with them.
#pragma once

#include <cstdint>

#include "core/skin_build.h"

enum class KeyKind { kImage, kMusicName, kTempo, kInteger, kSoundFrequency };

enum KeyIndex {
  kBgKey,
  kInnerBgKey,
  kPfKey,
  kMusicKey,
  kTempoKey,
  kLoopStartKey,
  kLoopLengthKey,
  kMoveFreqKey,
  kRotateFreqKey,
  kBlawkFreqKey,
  kKeyCount
};
constexpr int kImageKeyCount = 3;  // BG, InnerBG, PF come first

struct DescriptionKey {
  const char *name;  // as written in a description, matched byte for byte
  KeyKind kind;
  PixelImage SkinBuild::*image;  // image keys
  uint32_t SkinSettings::*u32;   // "MusicBPM"
  int32_t SkinSettings::*i32;    // integer and sound keys
  // Image keys only.
  const char *noun;              // "background image"
  const char *role;              // "the background image"
  bool may_trim;                 // a 240x160 image is cut to its inner area
  const char *load_message;      // printf format with the path
  const char *trim_message;      // printf format with the path
  const char *size_message;      // printf format with width and height
};

extern const DescriptionKey kDescriptionKeys[kKeyCount];

// Index of `key` in kDescriptionKeys, or -1.
int find_description_key(const char *key);

// The known key nearest to `key` when it is a small edit away (letter case
// ignored, a swap of neighbouring letters one edit; one edit for keys of up
// to three letters, two for longer ones), or null: "Musik" gives "Music".
const char *nearest_description_key(const char *key);
