/*
 * Holds the table that drives how a description line is applied, and two lookups over it. The
 * exact lookup turns a key's text into a table index, which read_description.cpp uses to pick the
 * setting or image field to fill. The tolerant lookup measures edit distance against each table
 * name to suggest a key for a misspelt one.
 */
#include "description/keys.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Entries must stand in KeyIndex order, image keys first, because callers index the table with
// those values and use them as bit numbers. Only the member pointer that fits the entry's kind is
// set, so kind must be checked before one is used.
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

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Edit distance with swaps of neighbouring letters, letter case ignored.
int key_distance(const std::string &a, const std::string &b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i letters of a and the first j of b; row and column
  // 0 are pure deletions or insertions.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      int best = std::min(d[i - 1][j] + 1, d[i][j - 1] + 1);
      best = std::min(best, d[i - 1][j - 1] + cost);
      // A swap costs one edit on top of the prefixes before both letters: "FP" against "PF" gives
      // 1, where substitutions alone would give 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        best = std::min(best, d[i - 2][j - 2] + 1);
      }
      d[i][j] = best;
    }
  }
  return d[n][m];
}

}  // namespace

const char *nearest_description_key(const char *key_text) {
  const std::string key(key_text);
  if (key.empty()) return nullptr;
  // No key is longer than 14 letters: a far longer text is no typo of one.
  if (key.size() > 32) return nullptr;
  const int allowed = key.size() <= 3 ? 1 : 2;
  const char *best = nullptr;
  // Starting one above the allowance rejects anything further away.
  int best_distance = allowed + 1;
  for (const DescriptionKey &entry : kDescriptionKeys) {
    const int distance = key_distance(key, entry.name);
    // Strictly less, so a tie keeps the earlier entry: "BF" is one edit from both "BG" and "PF"
    // and gives "BG".
    if (distance < best_distance) {
      best = entry.name;
      best_distance = distance;
    }
  }
  return best;
}
