// cmake --install, as `make install` runs it: the programs and man pages land
// under the prefix, below DESTDIR when it is set. Other tools may install
// files of their own; only these must be there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace testing_support;

std::string build_dir() {
  const std::string dravik = program_path("dravik");
  return dravik.substr(0, dravik.rfind('/'));
}

struct Installed {
  const char *path;  // below the prefix
  const char *source;  // file it must equal, relative to the source folder; null for a program
};

const Installed kInstalled[] = {
    {"bin/dravik", nullptr},
    {"bin/dravik-template", nullptr},
    {"share/man/man1/dravik.1", "docs/dravik.1"},
    {"share/man/man1/dravik-template.1", "docs/dravik-template.1"},
    {"bin/dravik-check", nullptr},
    {"share/man/man1/dravik-check.1", "docs/dravik-check.1"},
    {"bin/dravik-fit", nullptr},
    {"share/man/man1/dravik-fit.1", "docs/dravik-fit.1"},
    {"bin/dravik-unpack", nullptr},
    {"share/man/man1/dravik-unpack.1", "docs/dravik-unpack.1"},
};

void expect_installed(const std::string &prefix) {
  for (const Installed &f : kInstalled) {
    const std::string path = prefix + "/" + f.path;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path << " was not installed";
    if (f.source == nullptr) {
      EXPECT_TRUE(st.st_mode & S_IXUSR) << path << " is not executable";
    } else {
      EXPECT_EQ(read_file(path), read_file(source_path(f.source))) << path;
    }
  }
  // The installed compiler runs on its own.
  const RunResult run = run_program({prefix + "/bin/dravik"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n");
}

TEST(InstallTest, InstallsProgramsAndManPagesUnderThePrefix) {
  const std::string cmake = find_in_path("cmake");
  ASSERT_FALSE(cmake.empty());
  TempDir dir;
  const std::string prefix = dir.file("usr");
  const RunResult run = run_program({cmake, "--install", build_dir(), "--prefix", prefix});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  expect_installed(prefix);
}

TEST(InstallTest, DestdirGoesInFrontOfThePrefix) {
  const std::string cmake = find_in_path("cmake");
  const std::string env = find_in_path("env");
  ASSERT_FALSE(cmake.empty());
  ASSERT_FALSE(env.empty());
  TempDir dir;
  const RunResult run =
      run_program({env, "DESTDIR=" + dir.file("stage"), cmake, "--install", build_dir(), "--prefix", "/opt/dravik"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  expect_installed(dir.file("stage/opt/dravik"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"stage"});
}

}  // namespace
