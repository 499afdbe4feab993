// The description as a record: the lines as read (NUL bytes, carriage
// returns and the pieces of long lines kept), what the tokenizer makes of
// each, values rewritten in place, the nearest key, and the per-run image
// cache that lets a description name the same files over and over.
#include "description/description_record.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "description/keys.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

namespace {

using testing_support::Image;
using testing_support::Rgb;

// One expected line: its number, bytes, the key in force, whether the line
// wrote it, its value and section, and whether it ends its line.
struct ExpectedLine {
  int number;
  std::string text;
  const char *key;
  bool written;
  std::string value;
  const char *section;
  bool ends_line;
};

struct RecordCase {
  const char *name;
  std::string description;
  std::vector<ExpectedLine> lines;
};

// A line of `n` bytes: "Music=" and m's, the 1023-byte first piece of a
// long line when n is 1023.
std::string music_piece(size_t n) { return "Music=" + std::string(n - 6, 'm'); }

const RecordCase kRecordCases[] = {
    {"Empty", "", {}},
    {"NulByteEndsWhatTheTokenizerSees",
     std::string("Music=kitten\0\nBG=bg.png\n", 24),
     {{1, std::string("Music=kitten\0\n", 14), "Music", true, "kitten", "", true},
      {2, "BG=bg.png\n", "BG", true, "bg.png", "", true}}},
    {"CrLfKeptAsRead",
     "[S]\r\nMoveFreq = 440 \r\n\r\n",
     {{1, "[S]\r\n", "", false, "", "S", true},
      {2, "MoveFreq = 440 \r\n", "MoveFreq", true, "440", "S", true},
      {3, "\r\n", "MoveFreq", false, "440", "S", true}}},
    {"LongLineInPiecesWithOneNumber",
     music_piece(1023) + "Tail=9\nPF=p.png",
     {{1, music_piece(1023), "Music", true, std::string(1017, 'm'), "", false},
      {1, "Tail=9\n", "Tail", true, "9", "", true},
      {2, "PF=p.png", "PF", true, "p.png", "", false}}},
    {"LineOfExactlyTheBufferThenItsLineFeed",
     music_piece(1023) + "\n",
     {{1, music_piece(1023), "Music", true, std::string(1017, 'm'), "", false},
      {1, "\n", "Music", false, std::string(1017, 'm'), "", true}}},
    {"UnknownKeysAndSectionsCarryOver",
     "[A] Musik=x\n\n[B]\n",
     {{1, "[A] Musik=x\n", "Musik", true, "x", "A", true},
      {2, "\n", "Musik", false, "x", "A", true},
      {3, "[B]\n", "Musik", false, "x", "B", true}}},
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, LinesAsRead) {
  const RecordCase &c = GetParam();
  DescriptionRecord record;
  parse_description_bytes(c.description.data(), c.description.size(), record);
  ASSERT_EQ(record.lines.size(), c.lines.size());
  std::string all;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const DescriptionLine &line = record.lines[i];
    const ExpectedLine &want = c.lines[i];
    EXPECT_EQ(line.number, want.number) << i;
    EXPECT_EQ(line_bytes(record, line), want.text) << i;
    EXPECT_STREQ(line_key(record, line), want.key) << i;
    EXPECT_EQ(line.key_written, want.written) << i;
    EXPECT_EQ(line_value(record, line), want.value) << i;
    EXPECT_STREQ(line_section(record, line), want.section) << i;
    EXPECT_EQ(line.ends_line, want.ends_line) << i;
    EXPECT_EQ(line.key_index, find_description_key(want.key)) << i;
    all += line_bytes(record, line);
  }
  // Nothing is lost or added: the lines put together are the description.
  EXPECT_EQ(all, c.description);
  EXPECT_FALSE(record.too_long);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, RecordTest, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<RecordCase> &p) { return p.param.name; });

// A stream past the limit keeps the lines before the one that crosses it.
TEST(RecordLimit, AStreamPastTheLimitEndsAtTheLineThatCrossesIt) {
  const std::string line = std::string(99, 'x') + "\n";  // 100 bytes
  std::string text;
  while (text.size() < kMaxDescriptionBytes + 500) text += line;
  FILE *stream = fmemopen(&text[0], text.size(), "r");
  ASSERT_NE(stream, nullptr);
  DescriptionRecord record;
  EXPECT_EQ(parse_description(stream, record), -1);
  std::fclose(stream);
  EXPECT_TRUE(record.too_long);
  // 10485 lines of 100 bytes fit in 1048576; the 10486th does not.
  EXPECT_EQ(record.lines.size(), kMaxDescriptionBytes / 100);
  EXPECT_EQ(record.too_long_line, static_cast<int>(kMaxDescriptionBytes / 100) + 1);
  EXPECT_EQ(record.read_error, 0);
}

