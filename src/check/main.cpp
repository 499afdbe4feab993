// dravik-check: reads a skin description and its images the way dravik does
// and prints every problem at once, each with its place, in the form that
// compilers use:
//
//   dravik-check kitten.ini [marked.png]
//
// Exit status 0 when dravik would compile the skin (warnings allowed), 1
// when it would fail, 2 when dravik-check itself cannot do its job (wrong
// arguments, the picture cannot be written).

#include <cstring>
#include <memory>

#include "check/check_run.h"
#include "core/command_line.h"
#include "core/report.h"

namespace {

std::string count_text(int n, const char *word) { return format_text("%d %s%s", n, word, n == 1 ? "" : "s"); }

enum { kAll, kFormat };

const OptionSpec kOptions[] = {
    {kAll, "all", 'a', nullptr,
     "list every colour past a limit, every 15-bit collision\nand every fringe (by default the least used are named,\nwith the count)"},
    {kFormat, "format", 0, "FORMAT",
     "text (the default), or json: the findings and the verdict\nas one JSON document"},
};

const ProgramSpec kProgram = {
    "dravik-check", "SKIN.ini [MARKED.png]", 1, 2,
    "Reads the skin description SKIN.ini and its images as dravik does and\n"
    "prints every problem at once, each with its place. With MARKED.png, also\n"
    "draws the images with the problem pixels marked. Status 0 when dravik\n"
    "would compile the skin, 1 when it would fail, 2 when dravik-check cannot\n"
    "do its own job.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0]};

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  bool json = false;
  // The run's record, owned by this call.
  const std::unique_ptr<CheckRun> owned(new CheckRun());
  CheckRun &run = *owned;
  for (const GivenOption &o : line.options) {
    if (o.id == kAll) {
      run.list_all = true;
    } else if (o.id == kFormat) {
      if (std::strcmp(o.value, "json") != 0 && std::strcmp(o.value, "text") != 0) {
        report_wrong_use(kProgram, "--format takes json or text, not \"%s\"", escape_text(o.value).c_str());
        return kUsageStatus;
      }
      json = std::strcmp(o.value, "json") == 0;
    }
  }
  const size_t path_count = line.operands.size();
  const char *const *paths = line.operands.data();
  run.description_path = paths[0];
  run.draw_marks = path_count == 2;
  run_compile(run);
  if (check_description(run) == 0) {
    check_colors(run);
    check_settings(run);
    suggest_fit(run);
  }

  int errors = 0, warnings = 0;
  for (const Finding &f : run.findings) {
    // A run of lines with the same finding counts each line.
    if (f.severity == Severity::kError) errors += f.count;
    if (f.severity == Severity::kWarning) warnings += f.count;
  }
  // Every error is a reason for dravik to fail, and every failure of dravik
  // is an error here.
  const bool fails = !run.first_failure.empty();
  if (json) {
    const std::string doc = findings_json(run, errors, warnings);
    report_text(doc.data(), static_cast<int>(doc.size()));
  } else {
    for (const Finding &f : run.findings) {
      report("%s: %s: %s\n", escape_text(finding_place(f)).c_str(), severity_word(f.severity),
             escape_text(finding_text(f)).c_str());
    }
    if (fails) {
      report("%s: %s, %s; dravik would fail with \"%s\"\n", escape_text(run.description_path).c_str(),
             count_text(errors, "error").c_str(), count_text(warnings, "warning").c_str(),
             escape_text(run.first_failure).c_str());
    } else {
      report("%s: %s, %s; dravik would compile this skin\n", escape_text(run.description_path).c_str(),
             count_text(errors, "error").c_str(), count_text(warnings, "warning").c_str());
    }
  }
  if (path_count == 2 && write_marked_picture(run, paths[1]) != 0) return 2;
  return fails ? 1 : 0;
}
