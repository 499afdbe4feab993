// Reporting. Every stage tells what happens as an event: its kind, its place
// and values, and the message dravik prints for it (null when dravik prints
// nothing). A program that wants its own words sets an observer in its run's
// context; without one, each event's message goes to standard output byte
// for byte, on the same stream and in the same order as everything else
// dravik prints.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/run_context.h"

#if defined(__GNUC__)
#define DRAVIK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DRAVIK_PRINTF(f, a)
#endif

struct SkinBuild;

enum class EventKind {
  kLineRead,              // a description line (or piece of a long line) was split
  kUnknownKey,            // its key is not in the key table; reading goes on
  kTrimming,              // a 240x160 InnerBG or PF is cut to its inner area
  kImageRefused,          // the image cannot be loaded
  kImageTrimFailed,       // the trimmed copy cannot be made
  kImageWrongSize,        // the image has a size its key does not take
  kImageTransparency,     // an image taken carries transparency (counts below)
  kDescriptionUnopened,   // the description cannot be opened
  kDescriptionUnread,     // reading it failed part way
  kDescriptionTooLong,    // it is longer than any skin description
  kParseFailed,           // "Could not parse", after an image failure
  kImagesMissing,         // BG or PF (or both) is not named
  kImagesReady,           // every image is in the build, before any is changed
  kOutOfMemory,
  kRegionOverflow,        // a region needs a 17th palette entry
  kBackdrop,              // how the two background palettes share entry 0
};

// How unify_backdrop gave both background palettes the same entry 0.
enum class BackdropCase {
  kOuterHasRoom,   // the inner background's first colour went to the outer set
  kInnerHasRoom,   // the outer background's first colour went to the inner set
  kShared,         // both full; a colour both hold became entry 0 of both
  kNoSharedColor,  // both full and nothing in common: the warning
};

struct CompileEvent {
  EventKind kind;
  const char *message = nullptr;  // dravik's text, with its line feed, or null
  // Description lines.
  int line = 0;                   // 1-based; 0 when not tied to a line
  const char *text = "";          // the line as read
  const char *section = "";
  const char *key = "";
  const char *value = "";
  bool key_written = false;       // false: the line repeats the last key
  int key_index = -1;             // index in the key table, or -1
  // Images and files.
  const char *path = "";
  const char *error = "";         // the system's text for a failed file operation
  unsigned width = 0;
  unsigned height = 0;
  // Regions and the backdrop.
  int region = -1;                // index in kRegions
  BackdropCase backdrop = BackdropCase::kOuterHasRoom;
  int missing = 0;                // kImagesMissing: 1 BG, 2 PF, 3 both
  // kImageTransparency: pixels fully and partly transparent in the image as
  // drawn, with the first of each (-1 when none).
  int transparent_pixels = 0;
  int partial_pixels = 0;
  int transparent_x = -1, transparent_y = -1;
  int partial_x = -1, partial_y = -1;
  const SkinBuild *build = nullptr;  // kImagesReady
};

// Hands an event to the run's observer, or prints its message.
void emit_event(const RunContext &run, const CompileEvent &event);

// An observer that lets every event go unsaid, for a run whose messages
// nobody reads (a trial compile).
void discard_event(void *context, const CompileEvent &event);

// Prints an event's message (when it has one) as emit_event does without an
// observer: for an observer that lets some events through.
void print_event_message(const CompileEvent &event);

// Formats like printf into a string, whatever its length: for building an
// event's message and a tool's own text.
std::string format_text(const char *format, ...) DRAVIK_PRINTF(1, 2);

// Text that comes from outside (a path, a key, a value, a music name) made
// safe for a terminal: control characters, C1 controls and bytes that are
// not UTF-8 become visible escapes (\n, \t, \r, \x1b ...); printable
// UTF-8 stays as it is. Every message argument of that kind goes through it.
std::string escape_text(const char *text);
std::string escape_text(const std::string &text);

// Prints a message straight to standard output, for what is not an event of
// a compile (usage lines, a tool's own failures).
void report(const char *format, ...) DRAVIK_PRINTF(1, 2);
void report_text(const char *text, int length);
