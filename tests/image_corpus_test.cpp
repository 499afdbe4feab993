// Runs the real compiler on every file of the malformed-image corpus
// (tests/corpus, see make_corpus.py there) under each image key, and on
// paths that are not regular files. Each run must end by itself with status
// 1, the key's message and the reader's "Could not parse" line, and must
// neither create the skin file nor touch one that is already there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/report.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Each row of the corpus table becomes one test, which settles on the message the file must draw
// and hands it to a shared check that runs the program for each key. That message is a size
// message when the file's name or its row gives a size, and a load message otherwise. The shared
// check writes a small description file, runs the program once without and once with an output
// file in place, and compares status, output and timing. The reason expected on standard error
// comes from calling the image loader inside the test itself. Two further tests keep table and
// folders in step and send paths of other kinds through the same check.
struct Key {
  const char *name;
  const char *load_message;  // printf format with the path
  const char *size_message;  // printf format with width and height
};

// Output is compared for equality, so these texts must match the program's byte for byte, newline
// included. BG names one accepted size and the other two keys name two, so a file meant to draw
// the size message under every key must be neither 240x160 nor 192x120.
const Key kKeys[] = {
    {"BG", "Could not load background image from %s\n", "Background image is %ux%u pixels, not 240x160 as expected.\n"},
    {"InnerBG", "Could not load inner background image from %s\n",
     "Inner background image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
    {"PF", "Could not load playfield image from %s\n",
     "Playfield image is %ux%u pixels, not 240x160 or 192x120 as expected.\n"},
};

// The format must hold exactly one %s. A result beyond 4095 characters would be cut, and the
// comparison with the program's output would then fail.
std::string format(const char *f, const std::string &path) {
  char text[4096];
  std::snprintf(text, sizeof text, f, path.c_str());
  return text;
}

// Width comes first, as in the messages. The longest of them with two ten-digit numbers stays well
// within 256 bytes.
std::string format_size(const char *f, unsigned w, unsigned h) {
  char text[256];
  std::snprintf(text, sizeof text, f, w, h);
  return text;
}

// The size a "size-" file's name gives ("size-100x50.bmp", "size-...-241x160.lbm").
bool size_from_name(const std::string &name, unsigned &w, unsigned &h) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. On
  // any other name w and h are left untouched, and the caller relies on that to keep the sizes
  // taken from the table row.
  if (name.rfind("size-", 0) != 0) return false;
  const size_t dot = name.rfind('.');
  // The search runs back from the dot so that the x of an extension such as .pcx is not taken. In
  // "size-100x50.pcx" the dot is at 11, the x at 8 and the dash at 4, which gives "100" and "50".
  size_t x = name.rfind('x', dot);
  // The nearest dash before the x skips any words in between: "size-odd-width-pbm-241x160.lbm"
  // still gives 241 and 160.
  size_t dash = name.rfind('-', x);
  // std::stoul throws when it finds no digits, so a name that starts with "size-" must end in
  // WIDTHxHEIGHT before its extension.
  w = static_cast<unsigned>(std::stoul(name.substr(dash + 1, x - dash - 1)));
  h = static_cast<unsigned>(std::stoul(name.substr(x + 1, dot - x - 1)));
  return true;
}

// What dravik adds on standard error: after a load message, the reason the
// intake records for the file; after a size message, nothing.
std::string reason_line(const std::string &image, const std::string &message) {
  // All load messages in kKeys begin with these words and no size message does, so the prefix
  // tells the two kinds apart. A new key has to keep to this.
  if (message.rfind("Could not load ", 0) != 0) return "";
  PixelImage pixels;
  ImageIntake intake;
  // The reason is taken from the loader rather than written out here, so the test checks that
  // program and loader agree, not how the reason is worded. The check for an empty reason keeps a
  // bare "why: " on both sides from passing.
  EXPECT_NE(load_checked_image(image.c_str(), pixels, &intake), 0) << image;
  EXPECT_FALSE(intake.reason.empty()) << image;
  return "why: " + escape_text(intake.reason) + "\n";
}

