#include "description/read_description.h"

#include <allegro.h>

#include <cstring>

#include "description/settings.h"
#include "description/tokenize.h"
#include "driver/report.h"
#include "imageio/image_guard.h"

const DescriptionKey kDescriptionKeys[kDescriptionKeyCount] = {
    {"BG", KeyKind::kImage, &SkinBuild::background, nullptr, nullptr},
    {"InnerBG", KeyKind::kImage, &SkinBuild::inner_background, nullptr, nullptr},
    {"PF", KeyKind::kImage, &SkinBuild::playfield, nullptr, nullptr},
    {"Music", KeyKind::kMusicName, nullptr, nullptr, nullptr},
    {"MusicBPM", KeyKind::kTempo, nullptr, &SkinSettings::tempo, nullptr},
    {"MusicLoopStart", KeyKind::kInteger, nullptr, nullptr, &SkinSettings::loop_start},
    {"MusicLoopLen", KeyKind::kInteger, nullptr, nullptr, &SkinSettings::loop_length},
    {"MoveFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::move_freq},
    {"RotateFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::rotate_freq},
    {"BlawkFreq", KeyKind::kSoundFrequency, nullptr, nullptr, &SkinSettings::blawk_freq},
};

namespace {

// Messages of the three image keys, in key table order.
struct ImageMessages {
  bool may_trim;  // a 240x160 image is cut to its inner area
  const char *load;
  const char *trim;
  const char *size;
};

const ImageMessages kImageMessages[3] = {
    {false, "Could not load background image from %s\n", nullptr,
     "Background image is %ux%u pixels, not 240x160 as expected.\n"},
    {true, "Could not load inner background image from %s\n", "Could not trim inner background image %s\n",
     "Inner background image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
    {true, "Could not load playfield image from %s\n", "Could not trim playfield image %s\n",
     "Playfield image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
};

void apply_setting(SkinSettings &settings, const DescriptionKey &entry, const char *value) {
  switch (entry.kind) {
    case KeyKind::kMusicName: {
      // The first 24 bytes, the rest of the field NUL.
      const size_t n = strnlen(value, kMusicNameSize);
      std::memset(settings.music_name, 0, sizeof settings.music_name);
      std::memcpy(settings.music_name, value, n);
      break;
    }
    case KeyKind::kTempo:
      settings.*entry.u32 = tempo_from_text(value);
      break;
    case KeyKind::kInteger:
      settings.*entry.i32 = integer_from_text(value);
      break;
    case KeyKind::kSoundFrequency:
      settings.*entry.i32 = sound_register_from_text(value);
      break;
    case KeyKind::kImage:
      break;
  }
}

}  // namespace

int find_description_key(const char *name) {
  for (int i = 0; i < kDescriptionKeyCount; ++i) {
    if (std::strcmp(name, kDescriptionKeys[i].name) == 0) return i;
  }
  return -1;
}

BITMAP *load_source_image(const char *path) {
  // Image files are untrusted: every byte is checked before it is decoded.
  BITMAP *bitmap = load_checked_image(path);
  if (bitmap != nullptr && bitmap_color_depth(bitmap) != 32) {
    // Every later stage reads 32-bit pixels; convert anything else once here.
    BITMAP *converted = create_bitmap_ex(32, bitmap->w, bitmap->h);
    if (converted != nullptr) blit(bitmap, converted, 0, 0, 0, 0, bitmap->w, bitmap->h);
    destroy_bitmap(bitmap);
    bitmap = converted;
  }
  return bitmap;
}

int trim_to_inner(BITMAP *&field) {
  static const char kTrimming[] = "trimming\n";
  report_text(kTrimming, static_cast<int>(sizeof kTrimming - 1));
  if (field == nullptr) return -1;
  BITMAP *trimmed = create_bitmap(kInnerW, kInnerH);
  if (trimmed == nullptr) return -1;
  blit(field, trimmed, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  destroy_bitmap(field);
  field = trimmed;
  return 0;
}

int take_image(SkinBuild &build, int key_index, const char *path) {
  const DescriptionKey &entry = kDescriptionKeys[key_index];
  const ImageMessages &messages = kImageMessages[key_index];
  BITMAP *&field = build.*entry.image;

  // A repeated key (or a blank line after one) replaces the bitmap; the old
  // one is freed, or a description of many blank lines would pile up
  // images without bound.
  if (field != nullptr) destroy_bitmap(field);
  field = load_source_image(path);
  if (field == nullptr) {
    report(messages.load, path);
    return -1;
  }
  if (messages.may_trim && field->w == kScreenW && field->h == kScreenH) {
    if (trim_to_inner(field) != 0) {
      report(messages.trim, path);
      return -1;
    }
  }
  const int want_w = messages.may_trim ? kInnerW : kScreenW;
  const int want_h = messages.may_trim ? kInnerH : kScreenH;
  if (field->w != want_w || field->h != want_h) {
    report(messages.size, static_cast<unsigned>(field->w), static_cast<unsigned>(field->h));
    return -1;
  }
  return 0;
}

int read_description(SkinBuild &build, FILE *stream, const DescriptionObserver *observer) {
  char line[kLineBufferSize];
  char section[kLineBufferSize] = "";
  char key_text[kLineBufferSize] = "";
  char value[kLineBufferSize] = "";
  int line_number = 1;

  while (std::fgets(line, sizeof line, stream) != nullptr) {
    const int this_line = line_number;
    // A line longer than the buffer arrives in pieces; only the piece that
    // holds the line feed ends a line.
    if (std::strchr(line, '\n') != nullptr) ++line_number;

    // A written key never holds white space, so a space put in front of the
    // old key tells whether this line wrote one or repeats the previous key.
    const char before = key_text[0];
    key_text[0] = ' ';
    const int got = tokenize_line(line, section, key_text, value);
    const bool key_written = key_text[0] != ' ';
    if (!key_written) key_text[0] = before;

    const int index = find_description_key(key_text);
    if (observer != nullptr && observer->on_line != nullptr) {
      observer->on_line(observer->context, this_line, line, section, key_text, value, key_written, index);
    }
    if (index < 0) {
      // Not a failure: the line is reported and reading goes on.
      report("Unknown key [%s]%s=%s(got: %d)\n", section, key_text, value, got);
      continue;
    }
    const DescriptionKey &entry = kDescriptionKeys[index];
    if (entry.kind == KeyKind::kImage) {
      if (take_image(build, index, value) != 0) {
        if (observer != nullptr && observer->on_image_failure != nullptr &&
            observer->on_image_failure(observer->context, this_line, index, value)) {
          build.*entry.image = nullptr;
          continue;
        }
        return -1;
      }
    } else {
      apply_setting(build.settings, entry, value);
    }
  }
  return 0;
}