// The pieces are those that fgets with the reader's buffer gives, on random
// text with NUL bytes, carriage returns and lines far longer than the
// buffer: the C library is the reference for where a piece ends.
TEST(RecordPieces, AreTheOnesFgetsReads) {
  std::mt19937 rng(5);
  const char alphabet[] = {'a', 'B', '=', ' ', '\t', '[', ']', '\r', '\0', '\n'};
  for (int trial = 0; trial < 200; ++trial) {
    std::string text;
    const int runs = static_cast<int>(rng() % 40);
    for (int r = 0; r < runs; ++r) {
      // Now and then a run long enough to fill the buffer several times.
      const size_t length = rng() % 8 == 0 ? 900 + rng() % 2500 : rng() % 30;
      const char c = alphabet[rng() % sizeof alphabet];
      for (size_t i = 0; i < length; ++i) text += rng() % 4 == 0 ? alphabet[rng() % sizeof alphabet] : c;
    }
    std::vector<std::string> want;
    if (!text.empty()) {
      FILE *stream = fmemopen(&text[0], text.size(), "r");
      ASSERT_NE(stream, nullptr);
      char line[1024];
      for (;;) {
        std::memset(line, 1, sizeof line);  // the last NUL is the one fgets ends the piece with
        if (std::fgets(line, sizeof line, stream) == nullptr) break;
        size_t n = sizeof line - 1;
        while (n > 0 && line[n] != '\0') --n;
        want.emplace_back(line, n);
      }
      std::fclose(stream);
    }
    DescriptionRecord record;
    parse_description_bytes(text.data(), text.size(), record);
    ASSERT_EQ(record.lines.size(), want.size()) << "trial " << trial;
    int number = 1;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(line_bytes(record, record.lines[i]), want[i]) << "trial " << trial << " piece " << i;
      ASSERT_EQ(record.lines[i].number, number) << "trial " << trial << " piece " << i;
      if (!want[i].empty() && want[i].back() == '\n') ++number;
    }
  }
}

struct RewriteCase {
  const char *name;
  std::string line;
  std::string rewritten;
};

const RewriteCase kRewriteCases[] = {
    {"Plain", "BG=a.png\n", "BG=new.png\n"},
    {"SpacesAndCrLfStay", "  BG = a b.png  \r\n", "  BG = new.png  \r\n"},
    {"NoEqualsSign", "BG\n", "BG=new.png\n"},
    {"NoEqualsAtTheEnd", "BG", "BG=new.png"},
    {"EmptyValueBeforeSpaces", "BG=   \n", "BG=new.png   \n"},
    {"EqualsInsideTheSection", "[a=b] BG=x\n", "[a=b] BG=new.png\n"},
    {"BytesAfterANulStay", std::string("BG=a.png\0junk\n", 14), std::string("BG=new.png\0junk\n", 16)},
    {"BytesAfterALoneCarriageReturnStay", "BG=a\rjunk\n", "BG=new.png\rjunk\n"},
    {"CarriageReturnEndsTheKey", "BG\r\n", "BG=new.png\r\n"},
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, OnlyTheValueChanges) {
  const RewriteCase &c = GetParam();
  DescriptionRecord record;
  parse_description_bytes(c.line.data(), c.line.size(), record);
  ASSERT_EQ(record.lines.size(), 1u);
  ASSERT_TRUE(record.lines[0].key_written);
  const std::string rewritten = line_with_value(record, record.lines[0], "new.png");
  EXPECT_EQ(rewritten, c.rewritten);
  // The rewritten line reads back with the new value.
  DescriptionRecord again;
  parse_description_bytes(rewritten.data(), rewritten.size(), again);
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_STREQ(line_key(again, again.lines[0]), "BG");
  EXPECT_STREQ(line_value(again, again.lines[0]), "new.png");
}

INSTANTIATE_TEST_SUITE_P(Lines, RewriteTest, ::testing::ValuesIn(kRewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase> &p) { return p.param.name; });

TEST(NearestKey, SmallEditsFindTheKeyAndOthersFindNone) {
  const struct {
    const char *key;
    const char *nearest;  // null for none
  } cases[] = {
      {"Musik", "Music"},          {"movefreq", "MoveFreq"}, {"MusicBMP", "MusicBPM"},  // a swap is one edit
      {"bg", "BG"},                {"InnerGB", "InnerBG"},   {"BlawkFreqq", "BlawkFreq"},
      {"Colour", nullptr},         {"x", nullptr},           {"", nullptr},
      {"MusicLoopStartAndMore", nullptr},
  };
  for (const auto &c : cases) {
    const char *got = nearest_description_key(c.key);
    if (c.nearest == nullptr) {
      EXPECT_EQ(got, nullptr) << c.key << " gave " << got;
    } else {
      ASSERT_NE(got, nullptr) << c.key;
      EXPECT_STREQ(got, c.nearest) << c.key;
    }
  }
}

