// One command-line convention for every program: the parser's rules on a
// small table of its own, then every program's options run for real:
// --help and -h print the usage to standard output and end with status 0,
// --version prints the program's name and version, "--" ends the options,
// and every wrong use is one line "PROGRAM: WHAT; see PROGRAM --help" with
// status 2 (dravik itself keeps its own two-argument rule and message).
// No run touches a file it was not asked to write.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// The parser on a table of its own: a flag with a letter, a flag without,
// and an option with a value, with and without a letter.
enum { kFlag, kPlain, kLevel, kName };
// Each entry gives an id, the long name, the letter, the name of the value and the help text. A
// letter of 0 means there is no short form, and a null value name makes the option a flag. The
// value name appears in the usage as [--level N] and in the message "--level needs a value (N)".
// The newline in the last text tests how the help aligns a second line.
const OptionSpec kToyOptions[] = {
    {kFlag, "flag", 'f', nullptr, "a flag"},
    {kPlain, "plain", 0, nullptr, "a flag without a letter"},
    {kLevel, "level", 'l', "N", "a value"},
    {kName, "name", 0, "TEXT", "a value without a letter,\nwith a second line"},
};
// The 1 and 2 are the fewest and most operands, so "a" and "a b" run while none or three are wrong
// use. The 4 is the number of entries in kToyOptions and has to change along with that table.
const ProgramSpec kToy = {"toy", "IN [OUT]", 1, 2, "Does nothing.\n", kToyOptions, 4};

// The options and operands are compared only when the result is kRunProgram. Cases that end in an
// answer or an error leave both empty, and their whole expectation is the result and the printed
// text.
struct ParseCase {
  const char *name;
  std::vector<std::string> args;  // after the program name
  int result;
  // Kept in command-line order with repeats: "--level 3 a --level=4" gives level 3 and then level
  // 4, so the parser reports both and does not merge them.
  std::vector<std::pair<int, std::string>> options;  // id and value ("" for a flag)
  std::vector<std::string> operands;
  std::string printed;  // standard output, whole
};

// The --help and --version rows are expected although kToyOptions has no entry for them, because
// the parser adds them itself. The widest row, "--name TEXT", sets the column of the descriptions:
// 6 spaces, 11 characters and a gap of 2 put the text at column 19, where the second line of a
// description starts too.
const std::string kToyHelp =
    "usage: toy [--flag] [--plain] [--level N] [--name TEXT] IN [OUT]\n"
    "Does nothing.\n"
    "  -f, --flag       a flag\n"
    "      --plain      a flag without a letter\n"
    "  -l, --level N    a value\n"
    "      --name TEXT  a value without a letter,\n"
    "                   with a second line\n"
    "  -h, --help       print this help\n"
    "      --version    print the version\n";

