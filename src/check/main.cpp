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

const char *severity_word(Severity severity) {
  switch (severity) {
    case Severity::kNote:
      return "note";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  return "note";
}

std::string count_text(int n, const char *word) { return format_text("%d %s%s", n, word, n == 1 ? "" : "s"); }

const char kHelp[] =
    "usage: dravik-check SKIN.ini [MARKED.png]\n"
    "Reads the skin description SKIN.ini and its images as dravik does and\n"
    "prints every problem at once, each with its place. With MARKED.png, also\n"
    "draws the images with the problem pixels marked. Status 0 when dravik\n"
    "would compile the skin, 1 when it would fail, 2 when dravik-check cannot\n"
    "do its own job.\n"
    "  --help     print this help\n"
    "  --version  print the version\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    report("%s", kHelp);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    report("dravik-check %s\n", DRAVIK_VERSION);
    return 0;
  }
  if (argc != 2 && argc != 3) {
    report("usage: dravik-check SKIN.ini [MARKED.png]\n");
    return 2;
  }
  CheckRun &run = g_run;
  run.description_path = argv[1];
  run_compile(run);
  if (check_description(run) == 0) {
    check_colors(run);
    check_settings(run);
  }

  int errors = 0, warnings = 0;
  for (const Finding &f : run.findings) {
    if (f.severity == Severity::kError) ++errors;
    if (f.severity == Severity::kWarning) ++warnings;
    report("%s: %s: %s\n", f.where.c_str(), severity_word(f.severity), f.text.c_str());
  }
  // Every error is a reason for dravik to fail, and every failure of dravik
  // is an error here.
  const bool fails = !run.first_failure.empty();
  if (fails) {
    report("%s: %s, %s; dravik would fail with \"%s\"\n", run.description_path.c_str(),
           count_text(errors, "error").c_str(), count_text(warnings, "warning").c_str(), run.first_failure.c_str());
  } else {
    report("%s: %s, %s; dravik would compile this skin\n", run.description_path.c_str(),
           count_text(errors, "error").c_str(), count_text(warnings, "warning").c_str());
  }
  if (argc == 3 && write_marked_picture(run, argv[2]) != 0) return 2;
  return fails ? 1 : 0;
}
