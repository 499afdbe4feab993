/*
 * Writes a fixture's images and skin.ini into a test folder, runs dravik there and decodes what it
 * wrote, with helpers that paint playfield cells and look up the source colours of the inner area.
 */
#include "support/skin_fixture.h"

#include <gtest/gtest.h>

namespace testing_support {

// Cells are 12 pixels square, so column 3, row 1 starts at (36, 12).
void fill_cell(Image &playfield, int column, int row, Rgb color) {
  playfield.fill_rect(column * 12, row * 12, 12, 12, color);
}

RunResult compile_fixture(const TempDir &dir, const SkinFixture &fixture, DecodedSkin *skin) {
  write_png(dir.file("bg.png"), fixture.background);
  write_png(dir.file("inner.png"), fixture.inner);
  write_png(dir.file("pf.png"), fixture.playfield);
  std::string description = "BG=bg.png\nPF=pf.png\n";
  if (fixture.name_inner) description += "InnerBG=inner.png\n";
  description += fixture.settings;
  write_file(dir.file("skin.ini"), description);
  RunResult result = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  if (skin != nullptr && result.status == 0) {
    EXPECT_TRUE(decode_skin(read_file(dir.file("out.Quilx")), *skin)) << "output is not 22952 bytes";
  }
  return result;
}

Rgb inner_source(const SkinFixture &fixture, int x, int y) {
  // With no inner image named, inner pixel (0, 0) is background pixel (32, 32).
  return fixture.name_inner ? fixture.inner.at(x, y) : fixture.background.at(x + 32, y + 32);
}

}  // namespace testing_support