// Arguments are read from left to right. In "-ffl7" the two f's are flags, and l takes the rest of
// the word, 7, as its value. LongHelp answers before it reaches --bogus, and ShortHelpInAGroup
// answers although the one required operand is absent. The name of a case becomes part of a test
// name, so it has to be unique and made of letters, digits and underscores.
const ParseCase kParseCases[] = {
    {"OperandsOnly", {"a", "b"}, kRunProgram, {}, {"a", "b"}, ""},
    {"LongFlagAnywhere", {"a", "--flag", "b", "--plain"}, kRunProgram, {{kFlag, ""}, {kPlain, ""}}, {"a", "b"}, ""},
    {"LongValueNextOrAfterEquals", {"--level", "3", "a", "--level=4"}, kRunProgram, {{kLevel, "3"}, {kLevel, "4"}},
     {"a"}, ""},
    {"EmptyValueAfterEquals", {"--name=", "a"}, kRunProgram, {{kName, ""}}, {"a"}, ""},
    {"ValueMayStartWithADash", {"--level", "-2", "a"}, kRunProgram, {{kLevel, "-2"}}, {"a"}, ""},
    {"ShortValueAttachedOrNext", {"-l5", "-l", "6", "a"}, kRunProgram, {{kLevel, "5"}, {kLevel, "6"}}, {"a"}, ""},
    {"GroupedShortFlagsEndingInAValue", {"-ffl7", "a"}, kRunProgram, {{kFlag, ""}, {kFlag, ""}, {kLevel, "7"}},
     {"a"}, ""},
    {"DoubleDashEndsTheOptions", {"--flag", "--", "--level", "-f"}, kRunProgram, {{kFlag, ""}},
     {"--level", "-f"}, ""},
    {"LoneDashIsAnOperand", {"-", "--flag"}, kRunProgram, {{kFlag, ""}}, {"-"}, ""},
    {"LongHelp", {"a", "--help", "--bogus"}, kAnswered, {}, {}, kToyHelp},
    {"ShortHelpInAGroup", {"-fh"}, kAnswered, {}, {}, kToyHelp},
    {"Version", {"--version"}, kAnswered, {}, {}, "toy " DRAVIK_VERSION "\n"},
    {"UnknownLongOption", {"--levels=2", "a"}, kWrongUse, {}, {},
     "toy: unknown option --levels; see toy --help\n"},
    {"UnknownShortOption", {"-fx", "a"}, kWrongUse, {}, {}, "toy: unknown option -x; see toy --help\n"},
    {"PrefixIsNotAnAbbreviation", {"--lev", "2", "a"}, kWrongUse, {}, {},
     "toy: unknown option --lev; see toy --help\n"},
    {"OutsideTextIsEscaped", {"--\x1b[2J", "a"}, kWrongUse, {}, {},
     "toy: unknown option --\\x1b[2J; see toy --help\n"},
    {"LongValueMissing", {"a", "--level"}, kWrongUse, {}, {}, "toy: --level needs a value (N); see toy --help\n"},
    {"ShortValueMissing", {"a", "-fl"}, kWrongUse, {}, {}, "toy: -l needs a value (N); see toy --help\n"},
    {"FlagGivenAValue", {"--flag=yes", "a"}, kWrongUse, {}, {}, "toy: --flag takes no value; see toy --help\n"},
    {"HelpGivenAValue", {"--help=all"}, kWrongUse, {}, {}, "toy: --help takes no value; see toy --help\n"},
    {"TooFewOperands", {"--flag"}, kWrongUse, {}, {},
     "toy: wrong number of arguments, expected IN [OUT]; see toy --help\n"},
    {"TooManyOperands", {"a", "b", "c"}, kWrongUse, {}, {},
     "toy: wrong number of arguments, expected IN [OUT]; see toy --help\n"},
};

// The instances run under the suite name Cases/ParseCommandLine, so the plain TEST further down
// that is also called ParseCommandLine forms a suite of its own and does not use this fixture.
class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

// Rebuilds the arguments in the form main receives them, runs the parser with standard output
// captured, and compares the result and the printed text for every case. What the parser stored in
// the line is looked at only if the program would go on to run.
TEST_P(ParseCommandLine, GivesTheOptionsAndOperandsOrOneMessage) {
  const ParseCase &c = GetParam();
  // The strings are copied because the case is const and argv needs writable characters. The
  // vector has to be complete before any pointer is taken: growing it later could move the strings
  // and leave argv dangling.
  std::vector<std::string> storage = {"toy"};
  storage.insert(storage.end(), c.args.begin(), c.args.end());
  std::vector<char *> argv;
  // &a[0] points to characters that end in a zero byte, for an empty string as well, so every
  // argument is a valid C string.
  for (std::string &a : storage) argv.push_back(&a[0]);
  // As for main, argv[argc] is null. The count passed below is therefore storage.size() and not
  // argv.size(): the arguments "a b" give a count of 3 and four pointers.
  argv.push_back(nullptr);
  CommandLine line;
  ::testing::internal::CaptureStdout();
  const int result = parse_command_line(kToy, static_cast<int>(storage.size()), argv.data(), line);
  // The capture works on the file descriptor, so text still in the stdio buffer has to be written
  // out before the capture is read.
  std::fflush(stdout);
  // This also ends the capture, so it comes before the first check: a failure message then goes to
  // the real standard output and not into the captured text.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(printed, c.printed);
  if (c.result != kRunProgram) return;
  std::vector<std::pair<int, std::string>> options;
  // A null value is turned into "" to make the pairs comparable, which makes a flag look the same
  // as "--name=" with its empty value. The loop at the end of the test tells the two apart by
  // checking the pointer itself.
  for (const GivenOption &o : line.options) options.emplace_back(o.id, o.value != nullptr ? o.value : "");
  EXPECT_EQ(options, c.options);
  std::vector<std::string> operands(line.operands.begin(), line.operands.end());
  EXPECT_EQ(operands, c.operands);
  // Flags carry no value, options with one always do.
  for (const GivenOption &o : line.options) EXPECT_EQ(o.value == nullptr, o.id == kFlag || o.id == kPlain);
}

