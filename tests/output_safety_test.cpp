// What the programs write, and what they print, whatever they are given:
// an interrupted write leaves nothing behind, no run writes over one of its
// own inputs, text from outside reaches the terminal as visible escapes,
// and odd descriptions (NUL bytes, endless streams) and outputs (dangling
// links) behave as a careful tool's should. Every case runs the real
// programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string kitten(const std::string &name) { return source_path("examples/kitten/" + name); }

// A copy of the example skin in `dir`, with its own description.
void copy_kitten(const TempDir &dir) {
  for (const char *name : {"background.png", "inner.png", "playfield.png", "kitten.ini"}) {
    write_file(dir.file(name), read_file(kitten(name)));
  }
}

// Starts `argv` in `cwd` with its output discarded, sends `sig` after
// `delay_us` microseconds (unless it has ended), and returns how it ended:
// the exit status, or 128 + the signal.
int run_and_signal(const std::vector<std::string> &argv, const std::string &cwd, int sig, int delay_us) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  usleep(static_cast<useconds_t>(delay_us));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

struct Writer {
  const char *name;
  std::vector<std::string> args;  // "OUT" stands for the output
  const char *output;
};

TEST(InterruptedWrite, LeavesNoTemporaryFileAndNeverAPartialOutput) {
  TempDir dir;
  copy_kitten(dir);
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "skin.Quilx"}, dir.path()).status, 0);
  const std::string complete_skin = read_file(dir.file("skin.Quilx"));
  const Writer writers[] = {
      {"dravik", {"kitten.ini", "OUT"}, "out.Quilx"},
      {"dravik-preview", {"skin.Quilx", "OUT"}, "out.png"},
      {"dravik-template", {"--guide", "OUT"}, "out.png"},
      {"dravik-check", {"kitten.ini", "OUT"}, "out.png"},
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::mt19937 rng(300);
  int runs = 0, interrupted = 0;
  for (int round = 0; round < 25; ++round) {
    for (const Writer &w : writers) {
      for (int sig : signals) {
        std::vector<std::string> argv = {program_path(w.name)};
        for (const std::string &a : w.args) argv.push_back(a == "OUT" ? w.output : a);
        const std::string out = dir.file(w.output);
        unlink(out.c_str());
        const int delay = static_cast<int>(rng() % 6000);
        const int status = run_and_signal(argv, dir.path(), sig, delay);
        ++runs;
        if (status == 128 + sig) ++interrupted;
        EXPECT_TRUE(status == 0 || status == 128 + sig) << w.name << " ended with " << status;
        // Nothing but the copied skin, its compiled file and the output.
        for (const std::string &name : list_dir(dir.path())) {
          EXPECT_NE(name[0], '.') << w.name << " left " << name << " after signal " << sig << " at " << delay << " us";
          if (name[0] == '.') unlink(dir.file(name).c_str());
        }
        // The output is whole or absent: a run that was not stopped wrote
        // it completely; one that was stopped may have renamed it into
        // place already, complete.
        if (file_exists(out)) {
          const std::string written = read_file(out);
          if (std::string(w.name) == "dravik") {
            EXPECT_EQ(written, complete_skin) << "partial skin after signal " << sig << " at " << delay << " us";
          } else {
            EXPECT_EQ(written.substr(written.size() - 8, 4), "IEND") << w.name << ": a partial PNG";
          }
        } else {
          EXPECT_EQ(status, 128 + sig) << w.name << " succeeded without writing";
        }
      }
    }
  }
  EXPECT_EQ(runs, 300);
  // The delays reach into the writes: a fair share of the runs were stopped.
  EXPECT_GT(interrupted, 30);
}

struct OwnInputCase {
  const char *name;
  std::vector<std::string> args;  // run in the copy of the example
  const char *input;              // the file that must stay as it was
  const char *message;            // the one line printed
};

const OwnInputCase kOwnInputCases[] = {
    {"SkinOverThePlayfield", {"dravik", "kitten.ini", "playfield.png"}, "playfield.png",
     "Could not write playfield.png: it is the playfield image playfield.png, which this run reads\n"},
    {"SkinOverTheDescription", {"dravik", "kitten.ini", "kitten.ini"}, "kitten.ini",
     "Could not write kitten.ini: it is the skin description kitten.ini, which this run reads\n"},
    {"SkinOverALinkToTheBackground", {"dravik", "kitten.ini", "link.png"}, "background.png",
     "Could not write link.png: it is the background image background.png, which this run reads\n"},
    {"SkinOverAHardLinkToTheInnerBackground", {"dravik", "kitten.ini", "hard.png"}, "inner.png",
     "Could not write hard.png: it is the inner background image inner.png, which this run reads\n"},
    {"MarkedPictureOverTheDescription", {"dravik-check", "kitten.ini", "kitten.ini"}, "kitten.ini",
     "Could not write kitten.ini: it is the skin description kitten.ini, which this run reads\n"},
    {"PreviewOverTheSkin", {"dravik-preview", "skin.Quilx", "skin.Quilx"}, "skin.Quilx",
     "Could not write skin.Quilx: it is the skin file skin.Quilx, which this run reads\n"},
};

