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

#include <algorithm>
#include <ctime>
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

// Starts `argv` in `cwd` with its output discarded. The child waits until
// `before(pid)` has run in the parent (to plant names made of its pid), then
// runs the program; `sig` is sent `delay_us` microseconds after it starts
// (none when `sig` is 0). Returns how it ended: the exit status, or 128 +
// the signal; -2 when it ran for more than 20 seconds (it is killed).
template <typename Before>
int run_and_signal(const std::vector<std::string> &argv, const std::string &cwd, int sig, int delay_us,
                   Before before) {
  int gate[2];
  if (pipe(gate) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(gate[1]);
    char go = 0;
    if (read(gate[0], &go, 1) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(gate[0]);
  before(pid);
  close(gate[1]);
  if (sig != 0) {
    usleep(static_cast<useconds_t>(delay_us));
    kill(pid, sig);
  }
  int status = 0;
  for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited_ms) {
    if (waited_ms > 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(1000);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int run_and_signal(const std::vector<std::string> &argv, const std::string &cwd, int sig, int delay_us) {
  return run_and_signal(argv, cwd, sig, delay_us, [](pid_t) {});
}

// Every file under `path` (a file, or a folder one level deep) with its
// bytes; empty when there is nothing there.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string &path) {
  std::vector<std::pair<std::string, std::string>> files;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return files;
  if (!S_ISDIR(st.st_mode)) {
    files.emplace_back("", read_file(path));
    return files;
  }
  // A link or a FIFO is noted, not opened.
  for (const std::string &name : list_dir(path)) {
    const bool regular = lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    files.emplace_back(name, regular ? read_file(path + "/" + name) : std::string("(not a file)"));
  }
  return files;
}

void remove_output(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string &name : list_dir(path)) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// An older version of a fitted folder's files, and a file of the artist's
// own that no run may touch.
void make_old_folder(const std::string &path) {
  mkdir(path.c_str(), 0755);
  for (const char *name : {"background.png", "inner.png", "playfield.png", "kitten.ini", "notes.txt"}) {
    write_file(path + "/" + name, std::string("older ") + name);
  }
}

struct Writer {
  const char *name;
  std::vector<std::string> args;  // the program first; "OUT" stands for the output
  const char *output;             // a file, or a folder
  bool existing;                  // the output is a folder that holds older files
};

const Writer kWriters[] = {
    {"Dravik", {"dravik", "kitten.ini", "OUT"}, "out.Quilx", false},
    {"Preview", {"dravik-preview", "skin.Quilx", "OUT"}, "out.png", false},
    {"Template", {"dravik-template", "--guide", "OUT"}, "out.png", false},
    {"CheckPicture", {"dravik-check", "kitten.ini", "OUT"}, "out.png", false},
    {"FitNewFolder", {"dravik-fit", "kitten.ini", "OUT"}, "out", false},
    {"FitExistingFolder", {"dravik-fit", "kitten.ini", "OUT"}, "out", true},
    {"Unpack", {"dravik-unpack", "skin.Quilx", "OUT"}, "out", false},
    {"PreviewPalettes", {"dravik-preview", "--palettes", "OUT", "skin.Quilx"}, "out", false},
    {"TemplateMap", {"dravik-template", "--map", "OUT"}, "map.json", false},
};

class InterruptedWrite : public ::testing::TestWithParam<Writer> {};

// 300 runs, each stopped by SIGINT, SIGTERM or SIGHUP at a random moment
// of its run: nothing is left behind, and the output is absent (or, in an
// existing folder, the older files) or whole, as an unstopped run writes it.
TEST_P(InterruptedWrite, LeavesNothingBehindAndTheOutputWholeOrAsItWas) {
  const Writer &w = GetParam();
  TempDir dir;
  copy_kitten(dir);
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "skin.Quilx"}, dir.path()).status, 0);
  const std::vector<std::string> inputs = list_dir(dir.path());
  std::vector<std::string> argv;
  for (const std::string &a : w.args) argv.push_back(a == "OUT" ? std::string(w.output) : a);
  argv[0] = program_path(argv[0]);
  const std::string out = dir.file(w.output);

  // The output of a run left alone, and how long such a run takes.
  auto prepare = [&] {
    remove_output(out);
    if (w.existing) make_old_folder(out);
  };
  prepare();
  const auto older = snapshot(out);
  long longest_us = 0;
  for (int i = 0; i < 3; ++i) {
    prepare();
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    ASSERT_EQ(run_and_signal(argv, dir.path(), 0, 0), 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    longest_us = std::max(longest_us, (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000);
  }
  const auto whole = snapshot(out);
  ASSERT_FALSE(whole.empty());

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::mt19937 rng(300);
  int interrupted = 0;
  for (int run = 0; run < 300; ++run) {
    const int sig = signals[run % 3];
    prepare();
    const int delay = static_cast<int>(rng() % static_cast<unsigned>(longest_us * 5 / 4 + 1));
    const int status = run_and_signal(argv, dir.path(), sig, delay);
    if (status == 128 + sig) ++interrupted;
    EXPECT_TRUE(status == 0 || status == 128 + sig) << w.name << " ended with " << status;
    // Nothing but the inputs and the output.
    for (const std::string &name : list_dir(dir.path())) {
      if (name == w.output) continue;
      EXPECT_TRUE(std::find(inputs.begin(), inputs.end(), name) != inputs.end())
          << w.name << " left " << name << " after signal " << sig << " at " << delay << " us";
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) remove_output(dir.file(name));
    }
    const auto now = snapshot(out);
    if (status == 0) {
      EXPECT_TRUE(now == whole) << w.name << " succeeded with another output";
    } else {
      // A run stopped after the rename has put the whole output in place.
      EXPECT_TRUE(now == whole || now == older)
          << w.name << ": a partial output after signal " << sig << " at " << delay << " us";
    }
  }
  // The delays reach into the writes: a fair share of the runs were stopped.
  EXPECT_GT(interrupted, 30) << "of 300, with runs of " << longest_us << " us";
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptedWrite, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer> &p) { return p.param.name; });

