// dravik: compiles a skin description and its three images into the 22952-byte
// skin file that the game reads.
//
//   dravik kitten.ini kitten.Quilx
//
// Every stage runs once, in order, over one build record (compile/); the
// first failure is reported in one message and ends the run with status 1.
// The skin file is built in memory and written only at the end, so a failed
// run never creates or changes it.

#include <cstdio>
#include <memory>
#include <string>

#include "compile/compile.h"
#include "core/command_line.h"
#include "core/report.h"
#include "skinfile/write_output.h"

namespace {

// No options: both arguments are always paths, whatever they look like.
const ProgramSpec kProgram = {
    "dravik", "SKIN.ini SKIN.Quilx", 2, 2,
    "Compiles the skin description SKIN.ini and the images it names into the\n"
    "22952-byte skin file SKIN.Quilx. Image paths are read relative to the\n"
    "current folder. Status 0 when the skin file is written, 1 otherwise; a\n"
    "failed run leaves SKIN.Quilx as it was.\n",
    nullptr, 0, true};

// Prints every message exactly as dravik always has, on standard output;
// after an image the intake refused, its reason goes to standard error as
// one more line, so that what scripts read stays the same.
void print_with_reason(void *, const CompileEvent &event) {
  print_event_message(event);
  if (event.kind != EventKind::kImageRefused || event.error == nullptr || event.error[0] == '\0') return;
  const std::string why = "why: " + escape_text(event.error) + "\n";
  std::fwrite(why.data(), 1, why.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed == kAnswered) return 0;
  if (parsed != kRunProgram) {
    report("wrong number of arguments; try dravik kitten.ini kitten.Quilx\n");
    return 1;
  }
  // The run's one build record, owned by this call.
  const std::unique_ptr<SkinBuild> owned(new SkinBuild());
  SkinBuild &build = *owned;
  build.run.observer = print_with_reason;
  if (compile(build, line.operands[0]) != 0) return 1;
  if (write_output_file(line.operands[1], build.image.bytes, kSkinFileSize, build.run) != 0) return 1;
  return 0;
}