// Runs dravik with `image` under `key`, followed by valid images for every
// key (so that a file wrongly accepted leads to a written skin file), and
// checks the outcome. `expected` is the key's message.
void expect_refused(const TempDir &dir, const Key &key, const std::string &image, const std::string &expected) {
  SCOPED_TRACE(std::string(key.name) + "=" + image);
  const std::string kitten = source_path("examples/kitten/");
  const std::string description = dir.file("skin.ini");
  // The key under test stands twice in the file, first with the bad image and later with a valid
  // one. For BG the lines are BG=bad, BG=good, InnerBG=good, PF=good.
  write_file(description, std::string(key.name) + "=" + image + "\nBG=" + kitten + "background.png\nInnerBG=" + kitten +
                              "inner.png\nPF=" + kitten + "playfield.png\n");
  const std::string output = dir.file("out.Quilx");
  for (bool existing : {false, true}) {
    // The directory and output path are shared by all keys of a test, so the older skin left by
    // the previous key's second round has to be removed before the first round can show that
    // nothing was created.
    if (existing) write_file(output, "an older skin");
    else unlink(output.c_str());
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_program({program_path("dravik"), description, output}, dir.path());
    // The time is taken before reason_line loads the image again, so the limit below covers the
    // program's run alone. The steady clock does not jump when the system time is set.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A crash would end the run by a signal, so it is told apart from an orderly refusal with
    // status 1.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    // Equality, not a search for the message: a second complaint, or any other extra line, fails
    // the test too.
    EXPECT_EQ(r.out, expected + "Could not parse " + description + "\n");
    EXPECT_EQ(r.err, reason_line(image, expected));
    // A hang shows as a run that does not end at once.
    EXPECT_LT(seconds, 1.0);
    if (existing) {
      EXPECT_EQ(read_file(output), "an older skin");
    } else {
      EXPECT_FALSE(file_exists(output));
    }
  }
}

// Every file of the corpus with the reason it must be refused. A file added
// to the corpus needs its row here (see CorpusHasAReasonForEveryFile).
struct CorpusFile {
  // The part before the slash must be one of the folders walked in CorpusHasAReasonForEveryFile,
  // or the counts there disagree. The path also supplies the test's name.
  const char *path;    // under tests/corpus
  // Shown only in the trace of a failing test; it is not compared with what the program prints.
  const char *reason;  // why no key may take it
  // A header that claims a size no key takes (read from the header's bytes)
  // gets the size message before the rest is decoded; 0 when it does not.
  unsigned claimed_w = 0, claimed_h = 0;
};

