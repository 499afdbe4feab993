#include "description/read_description.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/report.h"
#include "core/run_inputs.h"
#include "description/keys.h"
#include "description/settings.h"
#include "description/tokenize.h"
#include "imageio/image_intake.h"

namespace {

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

void emit_image_event(const RunContext &run, EventKind kind, int key_index, int line, const char *path,
                      const std::string &message, unsigned width = 0, unsigned height = 0, const char *reason = "") {
  CompileEvent event{kind};
  event.message = message.c_str();
  event.key_index = key_index;
  event.key = kDescriptionKeys[key_index].name;
  event.line = line;
  event.path = path;
  event.width = width;
  event.height = height;
  event.error = reason;
  emit_event(run, event);
}

// Tells what an image with transparency holds, in the image as drawn: the
// console has no partial transparency, and a background none at all.
void report_transparency(const RunContext &run, int key_index, int line, const char *path,
                         const ImageLineOutcome &outcome) {
  CompileEvent event{EventKind::kImageTransparency};
  event.key_index = key_index;
  event.key = kDescriptionKeys[key_index].name;
  event.line = line;
  event.path = path;
  event.transparent_pixels = outcome.transparent_pixels;
  event.partial_pixels = outcome.partial_pixels;
  event.transparent_x = outcome.transparent_x;
  event.transparent_y = outcome.transparent_y;
  event.partial_x = outcome.partial_x;
  event.partial_y = outcome.partial_y;
  emit_event(run, event);
}

// Loads, checks and (for InnerBG and PF) trims the image of image key
// `key_index` for line `line`, through the run's cache. Only the key's
// last line (`keep`) takes the pixels into the field: every other line
// gets its messages from what the file gave, without a decode of its own.
// Returns 0, or -1 after reporting why, with the field empty.
int take_image(SkinBuild &build, ImageCache &cache, int key_index, const char *path, int line, bool keep,
               ImageLineOutcome &outcome) {
  const DescriptionKey &entry = kDescriptionKeys[key_index];
  PixelImage &field = build.*entry.image;
  // A repeated key (or a blank line after one) replaces the image.
  release_image(field);
  // The sizes the key takes: an image whose header claims another is given
  // the size message without being decoded.
  static const ImageSize kScreenOnly[] = {{kScreenW, kScreenH}};
  static const ImageSize kScreenOrInner[] = {{kScreenW, kScreenH}, {kInnerW, kInnerH}};
  ImageIntake intake;
  intake.wanted = entry.may_trim ? kScreenOrInner : kScreenOnly;
  intake.wanted_count = entry.may_trim ? 2 : 1;
  ImageFacts facts;
  int loaded = load_cached_image(cache, path, intake, facts, nullptr);
  const bool met_before = facts.known;  // and noted as an input then
  if (loaded != 0 && intake.refusal == RefusalKind::kOtherSize) {
    const unsigned w = static_cast<unsigned>(intake.header_width), h = static_cast<unsigned>(intake.header_height);
    outcome.failed = true;
    outcome.wrong_size = true;
    outcome.message = format_text(entry.size_message, w, h);
    emit_image_event(build.run, EventKind::kImageWrongSize, key_index, line, path, outcome.message, w, h);
    return -1;
  }
  const bool full_screen = facts.width == kScreenW && facts.height == kScreenH;
  const bool fits = (entry.may_trim && full_screen) ||
                    (facts.width == (entry.may_trim ? kInnerW : kScreenW) &&
                     facts.height == (entry.may_trim ? kInnerH : kScreenH));
  // The pixels are taken only for an image the field keeps.
  if (loaded == 0 && keep && fits) loaded = load_cached_image(cache, path, intake, facts, &field);
  if (loaded != 0) {
    outcome.failed = true;
    outcome.message = format_text(entry.load_message, path);
    outcome.reason = intake.reason;
    outcome.refusal = intake.refusal;
    emit_image_event(build.run, EventKind::kImageRefused, key_index, line, path, outcome.message, 0, 0,
                     intake.reason.c_str());
    return -1;
  }
  if (!met_before) note_input_file(build.run, path, entry.role);
  if (intake.has_alpha) {
    outcome.has_alpha = true;
    outcome.transparent_pixels = intake.transparent_pixels;
    outcome.partial_pixels = intake.partial_pixels;
    outcome.transparent_x = facts.transparent_x;
    outcome.transparent_y = facts.transparent_y;
    outcome.partial_x = intake.first_partial_x;
    outcome.partial_y = intake.first_partial_y;
    report_transparency(build.run, key_index, line, path, outcome);
  }
  int width = facts.width, height = facts.height;
  if (entry.may_trim && width == kScreenW && height == kScreenH) {
    outcome.trimmed = true;
    emit_image_event(build.run, EventKind::kTrimming, key_index, line, path, "trimming\n");
    if (keep && trim_to_inner(field) != 0) {
      release_image(field);
      outcome.failed = true;
      outcome.message = format_text(entry.trim_message, path);
      emit_image_event(build.run, EventKind::kImageTrimFailed, key_index, line, path, outcome.message);
      return -1;
    }
    width = kInnerW;
    height = kInnerH;
  }
  const int want_w = entry.may_trim ? kInnerW : kScreenW;
  const int want_h = entry.may_trim ? kInnerH : kScreenH;
  if (width != want_w || height != want_h) {
    const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    release_image(field);
    outcome.failed = true;
    outcome.wrong_size = true;
    outcome.message = format_text(entry.size_message, w, h);
    emit_image_event(build.run, EventKind::kImageWrongSize, key_index, line, path, outcome.message, w, h);
    return -1;
  }
  // Only an image with transparency holds transparent pixels.
  if (keep && key_index == kPfKey && intake.has_alpha) settle_playfield_transparency(field);
  return 0;
}

bool same_outcome(const ImageLineOutcome &a, const ImageLineOutcome &b) {
  return a.trimmed == b.trimmed && a.failed == b.failed && a.wrong_size == b.wrong_size && a.message == b.message &&
         a.reason == b.reason && a.refusal == b.refusal &&
         a.has_alpha == b.has_alpha && a.transparent_pixels == b.transparent_pixels &&
         a.partial_pixels == b.partial_pixels && a.transparent_x == b.transparent_x &&
         a.transparent_y == b.transparent_y && a.partial_x == b.partial_x && a.partial_y == b.partial_y;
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

int apply_description(SkinBuild &build, DescriptionRecord &record, const char *path, bool keep_going,
                      unsigned *failed_keys) {
  unsigned failed = 0;
  int result = 0;
  if (failed_keys != nullptr) *failed_keys = 0;
  record.images.clear();

  // The last line of each image key is the one whose image the build keeps.
  size_t last_of[kImageKeyCount];
  for (size_t &last : last_of) last = record.lines.size();
  for (size_t i = 0; i < record.lines.size(); ++i) {
    const int index = record.lines[i].key_index;
    if (index >= 0 && index < kImageKeyCount) last_of[index] = i;
  }
  // Each image key's latest outcome, so that lines repeating one share it.
  int outcome_of[kImageKeyCount] = {-1, -1, -1};
  ImageCache cache;  // one run's: every file is decoded once

  for (size_t i = 0; i < record.lines.size(); ++i) {
    DescriptionLine &line = record.lines[i];
    const char *section = line_section(record, line);
    const char *key = line_key(record, line);
    const char *value = line_value(record, line);
    const int index = line.key_index;
    CompileEvent read{EventKind::kLineRead};
    read.line = line.number;
    read.text = line_text(record, line);
    read.section = section;
    read.key = key;
    read.value = value;
    read.key_written = line.key_written;
    read.key_index = index;
    emit_event(build.run, read);
    if (index < 0) {
      // Not a failure: the line is reported and reading goes on.
      const std::string message = unknown_key_message(record, line);
      CompileEvent unknown = read;
      unknown.kind = EventKind::kUnknownKey;
      unknown.message = message.c_str();
      emit_event(build.run, unknown);
      continue;
    }
    const DescriptionKey &entry = kDescriptionKeys[index];
    if (entry.kind != KeyKind::kImage) {
      apply_setting(build.settings, entry, value);
      continue;
    }
    ImageLineOutcome outcome;
    const int took = take_image(build, cache, index, value, line.number, i == last_of[index], outcome);
    if (outcome_of[index] < 0 || !same_outcome(record.images[static_cast<size_t>(outcome_of[index])], outcome)) {
      outcome_of[index] = static_cast<int>(record.images.size());
      record.images.push_back(std::move(outcome));
    }
    line.outcome = outcome_of[index];
    const unsigned bit = 1u << index;
    if (took == 0) {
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
      parse.line = line.number;
      parse.path = path;
      emit_event(build.run, parse);
    }
    result = -1;
    if (!keep_going) return -1;
  }
  if (record.too_long) {
    const std::string message = format_text(
        "Skin description file %s is longer than %zu bytes; no skin description is that long\n", path,
        kMaxDescriptionBytes);
    CompileEvent too_long{EventKind::kDescriptionTooLong};
    too_long.message = message.c_str();
    too_long.path = path;
    too_long.line = record.too_long_line;
    emit_event(build.run, too_long);
    return -1;
  }
  return result;
}

int read_description(SkinBuild &build, FILE *stream, const char *path, bool keep_going, unsigned *failed_keys) {
  DescriptionRecord record;
  parse_description(stream, record);
  return apply_description(build, record, path, keep_going, failed_keys);
}