// The cache decodes a file once however often it is named, by whatever
// path; a name met for the first time is read afresh.
TEST(ImageCacheTest, EachFileIsDecodedOncePerRun) {
  testing_support::TempDir dir;
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), link = dir.file("also-a.png");
  testing_support::write_png(a, Image(240, 160, Rgb{1, 2, 3}));
  testing_support::write_png(b, Image(192, 120, Rgb{4, 5, 6}));
  ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
  ImageCache cache;
  ImageIntake intake;
  ImageFacts facts;
  for (int i = 0; i < 50; ++i) {
    const std::string &path = i % 3 == 0 ? a : i % 3 == 1 ? b : link;
    ASSERT_EQ(load_cached_image(cache, path.c_str(), intake, facts, nullptr), 0) << i;
    EXPECT_EQ(facts.width, path == b ? 192 : 240) << i;
    EXPECT_EQ(facts.height, path == b ? 120 : 160) << i;
  }
  EXPECT_EQ(cache.decodes, 2u);
  // The pixels, when asked for, are those of the file, taken from the
  // cache; asked for again, the file is decoded again.
  PixelImage pixels;
  ASSERT_EQ(load_cached_image(cache, b.c_str(), intake, facts, &pixels), 0);
  ASSERT_EQ(pixels.width, 192);
  EXPECT_EQ(pixels.at(10, 10), make_rgb(4, 5, 6));
  EXPECT_EQ(cache.decodes, 2u);
  ASSERT_EQ(load_cached_image(cache, b.c_str(), intake, facts, &pixels), 0);
  EXPECT_EQ(pixels.at(10, 10), make_rgb(4, 5, 6));
  EXPECT_EQ(cache.decodes, 3u);
  // Within a run a path stands for the file it named when first read; the
  // next run (a cache of its own) reads the file as it is now.
  testing_support::write_png(b, Image(240, 160, Rgb{7, 8, 9}));
  ASSERT_EQ(load_cached_image(cache, b.c_str(), intake, facts, nullptr), 0);
  EXPECT_EQ(facts.width, 192);
  EXPECT_EQ(cache.decodes, 3u);
  ImageCache next_run;
  ASSERT_EQ(load_cached_image(next_run, b.c_str(), intake, facts, &pixels), 0);
  EXPECT_EQ(next_run.decodes, 1u);
  EXPECT_EQ(pixels.width, 240);
  EXPECT_EQ(pixels.at(0, 0), make_rgb(7, 8, 9));
  // Another name for a file that changed is read as it is now.
  const std::string hard = dir.file("hard-b.png");
  ASSERT_EQ(::link(b.c_str(), hard.c_str()), 0);
  ASSERT_EQ(load_cached_image(cache, hard.c_str(), intake, facts, nullptr), 0);
  EXPECT_EQ(cache.decodes, 4u);
  EXPECT_EQ(facts.width, 240);
  // A refusal is remembered too, with its reason.
  const std::string bad = dir.file("bad.png");
  testing_support::write_file(bad, "not a png at all");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(load_cached_image(cache, bad.c_str(), intake, facts, &pixels), -1);
    EXPECT_FALSE(intake.reason.empty());
    EXPECT_TRUE(pixels.empty());
  }
  EXPECT_EQ(cache.decodes, 5u);
}

// A file refused by its header's size is remembered by that size: named
// again for a key that does not take it, it is refused again unread; for
// one that does, it is decoded.
TEST(ImageCacheTest, AFileOfASizeNotWantedIsReadOnce) {
  testing_support::TempDir dir;
  const std::string tall = dir.file("tall.png");
  testing_support::write_png(tall, Image(240, 161, Rgb{1, 2, 3}));
  static const ImageSize kScreen[] = {{240, 160}};
  static const ImageSize kTall[] = {{240, 161}};
  ImageCache cache;
  ImageFacts facts;
  for (int i = 0; i < 20; ++i) {
    ImageIntake intake;
    intake.wanted = kScreen;
    intake.wanted_count = 1;
    ASSERT_EQ(load_cached_image(cache, tall.c_str(), intake, facts, nullptr), -1) << i;
    EXPECT_EQ(intake.refusal, RefusalKind::kOtherSize) << i;
    EXPECT_EQ(intake.header_width, 240) << i;
    EXPECT_EQ(intake.header_height, 161) << i;
  }
  EXPECT_EQ(cache.decodes, 1u);
  ImageIntake intake;
  intake.wanted = kTall;
  intake.wanted_count = 1;
  PixelImage pixels;
  ASSERT_EQ(load_cached_image(cache, tall.c_str(), intake, facts, &pixels), 0);
  EXPECT_EQ(cache.decodes, 2u);
  EXPECT_EQ(pixels.height, 161);
  EXPECT_EQ(pixels.at(5, 160), make_rgb(1, 2, 3));
}

}  // namespace