class OwnInput : public ::testing::TestWithParam<OwnInputCase> {};

TEST_P(OwnInput, IsRefusedAndLeftAsItWas) {
  const OwnInputCase &c = GetParam();
  TempDir dir;
  copy_kitten(dir);
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "skin.Quilx"}, dir.path()).status, 0);
  ASSERT_EQ(symlink("background.png", dir.file("link.png").c_str()), 0);
  ASSERT_EQ(link(dir.file("inner.png").c_str(), dir.file("hard.png").c_str()), 0);
  const std::string before = read_file(dir.file(c.input));
  std::vector<std::string> argv = c.args;
  argv[0] = program_path(argv[0]);
  const RunResult r = run_program(argv, dir.path());
  EXPECT_EQ(r.status, c.args[0] == std::string("dravik-check") ? 2 : 1);
  // dravik-check prints its findings first; the refusal is its last line.
  const std::string &out = r.out;
  const std::string tail = out.size() >= std::string(c.message).size()
                               ? out.substr(out.size() - std::string(c.message).size())
                               : out;
  EXPECT_EQ(tail, c.message) << out;
  EXPECT_EQ(read_file(dir.file(c.input)), before);
  for (const std::string &name : list_dir(dir.path())) EXPECT_NE(name[0], '.') << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnInput, ::testing::ValuesIn(kOwnInputCases),
                         [](const ::testing::TestParamInfo<OwnInputCase> &p) { return p.param.name; });

struct EscapeCase {
  const char *name;
  std::string description;  // BG and PF of the example are added after it
  std::string must_print;   // a line the output holds
  const char *program;
};

const EscapeCase kEscapeCases[] = {
    {"ClearScreenInAnImagePath", "BG=\x1b[2Jgone.png\n", "Could not load background image from \\x1b[2Jgone.png",
     "dravik"},
    {"TitleSequenceInAnUnknownKey", "\x1b]0;owned\x07=1\n", "Unknown key []\\x1b]0;owned\\x07=1(got: 0)", "dravik"},
    {"RedTextInAValue", "PF=\x1b[31mred.png\n", "Could not load playfield image from \\x1b[31mred.png", "dravik"},
    {"TabInAValue", "InnerBG=a\tb.png\n", "Could not load inner background image from a\\tb.png", "dravik"},
    {"MusicNameInTheChecker", "Music=\x1b[5mblink\n", "skin.ini:1: warning: unknown key", "dravik-check"},
    {"UTF8StaysAsItIs", "BG=K\xC3\xA4tzchen.png\n", "Could not load background image from K\xC3\xA4tzchen.png",
     "dravik"},
    {"C1ControlIsEscaped", "BG=x\xC2\x9B" "2J.png\n", "Could not load background image from x\\xc2\\x9b2J.png",
     "dravik"},
    {"BrokenUTF8IsEscaped", "BG=x\xFF.png\n", "Could not load background image from x\\xff.png", "dravik"},
};

