#include "description/read_description.h"

#include <cstring>
#include <string>

#include "core/report.h"
#include "core/run_inputs.h"
#include "description/keys.h"
#include "description/settings.h"
#include "description/tokenize.h"
#include "imageio/image_intake.h"

namespace {

// What the intake saw of the image being taken, for the events.
ImageIntake g_intake;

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

void emit_image_event(EventKind kind, int key_index, int line, const char *path, const std::string &message,
                      unsigned width = 0, unsigned height = 0, const char *reason = "") {
  CompileEvent event{kind};
  event.message = message.c_str();
  event.key_index = key_index;
  event.key = kDescriptionKeys[key_index].name;
  event.line = line;
  event.path = path;
  event.width = width;
  event.height = height;
  event.error = reason;
  emit_event(event);
}

// Tells what an image with transparency holds, in the image as drawn: the
// console has no partial transparency, and a background none at all.
void report_transparency(int key_index, int line, const char *path, const PixelImage &image) {
  CompileEvent event{EventKind::kImageTransparency};
  event.key_index = key_index;
  event.key = kDescriptionKeys[key_index].name;
  event.line = line;
  event.path = path;
  event.transparent_pixels = g_intake.transparent_pixels;
  event.partial_pixels = g_intake.partial_pixels;
  event.partial_x = g_intake.first_partial_x;
  event.partial_y = g_intake.first_partial_y;
  for (int y = 0; y < image.height && event.transparent_x < 0 && event.transparent_pixels > 0; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) != kTransparentPixel) continue;
      event.transparent_x = x;
      event.transparent_y = y;
      break;
    }
  }
  emit_event(event);
}

}  // namespace

int trim_to_inner(PixelImage &field) {
  if (field.empty()) return -1;
  PixelImage trimmed;
  if (create_image(trimmed, kInnerW, kInnerH) != 0) return -1;
  copy_rect(field, trimmed, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  field = std::move(trimmed);
  return 0;
}

int take_image(SkinBuild &build, int key_index, const char *path, int line) {
  const DescriptionKey &entry = kDescriptionKeys[key_index];
  PixelImage &field = build.*entry.image;

  // A repeated key (or a blank line after one) replaces the image.
  if (load_checked_image(path, field, &g_intake) != 0) {
    emit_image_event(EventKind::kImageRefused, key_index, line, path, format_text(entry.load_message, path), 0, 0,
                     g_intake.reason.c_str());
    return -1;
  }
  note_input_file(path, entry.role);
  if (g_intake.has_alpha) report_transparency(key_index, line, path, field);
  if (entry.may_trim && field.width == kScreenW && field.height == kScreenH) {
    emit_image_event(EventKind::kTrimming, key_index, line, path, "trimming\n");
    if (trim_to_inner(field) != 0) {
      release_image(field);
      emit_image_event(EventKind::kImageTrimFailed, key_index, line, path, format_text(entry.trim_message, path));
      return -1;
    }
  }
  const int want_w = entry.may_trim ? kInnerW : kScreenW;
  const int want_h = entry.may_trim ? kInnerH : kScreenH;
  if (field.width != want_w || field.height != want_h) {
    const unsigned w = static_cast<unsigned>(field.width), h = static_cast<unsigned>(field.height);
    release_image(field);
    emit_image_event(EventKind::kImageWrongSize, key_index, line, path, format_text(entry.size_message, w, h), w, h);
    return -1;
  }
  if (key_index == kPfKey) settle_playfield_transparency(field);
  return 0;
}

int read_description(SkinBuild &build, FILE *stream, const char *path, bool keep_going, unsigned *failed_keys) {
  unsigned failed = 0;
  char line[kLineBufferSize];
  char section[kLineBufferSize] = "";
  char key_text[kLineBufferSize] = "";
  char value[kLineBufferSize] = "";
  int line_number = 1;
  int result = 0;

  if (failed_keys != nullptr) *failed_keys = 0;
  size_t total = 0;
  for (;;) {
    // The buffer is filled with a byte other than NUL first, so that the
    // last NUL is the one fgets ends the piece with, even when the line
    // holds NUL bytes of its own.
    std::memset(line, 1, sizeof line);
    if (std::fgets(line, sizeof line, stream) == nullptr) break;
    size_t length = sizeof line - 1;
    while (length > 0 && line[length] != '\0') --length;
    total += length;
    if (total > kMaxDescriptionBytes) {
      const std::string message = format_text(
          "Skin description file %s is longer than %zu bytes; no skin description is that long\n", path,
          kMaxDescriptionBytes);
      CompileEvent too_long{EventKind::kDescriptionTooLong};
      too_long.message = message.c_str();
      too_long.path = path;
      too_long.line = line_number;
      emit_event(too_long);
      return -1;
    }
    const int this_line = line_number;
    // A line longer than the buffer arrives in pieces; only the piece that
    // holds the line feed ends a line.
    if (length > 0 && line[length - 1] == '\n') ++line_number;

    // A written key never holds white space, so a space put in front of the
    // old key tells whether this line wrote one or repeats the previous key.
    const char before = key_text[0];
    key_text[0] = ' ';
    const int got = tokenize_line(line, section, key_text, value);
    const bool key_written = key_text[0] != ' ';
    if (!key_written) key_text[0] = before;

    const int index = find_description_key(key_text);
    CompileEvent read{EventKind::kLineRead};
    read.line = this_line;
    read.text = line;
    read.section = section;
    read.key = key_text;
    read.value = value;
    read.key_written = key_written;
    read.key_index = index;
    emit_event(read);
    if (index < 0) {
      // Not a failure: the line is reported and reading goes on.
      const std::string message = format_text("Unknown key [%s]%s=%s(got: %d)\n", section, key_text, value, got);
      CompileEvent unknown = read;
      unknown.kind = EventKind::kUnknownKey;
      unknown.message = message.c_str();
      emit_event(unknown);
      continue;
    }
    const DescriptionKey &entry = kDescriptionKeys[index];
    if (entry.kind != KeyKind::kImage) {
      apply_setting(build.settings, entry, value);
      continue;
    }
    const unsigned bit = 1u << index;
    if (take_image(build, index, value, this_line) == 0) {
      failed &= ~bit;
      if (failed_keys != nullptr) *failed_keys = failed;
      continue;
    }
    failed |= bit;
    if (failed_keys != nullptr) *failed_keys = failed;
    if (result == 0) {
      const std::string message = format_text("Could not parse %s\n", path);
      CompileEvent parse{EventKind::kParseFailed};
      parse.message = message.c_str();
      parse.line = this_line;
      parse.path = path;
      emit_event(parse);
    }
    result = -1;
    if (!keep_going) return -1;
  }
  return result;
}
