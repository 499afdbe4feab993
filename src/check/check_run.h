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

// One finding: as text "WHERE: severity: text", where WHERE is "FILE:LINE"
// for the description, "IMAGE:X,Y" for a pixel, or a bare file name; as
// JSON, every field below.
struct Finding {
  Severity severity = Severity::kNote;
  const char *kind = "";  // a stable name for programs: "unknown-key", ...
  std::string file;       // the description or an image
  int line = 0;           // description line (the first of a run), 0 for none
  int last_line = 0;      // the last line of a run of lines with the same finding
  int count = 1;          // how many lines the run holds
  int x = -1;             // pixel of the image, -1 for none
  int y = -1;
  int region = -1;        // index in kRegions, -1 for none
  std::vector<uint32_t> colors;
  std::vector<std::pair<const char *, long>> numbers;  // named counts
  std::string text;
};

// What the description made of one image key, after its last occurrence.
struct ImageState {
  bool named = false;    // some line held (or repeated) the key
  bool trimmed = false;  // its last occurrence was 240x160 and was cut
  std::string path;      // its value
};


// A pixel to mark in the picture, in the coordinates of the image the
// artist drew (image keys as above).
struct Mark {
  int image;
  int x;
  int y;
  Severity severity;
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
  bool list_all = false;  // every colour past a limit, not a summary
  SkinBuild build;
  CompileOutcome outcome;  // outcome.description: the lines as the reader read them
  // While the description is judged line by line: the last line that held
  // a key and the last line of each key, as indices into its lines (-1 for
  // none).
  int last_keyed = -1;
  int last_of[kKeyCount] = {};  // set to -1 when judging begins
  std::vector<RunEvent> events;
  bool description_opened = true;
  ImageState images[kImageKeyCount];
  // Where the inner background comes from: kInnerBgKey, or kBgKey when
  // it is cut from the background's inner area; -1 when there is none.
  int inner_source = -1;
  bool draw_marks = false;          // a marked picture is asked for
  PixelImage background_as_drawn;  // the background before masking, when it is
  std::vector<Finding> findings;
  // The findings of the line being judged and of the line before it, which
  // a finding of the next line may extend.
  int open_line = 0;
  std::vector<size_t> open_previous;
  std::vector<size_t> open_current;
  std::vector<Mark> marks;
  // The message with which dravik would end the run, or empty when it
  // would compile the skin.
  std::string first_failure;
  // What dravik-fit would mend: a region over its limit, a background of
  // another size.
  bool region_over_limit = false;
  bool background_wrong_size = false;
};

// Add a finding and return it, for its other fields. A finding on line n
// that repeats one of line n - 1 (same severity, kind and text) extends
// that one's run of lines instead: repeated findings are counted.
Finding &add_line_finding(CheckRun &run, Severity severity, const char *kind, int line, const std::string &text);
Finding &add_file_finding(CheckRun &run, Severity severity, const char *kind, const std::string &file,
                          const std::string &text);
Finding &add_pixel_finding(CheckRun &run, Severity severity, const char *kind, const std::string &file, int x, int y,
                           const std::string &text);
// "note", "warning" or "error".
const char *severity_word(Severity severity);
// "FILE:LINE", "IMAGE:X,Y" or "FILE", and the text with a run's extent.
std::string finding_place(const Finding &finding);
std::string finding_text(const Finding &finding);
// Records dravik's failure message unless an earlier one decides the run.
void note_failure(CheckRun &run, const std::string &message);

// "#RRGGBB", with the alpha byte after it when it is not 0.
std::string color_text(uint32_t color);
// The message text without its trailing line feed.
std::string without_newline(const std::string &message);

// The stages, in order.
// Runs the compiler's own stages over the description, keeping going past
// every failure, and records what they report.
void run_compile(CheckRun &run);
// The last line that set key `key_index` (itself or by a repeat), or null.
const DescriptionLine *last_line_of(const CheckRun &run, int key_index);
// Judges the description line by line. Returns 0, or -1 when the description
// cannot be opened (reported as a finding).
int check_description(CheckRun &run);
void check_colors(CheckRun &run);
void check_settings(CheckRun &run);
// When dravik-fit would mend what fails, one note giving its command for
// this very description.
void suggest_fit(CheckRun &run);
// The findings and the verdict as one JSON document.
std::string findings_json(const CheckRun &run, int errors, int warnings);
// Writes the picture of the images with every marked pixel. Returns 0 or -1.
int write_marked_picture(const CheckRun &run, const char *path);
