// A skin made of small hand-built images, compiled with the real dravik.
#pragma once

#include <string>

#include "support/test_support.h"

namespace testing_support {

struct SkinFixture {
  Image background{240, 160, Rgb{10, 20, 30}};
  Image inner{192, 120, Rgb{40, 50, 60}};
  Image playfield{192, 120, Rgb{255, 0, 255}};
  bool name_inner = true;          // write an InnerBG key
  std::string settings;            // extra description lines
};

// Colours a whole playfield cell (column, row).
void fill_cell(Image &playfield, int column, int row, Rgb color);

// Writes bg.png, inner.png, pf.png and skin.ini into `dir` and runs dravik
// there to write out.Quilx. `skin` receives the decoded file when one was
// written.
RunResult compile_fixture(const TempDir &dir, const SkinFixture &fixture, DecodedSkin *skin = nullptr);

// The image the inner area of the screen was taken from: the inner
// background, or the background's own inner area when none is named.
Rgb inner_source(const SkinFixture &fixture, int x, int y);

}  // namespace testing_support
