// The music and sound settings in the artist's units, from the values that
// the reader stored, with warnings for values that the skin file or the
// sound hardware cannot hold as meant.

#include <cmath>
#include <cstring>
#include <string>

#include "check/check_run.h"
#include "description/settings.h"

namespace {

// The keys of the move, rotate and blawk sounds must follow one another in this order, because
// check_settings reaches them by adding 0, 1 and 2.
constexpr int kFirstSoundKey = kMoveFreqKey;
// A sound register holds 0..2047: 131072 / (2048 - r) Hz, 64 Hz at 0.
constexpr int32_t kLargestRegister = 2047;

// A line of the description that set a key, as read.
struct SettingLine {
  int number = 0;
  std::string key;
  std::string value;
};

// The last line that set the key (itself or by a repeat): true with it in
// `line`, false when no line did.
bool last_setting(const CheckRun &run, int key_index, SettingLine &line) {
  // With no such line, `line` stays as it was and the setting has its default, which the callers
  // leave unjudged.
  const DescriptionLine *last = last_line_of(run, key_index);
  if (last == nullptr) return false;
  line.number = last->number;
  line.key = line_key(run.outcome.description, *last);
  line.value = line_value(run.outcome.description, *last);
  return true;
}

// A value that atof or atoi reads only in part, or not at all.
void check_number_text(CheckRun &run, const SettingLine &record, bool integer) {
  const char *text = record.value.c_str();
  const char *end = nullptr;
  if (integer) {
    whole_from_text(text, &end);
  } else {
    number_from_text(text, &end);
  }
  const int place = record.number;
  // Nothing was consumed, which is also how an empty value ends up here.
  if (end == text) {
    add_line_finding(run, Severity::kWarning, "setting-not-a-number", place,
                format_text("%s=%s: the value is not a number and reads as 0", record.key.c_str(), text));
  } else if (*end != '\0') {
    add_line_finding(run, Severity::kWarning, "setting-read-in-part", place,
                format_text("%s=%s: only \"%.*s\" is read as the number; \"%s\" is ignored", record.key.c_str(), text,
                            static_cast<int>(end - text), text, end));
  }
}

std::string played_text(int32_t reg) {
  // The range test also protects the division below: register 2047 leaves a divisor of 1, but 2048
  // would leave 0. Register 1024 gives 131072 / 1024 = 128 Hz.
  if (reg < 0 || reg > kLargestRegister) return format_text("none (register %d)", reg);
  return format_text("%.1f Hz", kSoundClock / static_cast<double>(kSoundRegisterBase - reg));
}

void check_sound(CheckRun &run, int key_index, int32_t reg) {
  SettingLine line;
  if (!last_setting(run, key_index, line)) return;
  const SettingLine *record = &line;
  check_number_text(run, *record, false);
  // Wanted for the message alone; the judgement rests on `reg`, the value the reader stored.
  const double hz = number_from_text(record->value.c_str(), nullptr);
  const int place = record->number;
  // By the register formula, 32 Hz would need 2048 - 131072 / 32 = -2048, so pitches below 64 Hz
  // come out negative.
  if (reg < 0) {
    add_line_finding(run, Severity::kWarning, "sound-register-negative", place,
                format_text("%s=%s: %g Hz gives the negative sound register value %d; the lowest pitch the sound "
                            "can play is 64 Hz (register 0)",
                            record->key.c_str(), record->value.c_str(), hz, reg));
  } else if (reg > kLargestRegister) {
    add_line_finding(run, Severity::kWarning, "sound-register-too-large", place,
                format_text("%s=%s: %g Hz gives the sound register value %d, beyond the largest it holds, %d "
                            "(131072 Hz)",
                            record->key.c_str(), record->value.c_str(), hz, reg, kLargestRegister));
  }
}

void check_loop(CheckRun &run, int key_index, int32_t value) {
  SettingLine line;
  if (!last_setting(run, key_index, line)) return;
  const SettingLine *record = &line;
  check_number_text(run, *record, true);
  // The message shows the low 16 bits, what is left after the cut: 70000 becomes 4464 and -1
  // becomes 65535. The cast to unsigned comes first so that negative values wrap in a defined way.
  if (value < 0 || value > 65535) {
    add_line_finding(run, Severity::kWarning, "loop-value-cut", record->number,
                format_text("%s=%s: %d does not fit the 16 bits the skin file keeps; it is stored as %u",
                            record->key.c_str(), record->value.c_str(), value,
                            static_cast<unsigned>(static_cast<uint32_t>(value) & 0xFFFFu)));
  }
}

void check_tempo(CheckRun &run, uint32_t stored) {
  SettingLine line;
  if (!last_setting(run, kTempoKey, line)) return;
  const SettingLine *record = &line;
  check_number_text(run, *record, false);
  // The product is below 0 exactly when the tempo is, and at or beyond 2^32
  // exactly when its truncation is (INT64_MIN standing for far beyond).
  const double bpm = number_from_text(record->value.c_str(), nullptr);
  const int64_t whole = tempo_whole_from_bpm(bpm);
  // Each test catches what the others miss. NaN compares false with everything, a tiny negative
  // tempo can truncate to 0, and INT64_MIN lies below the upper bound although it stands for a
  // huge value. The largest whole that passes is 4294967295.
  if (std::isnan(bpm) || bpm < 0 || whole == INT64_MIN || whole >= int64_t{4294967296}) {
    add_line_finding(run, Severity::kWarning, "tempo-cut", record->number,
                format_text("%s=%s: the tempo does not fit the 32 bits the skin file keeps (1 BPM is %.0f); it is "
                            "stored as %u",
                            record->key.c_str(), record->value.c_str(), kTempoUnitsPerBpm, stored));
  }
}

void check_music_name(CheckRun &run) {
  SettingLine line;
  // The size is looked at only once last_setting has filled `line`. It counts bytes, and a name of
  // exactly kMusicNameSize bytes still fits without a warning.
  if (!last_setting(run, kMusicKey, line) || line.value.size() <= static_cast<size_t>(kMusicNameSize)) return;
  const SettingLine *record = &line;
  add_line_finding(run, Severity::kWarning, "music-name-cut", record->number,
              format_text("Music=%s: a music name holds at most %d characters; it is cut to \"%s\"",
                          record->value.c_str(), kMusicNameSize, run.build.settings.music_name));
}

}  // namespace

