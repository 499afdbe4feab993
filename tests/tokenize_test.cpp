/*
 * Feeds single description-file lines to tokenize_line and checks the section, key and value
 * strings it writes into buffers supplied by the caller. A table of short lines runs through one
 * parameterised test, which fills the buffers with a marker first so that an untouched output
 * differs from one written as empty. Two further tests cover lines of 1023 characters and buffers
 * reused from one call to the next.
 */
#include "description/tokenize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Previous content of the three outputs, to show which ones a line wrote.
constexpr const char *kOld = "old";

// An expected "" means the output was written as an empty string, which is not the same as kOld.
// No case's line may itself yield the text "old", or a write would pass for an untouched buffer.
struct TokenizeCase {
  const char *name;
  std::string line;
  const char *section;  // expected outputs; kOld means untouched
  const char *key;
  const char *value;
};

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsLine) {
  const TokenizeCase &c = GetParam();
  char section[kLineBufferSize], key[kLineBufferSize], value[kLineBufferSize];
  std::strcpy(section, kOld);
  std::strcpy(key, kOld);
  std::strcpy(value, kOld);
  EXPECT_EQ(tokenize_line(c.line.c_str(), section, key, value), 0);
  EXPECT_STREQ(section, c.section);
  EXPECT_STREQ(key, c.key);
  EXPECT_STREQ(value, c.value);
}

// Whitespace is dropped throughout sections and keys but only at the ends of values: "Music BPM =
// 120" gives "MusicBPM" and "120", while "my  bg.png" keeps both spaces. A key with no equals sign
// still writes value, as "".
const TokenizeCase kCases[] = {
    {"Empty", "", kOld, kOld, kOld},
    {"BlankLine", "\n", kOld, kOld, kOld},
    {"SpacesAndTabs", " \t  \t\r\n", kOld, kOld, kOld},
    {"PlainSetting", "BG=bg.png\n", kOld, "BG", "bg.png"},
    {"CrLf", "BG=bg.png\r\n", kOld, "BG", "bg.png"},
    {"SectionOnly", "[Skin]\n", "Skin", kOld, kOld},
    {"SectionSpacesDropped", "[ My  Skin ]\n", "MySkin", kOld, kOld},
    {"EmptySection", "[]\n", "", kOld, kOld},
    {"SectionOfSpaces", "[   ]\n", "", kOld, kOld},
    {"UnclosedSection", "[Skin\n", "Skin", kOld, kOld},
    {"UnclosedSectionAtEnd", "[Skin", "Skin", kOld, kOld},
    {"SectionThenSetting", "[Skin] PF = pf.png\n", "Skin", "PF", "pf.png"},
    {"SecondBracketIsKeyText", "[a][b]=c\n", "a", "[b]", "c"},
    {"EqualsInSection", "[a=b]\n", "a=b", kOld, kOld},
    {"NoEquals", "two words\n", kOld, "twowords", ""},
    {"NoEqualsAtEnd", "Music", kOld, "Music", ""},
    {"SpaceInsideKeyDropped", "Music BPM = 120\n", kOld, "MusicBPM", "120"},
    {"CaseKept", "musicbpm=1\n", kOld, "musicbpm", "1"},
    {"SpacesInValueKept", "  BG =  my  bg.png  \t\n", kOld, "BG", "my  bg.png"},
    {"LeadingEquals", "=value\n", kOld, "", "value"},
    {"EmptyValue", "BG=\n", kOld, "BG", ""},
    {"SecondEqualsInValue", "a=b=c\n", kOld, "a", "b=c"},
    {"LoneCrEndsValue", "a=b\rc\n", kOld, "a", "b"},
    {"LoneCrEndsKey", "a\r  b c\n", kOld, "a", "b c"},
    {"SemicolonIsKey", "; a comment\n", kOld, ";acomment", ""},
    {"HashIsKey", "# BG=x.png\n", kOld, "#BG", "x.png"},
    {"ByteOrderMarkIsKeyText", "\xEF\xBB\xBF[Skin]\n", kOld, "\xEF\xBB\xBF[Skin]", ""},
    {"HighBytesAreNotSpace", "\xA0K\xA0=\xA0v\xA0\n", kOld, "\xA0K\xA0", "\xA0v\xA0"},
    {"VerticalTabAndFormFeedAreSpace", "\v\fK\v=\fv\v\f\n", kOld, "K", "v"},
    {"NoLineFeedAtEnd", "MoveFreq=440", kOld, "MoveFreq", "440"},
};

// The name field becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, TokenizeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TokenizeCase> &p) { return p.param.name; });

TEST(TokenizeLongLine, PartsNeverOutgrowTheLine) {
  // A 1023-character line as fgets delivers it, with no line feed.
  std::string line = "K=" + std::string(1021, 'v');
  char section[kLineBufferSize], key[kLineBufferSize], value[kLineBufferSize + 8];
  // With no zero byte in the buffer beforehand, the length check passes only if the call writes
  // its own terminator, here at index 1021.
  std::memset(value, 'X', sizeof value);
  tokenize_line(line.c_str(), section, key, value);
  EXPECT_STREQ(key, "K");
  EXPECT_EQ(std::strlen(value), 1021u);
  EXPECT_EQ(value[1022], 'X');  // nothing written past the terminator

  // Without an equals sign the whole line becomes the key, so key needs room for 1023 characters
  // and the terminator, and value loses its earlier text.
  std::string whole_key(1023, 'k');
  tokenize_line(whole_key.c_str(), section, key, value);
  EXPECT_EQ(std::strlen(key), 1023u);
  EXPECT_STREQ(value, "");
}

TEST(TokenizeCarryOver, UnwrittenOutputsKeepEarlierLines) {
  char section[kLineBufferSize] = "", key[kLineBufferSize] = "", value[kLineBufferSize] = "";
  tokenize_line("[One] BG=a.png\n", section, key, value);
  tokenize_line("[Two]\n", section, key, value);
  EXPECT_STREQ(section, "Two");
  EXPECT_STREQ(key, "BG");
  EXPECT_STREQ(value, "a.png");
  // A blank line writes nothing, so all three outputs survive it.
  tokenize_line("\n", section, key, value);
  EXPECT_STREQ(section, "Two");
  EXPECT_STREQ(key, "BG");
  EXPECT_STREQ(value, "a.png");
}

}  // namespace
