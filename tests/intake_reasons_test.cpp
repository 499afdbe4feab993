// Every class of refusal names its reason: one row a case, with the kind
// and the phrase the intake must give. The files are the malformed corpus
// (tests/corpus), paths made here (folders, pipes, devices, a sparse file
// over the cap) and files of other formats that ImageMagick writes at test
// time (/usr/bin/convert, installed by scripts/install-deps.sh) under the
// names of formats that are read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Ends the phrase of the two kExtensionNotRead rows, the one with no extension at all and the one
// with .tif. This constant and the ones below are joined into the phrases while kCases is being
// built, so they have to be defined above it: objects in one source file are initialised from top
// to bottom.
const std::string kRead = "(read: .png, .bmp, .tga, .pcx, .lbm, .jpg, .jpeg, .gif)";
// 4194304 is 2048 x 2048, or 4096 x 1024, so an image can keep to 4096 a side and still have too
// many pixels. Claims of a zero or negative side, such as 0x160 and -240x160, are expected to end
// with this same text.
const std::string kCaps = "(at most 4096 a side and 4194304 in all are read)";

// What each kind of refusal tells a person to do.
const std::string kSaveAsPng = "; save the picture again as PNG, which is always read";
// Expected after each truncation phrase except the one for the empty file, which stops at
// "(truncated at byte 0)".
const std::string kFetchAgain = "; the file is incomplete: copy or download it again";
// Goes with the rows whose pixels name an entry past the palette.
const std::string kSaveAgain = "; save the picture again from your editor";
// Goes with the kMalformed rows. The bad CRC row leaves it out, as that row compares only the
// start of the reason.
const std::string kDamaged =
    "; the file is damaged or not what its name says: save the picture again from your editor";

// The name may also be a bare folder such as "bmp", which is how the corpus test below lists the
// files.
std::string corpus(const std::string &name) { return source_path("tests/corpus/" + name); }

// Offsets count from 0, so in a file that was cut off the first missing byte has the file's size
// as its offset: a file of 500 bytes is truncated at byte 500. Measuring the file keeps the
// expected phrases right when a corpus file changes length or a JPEG is encoded to a different
// size.
std::string size_of(const std::string &path) { return std::to_string(read_file(path).size()); }

