// The marked picture: the images at three times their size, dimmed,
// with every marked pixel in its own colour inside a red (error) or yellow
// (warning) halo, so the places stand out at a glance.

#include <allegro.h>

#include <string>
#include <vector>

#include "check/check_run.h"
#include "driver/report.h"
#include "imageio/png_io.h"
#include "skinfile/write_output.h"

namespace {

constexpr int kScale = 3;
constexpr int kTextScale = 2;  // the 8x8 font at twice its size
constexpr int kMaxWidth = 1400;  // panels wrap onto a new row beyond this
constexpr int kHalo = 3;     // halo width around a marked pixel, in picture pixels
constexpr int kMargin = 12;
constexpr int kLabelH = 24;
constexpr int kLegendH = 28;

const char *const kImageKeyNames[kImageKeyCount] = {"BG", "InnerBG", "PF"};

struct Panel {
  int image;
  BITMAP *pixels;  // as loaded (after any trim)
  int offset;      // where the loaded pixels sit in the image drawn
  int width;       // size of the image drawn
  int height;
  int left;        // in the picture
  int top;
};

int dim(int color) {
  // Dark and a little grey, so that any true colour stands out against it.
  const int r = getr32(color), g = getg32(color), b = getb32(color);
  const int grey = (r + g + b) / 3;
  auto channel = [grey](int v) { return 16 + (v + grey) / 8; };
  return makecol32(channel(r), channel(g), channel(b));
}

void draw_text(BITMAP *picture, const std::string &text, int x, int y, int color) {
  const int w = text_length(font, text.c_str()), h = text_height(font);
  if (w <= 0) return;
  BITMAP *small = create_bitmap(w, h);
  if (small == nullptr) return;
  clear_to_color(small, makecol32(0, 0, 0));
  textout_ex(small, font, text.c_str(), 0, 0, makecol32(255, 255, 255), -1);
  // Copy the text's pixels only, enlarged, in the wanted colour.
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      if (getr32(getpixel(small, sx, sy)) == 0) continue;
      rectfill(picture, x + sx * kTextScale, y + sy * kTextScale, x + sx * kTextScale + kTextScale - 1,
               y + sy * kTextScale + kTextScale - 1, color);
    }
  }
  destroy_bitmap(small);
}

std::string label_text(const CheckRun &run, const Panel &panel) {
  std::string text = std::string(kImageKeyNames[panel.image]) + " " + run.images[panel.image].path;
  const size_t fit = static_cast<size_t>(panel.width * kScale / (8 * kTextScale));
  if (text.size() > fit) text = text.substr(0, fit - 3) + "...";
  return text;
}

void draw_panel(BITMAP *picture, const CheckRun &run, const Panel &panel) {
  const int unused = makecol32(44, 44, 48);
  rectfill(picture, panel.left, panel.top, panel.left + panel.width * kScale - 1,
           panel.top + panel.height * kScale - 1, unused);
  for (int y = 0; y < panel.pixels->h; ++y) {
    for (int x = 0; x < panel.pixels->w; ++x) {
      const int px = panel.left + (x + panel.offset) * kScale, py = panel.top + (y + panel.offset) * kScale;
      rectfill(picture, px, py, px + kScale - 1, py + kScale - 1, dim(getpixel(panel.pixels, x, y)));
    }
  }
  // Halos first, warnings under errors, then the marked pixels on top.
  const int halo[2] = {makecol32(255, 200, 0), makecol32(255, 32, 32)};
  for (int pass = 0; pass < 2; ++pass) {
    const Severity severity = pass == 0 ? Severity::kWarning : Severity::kError;
    for (const Mark &m : run.marks) {
      if (m.image != panel.image || m.severity != severity) continue;
      const int px = panel.left + m.x * kScale, py = panel.top + m.y * kScale;
      rectfill(picture, px - kHalo, py - kHalo, px + kScale - 1 + kHalo, py + kScale - 1 + kHalo, halo[pass]);
    }
  }
  for (const Mark &m : run.marks) {
    if (m.image != panel.image) continue;
    const int px = panel.left + m.x * kScale, py = panel.top + m.y * kScale;
    const int color = getpixel(panel.pixels, m.x - panel.offset, m.y - panel.offset);
    rectfill(picture, px, py, px + kScale - 1, py + kScale - 1,
             makecol32(getr32(color), getg32(color), getb32(color)));
  }
  draw_text(picture, label_text(run, panel), panel.left, panel.top - kLabelH + 4, makecol32(230, 230, 230));
}

}  // namespace

int write_marked_picture(const CheckRun &run, const char *path) {
  BITMAP *const sources[kImageKeyCount] = {
      run.background_as_drawn,
      run.inner_source == kInnerKey ? run.build.inner_background : nullptr,
      run.build.playfield,
  };
  std::vector<Panel> panels;
  int width = 0, height = 0;
  int x = kMargin, y = kMargin + kLabelH, row_height = 0;
  for (int k = 0; k < kImageKeyCount; ++k) {
    if (sources[k] == nullptr) continue;
    const bool trimmed = k != kBackgroundKey && run.images[k].trimmed;
    const int w = trimmed ? kScreenW : sources[k]->w, h = trimmed ? kScreenH : sources[k]->h;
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
  const int error_legend_w = (text_length(font, kErrorLegend) + 4) * kTextScale;
  const int legend_w = kMargin * 2 + error_legend_w + (text_length(font, kWarningLegend) + 4) * kTextScale;
  if (width < legend_w) width = legend_w;
  height += kMargin + kLegendH;

  BITMAP *picture = create_bitmap_ex(32, width, height);
  if (picture == nullptr) {
    report("Not enough memory for the marked picture\n");
    return -1;
  }
  clear_to_color(picture, makecol32(24, 24, 28));
  for (const Panel &panel : panels) draw_panel(picture, run, panel);
  const int legend_y = height - kLegendH;
  rectfill(picture, kMargin, legend_y, kMargin + 11, legend_y + 11, makecol32(255, 32, 32));
  draw_text(picture, kErrorLegend, kMargin, legend_y - 2, makecol32(230, 230, 230));
  const int second = kMargin + error_legend_w;
  rectfill(picture, second, legend_y, second + 11, legend_y + 11, makecol32(255, 200, 0));
  draw_text(picture, kWarningLegend, second, legend_y - 2, makecol32(230, 230, 230));

  std::vector<uint8_t> png;
  const int encoded = encode_png_rgb(picture, png);
  destroy_bitmap(picture);
  if (encoded != 0) {
    report("Could not encode the marked picture\n");
    return -1;
  }
  return write_output_file(path, png.data(), png.size());
}
