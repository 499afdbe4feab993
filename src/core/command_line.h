// The command line of every program: one table of options per program, one
// parser, one form of usage message and one exit status for a wrong use.
//
// The convention (README, "Command lines"):
//   - options may come before, between or after the operands; "--" ends
//     them, and every argument after it is an operand, as is a lone "-";
//   - a long option's value follows it as the next argument or after "="
//     ("--scale 3", "--scale=3"); a short option's value follows it as the
//     next argument or at once ("-s 3", "-s3"); short flags may be grouped;
//   - "-h" and "--help" print the help made from the table, "--version" the
//     program's name and version; both end the run with status 0;
//   - a wrong use is one line on standard output,
//     "PROGRAM: WHAT; see PROGRAM --help", and status kUsageStatus.
// dravik itself takes no options: its arguments are always its two paths,
// and "--help" or "--version" is answered only as the one argument.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/report.h"

// The exit status of a wrong use, in every program that has options. It is
// 2 because dravik-check's 1 already means "dravik would fail".
constexpr int kUsageStatus = 2;

struct OptionSpec {
  int id;             // the program's own number for it, handed back when given
  const char *name;   // the long name without its dashes: "scale"
  char letter;        // the short letter, or 0 for none
  const char *value;  // what the option takes, as the help names it ("N"); null for a flag
  const char *help;   // its line of help; a '\n' starts another line
};

struct ProgramSpec {
  const char *name;      // "dravik-preview"
  const char *operands;  // the operands as the usage line shows them: "SKIN.Quilx PICTURE.png"
  int min_operands;
  int max_operands;
  const char *about;     // what the program does, in lines that end with '\n'
  const OptionSpec *options;
  size_t option_count;
  // No options at all (dravik): every argument is an operand, "--help" and
  // "--version" are answered only as the one argument, and a wrong count is
  // left to the program's own message (nothing is printed).
  bool no_options = false;
};

struct GivenOption {
  int id;                    // OptionSpec::id
  const char *value;         // its value; null for a flag
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<const char *> operands;
};

enum : int {
  kRunProgram = 0,    // the line is well formed: do the job
  kAnswered = 1,      // --help or --version was printed: end with status 0
  kWrongUse = -1,     // reported (except for a no_options program): end with kUsageStatus
};

// Splits argv by the program's table into `line`. Returns kRunProgram,
// kAnswered or kWrongUse.
int parse_command_line(const ProgramSpec &program, int argc, char **argv, CommandLine &line);

// The whole --help text: the usage line, the about text and one line per
// option (the table's, then -h/--help and --version).
std::string help_text(const ProgramSpec &program);

// Reports a wrong use in the one form: "PROGRAM: " + the formatted text +
// "; see PROGRAM --help\n". For a program's own checks of option values;
// text from outside must already be escaped.
void report_wrong_use(const ProgramSpec &program, const char *format, ...) DRAVIK_PRINTF(2, 3);