// What an attacker who can write the output's folder can guess: the names
// a writer of this kind would take beside each output file.
std::vector<std::string> guessable_names(const std::string &file, pid_t pid) {
  const std::string p = std::to_string(pid);
  return {"." + file + "." + p + ".tmp", "." + file + ".tmp", file + ".tmp", file + "~", "." + file + ".XXXXXX",
          "." + file + ".unpack-XXXXXX", "." + file + "." + p};
}

struct PlantCase {
  const char *name;
  std::vector<std::string> args;   // the program first; "OUT" stands for the output
  const char *output;
  std::vector<std::string> files;  // the files the run writes (in the folder, or the output itself)
  bool folder;                     // the output is a folder
  bool existing;                   // the folder exists, with links and a FIFO at the files' own names
};

const PlantCase kPlantCases[] = {
    {"Dravik", {"dravik", "kitten.ini", "OUT"}, "out.Quilx", {"out.Quilx"}, false, false},
    {"Preview", {"dravik-preview", "skin.Quilx", "OUT"}, "out.png", {"out.png"}, false, false},
    {"Template", {"dravik-template", "OUT"}, "out.png", {"out.png"}, false, false},
    {"CheckPicture", {"dravik-check", "kitten.ini", "OUT"}, "out.png", {"out.png"}, false, false},
    {"FitNewFolder", {"dravik-fit", "kitten.ini", "OUT"}, "out",
     {"kitten.ini", "background.png", "inner.png", "playfield.png"}, true, false},
    {"FitExistingFolder", {"dravik-fit", "kitten.ini", "OUT"}, "out",
     {"kitten.ini", "background.png", "inner.png", "playfield.png"}, true, true},
    {"Unpack", {"dravik-unpack", "skin.Quilx", "OUT"}, "out", {"skin.ini", "background.png", "inner.png",
     "playfield.png", "outer-background.gpl", "outer-background.hex", "inner-background.gpl",
     "inner-background.hex", "h-blocks.gpl", "h-blocks.hex", "r-blocks.gpl", "r-blocks.hex", "bomb.gpl", "bomb.hex",
     "swept-block.gpl", "swept-block.hex", "sweeper.gpl", "sweeper.hex", "digits.gpl", "digits.hex"}, true, false},
    {"PreviewPalettesNewFolder", {"dravik-preview", "--palettes", "OUT", "skin.Quilx"}, "out",
     {"outer-background.gpl", "h-blocks.hex", "digits.gpl", "bomb.hex"}, true, false},
    {"PreviewPalettesExistingFolder", {"dravik-preview", "--palettes", "OUT", "skin.Quilx"}, "out",
     {"outer-background.gpl", "h-blocks.hex", "digits.gpl", "bomb.hex"}, true, true},
    {"TemplateMap", {"dravik-template", "--map", "OUT"}, "map.json", {"map.json"}, false, false},
};

