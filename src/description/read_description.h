// Reads a skin description: the key table, image intake and settings.
#pragma once

#include <cstdio>

#include "driver/skin_build.h"

enum class KeyKind { kImage, kMusicName, kTempo, kInteger, kSoundFrequency };

struct DescriptionKey {
  const char *name;  // as written in a description, matched byte for byte
  KeyKind kind;
  BITMAP *SkinBuild::*image;     // image keys
  uint32_t SkinSettings::*u32;   // "MusicBPM"
  int32_t SkinSettings::*i32;    // integer and sound keys
};

constexpr int kDescriptionKeyCount = 10;
extern const DescriptionKey kDescriptionKeys[kDescriptionKeyCount];

// Index of `key` in kDescriptionKeys, or -1.
int find_description_key(const char *key);

// Observes the reader line by line (used by dravik-check). Either callback
// may be null.
struct DescriptionObserver {
  void *context = nullptr;
  // After a line is split and before its key is applied. `text` is the line
  // (or piece of a long line) as read; `key_written` says whether this line
  // held a key itself or repeats the previous one's; `key_index` is the key's
  // table index or -1.
  void (*on_line)(void *context, int line_number, const char *text, const char *section, const char *key,
                  const char *value, bool key_written, int key_index) = nullptr;
  // After an image key failed; returning true lets reading go on with the
  // next line instead of ending it (the field is left null).
  bool (*on_image_failure)(void *context, int line_number, int key_index, const char *path) = nullptr;
};

// Reads `stream` to its end. Returns 0, or -1 at the first image that cannot
// be loaded, trimmed or has the wrong size, after reporting why.
int read_description(SkinBuild &build, FILE *stream, const DescriptionObserver *observer = nullptr);

// Replaces a 240x160 bitmap in `field` by a copy of its 192x120 inner area.
// Prints "trimming" first. Returns 0, or -1 with the field unchanged.
int trim_to_inner(BITMAP *&field);

// Loads, checks and (for InnerBG and PF) trims the image of one image key
// into its field. Returns 0, or -1 after reporting why.
int take_image(SkinBuild &build, int key_index, const char *path);

// Loads an image file as a 32-bit bitmap, or returns null.
BITMAP *load_source_image(const char *path);