// Rows without numbers get 0 for both claimed sizes and expect the load message, unless the file
// name starts with "size-". A name like claim-20000x20000.bmp does not, so its numbers are not
// read. The row with 33, 7 expects, under BG, "Background image is 33x7 pixels, not 240x160 as
// expected."
const CorpusFile kCorpus[] = {
    {"bmp/alpha-bitfields-cut-in-masks.bmp", "a 52-byte header with four bit fields ends before the alpha mask"},
    {"bmp/bit-count-0.bmp", "a bit depth of 0 names no pixel format"},
    {"bmp/bit-count-3.bmp", "3 bits a pixel is no BMP pixel format"},
    {"bmp/bitfields-888-in-16-bits.bmp", "8-8-8 bit-field masks cannot describe 16-bit pixels"},
    {"bmp/bitfields-overlapping.bmp", "the green bit field overlaps the red one"},
    {"bmp/claim-20000x20000-rle8.bmp", "an RLE8 header claims 20000x20000 pixels in a 1 KB file"},
    {"bmp/claim-20000x20000.bmp", "the header claims 20000x20000 pixels in a 1 KB file"},
    {"bmp/cut-in-half.bmp", "half of the pixel rows are missing"},
    {"bmp/cut-in-header.bmp", "the file ends inside its header"},
    {"bmp/empty.bmp", "an empty file"},
    {"bmp/fuzz-slow-d40875b11f34.bmp", "a fuzzer's unit that once took long to refuse", 33, 7},
    {"bmp/fuzz-timeout-02158abf93de.bmp", "a fuzzer's unit that once looked like a hang", 20, 3844},
    {"bmp/header-size-108.bmp", "a 108-byte info header of zeros: it claims 0x0 pixels"},
    {"bmp/height-int-min.bmp", "a height of -2^31 (top-down rows, and no such size)"},
    {"bmp/indexed-without-palette.bmp", "an 8-bit image with no colour table"},
    {"bmp/not-a-bmp.bmp", "PNG bytes under a .bmp name"},
    {"bmp/offset-7fffffff.bmp", "the pixel data offset lies far past the end of the file"},
    {"bmp/palette-2-pixel-200.bmp", "pixels name entry 200 of a 2-entry palette"},
    {"bmp/rle4-cut-short.bmp", "the RLE4 stream ends before the image does"},
    {"bmp/rle4-delta-above-top.bmp", "an RLE4 delta moves above the top row"},
    {"bmp/rle8-absolute-cut.bmp", "an RLE8 absolute run's bytes are missing"},
    {"bmp/rle8-cut-short.bmp", "the RLE8 stream ends before the image does"},
    {"bmp/rle8-delta-above-top.bmp", "an RLE8 delta moves above the top row"},
    {"bmp/rle8-delta-past-right.bmp", "an RLE8 delta moves 5 pixels past the right edge"},
    {"bmp/rle8-index-beyond-palette.bmp", "an RLE8 pixel names an entry beyond the palette"},
    {"bmp/size-100x50.bmp", "well-formed, but 100x50: the size message"},
    {"bmp/unknown-compression.bmp", "compression method 7 is unknown"},
    {"bmp/wrap-40000000x4.bmp", "width times height wraps 32 bits"},
    {"bmp/wrap-negative-width.bmp", "a negative width"},
    {"tga/bad-map-type.tga", "colour map type 7 is unknown"},
    {"tga/claim-20000x20000-rle.tga", "an RLE header claims 20000x20000 pixels in a 1 KB file"},
    {"tga/claim-20000x20000.tga", "the header claims 20000x20000 pixels in a 1 KB file"},
    {"tga/claim-32768x32768.tga", "the header claims 32768x32768 pixels"},
    {"tga/cut-in-half.tga", "half of the pixel rows are missing"},
    {"tga/empty.tga", "an empty file"},
    {"tga/fuzz-slow-a383459f5a09.tga", "a fuzzer's unit that once took long to refuse"},
    {"tga/map-15-bit-entries.tga", "15-bit colour map entries are not read"},
    {"tga/map-300-entries-header-only.tga", "a colour map of 300 entries, and nothing after the header"},
    {"tga/map-300-entries.tga", "a colour map of more than 256 entries"},
    {"tga/map-65535-entries.tga", "a colour map of 65535 entries"},
    {"tga/mapped-empty-map.tga", "a colour-mapped image with an empty map"},
    {"tga/mapped-index-beyond-map.tga", "pixels name entries beyond the colour map"},
    {"tga/right-to-left.tga", "pixels stored right to left are not read"},
    {"tga/rle-cut-short.tga", "the RLE stream ends before the image does"},
    {"tga/rle-mapped-index-beyond-map.tga", "RLE pixels name entries beyond the colour map"},
    {"tga/rle-packet-past-row.tga", "an RLE run packet goes past the end of its row"},
    {"tga/rle-raw-packet-past-row.tga", "an RLE raw packet goes past the end of its row"},
    {"tga/size-100x50.tga", "well-formed, but 100x50: the size message"},
    {"tga/true-colour-8-bit.tga", "8 bits a pixel is no true-colour format"},
    {"tga/unknown-type-32.tga", "image type 32 is unknown"},
    {"tga/zero-width.tga", "a width of 0"},
    {"pcx/claim-20000x20000.pcx", "the header claims 20000x20000 pixels in a 1 KB file"},
    {"pcx/cut-in-half-24-bit.pcx", "a 24-bit file with half its scanlines missing"},
    {"pcx/cut-in-half.pcx", "half of the scanlines are missing"},
    {"pcx/empty.pcx", "an empty file"},
    {"pcx/fuzz-slow-84755fad921f.pcx", "a fuzzer's unit that once took long to refuse", 1, 1},
    {"pcx/fuzz-timeout-d138daacab4e.pcx", "a fuzzer's unit that once looked like a hang", 33, 7},
    {"pcx/line-shorter-than-image.pcx", "a scanline shorter than the image is wide"},
    {"pcx/no-palette-index-200.pcx", "no 256-colour palette, and pixels name entry 200"},
    {"pcx/not-a-pcx.pcx", "the first byte is not the PCX mark"},
    {"pcx/palette-cut-short.pcx", "the 256-colour palette is cut short"},
    {"pcx/size-100x50.pcx", "well-formed, but 100x50: the size message"},
    {"pcx/two-planes.pcx", "two colour planes is no PCX pixel format"},
    {"pcx/wrap-ffff.pcx", "the header's 65535x65535 claim"},
    {"pcx/wrap-xmin-above-xmax.pcx", "the left edge lies right of the right edge"},
    {"lbm/body-cut-short.lbm", "the BODY ends before the image does"},
    {"lbm/byterun-literal-past-line.lbm", "a ByteRun1 literal goes past the end of its line"},
    {"lbm/byterun-past-line.lbm", "a ByteRun1 run goes past the end of its line"},
    {"lbm/claim-20000x20000.lbm", "the header claims 20000x20000 pixels in a 1 KB file"},
    {"lbm/cmap-1000-entries.lbm", "a colour map of 1000 entries"},
    {"lbm/cmap-not-whole-entries.lbm", "a colour map that is not whole entries"},
    {"lbm/compression-2.lbm", "compression method 2 is unknown"},
    {"lbm/empty.lbm", "an empty file"},
    {"lbm/fuzz-slow-af4ac2e7814d.lbm", "a fuzzer's unit that once took long to refuse", 33, 7},
    {"lbm/huge-chunk-length.lbm", "a chunk claims 2 GB"},
    {"lbm/huge-cmap-length.lbm", "a colour map chunk claims 4 GB"},
    {"lbm/index-beyond-cmap.lbm", "pixels name entries beyond the colour map"},
    {"lbm/mask-plane.lbm", "a mask plane after the bit planes is not read"},
    {"lbm/no-body.lbm", "no BODY chunk"},
    {"lbm/no-cmap.lbm", "no colour map"},
    {"lbm/not-an-lbm.lbm", "an IFF file of another kind (AIFF)"},
    {"lbm/planes-0.lbm", "0 bit planes"},
    {"lbm/planes-9.lbm", "9 bit planes"},
    {"lbm/size-odd-width-pbm-241x160.lbm", "a well-formed odd-width PBM of 241x160: the size message"},
    {"png/bad-crc.png", "a chunk whose CRC does not match"},
    {"png/claim-20000x20000.png", "the header claims 20000x20000 pixels"},
    {"png/claim-65535x65535-rgba.png", "the header claims 65535x65535 RGBA pixels"},
    {"png/cut-in-half.png", "the file is cut in half"},
    {"png/empty.png", "an empty file"},
    {"png/fuzz-slow-a5b5bbd746e1.png", "a fuzzer's unit that once took long to refuse"},
    {"png/no-ihdr.png", "no IHDR chunk"},
    {"png/not-a-png.png", "BMP bytes under a .png name"},
    {"png/palette-index-beyond-plte.png", "pixels name entries beyond the PLTE chunk"},
    {"png/size-100x50.png", "well-formed, but 100x50: the size message"},
    {"png/too-little-pixel-data.png", "the image data is far too short"},
    {"png/wrap-ffffffff.png", "the header claims 4294967295 pixels a side"},
    {"gif/claim-20000x20000.gif", "the screen descriptor claims 20000x20000 pixels"},
    {"gif/cut-in-half.gif", "half of the first frame's data is missing"},
    {"gif/empty.gif", "an empty file"},
    {"gif/frame-at-an-offset.gif", "a 100x50 first frame at 10,10 of a 240x160 screen leaves pixels without a colour"},
    {"gif/index-beyond-map.gif", "pixels name entry 5 of a 4-entry colour map"},
    {"gif/no-colour-map.gif", "neither a global nor a local colour map"},
    {"gif/not-a-gif.gif", "the version \"7\" after \"GIF\" is no GIF version"},
    {"gif/size-100x50.gif", "well-formed, but 100x50: the size message"},
    {"any/bmp-named-png.png", "BMP content under a .png name"},
    {"any/no-extension", "a path with no extension names no format"},
    {"any/png-named-bmp.bmp", "PNG content under a .bmp name"},
    {"any/png-named-lbm.lbm", "PNG content under a .lbm name"},
    {"any/png-named-pcx.pcx", "PNG content under a .pcx name"},
    {"any/png-named-tga.tga", "PNG content under a .tga name"},
    {"any/unknown-extension.gif", "PNG content under a .gif name"},
};

