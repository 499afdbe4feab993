// The marked picture: the images at three times their size, dimmed,
// with every marked pixel in its own colour inside a red (error) or yellow
// (warning) halo, so the places stand out at a glance.

#include <string>
#include <vector>

#include "check/check_run.h"
#include "draw/text.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"

namespace {

constexpr int kScale = 3;
constexpr int kTextScale = 2;  // the 8x8 font at twice its size
constexpr int kMaxWidth = 1400;  // panels wrap onto a new row beyond this
constexpr int kHalo = 3;     // halo width around a marked pixel, in picture pixels
constexpr int kMargin = 12;
constexpr int kLabelH = 24;
constexpr int kLegendH = 28;

struct Panel {
  int image;
  const PixelImage *pixels;  // as loaded (after any trim)
  int offset;      // where the loaded pixels sit in the image drawn
  int width;       // size of the image drawn
  int height;
  int left;        // in the picture
  int top;
};

uint32_t dim(uint32_t color) {
  // Dark and a little grey, so that any true colour stands out against it.
  const unsigned r = red_of(color), g = green_of(color), b = blue_of(color);
  const unsigned grey = (r + g + b) / 3;
  auto channel = [grey](unsigned v) { return 16 + (v + grey) / 8; };
  return make_rgb(channel(r), channel(g), channel(b));
}

void label(PixelImage &picture, const std::string &text, int x, int y, uint32_t color) {
  draw_text(picture, x, y, text.c_str(), color, kTextScale);
}

std::string label_text(const CheckRun &run, const Panel &panel) {
  std::string text = std::string(kDescriptionKeys[panel.image].name) + " " + run.images[panel.image].path;
  const size_t fit = static_cast<size_t>(panel.width * kScale / (8 * kTextScale));
  if (text.size() > fit) text = text.substr(0, fit - 3) + "...";
  return text;
}

void draw_panel(PixelImage &picture, const CheckRun &run, const Panel &panel) {
  const uint32_t unused = make_rgb(44, 44, 48);
  fill_rect(picture, panel.left, panel.top, panel.width * kScale, panel.height * kScale, unused);
  for (int y = 0; y < panel.pixels->height; ++y) {
    for (int x = 0; x < panel.pixels->width; ++x) {
      const int px = panel.left + (x + panel.offset) * kScale, py = panel.top + (y + panel.offset) * kScale;
      fill_rect(picture, px, py, kScale, kScale, dim(panel.pixels->at(x, y)));
    }
  }
  // Halos first, warnings under errors, then the marked pixels on top.
  const uint32_t halo[2] = {make_rgb(255, 200, 0), make_rgb(255, 32, 32)};
  for (int pass = 0; pass < 2; ++pass) {
    const Severity severity = pass == 0 ? Severity::kWarning : Severity::kError;
    for (const Mark &m : run.marks) {
      if (m.image != panel.image || m.severity != severity) continue;
      const int px = panel.left + m.x * kScale, py = panel.top + m.y * kScale;
      fill_rect(picture, px - kHalo, py - kHalo, kScale + 2 * kHalo, kScale + 2 * kHalo, halo[pass]);
    }
  }
  for (const Mark &m : run.marks) {
    if (m.image != panel.image) continue;
    const int px = panel.left + m.x * kScale, py = panel.top + m.y * kScale;
    const uint32_t color = panel.pixels->at(m.x - panel.offset, m.y - panel.offset);
    fill_rect(picture, px, py, kScale, kScale, make_rgb(red_of(color), green_of(color), blue_of(color)));
  }
  label(picture, label_text(run, panel), panel.left, panel.top - kLabelH + 4, make_rgb(230, 230, 230));
}

}  // namespace

int write_marked_picture(const CheckRun &run, const char *path) {
  const PixelImage *const sources[kImageKeyCount] = {
      run.background_as_drawn.empty() ? nullptr : &run.background_as_drawn,
      run.inner_source == kInnerBgKey ? &run.build.inner_background : nullptr,
      run.build.playfield.empty() ? nullptr : &run.build.playfield,
  };
  std::vector<Panel> panels;
  int width = 0, height = 0;
  int x = kMargin, y = kMargin + kLabelH, row_height = 0;
  for (int k = 0; k < kImageKeyCount; ++k) {
    if (sources[k] == nullptr) continue;
    const bool trimmed = k != kBgKey && run.images[k].trimmed;
    const int w = trimmed ? kScreenW : sources[k]->width, h = trimmed ? kScreenH : sources[k]->height;
    if (x > kMargin && x + w * kScale + kMargin > kMaxWidth) {
      x = kMargin;
      y += row_height + kMargin + kLabelH;
      row_height = 0;
    }
    panels.push_back(Panel{k, sources[k], trimmed ? kInnerX : 0, w, h, x, y});
    x += w * kScale + kMargin;
    if (x > width) width = x;
    if (h * kScale > row_height) row_height = h * kScale;
    if (y + row_height > height) height = y + row_height;
  }
  const char *const kErrorLegend = "  colours past a palette's limit";
  const char *const kWarningLegend = "  warnings";
  // Each legend entry: its swatch, then its text, then a gap before the next.
  const int error_legend_w = (text_width(kErrorLegend) + 4) * kTextScale + kMargin;
  const int legend_w = kMargin * 2 + error_legend_w + (text_width(kWarningLegend) + 4) * kTextScale;
  if (width < legend_w) width = legend_w;
  height += kMargin + kLegendH;

  PixelImage picture;
  if (create_image(picture, width, height) != 0) {
    report("Not enough memory for the marked picture\n");
    return -1;
  }
  fill_rect(picture, 0, 0, width, height, make_rgb(24, 24, 28));
  for (const Panel &panel : panels) draw_panel(picture, run, panel);
  const int legend_y = height - kLegendH;
  fill_rect(picture, kMargin, legend_y, 12, 12, make_rgb(255, 32, 32));
  label(picture, kErrorLegend, kMargin, legend_y - 2, make_rgb(230, 230, 230));
  const int second = kMargin + error_legend_w;
  fill_rect(picture, second, legend_y, 12, 12, make_rgb(255, 200, 0));
  label(picture, kWarningLegend, second, legend_y - 2, make_rgb(230, 230, 230));

  std::vector<uint8_t> png;
  const int encoded = encode_png(picture, png);
  if (encoded != 0) {
    report("Could not encode the marked picture\n");
    return -1;
  }
  return write_output_file(path, png.data(), png.size(), run.build.run);
}
