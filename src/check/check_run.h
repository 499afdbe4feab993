// dravik-check: the one record that the checking stages fill, and the list
// of findings they print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "core/report.h"
#include "core/skin_build.h"
#include "description/keys.h"

enum class Severity { kNote, kWarning, kError };

// One line of output: "WHERE: severity: text". WHERE is "FILE:LINE" for the
// description, "IMAGE:X,Y" for a pixel, or a bare file name.
struct Finding {
  Severity severity;
  std::string where;
  std::string text;
};

// What the description made of one image key, after its last occurrence.
struct ImageState {
  bool named = false;    // some line held (or repeated) the key
  bool trimmed = false;  // its last occurrence was 240x160 and was cut
  std::string path;      // its value
};

constexpr int kBackgroundKey = kBgKey;
constexpr int kInnerKey = kInnerBgKey;
constexpr int kPlayfieldKey = kPfKey;

// A pixel to mark in the picture, in the coordinates of the image the
// artist drew (image keys as above).
struct Mark {
  int image;
  int x;
  int y;
  Severity severity;
};

// One description line as the reader saw it, and what it reported on it.
struct LineRecord {
  int number = 0;
  std::string text;
  std::string section;
  std::string key;
  std::string value;
  bool key_written = false;
  int key_index = -1;
  std::string unknown_message;  // dravik's "Unknown key" line, when the key is not known
  bool trimmed = false;         // an image key whose image was cut to its inner area
  bool image_failed = false;
  std::string failure_message;  // dravik's message for the failed image
};

// A compile event that belongs to no line (a failure of the whole run, or
// the backdrop decision), kept with its message.
struct RunEvent {
  EventKind kind;
  std::string message;  // without its line feed
  int region = -1;
  BackdropCase backdrop = BackdropCase::kOuterHasRoom;
};

struct CheckRun {
  std::string description_path;
  SkinBuild build;
  CompileOutcome outcome;
  std::vector<LineRecord> lines;
  std::vector<RunEvent> events;
  bool description_opened = true;
  ImageState images[kImageKeyCount];
  // Where the inner background comes from: kInnerKey, or kBackgroundKey when
  // it is cut from the background's inner area; -1 when there is none.
  int inner_source = -1;
  PixelImage background_as_drawn;  // the background before masking
  std::vector<Finding> findings;
  std::vector<Mark> marks;
  // The message with which dravik would end the run, or empty when it
  // would compile the skin.
  std::string first_failure;
};

void add_finding(CheckRun &run, Severity severity, const std::string &where, const std::string &text);
// Records dravik's failure message unless an earlier one decides the run.
void note_failure(CheckRun &run, const std::string &message);

// "FILE:LINE"
std::string line_place(const CheckRun &run, int line);
// "IMAGE:X,Y"
std::string pixel_place(const std::string &image, int x, int y);
// "#RRGGBB", with the alpha byte after it when it is not 0.
std::string color_text(uint32_t color);
// The message text without its trailing line feed.
std::string without_newline(const std::string &message);

// The stages, in order.
// Runs the compiler's own stages over the description, keeping going past
// every failure, and records what they report.
void run_compile(CheckRun &run);
// Judges the description line by line. Returns 0, or -1 when the description
// cannot be opened (reported as a finding).
int check_description(CheckRun &run);
void check_colors(CheckRun &run);
void check_settings(CheckRun &run);
// Writes the picture of the images with every marked pixel. Returns 0 or -1.
int write_marked_picture(const CheckRun &run, const char *path);