class MalformedImage : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(MalformedImage, IsRefusedUnderEveryKey) {
  const CorpusFile &c = GetParam();
  SCOPED_TRACE(std::string(c.path) + ": " + c.reason);
  TempDir dir;
  const std::string path = source_path(std::string("tests/corpus/") + c.path);
  // Stops here because a file that is not there is refused with the load message as well, so a
  // mistyped path would otherwise pass as a proper refusal.
  ASSERT_TRUE(file_exists(path));
  // The folder is dropped because size_from_name looks for its prefix at the very start.
  const std::string name = path.substr(path.rfind('/') + 1);
  unsigned w = c.claimed_w, h = c.claimed_h;
  // size_from_name stands on the left so that it always runs and can replace w and h. When it
  // returns false they still hold the row's claim, and a width other than 0 is enough to choose
  // the size message.
  const bool wrong_size = size_from_name(name, w, h) || w != 0;
  for (const Key &key : kKeys) {
    expect_refused(dir, key, path, wrong_size ? format_size(key.size_message, w, h) : format(key.load_message, path));
  }
}

// A readable test name from a corpus path: "bmp/rle8-cut-short.bmp" becomes
// "bmp_rle8_cut_short_bmp".
std::string case_name(const ::testing::TestParamInfo<CorpusFile> &info) {
  std::string name = info.param.path;
  for (char &ch : name) {
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and names must
    // be unique: two paths that differ only in punctuation would clash. The cast is needed because
    // isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, MalformedImage, ::testing::ValuesIn(kCorpus), case_name);

TEST(ImageCorpus, CorpusHasAReasonForEveryFile) {
  std::set<std::string> listed;
  for (const CorpusFile &c : kCorpus) listed.insert(c.path);
  int files = 0;
  for (const char *folder : {"bmp", "tga", "pcx", "lbm", "png", "gif", "any"}) {
    for (const std::string &name : list_dir(source_path(std::string("tests/corpus/") + folder))) {
      ++files;
      EXPECT_EQ(listed.count(std::string(folder) + "/" + name), 1u) << folder << "/" << name << " has no reason";
    }
  }
  // The loop above reports files without a row; this catches rows without a file. Once every file
  // found is listed, equal totals leave no row over.
  EXPECT_EQ(files, static_cast<int>(listed.size()));
}

TEST(ImageCorpus, PathsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.png");
  // Opening a pipe for plain reading waits until a writer comes, and none does here. The setup
  // steps use ASSERT because a path that failed to be made would be refused as missing and prove
  // nothing about its kind.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.bmp");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string device = dir.file("zero.tga");
  // /dev/zero never reports an end, so a reader that went on until end of file would not finish.
  // The link gives the device an image extension, so the refusal cannot be put down to the name.
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  const std::string dangling = dir.file("gone.pcx");
  // The link itself exists but its target is never created, unlike missing.lbm below, where there
  // is no entry at all.
  ASSERT_EQ(symlink(dir.file("nothing-here.pcx").c_str(), dangling.c_str()), 0);
  for (const std::string &path : {fifo, folder, device, dangling, dir.file("missing.lbm")}) {
    // None of these paths has a size to report, so the load message is expected under each key.
    for (const Key &key : kKeys) expect_refused(dir, key, path, format(key.load_message, path));
  }
}

}  // namespace
