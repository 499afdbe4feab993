// One command-line convention for the four programs: --help prints the usage
// to standard output and ends with status 0, --version prints the program's
// name and version, and neither touches a file or reads "--help" as a path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct Program {
  const char *name;
  const char *usage;  // the first line of its help
};

const Program kPrograms[] = {
    {"dravik", "usage: dravik SKIN.ini SKIN.Quilx\n"},
    {"dravik-check", "usage: dravik-check [--all] [--format=json] SKIN.ini [MARKED.png]\n"},
    {"dravik-preview", "usage: dravik-preview [--scale N] SKIN.Quilx PICTURE.png\n"},
    {"dravik-template", "usage: dravik-template [--guide] OUT.png\n"},
    {"dravik-fit", "usage: dravik-fit [--dither none|ordered|diffusion] [--no-scale] [--alpha-threshold N] SKIN.ini OUT_FOLDER\n"},
    {"dravik-unpack", "usage: dravik-unpack SKIN.Quilx OUT_FOLDER\n"},
};

class CommandLine : public ::testing::TestWithParam<Program> {};

TEST_P(CommandLine, HelpPrintsTheUsageAndSucceeds) {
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
}

// The project's version as CMakeLists.txt declares it.
std::string declared_version() {
  const std::string cmake = read_file(source_path("CMakeLists.txt"));
  const std::string mark = "project(dravik VERSION ";
  const size_t at = cmake.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  return cmake.substr(start, cmake.find_first_of(" )", start) - start);
}

TEST_P(CommandLine, VersionPrintsNameAndVersion) {
  const Program &p = GetParam();
  TempDir dir;
  const RunResult r = run_program({program_path(p.name), "--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_NE(declared_version(), "");
  EXPECT_EQ(r.out, std::string(p.name) + " " + declared_version() + "\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// The shipped programs run on the project's own decoders and font: neither
// Allegro nor any X11 library may be linked, statically linked or not.
TEST_P(CommandLine, LinksNoAllegroAndNoX11) {
  const Program &p = GetParam();
  const std::string ldd = find_in_path("ldd");
  ASSERT_NE(ldd, "") << "ldd is needed for this test";
  const RunResult r = run_program({ldd, program_path(p.name)});
  // ldd ends with status 1 and "not a dynamic executable" for a static one.
  const std::string listing = r.out + r.err;
  EXPECT_TRUE(r.status == 0 || listing.find("not a dynamic executable") != std::string::npos) << listing;
  for (const char *library : {"alleg", "libX", "xcb", "libjpgalleg"}) {
    EXPECT_EQ(listing.find(library), std::string::npos) << p.name << " links " << library << ":\n" << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &p) {
                           std::string name = p.param.name;
                           for (char &c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