// Judges the values the reader stored, so it must run after run_compile has filled run.build.
// Warnings for single lines are added first, then two notes that sum up the music and the sounds
// and appear even when no setting was given.
void check_settings(CheckRun &run) {
  const SkinSettings &s = run.build.settings;
  check_music_name(run);
  check_tempo(run, s.tempo);
  check_loop(run, kLoopStartKey, s.loop_start);
  check_loop(run, kLoopLengthKey, s.loop_length);
  // The order must match the keys counted up from kFirstSoundKey, or a register would be judged
  // against another sound's line.
  const int32_t regs[3] = {s.move_freq, s.rotate_freq, s.blawk_freq};
  for (int i = 0; i < 3; ++i) check_sound(run, kFirstSoundKey + i, regs[i]);

  // Marks a value that no line of the description set, so the notes tell a default from a choice.
  auto given = [&](int key) { return last_line_of(run, key) != nullptr ? "" : " (default)"; };
  // The tempo is worked back from the stored units, so after a cut this shows the tempo actually
  // kept and not the one written.
  add_file_finding(run, Severity::kNote, "music", run.description_path,
              format_text("music \"%s\"%s, %.1f BPM%s, loop start %d%s, loop length %d%s", s.music_name,
                          given(kMusicKey), static_cast<double>(s.tempo) / kTempoUnitsPerBpm, given(kTempoKey),
                          s.loop_start, given(kLoopStartKey), s.loop_length, given(kLoopLengthKey)));
  // The strings from played_text are temporaries that last until the whole call ends, so their
  // c_str() pointers stay valid while format_text reads them.
  add_file_finding(run, Severity::kNote, "sounds", run.description_path,
              format_text("sounds as played: move %s%s, rotate %s%s, blawk %s%s", played_text(s.move_freq).c_str(),
                          given(kFirstSoundKey), played_text(s.rotate_freq).c_str(), given(kFirstSoundKey + 1),
                          played_text(s.blawk_freq).c_str(), given(kFirstSoundKey + 2)));
}