// The last argument names each instance after its case instead of its index, so a failure reads as
// .../LongHelp and can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase> &p) { return p.param.name; });

// dravik's own rule: no options; --help and --version only as the one
// argument; a wrong count is left to dravik's own message.
TEST(ParseCommandLine, ProgramWithoutOptionsTakesEveryArgumentAsAnOperand) {
  // Exactly two operands, no table of options (null with a count of 0), and a last field set to
  // true that selects the rule tested here. kToy leaves that field out and so gets its default.
  const ProgramSpec plain = {"plain", "A B", 2, 2, "Two paths.\n", nullptr, 0, true};
  struct Case {
    std::vector<std::string> args;
    int result;
    std::vector<std::string> operands;
    std::string printed;
  };
  // Two arguments are operands whatever they look like, even "--help x" or "-- -h". A single -h is
  // merely one operand too few: the result is kWrongUse with nothing printed, which leaves the
  // message to the caller. Each case needs at least one argument, since the checks below use
  // storage[1] as their label.
  const Case cases[] = {
      {{"--help", "x"}, kRunProgram, {"--help", "x"}, ""},
      {{"--", "-h"}, kRunProgram, {"--", "-h"}, ""},
      {{"-h"}, kWrongUse, {}, ""},
      {{"a", "b", "c"}, kWrongUse, {}, ""},
      {{"--bogus"}, kWrongUse, {}, ""},
      {{"--version"}, kAnswered, {}, "plain " DRAVIK_VERSION "\n"},
      {{"--help"}, kAnswered, {}, "usage: plain A B\nTwo paths.\n  --help     print this help\n  --version  print the version\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> storage = {"plain"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &a : storage) argv.push_back(&a[0]);
    // A fresh line for each case, so no operands of an earlier case can show up in a later one.
    CommandLine line;
    ::testing::internal::CaptureStdout();
    const int result = parse_command_line(plain, static_cast<int>(storage.size()), argv.data(), line);
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << storage[1];
    EXPECT_EQ(printed, c.printed) << storage[1];
    // Operands have a meaning only when the program is to run. If the result itself is not the
    // expected one, the check above has already reported it.
    if (result == kRunProgram) {
      EXPECT_EQ(std::vector<std::string>(line.operands.begin(), line.operands.end()), c.operands);
    }
  }
}

}  // namespace