class EscapedText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedText, ReachesTheTerminalVisible) {
  const EscapeCase &c = GetParam();
  TempDir dir;
  copy_kitten(dir);
  write_file(dir.file("skin.ini"), c.description);
  const RunResult r = run_program({program_path(c.program), "skin.ini", "out.Quilx"}, dir.path());
  if (std::string(c.program) == "dravik") {
    EXPECT_NE(r.out.find(c.must_print + "\n"), std::string::npos) << r.out;
  }
  // No control character other than the line feeds that end lines.
  for (char ch : r.out) {
    const unsigned char u = static_cast<unsigned char>(ch);
    EXPECT_TRUE(u >= 0x20 || u == '\n') << "raw byte " << static_cast<int>(u) << " in:\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapedText, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase> &p) { return p.param.name; });

// The other programs' messages too: an unknown option, a description or a
// skin file path, each holding an escape sequence.
TEST(EscapedText, EveryProgramShowsOutsideTextVisible) {
  TempDir dir;
  const std::string clear = "\x1b[2J";
  const std::vector<std::vector<std::string>> runs = {
      {"dravik-fit", "--" + clear},
      {"dravik-fit", "missing" + clear + ".ini", "out"},
      {"dravik-unpack", "--" + clear},
      {"dravik-unpack", "missing" + clear + ".Quilx", "out"},
      {"dravik-preview", "missing" + clear + ".Quilx", "out.png"},
      {"dravik-template", "--" + clear},
      {"dravik-check", "missing" + clear + ".ini"},
  };
  for (std::vector<std::string> argv : runs) {
    const std::string program = argv[0];
    argv[0] = program_path(program);
    const RunResult r = run_program(argv, dir.path());
    EXPECT_NE(r.status, 0) << program;
    EXPECT_NE(r.out.find("\\x1b[2J"), std::string::npos) << program << ": " << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << program << ": " << r.out;
  }
}

// A file name with a line feed in it stays on one line.
TEST(EscapedText, LineFeedInAFileNameKeepsTheMessageOnOneLine) {
  TempDir dir;
  copy_kitten(dir);
  write_file(dir.file("skin.ini"), read_file(kitten("kitten.ini")));
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "missing/two\nlines.Quilx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not open missing/two\\nlines.Quilx for writing: No such file or directory\n");
}

// The music name, as dravik-check shows it in its notes.
TEST(EscapedText, MusicNameInTheCheckersNotes) {
  TempDir dir;
  copy_kitten(dir);
  std::string ini = read_file(kitten("kitten.ini"));
  ini += "Music=\x1b[5mblink\n";
  write_file(dir.file("skin.ini"), ini);
  const RunResult r = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  EXPECT_NE(r.out.find("music \"\\x1b[5mblink\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// A NUL byte inside a line is part of that line: every later finding keeps
// its line number.
TEST(OddDescriptions, NulByteDoesNotShiftLineNumbers) {
  TempDir dir;
  copy_kitten(dir);
  std::string ini = read_file(kitten("kitten.ini"));
  ini = std::string("Musi\0c=x\n", 9) + ini + "Nonsense=1\n";
  write_file(dir.file("skin.ini"), ini);
  int lines = 0;
  for (char ch : ini) lines += ch == '\n' ? 1 : 0;
  const RunResult r = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  EXPECT_NE(r.out.find("skin.ini:" + std::to_string(lines) + ": warning: unknown key \"Nonsense\""), std::string::npos)
      << r.out;
}

// A file over the limit is refused before a line is read; a stream without
// end (/dev/zero) is read up to the limit, each 1023-byte piece of NUL
// bytes a line of its own, and then ends with the same message.
TEST(OddDescriptions, EndlessOrHugeDescriptionEndsWithOneMessage) {
  TempDir dir;
  write_file(dir.file("huge.ini"), std::string((1 << 20) + 10, '\n'));
  const std::string huge = dir.file("huge.ini");
  const std::string message = " is longer than 1048576 bytes; no skin description is that long\n";
  const RunResult file = run_program({program_path("dravik"), huge, dir.file("out.Quilx")});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.out, "Skin description file " + huge + message);
  const RunResult zero = run_program({program_path("dravik"), "/dev/zero", dir.file("out.Quilx")});
  EXPECT_EQ(zero.status, 1);
  const std::string last = "Skin description file /dev/zero" + message;
  ASSERT_GE(zero.out.size(), last.size());
  EXPECT_EQ(zero.out.substr(zero.out.size() - last.size()), last);
  EXPECT_LT(zero.out.size(), 64u * 1024u);
  for (const std::string &path : {std::string("/dev/zero"), huge}) {
    const RunResult check = run_program({program_path("dravik-check"), path});
    EXPECT_EQ(check.status, 1) << path;
    EXPECT_LT(check.out.size(), 4000u) << path << "\n" << check.out.substr(0, 2000);
  }
  EXPECT_FALSE(file_exists(dir.file("out.Quilx")));
}

TEST(OddOutputs, DanglingLinkGetsItsTargetCreated) {
  TempDir dir;
  copy_kitten(dir);
  ASSERT_EQ(::mkdir(dir.file("skins").c_str(), 0700), 0);
  ASSERT_EQ(symlink("skins/new.Quilx", dir.file("link.Quilx").c_str()), 0);
  const RunResult r = run_program({program_path("dravik"), "kitten.ini", "link.Quilx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.Quilx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir.file("skins/new.Quilx")).size(), 22952u);
  EXPECT_EQ(list_dir(dir.file("skins")), std::vector<std::string>{"new.Quilx"});
}

}  // namespace
