#include "description/keys.h"

#include <cstring>

const DescriptionKey kDescriptionKeys[kKeyCount] = {
    {"BG", KeyKind::kImage, &SkinBuild::background, nullptr, nullptr, "background image", "the background image", false,
     "Could not load background image from %s\n", nullptr,
     "Background image is %ux%u pixels, not 240x160 as expected.\n"},
    {"InnerBG", KeyKind::kImage, &SkinBuild::inner_background, nullptr, nullptr, "inner background image", "the inner background image", true,
     "Could not load inner background image from %s\n", "Could not trim inner background image %s\n",
     "Inner background image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
    {"PF", KeyKind::kImage, &SkinBuild::playfield, nullptr, nullptr, "playfield image", "the playfield image", true,
     "Could not load playfield image from %s\n", "Could not trim playfield image %s\n",
     "Playfield image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
    {"Music", KeyKind::kMusicName, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr},
    {"MusicBPM", KeyKind::kTempo, nullptr, &SkinSettings::tempo, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr},
    {"MusicLoopStart", KeyKind::kInteger, nullptr, nullptr, &SkinSettings::loop_start, nullptr, nullptr, false, nullptr,
     nullptr, nullptr},
    {"MusicLoopLen", KeyKind::kInteger, nullptr, nullptr, &SkinSettings::loop_length, nullptr, nullptr, false, nullptr,
     nullptr, nullptr},
    {"MoveFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::move_freq, nullptr, nullptr, false, nullptr,
     nullptr, nullptr},
    {"RotateFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::rotate_freq, nullptr, nullptr, false, nullptr,
     nullptr, nullptr},
    {"BlawkFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::blawk_freq, nullptr, nullptr, false, nullptr,
     nullptr, nullptr},
};

int find_description_key(const char *name) {
  for (int i = 0; i < kKeyCount; ++i) {
    if (std::strcmp(name, kDescriptionKeys[i].name) == 0) return i;
  }
  return -1;
}