namespace {

// One program as the tests of the real executables see it. The name does several jobs: it finds
// the executable, starts the --version output, and leads to the man page docs/NAME.1 and the entry
// in the guide.
struct Program {
  const char *name;
  // The text ends in its newline, so comparing it with the start of the help covers the whole
  // first line, and an extra option at its end is noticed.
  const char *usage;  // the first line of its help
  bool options;       // false: dravik, which takes none (not even -h)
};

// A program added here runs through every ProgramCommandLine test and the documentation test. It
// then needs a man page, a mention in the SEE ALSO section of each other page, and its name in the
// guide's Installing section.
const Program kPrograms[] = {
    {"dravik", "usage: dravik SKIN.ini SKIN.Quilx\n", false},
    {"dravik-check", "usage: dravik-check [--all] [--format FORMAT] SKIN.ini [MARKED.png]\n", true},
    {"dravik-preview", "usage: dravik-preview [--scale N] [--palettes DIR] SKIN.Quilx PICTURE.png\n", true},
    {"dravik-template", "usage: dravik-template [--guide] [--map FILE] OUT.png\n", true},
    {"dravik-fit",
     "usage: dravik-fit [--dither MODE] [--no-scale] [--alpha-threshold N] [--palette [REGION=]FILE] [--keep FILE] "
     "[--like PREVIOUS] SKIN.ini OUT_FOLDER\n",
     true},
    {"dravik-unpack", "usage: dravik-unpack SKIN.Quilx OUT_FOLDER\n", true},
};

class ProgramCommandLine : public ::testing::TestWithParam<Program> {};

// The program runs in a new empty folder, so a file it wrote under a relative name would show up
// in the listing afterwards.
TEST_P(ProgramCommandLine, HelpPrintsTheUsageAndSucceeds) {
  const Program &p = GetParam();
  TempDir dir;
  const RunResult r = run_program({program_path(p.name), "--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, std::string(p.usage).size()), p.usage);
  // The help names both options and writes no file, under "--help" or not.
  EXPECT_NE(r.out.find("--help"), std::string::npos);
  EXPECT_NE(r.out.find("--version"), std::string::npos);
  EXPECT_TRUE(list_dir(dir.path()).empty());
  // -h is the same, wherever it stands, in every program with options.
  if (!p.options) return;
  // Four operands besides -h are more than any program in the table accepts, so status 0 shows
  // that the help is answered before the operands are counted.
  const RunResult h = run_program({program_path(p.name), "a", "-h", "b", "c", "d"}, dir.path());
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, r.out);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// The project's version as CMakeLists.txt declares it.
std::string declared_version() {
  // Takes the text between the mark and the next space or closing parenthesis: "project(dravik
  // VERSION 1.2 LANGUAGES" would give "1.2". Without the mark the result is empty, which the
  // caller has to check.
  const std::string cmake = read_file(source_path("CMakeLists.txt"));
  const std::string mark = "project(dravik VERSION ";
  const size_t at = cmake.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  return cmake.substr(start, cmake.find_first_of(" )", start) - start);
}

// The expected number is read from the build file and not written here, so raising the version
// needs no change to this test, while a program built with another number fails it.
TEST_P(ProgramCommandLine, VersionPrintsNameAndVersion) {
  const Program &p = GetParam();
  TempDir dir;
  const RunResult r = run_program({program_path(p.name), "--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // An empty version means that the line in CMakeLists.txt was not found. Stopping here names that
  // cause, where the comparison below would blame the program's output.
  ASSERT_NE(declared_version(), "");
  EXPECT_EQ(r.out, std::string(p.name) + " " + declared_version() + "\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// Every program's options, run for real in an empty folder. "DIR" in an
// expected text stands for that folder.
struct UseCase {
  const char *name;
  // The first element is the bare program name; the test replaces it with the path of the
  // executable before the run.
  std::vector<std::string> argv;  // the program first
  int status;
  // Errors belong here too: the test expects standard error to be empty in every case, whatever
  // the status.
  const char *printed;            // standard output, whole
  const char *written;            // the one file the run may leave, or null
};

// Joins adjacent string literals, so both arguments have to be literals and not variables.
// WRONG("dravik-check", "unknown option -z") becomes "dravik-check: unknown option -z; see
// dravik-check --help" and a newline.
#define WRONG(program, what) program ": " what "; see " program " --help\n"

// Wrong use ends with status 1 in dravik and 2 in the others; a file that cannot be opened gives
// 1. The folder is empty, so a "Could not open" message that names "-a.ini" proves that the word
// after "--" was taken as a path. A missing value is reported under the spelling that was typed
// (-s), but a bad value under the long name: -s9 complains about --scale. TemplateDoubleDash is
// the one case that succeeds and leaves a file.
const UseCase kUseCases[] = {
    // dravik: exactly two arguments, whatever they look like.
    {"DravikNoArguments", {"dravik"}, 1, "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n", nullptr},
    {"DravikShortHelpIsOneArgument", {"dravik", "-h"}, 1,
     "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n", nullptr},
    {"DravikUnknownOptionIsOneArgument", {"dravik", "--bogus"}, 1,
     "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n", nullptr},
    {"DravikThreeArguments", {"dravik", "a.ini", "b.Quilx", "c"}, 1,
     "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n", nullptr},
    {"DravikDoubleDashIsAPath", {"dravik", "--", "out.Quilx"}, 1,
     "Could not open skin description file --: No such file or directory\n", nullptr},
    {"DravikHelpBesideAPathIsAPath", {"dravik", "--help", "out.Quilx"}, 1,
     "Could not open skin description file --help: No such file or directory\n", nullptr},
    // dravik-check
    {"CheckNoArguments", {"dravik-check"}, 2,
     WRONG("dravik-check", "wrong number of arguments, expected SKIN.ini [MARKED.png]"), nullptr},
    {"CheckThreeArguments", {"dravik-check", "a.ini", "m.png", "more"}, 2,
     WRONG("dravik-check", "wrong number of arguments, expected SKIN.ini [MARKED.png]"), nullptr},
    {"CheckUnknownOption", {"dravik-check", "--bogus", "a.ini"}, 2,
     WRONG("dravik-check", "unknown option --bogus"), nullptr},
    {"CheckUnknownLetter", {"dravik-check", "-az", "a.ini"}, 2, WRONG("dravik-check", "unknown option -z"), nullptr},
    {"CheckFormatMissing", {"dravik-check", "a.ini", "--format"}, 2,
     WRONG("dravik-check", "--format needs a value (FORMAT)"), nullptr},
    {"CheckFormatUnknown", {"dravik-check", "--format=xml", "a.ini"}, 2,
     WRONG("dravik-check", "--format takes json or text, not \"xml\""), nullptr},
    {"CheckFlagWithAValue", {"dravik-check", "--all=yes", "a.ini"}, 2,
     WRONG("dravik-check", "--all takes no value"), nullptr},
    {"CheckDoubleDash", {"dravik-check", "-a", "--", "-a.ini"}, 1,
     "-a.ini: error: Could not open skin description file -a.ini: No such file or directory\n"
     "-a.ini: 1 error, 0 warnings; dravik would fail with \"Could not open skin description file -a.ini: No such "
     "file or directory\"\n",
     nullptr},
    // dravik-preview
    {"PreviewNoArguments", {"dravik-preview"}, 2,
     WRONG("dravik-preview", "wrong number of arguments, expected SKIN.Quilx PICTURE.png"), nullptr},
    {"PreviewThreeArguments", {"dravik-preview", "a", "b", "c"}, 2,
     WRONG("dravik-preview", "wrong number of arguments, expected SKIN.Quilx PICTURE.png"), nullptr},
    {"PreviewUnknownOption", {"dravik-preview", "--size", "2", "a", "b"}, 2,
     WRONG("dravik-preview", "unknown option --size"), nullptr},
    {"PreviewScaleMissing", {"dravik-preview", "a", "b", "--scale"}, 2,
     WRONG("dravik-preview", "--scale needs a value (N)"), nullptr},
    {"PreviewShortScaleMissing", {"dravik-preview", "a", "b", "-s"}, 2,
     WRONG("dravik-preview", "-s needs a value (N)"), nullptr},
    {"PreviewShortScaleOutOfRange", {"dravik-preview", "-s9", "a", "b"}, 2,
     WRONG("dravik-preview", "--scale needs a whole number from 1 to 8, not \"9\""), nullptr},
    {"PreviewDoubleDash", {"dravik-preview", "--", "-a.Quilx", "out.png"}, 1,
     "Could not open skin file -a.Quilx: No such file or directory\n", nullptr},
    // dravik-template
    {"TemplateNoArguments", {"dravik-template"}, 2,
     WRONG("dravik-template", "wrong number of arguments, expected OUT.png"), nullptr},
    {"TemplateOnlyGuide", {"dravik-template", "-g"}, 2,
     WRONG("dravik-template", "wrong number of arguments, expected OUT.png"), nullptr},
    {"TemplateTwoPaths", {"dravik-template", "a.png", "b.png"}, 2,
     WRONG("dravik-template", "wrong number of arguments, expected OUT.png"), nullptr},
    {"TemplateUnknownOption", {"dravik-template", "--big", "a.png"}, 2,
     WRONG("dravik-template", "unknown option --big"), nullptr},
    {"TemplateGuideWithAValue", {"dravik-template", "--guide=1", "a.png"}, 2,
     WRONG("dravik-template", "--guide takes no value"), nullptr},
    {"TemplateDoubleDash", {"dravik-template", "--", "-g.png"}, 0, "", "-g.png"},
    // dravik-fit
    {"FitNoArguments", {"dravik-fit"}, 2,
     WRONG("dravik-fit", "wrong number of arguments, expected SKIN.ini OUT_FOLDER"), nullptr},
    {"FitThreeArguments", {"dravik-fit", "a.ini", "out", "more"}, 2,
     WRONG("dravik-fit", "wrong number of arguments, expected SKIN.ini OUT_FOLDER"), nullptr},
    {"FitUnknownOption", {"dravik-fit", "--bogus", "a.ini", "out"}, 2,
     WRONG("dravik-fit", "unknown option --bogus"), nullptr},
    {"FitDitherMissing", {"dravik-fit", "a.ini", "out", "--dither"}, 2,
     WRONG("dravik-fit", "--dither needs a value (MODE)"), nullptr},
    {"FitDitherUnknown", {"dravik-fit", "-d", "wild", "a.ini", "out"}, 2,
     WRONG("dravik-fit", "--dither takes none, ordered or diffusion, not \"wild\""), nullptr},
    {"FitDoubleDash", {"dravik-fit", "--no-scale", "--", "-a.ini", "out"}, 1,
     "Could not open skin description file -a.ini: No such file or directory\n", nullptr},
    // dravik-unpack
    {"UnpackNoArguments", {"dravik-unpack"}, 2,
     WRONG("dravik-unpack", "wrong number of arguments, expected SKIN.Quilx OUT_FOLDER"), nullptr},
    {"UnpackThreeArguments", {"dravik-unpack", "in.Quilx", "out", "more"}, 2,
     WRONG("dravik-unpack", "wrong number of arguments, expected SKIN.Quilx OUT_FOLDER"), nullptr},
    {"UnpackUnknownOption", {"dravik-unpack", "-x", "in.Quilx", "out"}, 2,
     WRONG("dravik-unpack", "unknown option -x"), nullptr},
    {"UnpackDoubleDash", {"dravik-unpack", "--", "-in.Quilx", "out"}, 1,
     "Could not open skin file -in.Quilx: No such file or directory\n", nullptr},
};

#undef WRONG

class ProgramUse : public ::testing::TestWithParam<UseCase> {};

// Compares status, both output streams and the folder's contents exactly, so an additional line or
// a leftover file fails the case just as a wrong message does.
TEST_P(ProgramUse, PrintsOneAnswerAndWritesNothingElse) {
  const UseCase &c = GetParam();
  TempDir dir;
  // The case is const, so the program name is replaced in a copy.
  std::vector<std::string> argv = c.argv;
  argv[0] = program_path(argv[0]);
  const RunResult r = run_program(argv, dir.path());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.printed);
  const std::vector<std::string> expected =
      c.written != nullptr ? std::vector<std::string>{c.written} : std::vector<std::string>{};
  // Exact equality works both ways: a case with a null file demands an empty folder, and
  // TemplateDoubleDash demands "-g.png" and nothing beside it.
  EXPECT_EQ(list_dir(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Uses, ProgramUse, ::testing::ValuesIn(kUseCases),
                         [](const ::testing::TestParamInfo<UseCase> &p) { return p.param.name; });

// The options a program's --help lists, as (long name, letter) pairs; the
// help is made from the program's own table of options.
std::set<std::pair<std::string, char>> help_options(const std::string &help) {
  std::set<std::pair<std::string, char>> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Option rows are indented by two spaces; the usage line and the summary are not. Second lines
    // of a description pass this test as well and drop out below, because their first word does
    // not start with "--".
    if (line.compare(0, 2, "  ") != 0) continue;
    std::istringstream words(line);
    std::string first, second;
    words >> first;
    char letter = 0;
    // In a row such as "-f, --flag  a flag" the first word is the letter with its comma, and the
    // long name is the word after it. A row without a letter starts with the long name and keeps
    // letter 0.
    if (first.size() == 3 && first[0] == '-' && first[1] != '-' && first[2] == ',') {
      letter = first[1];
      words >> second;
      first = second;
    }
    // Stores the name without its dashes, here ("flag", 'f'). A description must not continue with
    // a line that begins with "--", or that word would be counted as an option.
    if (first.size() > 2 && first.compare(0, 2, "--") == 0) options.emplace(first.substr(2), letter);
  }
  return options;
}

// The options a man page's OPTIONS section lists: the words of each tagged
// paragraph's tag line, \- read as a minus.
std::set<std::pair<std::string, char>> man_options(const std::string &page) {
  std::set<std::pair<std::string, char>> options;
  // The newlines on both sides make the heading match as a whole line. A page without the section
  // gives an empty set, which cannot equal the help's set, since that has to contain --help and
  // --version.
  const size_t start = page.find("\n.SH OPTIONS\n");
  if (start == std::string::npos) return options;
  // Searching from start + 1 skips the heading just found. If OPTIONS is the last section, find
  // gives npos, and npos - start is still large enough for substr to take the rest of the page.
  const size_t end = page.find("\n.SH ", start + 1);
  std::istringstream lines(page.substr(start, end - start));
  // True just for the line that follows a .TP, which is the tag line. The description lines after
  // it are skipped, so an option mentioned in running text is not counted.
  bool tag = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (!tag) continue;
    tag = false;
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      // Two characters in the page, a backslash and a dash, become one dash, and the extra ++i
      // steps over the second. At the last character compare sees just the one that is left, so it
      // stays within the line.
      if (line.compare(i, 2, "\\-") == 0) {
        plain += '-';
        ++i;
      } else {
        // Quotes become spaces so that a quoted macro argument splits into plain words like the
        // others.
        plain += line[i] == '"' ? ' ' : line[i];
      }
    }
    std::istringstream words(plain);
    std::string name;
    char letter = 0;
    for (std::string word; words >> word;) {
      // The letter has to stand as a word of its own: "-f" is recognised, while "-f," with the
      // comma attached has three characters and is not.
      if (word.size() == 2 && word[0] == '-' && word[1] != '-') letter = word[1];
      if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
        // The name ends at the first character that is neither a lower-case letter nor a dash, so
        // "--format=FORMAT" gives "format". When no such character follows, the rest of the word
        // is the name.
        const size_t stop = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2);
        name = word.substr(2, stop == std::string::npos ? std::string::npos : stop - 2);
      }
    }
    if (!name.empty()) options.emplace(name, letter);
  }
  return options;
}

// Turns a set into one line, such as "-f/--flag --plain ", so that a failed comparison shows
// readable options. The set is sorted, so equal sets give equal text whatever order the page and
// the help list them in.
std::string describe(const std::set<std::pair<std::string, char>> &options) {
  std::string text;
  for (const auto &o : options) text += (o.second != 0 ? std::string("-") + o.second + "/" : "") + "--" + o.first + " ";
  return text;
}

// The man page lists exactly the options that --help lists, with the same
// letters; every program with options takes -h.
TEST_P(ProgramCommandLine, ManPageListsTheOptionsOfItsHelp) {
  // Both lists are reduced to the same pairs and compared as text. The two checks at the end are
  // needed because that comparison alone would also pass if the help and the page both lacked
  // --help or --version.
  const Program &p = GetParam();
  const RunResult r = run_program({program_path(p.name), "--help"});
  ASSERT_EQ(r.status, 0);
  const auto from_help = help_options(r.out);
  const auto from_man = man_options(read_file(source_path(std::string("docs/") + p.name + ".1")));
  EXPECT_EQ(describe(from_man), describe(from_help));
  EXPECT_EQ(from_help.count({"help", p.options ? 'h' : '\0'}), 1u) << r.out;
  EXPECT_EQ(from_help.count({"version", '\0'}), 1u) << r.out;
}

// Every man page's SEE ALSO names every other program, and the guide's
// Installing section names them all.
TEST(Documentation, EveryProgramIsNamedWhereTheOthersAre) {
  const std::string guide = read_file(source_path("docs/guide.md"));
  const size_t at = guide.find("\n## Installing\n");
  ASSERT_NE(at, std::string::npos);
  // The section runs to the next heading of the same level. A "###" heading does not match "## "
  // and so stays inside, and if no heading follows, the count is large enough to take the rest of
  // the guide.
  const std::string installing = guide.substr(at, guide.find("\n## ", at + 1) - at);
  for (const Program &p : kPrograms) {
    // The backquotes on both sides matter: without them `dravik-check` would also count as a
    // mention of dravik.
    EXPECT_NE(installing.find(std::string("`") + p.name + "`"), std::string::npos) << p.name;
    const std::string page = read_file(source_path(std::string("docs/") + p.name + ".1"));
    const size_t see = page.find("\n.SH SEE ALSO\n");
    ASSERT_NE(see, std::string::npos) << p.name;
    std::string see_also = page.substr(see);
    // Man pages write the dash in a name as a backslash and a dash. Each replacement removes one
    // backslash, so the loop ends, and "dravik-check" can then be searched for as it stands.
    for (size_t i = see_also.find("\\-"); i != std::string::npos; i = see_also.find("\\-")) see_also.replace(i, 2, "-");
    for (const Program &other : kPrograms) {
      // Comparing addresses works because both loops go over kPrograms by reference; a copy in
      // either would make a page look for its own name.
      if (&other == &p) continue;
      // The space after the name keeps the entry for dravik from being satisfied by the one for
      // dravik-check.
      EXPECT_NE(see_also.find(std::string(".BR ") + other.name + " (1)"), std::string::npos)
          << p.name << "(1) does not name " << other.name;
    }
  }
}

// The shipped programs run on the project's own decoders and font: neither
// Allegro nor any X11 library may be linked, statically linked or not.
TEST_P(ProgramCommandLine, LinksNoAllegroAndNoX11) {
  const Program &p = GetParam();
  const std::string ldd = find_in_path("ldd");
  // A system without ldd fails the test and does not skip it, so the check cannot drop out
  // unnoticed.
  ASSERT_NE(ldd, "") << "ldd is needed for this test";
  const RunResult r = run_program({ldd, program_path(p.name)});
  // ldd ends with status 1 and "not a dynamic executable" for a static one.
  const std::string listing = r.out + r.err;
  // Status 0 means that ldd listed the libraries. Any other status is accepted just for a static
  // executable, so a failed ldd run with an empty listing does not pass as a program without these
  // libraries.
  EXPECT_TRUE(r.status == 0 || listing.find("not a dynamic executable") != std::string::npos) << listing;
  // These are parts of names, matched anywhere in the listing: "libX" covers libX11 as well as
  // libXext.
  for (const char *library : {"alleg", "libX", "xcb", "libjpgalleg"}) {
    EXPECT_EQ(listing.find(library), std::string::npos) << p.name << " links " << library << ":\n" << listing;
  }
}

// Runs every ProgramCommandLine test above once for each entry of kPrograms.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &p) {
                           std::string name = p.param.name;
                           for (char &c : name) {
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of an instance, so dravik-check becomes dravik_check.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
