// dravik-check's output at scale: a photo-like background has thousands of
// colours, and the default output stays short while --all lists every one;
// --format=json holds every finding the text shows and validates against
// the schema in docs/ (checked with Debian's python3-jsonschema).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A skin whose background (frame and inner area) is noise: about 38,000
// colours. The playfield is one transparent colour.
void write_noise_skin(const TempDir &dir) {
  std::mt19937 rng(1221);
  Image bg(240, 160);
  for (Rgb &c : bg.pixels) {
    const uint32_t v = static_cast<uint32_t>(rng());
    c = Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  write_png(dir.file("bg.png"), bg);
  write_png(dir.file("pf.png"), Image(192, 120, Rgb{255, 0, 255}));
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\nMusic=noise\nfoo=1\n");
}

int count_lines_with(const std::string &out, const std::string &part) {
  int n = 0;
  for (const std::string &line : lines_of(out)) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(CheckOutput, NoiseBackgroundGivesAShortSummaryAndAFullListing) {
  TempDir dir;
  write_noise_skin(dir);
  // The regions' colours, worked out independently here from the image.
  Image bg = read_png(dir.file("bg.png"));
  std::set<uint32_t> frame, inner;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const Rgb c = bg.at(x, y);
      const uint32_t v = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      const bool in_inner = x >= 32 && x < 224 && y >= 32 && y < 152;
      (in_inner ? inner : frame).insert(v);
    }
  }
  const RunResult summary = run_program({program_path("dravik-check"), "skin.ini", "marked.png"}, dir.path());
  EXPECT_EQ(summary.status, 1);
  const std::vector<std::string> lines = lines_of(summary.out);
  EXPECT_LE(lines.size(), 40u) << summary.out;
  // Each background region: its total, then one line with the three least
  // used colours and how many more there are.
  for (const auto &region : {std::make_pair("outer background", frame.size()), std::make_pair("inner background", inner.size())}) {
    const int too_many = static_cast<int>(region.second) - 16;
    EXPECT_EQ(count_lines_with(summary.out, std::string(region.first) + ": " + std::to_string(too_many) +
                                                " colours too many; the least used: "),
              1)
        << summary.out;
    EXPECT_EQ(count_lines_with(summary.out, ") and " + std::to_string(too_many - 3) + " more; "), 1) << summary.out;
  }
  EXPECT_EQ(count_lines_with(summary.out, "; --all lists every one"), 2) << summary.out;
  EXPECT_EQ(count_lines_with(summary.out, "nearest kept: "), 2) << summary.out;
  // The line before the verdict gives the command that fits this skin.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("dravik-fit skin.ini skin-fitted && cd skin-fitted && dravik skin.ini "
                                         "skin.Quilx"),
            std::string::npos)
      << summary.out;

  const RunResult all = run_program({program_path("dravik-check"), "--all", "skin.ini"}, dir.path());
  EXPECT_EQ(all.status, 1);
  // Every colour of the frame and of the inner area past the 16th.
  // The frame's set also holds pixel (0,0), which the inner area takes.
  EXPECT_EQ(count_lines_with(all.out, "outer background: colour "), static_cast<int>(frame.size()) - 16);
  EXPECT_EQ(count_lines_with(all.out, "inner background: colour "), static_cast<int>(inner.size()) - 16);

  // The marked picture rings the named colours' pixels only, not the image.
  const Image marked = read_png(dir.file("marked.png"));
  int ringed = 0;
  for (const Rgb &c : marked.pixels) ringed += c == Rgb{255, 32, 32} ? 1 : 0;
  EXPECT_GT(ringed, 0);
  EXPECT_LT(ringed, 6 * 100);  // six single pixels, a halo of under 100 picture pixels each
}

void expect_valid(const TempDir &dir, const std::string &document) {
  write_file(dir.file("findings.json"), document);
  const RunResult v = validate_findings_json(dir.file("findings.json"));
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// The JSON holds the text's findings one for one: place, severity and text.
void expect_same_findings(const std::string &text, const nlohmann::json &doc) {
  std::vector<std::string> from_text = lines_of(text);
  ASSERT_FALSE(from_text.empty());
  from_text.pop_back();  // the verdict
  std::vector<std::string> from_json;
  for (const auto &f : doc["findings"]) {
    std::string place = f["file"].get<std::string>();
    if (f.contains("line")) {
      place += ":" + std::to_string(f["line"].get<int>());
    } else if (f.contains("x")) {
      place += ":" + std::to_string(f["x"].get<int>()) + "," + std::to_string(f["y"].get<int>());
    }
    from_json.push_back(place + ": " + f["severity"].get<std::string>() + ": " + f["text"].get<std::string>());
  }
  EXPECT_EQ(from_json, from_text);
}

struct JsonCase {
  const char *name;
  bool all;
  int status;
};

class CheckJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(CheckJson, ValidatesAndHoldsEveryFindingOfTheText) {
  const JsonCase &c = GetParam();
  TempDir dir;
  write_noise_skin(dir);
  std::vector<std::string> args = {program_path("dravik-check")};
  if (c.all) args.push_back("--all");
  args.push_back("skin.ini");
  const RunResult text = run_program(args, dir.path());
  args.insert(args.begin() + 1, "--format=json");
  const RunResult json = run_program(args, dir.path());
  EXPECT_EQ(json.status, c.status);
  EXPECT_EQ(text.status, c.status);
  expect_valid(dir, json.out);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  expect_same_findings(text.out, doc);
  EXPECT_FALSE(doc["verdict"]["compiles"].get<bool>());
  EXPECT_EQ(doc["verdict"]["dravik_message"], "There are more than 16 colors in outer background.");
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckJson,
                         ::testing::Values(JsonCase{"Summary", false, 1}, JsonCase{"All", true, 1}),
                         [](const ::testing::TestParamInfo<JsonCase> &p) { return p.param.name; });

TEST(CheckJsonVerdict, ASkinThatCompilesHasANullMessage) {
  TempDir dir;
  const RunResult json = run_program({program_path("dravik-check"), "--format=json", "kitten.ini"},
                                     source_path("examples/kitten"));
  EXPECT_EQ(json.status, 0);
  expect_valid(dir, json.out);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_TRUE(doc["verdict"]["compiles"].get<bool>());
  EXPECT_TRUE(doc["verdict"]["dravik_message"].is_null());
  EXPECT_EQ(doc["verdict"]["errors"], 0);
}

}  // namespace