class PlantedLinks : public ::testing::TestWithParam<PlantCase> {};

// Symbolic links to a file outside the target (and to a name there that
// does not exist yet) and FIFOs, planted at every guessable temporary name
// of the run (made with its very pid) and, in an existing folder, at the
// output files' own names: the run writes its whole output, nothing outside
// changes, no FIFO gets a byte, and every planted name is still there.
TEST_P(PlantedLinks, ChangeNothingOutsideTheTarget) {
  const PlantCase &c = GetParam();
  TempDir dir, outside;
  copy_kitten(dir);
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "skin.Quilx"}, dir.path()).status, 0);
  write_file(outside.file("victim"), "the user's own file");
  std::vector<std::string> argv;
  for (const std::string &a : c.args) argv.push_back(a == "OUT" ? std::string(c.output) : a);
  argv[0] = program_path(argv[0]);
  const std::string out = dir.file(c.output);

  // The output of an undisturbed run, to compare with.
  ASSERT_EQ(run_and_signal(argv, dir.path(), 0, 0), 0);
  const auto whole = snapshot(out);
  ASSERT_FALSE(whole.empty());
  remove_output(out);

  // Beside each file: in an existing folder, inside it; a new folder is made
  // whole beside its own name, where everything is planted.
  const std::string beside = c.existing ? out : dir.path();
  if (c.existing) {
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // The files' own names: a link to the victim, a dangling link outside,
    // a FIFO, a link to the victim again.
    ASSERT_EQ(symlink(outside.file("victim").c_str(), (out + "/" + c.files[0]).c_str()), 0);
    ASSERT_EQ(symlink(outside.file("created").c_str(), (out + "/" + c.files[1]).c_str()), 0);
    ASSERT_EQ(mkfifo((out + "/" + c.files[2]).c_str(), 0644), 0);
    ASSERT_EQ(symlink(outside.file("victim").c_str(), (out + "/" + c.files[3]).c_str()), 0);
  }
  std::vector<std::string> planted;  // paths of planted links and FIFOs that must stay
  std::vector<int> readers;          // a reader of each planted FIFO
  const int status = run_and_signal(argv, dir.path(), 0, 0, [&](pid_t pid) {
    std::vector<std::string> names;
    for (const std::string &f : c.files) {
      for (const std::string &n : guessable_names(f, pid)) names.push_back(beside + "/" + n);
    }
    // The folder itself is made beside its name.
    if (c.folder && !c.existing) {
      for (const std::string &n : guessable_names(c.output, pid)) names.push_back(dir.path() + "/" + n);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (i % 3 == 2) {
        ASSERT_EQ(mkfifo(names[i].c_str(), 0644), 0) << names[i];
        readers.push_back(open(names[i].c_str(), O_RDONLY | O_NONBLOCK));
      } else {
        ASSERT_EQ(symlink(outside.file(i % 3 == 0 ? "victim" : "created").c_str(), names[i].c_str()), 0);
      }
      planted.push_back(names[i]);
    }
  });
  EXPECT_EQ(status, 0) << c.name << (status == -2 ? ": hung" : "");
  EXPECT_EQ(read_file(outside.file("victim")), "the user's own file");
  EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"victim"});
  for (int fd : readers) {
    char byte;
    EXPECT_LE(read(fd, &byte, 1), 0) << "a planted FIFO was written";
    close(fd);
  }
  for (const std::string &path : planted) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << " was removed";
  }
  // The output is whole: its files (planted names left aside) are those of
  // the undisturbed run, as regular files.
  auto now = snapshot(out);
  if (c.folder) {
    decltype(now) mine;
    for (const auto &f : now) {
      if (std::find(planted.begin(), planted.end(), out + "/" + f.first) != planted.end()) continue;
      struct stat st;
      ASSERT_EQ(lstat((out + "/" + f.first).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << f.first;
      mine.push_back(f);
    }
    now = mine;
  }
  EXPECT_TRUE(now == whole) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedLinks, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PlantCase> &p) { return p.param.name; });

