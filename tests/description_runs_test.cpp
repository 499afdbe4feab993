// Descriptions through the real programs: dravik-fit rewrites odd
// descriptions from the lines as read; every program reads a description
// from a pipe or a FIFO; a description naming the same images over and over
// costs no more than any other of its length; and compiles in one process
// share nothing, giving what the program gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "core/report.h"
#include "core/run_inputs.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// The example's images under other names, so that a rewrite shows.
void copy_images(const TempDir &dir) {
  const std::string kitten = source_path("examples/kitten/");
  write_file(dir.file("bg art.png"), read_file(kitten + "background.png"));
  write_file(dir.file("in.png"), read_file(kitten + "inner.png"));
  write_file(dir.file("pf.png"), read_file(kitten + "playfield.png"));
}

std::string music_piece(size_t n) { return "Music=" + std::string(n - 6, 'm'); }

struct FitCase {
  const char *name;
  std::string description;
  std::string fitted;     // the description dravik-fit writes, byte for byte
  std::string notes;      // the lines it prints about lines left out
};

const FitCase kFitCases[] = {
    {"NulByteAfterMusic",
     std::string("Music=kitten") + '\0' + "\nBG = bg art.png\nInnerBG=in.png\nPF=pf.png\n",
     std::string("Music=kitten") + '\0' + "\nBG = background.png\nInnerBG=inner.png\nPF=playfield.png\n", ""},
    {"CrLfLineEnds",
     "[Skin] BG=bg art.png\r\nInnerBG=in.png\r\nPF=pf.png\r\n\r\nMoveFreq=440\r\n",
     "[Skin] BG=background.png\r\nInnerBG=inner.png\r\nPF=playfield.png\r\n\r\nMoveFreq=440\r\n", ""},
    {"LineLongerThanTheBuffer",
     "BG=bg art.png\nInnerBG=in.png\nPF=pf.png\n" + music_piece(1023) + "Tail=9\nMoveFreq=440\n",
     "BG=background.png\nInnerBG=inner.png\nPF=playfield.png\n" + music_piece(1023) + "\nMoveFreq=440\n",
     "line 4: Tail= is not a key\n1 description line with a key dravik does not know left out\n"},
    {"SectionSoLongTheNewNameWouldSplitTheLine",
     "[" + std::string(1005, 's') + "] BG=bg art.png\nInnerBG=in.png\nPF=pf.png\n",
     "BG=background.png\nInnerBG=inner.png\nPF=playfield.png\n", ""},
    {"UnknownKeys",
     "[Skin]\nBG=bg art.png\nInnerBG=in.png\nPF=pf.png\nMusik=x\n\nColour=red\nMusic=kitten\n",
     "BG=background.png\nInnerBG=inner.png\nPF=playfield.png\nMusic=kitten\n",
     "line 5: Musik= is not a key; did you mean Music?\nline 7: Colour= is not a key\n"
     "4 description lines with a key dravik does not know left out\n"},
};

class FitDescription : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitDescription, KeepsEveryLineItDoesNotRewriteAndCompilesSilently) {
  const FitCase &c = GetParam();
  TempDir dir;
  copy_images(dir);
  write_file(dir.file("skin.ini"), c.description);
  const RunResult fit = run_program({program_path("dravik-fit"), "skin.ini", "out"}, dir.path());
  ASSERT_EQ(fit.status, 0) << fit.out;
  EXPECT_EQ(read_file(dir.file("out/skin.ini")), c.fitted);
  if (c.notes.empty()) {
    EXPECT_EQ(fit.out.find("is not a key"), std::string::npos) << fit.out;
  } else {
    EXPECT_NE(fit.out.find(c.notes), std::string::npos) << fit.out;
  }
  // The fitted skin compiles without a word, to the bytes the original
  // gives (the example fits as drawn).
  const RunResult fitted = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, dir.file("out"));
  EXPECT_EQ(fitted.status, 0);
  EXPECT_EQ(fitted.out, "");
  const RunResult original = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, dir.path());
  EXPECT_EQ(original.status, 0) << original.out;
  EXPECT_EQ(read_file(dir.file("out/x.Quilx")), read_file(dir.file("x.Quilx")));
}

INSTANTIATE_TEST_SUITE_P(Cases, FitDescription, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase> &p) { return p.param.name; });

// Each program that reads a description, given it through a process
// substitution and through a FIFO fed once. A program that opened the
// description a second time would wait forever for a second writer; the
// timeout turns that into a failure.
struct StreamCase {
  const char *name;
  const char *command;  // run by bash in a folder holding the example
  const char *expected_out;  // a line the program prints, or ""
};

const StreamCase kStreamCases[] = {
    {"DravikFromProcessSubstitution", "timeout 20 $P/dravik <(cat kitten.ini) a.Quilx", ""},
    {"DravikFromFifo", "mkfifo d.fifo && (cat kitten.ini > d.fifo &) && timeout 20 $P/dravik d.fifo a.Quilx", ""},
    {"CheckFromProcessSubstitution", "timeout 20 $P/dravik-check <(cat kitten.ini)", "dravik would compile this skin"},
    {"CheckFromFifo", "mkfifo d.fifo && (cat kitten.ini > d.fifo &) && timeout 20 $P/dravik-check d.fifo",
     "dravik would compile this skin"},
    {"FitFromProcessSubstitution", "timeout 20 $P/dravik-fit <(cat kitten.ini) out", "Wrote out/skin.ini"},
    {"FitFromFifo", "mkfifo d.fifo && (cat kitten.ini > d.fifo &) && timeout 20 $P/dravik-fit d.fifo out",
     "Wrote out/skin.ini"},
};

class DescriptionStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DescriptionStream, IsReadOnce) {
  const StreamCase &c = GetParam();
  TempDir dir;
  const std::string kitten = source_path("examples/kitten/");
  for (const char *name : {"kitten.ini", "background.png", "inner.png", "playfield.png"}) {
    write_file(dir.file(name), read_file(kitten + name));
  }
  const std::string programs = program_path("dravik").substr(0, program_path("dravik").rfind('/'));
  const RunResult r = run_program({"/bin/bash", "-c", "P='" + programs + "'; " + c.command}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(c.expected_out), std::string::npos) << r.out;
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "b.Quilx"}, dir.path()).status, 0);
  if (file_exists(dir.file("a.Quilx"))) {
    EXPECT_EQ(read_file(dir.file("a.Quilx")), read_file(dir.file("b.Quilx")));
  }
  if (file_exists(dir.file("out"))) {
    // The description as read, every line kept (the example's names are
    // the fitted ones), and it compiles silently.
    EXPECT_EQ(read_file(dir.file("out/skin.ini")), read_file(dir.file("kitten.ini")));
    const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "c.Quilx"}, dir.file("out"));
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.out, "");
    EXPECT_EQ(read_file(dir.file("out/c.Quilx")), read_file(dir.file("b.Quilx")));
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DescriptionStream, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase> &p) { return p.param.name; });

double cpu_seconds_of(const std::vector<std::string> &argv, const std::string &cwd, RunResult &result) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  result = run_program(argv, cwd);
  clock_gettime(CLOCK_MONOTONIC, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

// 114,000 lines alternating between two backgrounds cost about what a
// description of the same lines alternating a setting costs (it once
// decoded an image a line: 26 s).
// The bound is loose: a blow-up, not a measurement.
TEST(DescriptionCost, AlternatingImagesCostNoMoreThanAPlainDescriptionOfTheSameLength) {
  TempDir dir;
  copy_images(dir);
  write_file(dir.file("a.png"), read_file(dir.file("bg art.png")));
  write_png(dir.file("b.png"), Image(240, 160, Rgb{10, 20, 30}));
  // The plain description alternates a setting instead, in lines of the
  // same length, so that dravik-check reports as much about each.
  std::string alternating = "InnerBG=in.png\nPF=pf.png\n", plain = alternating + "BG=b.png\n";
  for (int i = 0; i < 57000; ++i) {
    alternating += "BG=a.png\nBG=b.png\n";
    plain += "Music=ab\nMusic=cd\n";
  }
  write_file(dir.file("alternating.ini"), alternating);
  write_file(dir.file("plain.ini"), plain);
  for (const char *program : {"dravik", "dravik-check"}) {
    std::vector<std::string> argv{program_path(program), "plain.ini"};
    if (std::string(program) == "dravik") argv.push_back("x.Quilx");
    RunResult plain_run, alternating_run;
    double plain_time = 1e9;
    for (int i = 0; i < 3; ++i) plain_time = std::min(plain_time, cpu_seconds_of(argv, dir.path(), plain_run));
    argv[1] = "alternating.ini";
    const double alternating_time = cpu_seconds_of(argv, dir.path(), alternating_run);
    EXPECT_EQ(plain_run.status, alternating_run.status) << program << alternating_run.out.substr(0, 500);
    EXPECT_LT(alternating_time, 10 * plain_time + 0.5)
        << program << ": alternating " << alternating_time << " s, plain " << plain_time << " s";
  }
}

// Compiles run one after the other in one process (as the studio runs its
// calls in one module) give the bytes and the messages that separate runs
// of dravik give, and no run sees another's images or inputs.
TEST(CompilesInOneProcess, GiveWhatSeparateRunsGive) {
  TempDir dir;
  copy_images(dir);
  const std::string kitten = source_path("examples/kitten/");
  write_file(dir.file("screen.png"), read_file(kitten + "background.png"));
  const struct {
    const char *name;
    std::string description;
  } skins[] = {
      {"a.ini", read_file(kitten + "kitten.ini")},
      // Messages of their own: an unknown key, a trim, a repeated image.
      {"b.ini", "BG=bg art.png\nColour=red\nInnerBG=screen.png\n\nPF=pf.png\nMusic=other\nMoveFreq=440\n"},
      // Names no playfield: the images of the skins before must not serve.
      {"c.ini", "BG=bg art.png\n"},
      {"d.ini", "BG=in.png\nPF=pf.png\n"},
  };
  for (const char *name : {"background.png", "inner.png", "playfield.png"}) {
    write_file(dir.file(name), read_file(kitten + name));
  }
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (int round = 0; round < 2; ++round) {
    for (const auto &skin : skins) {
      write_file(dir.file(skin.name), skin.description);
      const RunResult separate = run_program({program_path("dravik"), skin.name, "separate.Quilx"}, dir.path());
      std::unique_ptr<SkinBuild> build(new SkinBuild());
      ::testing::internal::CaptureStdout();
      const int compiled = compile(*build, skin.name);
      const std::string messages = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(compiled == 0 ? 0 : 1, separate.status) << skin.name;
      EXPECT_EQ(messages, separate.out) << skin.name;
      if (compiled == 0) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(build->image.bytes), kSkinFileSize),
                  read_file(dir.file("separate.Quilx")))
            << skin.name;
        std::remove(dir.file("separate.Quilx").c_str());
      }
      // The run knows its own inputs only.
      const char *input = nullptr, *role = nullptr;
      EXPECT_EQ(find_input_file(build->run, skin.name, &input, &role), 1) << skin.name;
      EXPECT_EQ(find_input_file(build->run, skin.name == std::string("a.ini") ? "b.ini" : "a.ini", &input, &role),
                0)
          << skin.name;
    }
  }
  EXPECT_EQ(chdir(old_dir), 0);
}

}  // namespace
