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

#include "check/check_run.h"
#include "core/report.h"

namespace {

CheckRun g_run;

std::string count_text(int n, const char *word) { return format_text("%d %s%s", n, word, n == 1 ? "" : "s"); }

const char kUsage[] = "usage: dravik-check [--all] [--format=json] SKIN.ini [MARKED.png]\n";
const char kHelp[] =
    "usage: dravik-check [--all] [--format=json] SKIN.ini [MARKED.png]\n"
    "Reads the skin description SKIN.ini and its images as dravik does and\n"
    "prints every problem at once, each with its place. With MARKED.png, also\n"
    "draws the images with the problem pixels marked. Status 0 when dravik\n"
    "would compile the skin, 1 when it would fail, 2 when dravik-check cannot\n"
    "do its own job.\n"
    "  --all          list every colour past a limit and every 15-bit collision\n"
    "                 (by default the least used are named, with the count)\n"
    "  --format=json  print the findings and the verdict as one JSON document\n"
    "  --help         print this help\n"
    "  --version      print the version\n";

}  // namespace

int main(int argc, char **argv) {
  const char *paths[2] = {};
  int path_count = 0;
  bool json = false, options_done = false;
  CheckRun &run = g_run;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && answer_common_option(arg, "dravik-check", kHelp) != 0) {
      return 0;
    } else if (!options_done && std::strcmp(arg, "--all") == 0) {
      run.list_all = true;
    } else if (!options_done && (std::strcmp(arg, "--format=json") == 0 || std::strcmp(arg, "--format=text") == 0)) {
      json = std::strcmp(arg, "--format=json") == 0;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      report("unknown option %s; %s", escape_text(arg).c_str(), kUsage);
      return 2;
    } else if (path_count < 2) {
      paths[path_count++] = arg;
    } else {
      path_count = 3;
    }
  }
  if (path_count < 1 || path_count > 2) {
    report("%s", kUsage);
    return 2;
  }
  run.description_path = paths[0];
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
