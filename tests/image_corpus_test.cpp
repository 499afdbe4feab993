// Runs the real compiler on every file of the malformed-image corpus
// (tests/corpus, see make_corpus.py there) under each image key, and on
// paths that are not regular files. Each run must end by itself with status
// 1, the key's message and the reader's "Could not parse" line, and must
// neither create the skin file nor touch one that is already there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct Key {
  const char *name;
  const char *load_message;  // printf format with the path
  const char *size_message;  // printf format with width and height
};

const Key kKeys[] = {
    {"BG", "Could not load background image from %s\n", "Background image is %ux%u pixels, not 240x160 as expected.\n"},
    {"InnerBG", "Could not load inner background image from %s\n",
     "Inner background image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
    {"PF", "Could not load playfield image from %s\n",
     "Playfield image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
};

std::string format(const char *f, const std::string &path) {
  char text[4096];
  std::snprintf(text, sizeof text, f, path.c_str());
  return text;
}

std::string format_size(const char *f, unsigned w, unsigned h) {
  char text[256];
  std::snprintf(text, sizeof text, f, w, h);
  return text;
}

// The size a "size-" file's name gives ("size-100x50.bmp", "size-...-241x160.lbm").
bool size_from_name(const std::string &name, unsigned &w, unsigned &h) {
  if (name.rfind("size-", 0) != 0) return false;
  const size_t dot = name.rfind('.');
  size_t x = name.rfind('x', dot);
  size_t dash = name.rfind('-', x);
  w = static_cast<unsigned>(std::stoul(name.substr(dash + 1, x - dash - 1)));
  h = static_cast<unsigned>(std::stoul(name.substr(x + 1, dot - x - 1)));
  return true;
}

// Runs dravik with `image` under `key`, followed by valid images for every
// key (so that a file wrongly accepted leads to a written skin file), and
// checks the outcome. `expected` is the key's message.
void expect_refused(const TempDir &dir, const Key &key, const std::string &image, const std::string &expected) {
  SCOPED_TRACE(std::string(key.name) + "=" + image);
  const std::string kitten = source_path("examples/kitten/");
  const std::string description = dir.file("skin.ini");
  write_file(description, std::string(key.name) + "=" + image + "\nBG=" + kitten + "background.png\nInnerBG=" + kitten +
                              "inner.png\nPF=" + kitten + "playfield.png\n");
  const std::string output = dir.file("out.Quilx");
  for (bool existing : {false, true}) {
    if (existing) write_file(output, "an older skin");
    else unlink(output.c_str());
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_program({program_path("dravik"), description, output}, dir.path());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected + "Could not parse " + description + "\n");
    EXPECT_EQ(r.err, "");
    // A hang shows as a run that does not end at once.
    EXPECT_LT(seconds, 1.0);
    if (existing) {
      EXPECT_EQ(read_file(output), "an older skin");
    } else {
      EXPECT_FALSE(file_exists(output));
    }
  }
}

TEST(ImageCorpus, EveryMalformedFileIsRefusedUnderEveryKey) {
  TempDir dir;
  int files = 0;
  for (const char *folder : {"bmp", "tga", "pcx", "lbm", "png", "any"}) {
    const std::string root = source_path(std::string("tests/corpus/") + folder);
    for (const std::string &name : list_dir(root)) {
      ++files;
      const std::string path = root + "/" + name;
      unsigned w = 0, h = 0;
      const bool wrong_size = size_from_name(name, w, h);
      for (const Key &key : kKeys) {
        expect_refused(dir, key, path, wrong_size ? format_size(key.size_message, w, h) : format(key.load_message, path));
      }
    }
  }
  // The corpus is all there (make_corpus.py writes 101 files, fuzzing added more).
  EXPECT_GE(files, 100);
}

TEST(ImageCorpus, PathsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.bmp");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string device = dir.file("zero.tga");
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  const std::string dangling = dir.file("gone.pcx");
  ASSERT_EQ(symlink(dir.file("nothing-here.pcx").c_str(), dangling.c_str()), 0);
  for (const std::string &path : {fifo, folder, device, dangling, dir.file("missing.lbm")}) {
    for (const Key &key : kKeys) expect_refused(dir, key, path, format(key.load_message, path));
  }
}

}  // namespace
