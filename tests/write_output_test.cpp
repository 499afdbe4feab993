// Writing the skin file: failures leave nothing behind and never touch an
// existing skin; successes keep what the artist set up around the file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/skin_fixture.h"

namespace {

using namespace testing_support;

const std::string kOldSkin = "an older skin, which must survive a failed run";

// Each test starts in its own directory holding the fixture's four input files and no skin, with
// the bytes of one successful run kept in good as the reference for later output.
class WritePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(compile_fixture(dir, fixture).status, 0);
    good = read_file(dir.file("out.Quilx"));
    ASSERT_EQ(good.size(), 22952u);
    // Without this the listings would contain out.Quilx even in tests that expect only the inputs.
    unlink(dir.file("out.Quilx").c_str());
  }
  RunResult run(const std::string &out, long file_size_limit = 0) {
    return run_program({program_path("dravik"), "skin.ini", out}, dir.path(), file_size_limit);
  }
  // Sorted to compare equal with the directory listing: out.Quilx belongs between inner.png and
  // pf.png, not at the end.
  std::vector<std::string> inputs_and(const std::string &name) {
    std::vector<std::string> names = {"bg.png", "inner.png", "pf.png", "skin.ini", name};
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
  SkinFixture fixture;
  std::string good;
};

TEST_F(WritePathTest, FailedWriteIsReportedAndLeavesTheOldFileAndNoTemporary) {
  write_file(dir.file("out.Quilx"), kOldSkin);
  // Under a 10000-byte file-size limit the write fails part-way.
  const RunResult r = run("out.Quilx", 10000);
  // Passing the limit raises SIGXFSZ, which kills a process by default; only if that is ignored or
  // handled does write fail with EFBIG, the "File too large" below.
  EXPECT_EQ(r.signal, 0) << "the file-size signal must not end the run";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not write out.Quilx: File too large\n");
  EXPECT_EQ(read_file(dir.file("out.Quilx")), kOldSkin);
  // Comparing the whole listing catches a leftover temporary whatever its name.
  EXPECT_EQ(list_dir(dir.path()), inputs_and("out.Quilx"));
}

TEST_F(WritePathTest, FailedWriteOfANewFileCreatesNothing) {
  const RunResult r = run("new.Quilx", 10000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not write new.Quilx: File too large\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"bg.png", "inner.png", "pf.png", "skin.ini"}));
}

TEST_F(WritePathTest, FullDeviceIsAFailure) {
  // Every write to this Linux device fails with ENOSPC.
  const RunResult r = run("/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not write /dev/full: No space left on device\n");
}

TEST_F(WritePathTest, DevicesAndPipesAreWrittenDirectly) {
  EXPECT_EQ(run("/dev/null").status, 0);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  // Read the pipe from a shell in the background while dravik writes it.
  const RunResult reader = run_program(
      {"/bin/sh", "-c", "cat pipe > piped & " + program_path("dravik") + " skin.ini pipe; s=$?; wait; exit $s"},
      dir.path());
  // The shell saves dravik's status in s before wait, so this is not cat's; wait also ensures
  // piped is complete before it is read below.
  EXPECT_EQ(reader.status, 0) << reader.out;
  EXPECT_EQ(read_file(dir.file("piped")), good);
}

TEST_F(WritePathTest, ExistingFileIsReplacedWholeAndKeepsItsPermissions) {
  write_file(dir.file("out.Quilx"), kOldSkin);
  // A file created afresh under the common umask 022 would get 0644, so 0640 shows that the mode
  // was carried over.
  ASSERT_EQ(chmod(dir.file("out.Quilx").c_str(), 0640), 0);
  const RunResult r = run("out.Quilx");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("out.Quilx")), good);
  struct stat st;
  ASSERT_EQ(stat(dir.file("out.Quilx").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(list_dir(dir.path()), inputs_and("out.Quilx"));
}

TEST_F(WritePathTest, NewFileGetsTheUsualCreationPermissions) {
  // The child process inherits this mask. It is restored before the first assertion, since a
  // failing ASSERT returns at once and would leave it set for later tests.
  const mode_t old_mask = umask(027);
  const RunResult r = run("new.Quilx");
  umask(old_mask);
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("new.Quilx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask, as fopen creates files
  EXPECT_EQ(read_file(dir.file("new.Quilx")), good);
}

TEST_F(WritePathTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  ASSERT_EQ(mkdir(dir.file("skins").c_str(), 0755), 0);
  write_file(dir.file("skins/real.Quilx"), kOldSkin);
  // A relative target is resolved from the link's own directory, not from the working directory.
  ASSERT_EQ(symlink("skins/real.Quilx", dir.file("link.Quilx").c_str()), 0);
  ASSERT_EQ(run("link.Quilx").status, 0);
  struct stat st;
  // lstat examines the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(lstat(dir.file("link.Quilx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir.file("skins/real.Quilx")), good);
  EXPECT_EQ(list_dir(dir.file("skins")), std::vector<std::string>{"real.Quilx"});
}

TEST_F(WritePathTest, EarlierFailuresLeaveAnExistingFileUntouched) {
  write_file(dir.file("out.Quilx"), kOldSkin);
  const char *descriptions[] = {
      "BG=missing.png\nPF=pf.png\n",   // reader failure
      "BG=bg.png\n",                   // no playfield
  };
  for (const char *description : descriptions) {
    // Only the description changes; the images stay in place, so each failure comes from the text
    // alone.
    write_file(dir.file("skin.ini"), description);
    const RunResult r = run("out.Quilx");
    EXPECT_EQ(r.status, 1) << description;
    EXPECT_EQ(read_file(dir.file("out.Quilx")), kOldSkin) << description;
  }
  EXPECT_EQ(list_dir(dir.path()), inputs_and("out.Quilx"));
}

}  // namespace