// An unpack folder that is a link to a folder elsewhere is refused, and the
// folder it points to stays empty.
TEST(PlantedLinks, UnpackFolderThatIsALinkIsRefused) {
  TempDir dir, outside;
  copy_kitten(dir);
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "skin.Quilx"}, dir.path()).status, 0);
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("out").c_str()), 0);
  const RunResult r = run_program({program_path("dravik-unpack"), "skin.Quilx", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out exists and is not a folder; name a new or empty folder\n");
  EXPECT_TRUE(list_dir(outside.path()).empty());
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
    {"FitIntoTheSkinsOwnFolder", {"dravik-fit", "kitten.ini", "."}, "kitten.ini",
     "Could not write ./kitten.ini: it is the skin description kitten.ini, which this run reads\n"},
    {"FitIntoAFolderOfTheSkinsImages", {"dravik-fit", "kitten.ini", "./"}, "playfield.png",
     "Could not write ./kitten.ini: it is the skin description kitten.ini, which this run reads\n"},
    {"UnpackNeverOverTheSkin", {"dravik-unpack", "skin.Quilx", "skin.Quilx"}, "skin.Quilx",
     "skin.Quilx exists and is not a folder; name a new or empty folder\n"},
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

// In an existing folder, a folder at one of the names is found before any
// file is put in place: the others are not written either.
TEST(OddOutputs, FitIntoAFolderWhereAnImageNameIsAFolder) {
  TempDir dir;
  copy_kitten(dir);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("out/inner.png").c_str(), 0755), 0);
  const RunResult r = run_program({program_path("dravik-fit"), "kitten.ini", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not open out/inner.png for writing: Is a directory\n");
  EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>{"inner.png"});
}

// A background of another size, which dravik-fit scales, is still one of
// the run's inputs: the fitted background may not replace it.
TEST(OddOutputs, FitNeverWritesOverTheBackgroundItScales) {
  TempDir dir;
  copy_kitten(dir);
  write_png(dir.file("background.png"), Image(480, 320, Rgb{40, 80, 120}));
  const std::string before = read_file(dir.file("background.png"));
  ASSERT_EQ(mkdir(dir.file("desc").c_str(), 0755), 0);
  write_file(dir.file("desc/skin.ini"), "BG=background.png\nPF=playfield.png\n");
  const RunResult r = run_program({program_path("dravik-fit"), "desc/skin.ini", "."}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Could not write ./background.png: it is the background image background.png, which this "
                       "run reads\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir.file("background.png")), before);
  EXPECT_FALSE(file_exists(dir.file("skin.ini")));
  for (const std::string &name : list_dir(dir.path())) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