// An image of another format written by ImageMagick under `name`.
std::string magick_file(const TempDir &dir, const std::string &format, const std::string &name) {
  // The extension in `name` may contradict `format`, which is what the rows for another format's
  // content need.
  const std::string path = dir.file(name);
  // The "JPEG:" style prefix on the output path makes convert write that format whatever the
  // extension says. Without it "photo.png" would come out as a real PNG.
  const RunResult r =
      run_program({"/usr/bin/convert", "-size", "24x16", "gradient:red-blue", format + ":" + path});
  // ASSERT_EQ returns without a value, so it cannot stand in a function that returns a string.
  // After a failure here the path is still returned and the row goes on.
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

// One row of the table. `path` runs first and creates the file if the row needs one, then the file
// is loaded, then `reason` runs with that same path. Both are functions because the temporary
// folder does not exist yet when the table is built, and some phrases depend on the size of the
// finished file.
struct Case {
  const char *name;
  std::function<std::string(const TempDir &)> path;
  RefusalKind kind;
  std::function<std::string(const std::string &path)> reason;  // the phrase, from the path
  // Set where only the opening words are fixed. The default lets a row leave it out and have its
  // whole reason compared.
  bool prefix = false;                                          // the phrase starts with it
};

// For reasons that do not depend on the file, so the path is ignored. The text is captured by
// copy: the argument is a temporary that is gone before the test calls the function.
std::function<std::string(const std::string &)> phrase(const std::string &text) {
  return [text](const std::string &) { return text; };
}

// Adapts a corpus file to the `path` member. Nothing is made in the temporary folder, and the name
// is turned into a full path only when the row runs.
std::function<std::string(const TempDir &)> in_corpus(const std::string &name) {
  return [name](const TempDir &) { return corpus(name); };
}

// The rows share one temporary folder, so each file made here needs a name that no other row uses,
// and no row may create "missing.png" or "missing". Some rows also fix which reason wins when two
// apply: a missing file without an extension reports that there is no such file, not that its name
// is unreadable.
const Case kCases[] = {
    // The file itself.
    {"missing file", [](const TempDir &d) { return d.file("missing.png"); }, RefusalKind::kNoSuchFile,
     phrase("no such file")},
    {"missing file without extension", [](const TempDir &d) { return d.file("missing"); }, RefusalKind::kNoSuchFile,
     phrase("no such file")},
    {"folder",
     [](const TempDir &d) {
       // The .png ending gives the folder a name that would be read, so the refusal has to come
       // from what the path is and not from its extension.
       mkdir(d.file("folder.png").c_str(), 0700);
       return d.file("folder.png");
     },
     RefusalKind::kNotRegularFile, phrase("not a regular file (a folder)")},
    {"pipe",
     [](const TempDir &d) {
       // Nothing ever opens the other end. Opening a pipe for reading in blocking mode waits for a
       // writer, so a loader that did that would hang here instead of failing.
       mkfifo(d.file("pipe.bmp").c_str(), 0600);
       return d.file("pipe.bmp");
     },
     RefusalKind::kNotRegularFile, phrase("not a regular file (a pipe)")},
    {"device",
     [](const TempDir &d) {
       // The link gives the device a name with an extension that is read. The expected reason
       // speaks of a device, so the link has to be followed before the file type is judged.
       // /dev/zero has no end, so reading it whole would never finish.
       symlink("/dev/zero", d.file("zero.tga").c_str());
       return d.file("zero.tga");
     },
     RefusalKind::kNotRegularFile, phrase("not a regular file (a device)")},
    {"file over 20 MiB",
     [](const TempDir &d) {
       // A new file is empty, and ftruncate needs a descriptor open for writing to extend it.
       const int fd = open(d.file("big.png").c_str(), O_CREAT | O_WRONLY, 0600);
       // 20 << 20 is 20971520, the largest size read, and one byte more gives the 20971521 in the
       // expected phrase. Extending the file this way writes no data, so the row stays quick.
       EXPECT_EQ(ftruncate(fd, (off_t{20} << 20) + 1), 0);
       close(fd);
       return d.file("big.png");
     },
     RefusalKind::kTooLarge, phrase("the file is 20971521 bytes, more than the 20971520 read")},
    // The name.
    {"no extension", in_corpus("any/no-extension"), RefusalKind::kExtensionNotRead,
     phrase("the name has no extension " + kRead)},
    {".tif", [](const TempDir &d) { return magick_file(d, "TIFF", "photo.tif"); }, RefusalKind::kExtensionNotRead,
     phrase("the extension .tif is not read " + kRead)},
    // Another format's content.
    {"JPEG under .png", [](const TempDir &d) { return magick_file(d, "JPEG", "photo.png"); },
     RefusalKind::kOtherFormat, phrase("this is a JPEG file; named .jpg it is read")},
    {"GIF under .bmp", [](const TempDir &d) { return magick_file(d, "GIF", "anim.bmp"); }, RefusalKind::kOtherFormat,
     phrase("this is a GIF file; named .gif it is read")},
    {"TIFF under .pcx", [](const TempDir &d) { return magick_file(d, "TIFF", "scan.pcx"); },
     RefusalKind::kOtherFormat, phrase("this is a TIFF file")},
    {"PNG under .gif", in_corpus("any/unknown-extension.gif"), RefusalKind::kOtherFormat,
     phrase("this is a PNG file; named .png it is read")},
    {"PNG under .tga", in_corpus("any/png-named-tga.tga"), RefusalKind::kOtherFormat, phrase("this is a PNG file; named .png it is read")},
    {"PNG under .lbm", in_corpus("any/png-named-lbm.lbm"), RefusalKind::kOtherFormat, phrase("this is a PNG file; named .png it is read")},
    {"BMP under .png", in_corpus("any/bmp-named-png.png"), RefusalKind::kOtherFormat, phrase("this is a BMP file; named .bmp it is read")},
    {"ILBM under .bmp", [](const TempDir &d) { return magick_file(d, "ILBM", "amiga.bmp"); },
     RefusalKind::kOtherFormat, phrase("this is an IFF ILBM file; named .lbm it is read")},
    {"AIFF under .lbm", in_corpus("lbm/not-an-lbm.lbm"), RefusalKind::kOtherFormat,
     phrase("this is an IFF file of another kind (AIFF), not an ILBM picture")},
    {"text under .png", [](const TempDir &d) { write_file(d.file("text.png"), "BG=x\n"); return d.file("text.png"); },
     RefusalKind::kMalformed, phrase("not a PNG file (no PNG signature)" + kDamaged)},
    // Absurd size claims.
    {"BMP 20000x20000", in_corpus("bmp/claim-20000x20000.bmp"), RefusalKind::kAbsurdSize,
     phrase("the header claims 20000x20000 pixels " + kCaps)},
    {"BMP negative width", in_corpus("bmp/wrap-negative-width.bmp"), RefusalKind::kAbsurdSize,
     phrase("the header claims -240x160 pixels " + kCaps)},
    {"TGA zero width", in_corpus("tga/zero-width.tga"), RefusalKind::kAbsurdSize,
     phrase("the header claims 0x160 pixels " + kCaps)},
    {"PCX 65535x65535", in_corpus("pcx/wrap-ffff.pcx"), RefusalKind::kAbsurdSize,
     phrase("the header claims 65536x65536 pixels " + kCaps)},
    {"PNG 4294967295 a side", in_corpus("png/wrap-ffffffff.png"), RefusalKind::kAbsurdSize,
     phrase("the header claims 4294967295x4294967295 pixels " + kCaps)},
    {"ILBM 20000x20000", in_corpus("lbm/claim-20000x20000.lbm"), RefusalKind::kAbsurdSize,
     phrase("the header claims 20000x20000 pixels " + kCaps)},
    // Variants not read.
    {"BMP overlapping bit fields", in_corpus("bmp/bitfields-overlapping.bmp"), RefusalKind::kMalformed,
     phrase("16-bit BMP bit fields red 0xF00, green 0xFF0, blue 0xF, alpha 0x0, which are not separate runs of bits "
            "within the pixel" + kDamaged)},
    {"15-bit TGA map", in_corpus("tga/map-15-bit-entries.tga"), RefusalKind::kVariantNotRead,
     phrase("15-bit TGA colour map entries" + kSaveAsPng)},
    {"right-to-left TGA", in_corpus("tga/right-to-left.tga"), RefusalKind::kVariantNotRead,
     phrase("right-to-left TGA rows" + kSaveAsPng)},
    {"TGA packet across rows", in_corpus("tga/rle-packet-past-row.tga"), RefusalKind::kVariantNotRead,
     phrase("a TGA RLE packet that crosses the end of file row 0" + kSaveAsPng)},
    {"ILBM mask plane", in_corpus("lbm/mask-plane.lbm"), RefusalKind::kVariantNotRead, phrase("an ILBM mask plane (save the picture without a mask)")},
    {"PCX two planes", in_corpus("pcx/two-planes.pcx"), RefusalKind::kVariantNotRead,
     phrase("PCX of 8 bits a plane in 2 planes (read: 8 bits in 1 or 3 planes, 1, 2 or 4 bits in 1, 1 bit in 2 "
            "to 4)" + kSaveAsPng)},
    // Truncated.
    {"empty", in_corpus("bmp/empty.bmp"), RefusalKind::kTruncated, phrase("the file is empty (truncated at byte 0)")},
    {"BMP cut in half", in_corpus("bmp/cut-in-half.bmp"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the pixel rows)" + kFetchAgain; }},
    {"BMP cut in the header", in_corpus("bmp/cut-in-header.bmp"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the info header)" + kFetchAgain; }},
    {"BMP cut before its alpha mask", in_corpus("bmp/alpha-bitfields-cut-in-masks.bmp"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the bit-field masks)" + kFetchAgain; }},
    {"RLE8 cut short", in_corpus("bmp/rle8-cut-short.bmp"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the RLE8 stream)" + kFetchAgain; }},
    {"TGA cut in half", in_corpus("tga/cut-in-half.tga"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the pixel rows)" + kFetchAgain; }},
    {"TGA RLE cut short", in_corpus("tga/rle-cut-short.tga"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the RLE pixel data)" + kFetchAgain; }},
    {"PCX cut in half", in_corpus("pcx/cut-in-half.pcx"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the scanlines)" + kFetchAgain; }},
    {"PCX palette cut short", in_corpus("pcx/palette-cut-short.pcx"), RefusalKind::kTruncated,
     [](const std::string &p) {
       // size_of runs after the load and reads the file at its path again, so a row's file has to
       // stay in place until its reason has been compared.
       return "truncated at byte " + size_of(p) + " (in the 256-colour palette)" + kFetchAgain;
     }},
    {"ILBM body cut short", in_corpus("lbm/body-cut-short.lbm"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the BODY)" + kFetchAgain; }},
    {"JPEG cut short",
     [](const TempDir &d) {
       // The complete JPEG gets a name of its own, and only the cut copy is loaded.
       const std::string whole = read_file(magick_file(d, "JPEG", "whole.jpg"));
       // Integer division, so a JPEG of 1001 bytes is cut to 500 and the reason must then say byte
       // 500. The start of the file is kept, so it still looks like a JPEG and is refused for its
       // missing end.
       write_file(d.file("cut.jpg"), whole.substr(0, whole.size() / 2));
       return d.file("cut.jpg");
     },
     RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the JPEG data)" + kFetchAgain; }},
    {"PNG cut in half", in_corpus("png/cut-in-half.png"), RefusalKind::kTruncated,
     [](const std::string &p) { return "truncated at byte " + size_of(p) + " (in the PNG chunks)" + kFetchAgain; }},
    // Pixels past the palette.
    {"BMP entry 200 of 2", in_corpus("bmp/palette-2-pixel-200.bmp"), RefusalKind::kIndexPastPalette,
     phrase("pixel 0,0 names palette entry 200 of a palette of 2 entries" + kSaveAgain)},
    {"TGA entry 77 of 4", in_corpus("tga/rle-mapped-index-beyond-map.tga"), RefusalKind::kIndexPastPalette,
     phrase("pixel 0,0 names palette entry 77 of a palette of 4 entries" + kSaveAgain)},
    {"PCX entry 200 of 16", in_corpus("pcx/no-palette-index-200.pcx"), RefusalKind::kIndexPastPalette,
     phrase("pixel 0,0 names palette entry 200 of a palette of 16 entries" + kSaveAgain)},
    {"ILBM entry 9 of 4", in_corpus("lbm/index-beyond-cmap.lbm"), RefusalKind::kIndexPastPalette,
     phrase("pixel 0,0 names palette entry 9 of a palette of 4 entries" + kSaveAgain)},
    // Rows are widened from their right end, so the last pixel of row 0 is
    // the first found.
    {"PNG entry 9 of 2", in_corpus("png/palette-index-beyond-plte.png"), RefusalKind::kIndexPastPalette,
     phrase("pixel 239,0 names palette entry 9 of a PLTE of 2 entries" + kSaveAgain)},
    // Malformed otherwise.
    {"BMP compression 7", in_corpus("bmp/unknown-compression.bmp"), RefusalKind::kMalformed,
     phrase("compression method 7 is unknown" + kDamaged)},
    {"BMP without colour table", in_corpus("bmp/indexed-without-palette.bmp"), RefusalKind::kMalformed,
     phrase("an image of 8 bits a pixel without a colour table" + kDamaged)},
    {"RLE8 delta past the right edge", in_corpus("bmp/rle8-delta-past-right.bmp"), RefusalKind::kMalformed,
     phrase("an RLE delta moves past the right edge" + kDamaged)},
    {"TGA map type 7", in_corpus("tga/bad-map-type.tga"), RefusalKind::kMalformed,
     phrase("colour map type 7 is unknown" + kDamaged)},
    {"PCX without its mark", in_corpus("pcx/not-a-pcx.pcx"), RefusalKind::kMalformed,
     phrase("not a PCX file (no 0x0A mark)" + kDamaged)},
    {"ILBM without BODY", in_corpus("lbm/no-body.lbm"), RefusalKind::kMalformed, phrase("no BODY chunk" + kDamaged)},
    {"ILBM run past its line", in_corpus("lbm/byterun-past-line.lbm"), RefusalKind::kMalformed,
     phrase("a ByteRun1 run goes past the end of its line" + kDamaged)},
    {"PNG bad CRC", in_corpus("png/bad-crc.png"), RefusalKind::kMalformed, phrase("damaged PNG data ("), true},
};

// Runs the whole table in one test. The checks are EXPECTs, so a failing row does not keep the
// later ones from running, and the trace tells which row a failure belongs to.
TEST(IntakeReasons, EveryRefusalNamesItsReason) {
  TempDir dir;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Called once a row, since calling it creates the files. The string is kept for the load and
    // for the reason.
    const std::string path = c.path(dir);
    PixelImage image;
    ImageIntake intake;
    intake.has_alpha = true;  // stale facts are cleared
    EXPECT_EQ(load_checked_image(path.c_str(), image, &intake), -1);
    EXPECT_TRUE(image.empty());
    // The kind and the phrase are compared separately, so a right phrase under the wrong kind
    // fails too. The reason is printed to show what was refused instead.
    EXPECT_EQ(intake.refusal, c.kind) << intake.reason;
    const std::string want = c.reason(path);
    if (c.prefix) {
      // If the reason is shorter than the wanted text, substr returns all of it and the comparison
      // fails without throwing.
      EXPECT_EQ(intake.reason.substr(0, want.size()), want);
    } else {
      EXPECT_EQ(intake.reason, want);
    }
    // True was set before the load, so false here shows that a refused load resets the intake too.
    EXPECT_FALSE(intake.has_alpha);
  }
}

// Every file of the malformed corpus is refused with a kind and a phrase,
// never without one, and a loaded image leaves no refusal behind.
TEST(IntakeReasons, EveryCorpusFileHasAReasonAndALoadedFileNone) {
  // The folders are listed when the test runs, so a file added to one of them is checked without a
  // change here, and it has to be refused.
  for (const char *folder : {"bmp", "tga", "pcx", "lbm", "png", "gif", "any"}) {
    for (const std::string &name : list_dir(corpus(folder))) {
      // rfind with position 0 can match only at the very start, so this skips names that begin
      // with "size-" and keeps those that merely contain it.
      if (name.rfind("size-", 0) == 0) continue;
      SCOPED_TRACE(std::string(folder) + "/" + name);
      PixelImage image;
      ImageIntake intake;
      // The path is a temporary string. It lives until the end of the full expression, so the
      // pointer from c_str() holds for the whole call.
      EXPECT_EQ(load_checked_image(corpus(std::string(folder) + "/" + name).c_str(), image, &intake), -1);
      EXPECT_NE(intake.refusal, RefusalKind::kNone);
      EXPECT_FALSE(intake.reason.empty());
    }
  }
  PixelImage image;
  ImageIntake intake;
  // Both fields start out as if an earlier load had been refused. With a fresh intake the two
  // checks at the end could pass even if a successful load never touched them.
  intake.refusal = RefusalKind::kMalformed;
  intake.reason = "stale";
  // An ASSERT, because the checks that follow mean something only for an image that did load.
  ASSERT_EQ(load_checked_image(source_path("examples/kitten/background.png").c_str(), image, &intake), 0);
  EXPECT_EQ(intake.refusal, RefusalKind::kNone);
  EXPECT_EQ(intake.reason, "");
}

}  // namespace
