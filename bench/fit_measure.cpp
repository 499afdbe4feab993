// The fit benchmark's measuring program.
//   dravik-fit-measure split BG.png INNER.png PF.png FOLDER
//     writes each region's pixels as one picture: outer.png (the frame,
//     240x64), inner.png, and one strip of cells per playfield region.
//   dravik-fit-measure error SOURCE.png RESULT.png
//     prints the mean and 95th-percentile CIEDE2000 between the two as the
//     console shows them, and the share of pixels shown exactly alike.
//   dravik-fit-measure colors A.png B.png
//     prints the number of distinct shown colours of A, of B, and of both.
//   dravik-fit-measure features LAYOUT SOURCE.png RESULT.png [MARKS.png]
//     splits SOURCE, as the console shows it, into areas of like colour (a
//     graph segmentation on CIEDE2000 between neighbouring pixels, as
//     Felzenszwalb and Huttenlocher's); an area of at least 6 pixels whose
//     mean colour lies more than 10 (CIEDE2000) from the mean of every area
//     beside it is a feature. Prints the features, those lost (RESULT's mean
//     over the area moved by more than 10) and the worst move of a feature.
//     Neighbours are pixels side by side on the screen: LAYOUT is frame (the
//     frame as split packs it), cells (a strip of cells) or plain;
//     MARKS.png, when named, shows the source, the result and the features
//     (green kept, magenta lost).
//   dravik-fit-measure blurred LAYOUT SOURCE.png RESULT.png
//     prints the mean CIEDE2000 between the two as the console shows them,
//     each blurred a little first (a 3x3 binomial filter on CIELAB over the
//     pixels around each on the screen, LAYOUT as for features): the error
//     as the eye sees it from a step away, where dither mixes.
//   dravik-fit-measure specks LAYOUT SOURCE.png RESULT.png
//     prints the isolated dots of RESULT that stand out: pixels whose shown
//     colour none of the eight around them on the screen has, and which lie
//     more than 5 (CIEDE2000) further from the mean of those than the
//     source pixel lies from the mean of its own; dither's specks.
//   dravik-fit-measure ceiling SOURCE.png K
//     prints the share of SOURCE's pixels whose shown colour is one of its K
//     most used: the most that any palette of K entries keeps exact.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/ciede2000.h"
#include "color/shown_color.h"
#include "core/skin_regions.h"
#include "fit/fit_skin.h"
#include "imageio/image_intake.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"

namespace {

int save(const PixelImage &image, const std::string &path) {
  std::vector<uint8_t> bytes;
  if (encode_png_rgb(image, bytes) != 0) return -1;
  const RunContext run;  // reads nothing it could write over
  return write_output_file(path.c_str(), bytes.data(), bytes.size(), run);
}

int split(const char *bg_path, const char *inner_path, const char *pf_path, const std::string &folder) {
  PixelImage bg, inner, pf;
  if (load_checked_image(bg_path, bg) != 0 || load_checked_image(inner_path, inner) != 0 ||
      load_checked_image(pf_path, pf) != 0) {
    std::fprintf(stderr, "split: cannot load the images\n");
    return 1;
  }
  PixelImage frame;
  if (create_image(frame, 240, 64) != 0) return 1;
  int i = 0;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      if (x >= kInnerX && x < kInnerX + kInnerW && y >= kInnerY && y < kInnerY + kInnerH) continue;
      frame.pixels[i++] = bg.at(x, y) & 0xFFFFFF;
    }
  }
  if (save(frame, folder + "/outer.png") != 0 || save(inner, folder + "/inner.png") != 0) return 1;
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    const SkinRegion &region = kRegions[r];
    const int cells = region.last_cell - region.first_cell + 1;
    PixelImage strip;
    if (create_image(strip, cells * kCell, kCell) != 0) return 1;
    for (int c = 0; c < cells; ++c) {
      const SheetCell &cell = kSheetCells[region.first_cell + c];
      copy_rect(pf, strip, cell.column * kCell, cell.row * kCell, c * kCell, 0, kCell, kCell);
    }
    std::string name = region.short_name;
    std::replace(name.begin(), name.end(), ' ', '-');
    if (save(strip, folder + "/" + name + ".png") != 0) return 1;
  }
  return 0;
}

int error(const char *a_path, const char *b_path) {
  PixelImage a, b;
  if (load_checked_image(a_path, a) != 0 || load_checked_image(b_path, b) != 0 || a.width != b.width ||
      a.height != b.height) {
    std::fprintf(stderr, "error: cannot compare %s and %s\n", a_path, b_path);
    return 1;
  }
  std::vector<double> e;
  size_t exact = 0;
  const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = shown_difference(a.pixels[i], b.pixels[i]);
    e.push_back(d);
    sum += d;
    exact += convert_color(a.pixels[i]) == convert_color(b.pixels[i]);
  }
  std::sort(e.begin(), e.end());
  const size_t at = (n * 95 + 99) / 100;
  std::printf("%.4f %.4f %.4f\n", sum / static_cast<double>(n), e[at - 1], static_cast<double>(exact) / static_cast<double>(n));
  return 0;
}

int colors(const char *a_path, const char *b_path) {
  PixelImage a, b;
  if (load_checked_image(a_path, a) != 0 || load_checked_image(b_path, b) != 0) return 1;
  std::vector<uint16_t> sa, sb;
  for (size_t i = 0; i < static_cast<size_t>(a.width) * a.height; ++i) sa.push_back(convert_color(a.pixels[i]));
  for (size_t i = 0; i < static_cast<size_t>(b.width) * b.height; ++i) sb.push_back(convert_color(b.pixels[i]));
  std::sort(sa.begin(), sa.end());
  sa.erase(std::unique(sa.begin(), sa.end()), sa.end());
  std::sort(sb.begin(), sb.end());
  sb.erase(std::unique(sb.begin(), sb.end()), sb.end());
  std::vector<uint16_t> both;
  std::set_union(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(both));
  std::printf("%zu %zu %zu\n", sa.size(), sb.size(), both.size());
  return 0;
}

// Union-find over pixels, with each set's size and largest inner edge.
struct Areas {
  std::vector<int> parent, size;
  std::vector<double> inner;
  explicit Areas(size_t n) : parent(n), size(n, 1), inner(n, 0) {
    for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int>(i);
  }
  int find(int i) {
    while (parent[static_cast<size_t>(i)] != i) {
      parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
      i = parent[static_cast<size_t>(i)];
    }
    return i;
  }
};

constexpr double kSegmentScale = 30;    // k: how much larger than its inner edges an area may grow
constexpr int kFeaturePixels = 6;
constexpr double kFeatureApart = 10;    // CIEDE2000 from every neighbouring area
constexpr double kFeatureLost = 10;     // CIEDE2000 the area's mean may move

LabColor mean_lab(const std::vector<LabColor> &sum, const std::vector<int> &count, size_t a) {
  const double n = count[a];
  return LabColor{sum[a].l / n, sum[a].a / n, sum[a].b / n};
}


// How the pixels of a measured picture lie on the screen, so that only
// pixels side by side there are neighbours: the frame as split packs it
// (the screen's rows without the inner background, one after another), a
// strip of cells (neighbours within a cell only), or a plain picture.
enum class Layout { kFrame, kCells, kPlain };

int parse_layout(const char *text, Layout &layout) {
  if (std::strcmp(text, "frame") == 0) {
    layout = Layout::kFrame;
  } else if (std::strcmp(text, "cells") == 0) {
    layout = Layout::kCells;
  } else if (std::strcmp(text, "plain") == 0) {
    layout = Layout::kPlain;
  } else {
    return -1;
  }
  return 0;
}

// The pairs of neighbouring pixels (index into the picture, right and down
// neighbours once each) of a picture of `w` x `h` in `layout`; -1 when the
// picture does not have the layout's shape.
int neighbour_pairs(Layout layout, int w, int h, std::vector<std::pair<int, int>> &pairs) {
  pairs.clear();
  if (layout == Layout::kFrame) {
    if (static_cast<long>(w) * h != static_cast<long>(kScreenW) * kScreenH - static_cast<long>(kInnerW) * kInnerH) {
      return -1;
    }
    // The packed index of every screen pixel, -1 inside the inner background.
    std::vector<int> at(static_cast<size_t>(kScreenW) * kScreenH, -1);
    int i = 0;
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        if (x >= kInnerX && x < kInnerX + kInnerW && y >= kInnerY && y < kInnerY + kInnerH) continue;
        at[static_cast<size_t>(y * kScreenW + x)] = i++;
      }
    }
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        const int p = at[static_cast<size_t>(y * kScreenW + x)];
        if (p < 0) continue;
        if (x + 1 < kScreenW && at[static_cast<size_t>(y * kScreenW + x + 1)] >= 0) {
          pairs.emplace_back(p, at[static_cast<size_t>(y * kScreenW + x + 1)]);
        }
        if (y + 1 < kScreenH && at[static_cast<size_t>((y + 1) * kScreenW + x)] >= 0) {
          pairs.emplace_back(p, at[static_cast<size_t>((y + 1) * kScreenW + x)]);
        }
      }
    }
    return 0;
  }
  if (layout == Layout::kCells && (h != kCell || w % kCell != 0)) return -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      const bool cell_ends = layout == Layout::kCells && (x + 1) % kCell == 0;
      if (x + 1 < w && !cell_ends) pairs.emplace_back(i, i + 1);
      if (y + 1 < h) pairs.emplace_back(i, i + w);
    }
  }
  return 0;
}

// The eight pixels around each pixel of a picture of `w` x `h` in `layout`,
// as they lie on the screen (the row above, the pixel's own row, the row
// below, each left to right; -1 where the screen holds no pixel of the
// picture, or another cell does); -1 when the picture does not have the
// layout's shape.
int neighbours_around(Layout layout, int w, int h, std::vector<std::array<int, 8>> &around) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  around.assign(n, std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, -1});
  // Each pixel's place on a plane of pw x ph, and the pixel at each place.
  int pw = w, ph = h;
  std::vector<int> place_x(n), place_y(n);
  if (layout == Layout::kFrame) {
    if (static_cast<long>(n) != static_cast<long>(kScreenW) * kScreenH - static_cast<long>(kInnerW) * kInnerH) {
      return -1;
    }
    pw = kScreenW;
    ph = kScreenH;
    size_t i = 0;
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        if (x >= kInnerX && x < kInnerX + kInnerW && y >= kInnerY && y < kInnerY + kInnerH) continue;
        place_x[i] = x;
        place_y[i] = y;
        ++i;
      }
    }
  } else {
    if (layout == Layout::kCells && (h != kCell || w % kCell != 0)) return -1;
    for (size_t i = 0; i < n; ++i) {
      place_x[i] = static_cast<int>(i % static_cast<size_t>(w));
      place_y[i] = static_cast<int>(i / static_cast<size_t>(w));
    }
  }
  std::vector<int> at(static_cast<size_t>(pw) * static_cast<size_t>(ph), -1);
  for (size_t i = 0; i < n; ++i) at[static_cast<size_t>(place_y[i] * pw + place_x[i])] = static_cast<int>(i);
  for (size_t i = 0; i < n; ++i) {
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int x = place_x[i] + dx, y = place_y[i] + dy;
        const bool other_cell = layout == Layout::kCells && x / kCell != place_x[i] / kCell;
        if (x >= 0 && y >= 0 && x < pw && y < ph && !other_cell) {
          around[i][static_cast<size_t>(k)] = at[static_cast<size_t>(y * pw + x)];
        }
        ++k;
      }
    }
  }
  return 0;
}

// A picture of the features: the source, the result and, third, the
// source greyed with every feature filled in green when kept and in magenta
// when lost, each panel enlarged `scale` times; the frame is drawn where it
// lies on the screen.
int save_feature_marks(Layout layout, const PixelImage &a, const PixelImage &b, const std::vector<int> &mark,
                       const char *path) {
  constexpr int scale = 3, gap = 4;
  const bool frame = layout == Layout::kFrame;
  const int w = frame ? kScreenW : a.width, h = frame ? kScreenH : a.height;
  // Where each pixel of the pictures lies in a panel.
  std::vector<std::pair<int, int>> at;
  if (frame) {
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        if (x < kInnerX || x >= kInnerX + kInnerW || y < kInnerY || y >= kInnerY + kInnerH) at.emplace_back(x, y);
      }
    }
  } else {
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) at.emplace_back(x, y);
    }
  }
  PixelImage picture;
  if (create_image(picture, 3 * w * scale + 2 * gap, h * scale) != 0) return 1;
  for (size_t i = 0; i < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height); ++i) {
    picture.pixels[i] = make_rgb(255, 255, 255);
  }
  for (size_t i = 0; i < at.size(); ++i) {
    const uint32_t s = a.pixels[i];
    const unsigned grey = (red_of(s) + green_of(s) + blue_of(s)) / 6 + 64;
    const uint32_t marked = mark[i] == 2   ? make_rgb(255, 0, 255)
                            : mark[i] == 1 ? make_rgb(0, 200, 0)
                                           : make_rgb(grey, grey, grey);
    const uint32_t panel[3] = {s, b.pixels[i], marked};
    for (int p = 0; p < 3; ++p) {
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          picture.row(at[i].second * scale + dy)[p * (w * scale + gap) + at[i].first * scale + dx] = panel[p];
        }
      }
    }
  }
  return save(picture, path) == 0 ? 0 : 1;
}

int features(const char *layout_name, const char *a_path, const char *b_path, const char *marks_path) {
  Layout layout = Layout::kPlain;
  if (parse_layout(layout_name, layout) != 0) {
    std::fprintf(stderr, "features: the layout is frame, cells or plain, not %s\n", layout_name);
    return 1;
  }
  PixelImage a, b;
  if (load_checked_image(a_path, a) != 0 || load_checked_image(b_path, b) != 0 || a.width != b.width ||
      a.height != b.height) {
    std::fprintf(stderr, "features: cannot compare %s and %s\n", a_path, b_path);
    return 1;
  }
  const int w = a.width, h = a.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<LabColor> src(n), out(n);
  for (size_t i = 0; i < n; ++i) {
    src[i] = shown_lab(convert_color(a.pixels[i]));
    out[i] = shown_lab(convert_color(b.pixels[i]));
  }
  struct Edge {
    double w;
    int p, q;
  };
  std::vector<std::pair<int, int>> pairs;
  if (neighbour_pairs(layout, w, h, pairs) != 0) {
    std::fprintf(stderr, "features: %s is %dx%d, not a picture of the %s layout\n", a_path, w, h, layout_name);
    return 1;
  }
  std::vector<Edge> edges;
  edges.reserve(pairs.size());
  for (const auto &pq : pairs) {
    const size_t p = static_cast<size_t>(pq.first), q = static_cast<size_t>(pq.second);
    edges.push_back(Edge{ciede2000(src[p], src[q]), pq.first, pq.second});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge &x, const Edge &y) { return x.w < y.w; });
  Areas areas(n);
  for (const Edge &e : edges) {
    const int p = areas.find(e.p), q = areas.find(e.q);
    if (p == q) continue;
    const size_t up = static_cast<size_t>(p), uq = static_cast<size_t>(q);
    const double tp = areas.inner[up] + kSegmentScale / areas.size[up];
    const double tq = areas.inner[uq] + kSegmentScale / areas.size[uq];
    if (e.w > std::min(tp, tq)) continue;
    areas.parent[uq] = p;
    areas.size[up] += areas.size[uq];
    areas.inner[up] = std::max(std::max(areas.inner[up], areas.inner[uq]), e.w);
  }
  // Each area's mean in the source and in the result, and its neighbours.
  std::vector<LabColor> src_sum(n, LabColor{0, 0, 0}), out_sum(n, LabColor{0, 0, 0});
  std::vector<int> count(n, 0);
  std::vector<int> root(n);
  for (size_t i = 0; i < n; ++i) {
    root[i] = areas.find(static_cast<int>(i));
    const size_t r = static_cast<size_t>(root[i]);
    src_sum[r] = LabColor{src_sum[r].l + src[i].l, src_sum[r].a + src[i].a, src_sum[r].b + src[i].b};
    out_sum[r] = LabColor{out_sum[r].l + out[i].l, out_sum[r].a + out[i].a, out_sum[r].b + out[i].b};
    ++count[r];
  }
  std::vector<std::pair<int, int>> beside;
  for (const Edge &e : edges) {
    const int p = root[static_cast<size_t>(e.p)], q = root[static_cast<size_t>(e.q)];
    if (p != q) beside.emplace_back(std::min(p, q), std::max(p, q));
  }
  std::sort(beside.begin(), beside.end());
  beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
  std::vector<double> nearest(n, 1e300);  // CIEDE2000 to the nearest neighbouring area
  for (const auto &pq : beside) {
    const size_t p = static_cast<size_t>(pq.first), q = static_cast<size_t>(pq.second);
    const double d = ciede2000(mean_lab(src_sum, count, p), mean_lab(src_sum, count, q));
    nearest[p] = std::min(nearest[p], d);
    nearest[q] = std::min(nearest[q], d);
  }
  int found = 0, lost = 0;
  double worst = 0;
  std::vector<int> kind(n, 0);  // of each area: 0 no feature, 1 kept, 2 lost
  for (size_t r = 0; r < n; ++r) {
    if (count[r] < kFeaturePixels || nearest[r] >= 1e300 || nearest[r] <= kFeatureApart) continue;
    ++found;
    const double moved = ciede2000(mean_lab(src_sum, count, r), mean_lab(out_sum, count, r));
    kind[r] = moved > kFeatureLost ? 2 : 1;
    if (moved > kFeatureLost) ++lost;
    worst = std::max(worst, moved);
  }
  std::printf("%d %d %.4f\n", found, lost, worst);
  if (marks_path == nullptr) return 0;
  std::vector<int> mark(n);
  for (size_t i = 0; i < n; ++i) mark[i] = kind[static_cast<size_t>(root[i])];
  return save_feature_marks(layout, a, b, mark, marks_path);
}

// The 3x3 binomial filter's weights of the eight pixels around a pixel, in
// the order neighbours_around gives them; the pixel's own is 4.
constexpr double kAroundWeight[8] = {1, 2, 1, 2, 2, 1, 2, 1};

// The picture in CIELAB as the console shows it, blurred by the 3x3
// binomial filter over the pixels around each on the screen (the weights of
// those it has, scaled to sum to one).
std::vector<LabColor> blurred_lab(const PixelImage &image, const std::vector<std::array<int, 8>> &around) {
  std::vector<LabColor> lab(around.size()), out(around.size());
  for (size_t i = 0; i < lab.size(); ++i) lab[i] = shown_lab(convert_color(image.pixels[i]));
  for (size_t i = 0; i < lab.size(); ++i) {
    LabColor sum{4 * lab[i].l, 4 * lab[i].a, 4 * lab[i].b};
    double weight = 4;
    for (size_t k = 0; k < 8; ++k) {
      if (around[i][k] < 0) continue;
      const LabColor &c = lab[static_cast<size_t>(around[i][k])];
      sum = LabColor{sum.l + kAroundWeight[k] * c.l, sum.a + kAroundWeight[k] * c.a, sum.b + kAroundWeight[k] * c.b};
      weight += kAroundWeight[k];
    }
    out[i] = LabColor{sum.l / weight, sum.a / weight, sum.b / weight};
  }
  return out;
}

// Loads the two pictures of one size and the pixels around each in
// `layout_name`; returns 0, or 1 after a message.
int load_pair(const char *what, const char *layout_name, const char *a_path, const char *b_path, PixelImage &a,
              PixelImage &b, std::vector<std::array<int, 8>> &around) {
  Layout layout = Layout::kPlain;
  if (parse_layout(layout_name, layout) != 0) {
    std::fprintf(stderr, "%s: the layout is frame, cells or plain, not %s\n", what, layout_name);
    return 1;
  }
  if (load_checked_image(a_path, a) != 0 || load_checked_image(b_path, b) != 0 || a.width != b.width ||
      a.height != b.height) {
    std::fprintf(stderr, "%s: cannot compare %s and %s\n", what, a_path, b_path);
    return 1;
  }
  if (neighbours_around(layout, a.width, a.height, around) != 0) {
    std::fprintf(stderr, "%s: %s is %dx%d, not a picture of the %s layout\n", what, a_path, a.width, a.height,
                 layout_name);
    return 1;
  }
  return 0;
}

int blurred(const char *layout_name, const char *a_path, const char *b_path) {
  PixelImage a, b;
  std::vector<std::array<int, 8>> around;
  if (load_pair("blurred", layout_name, a_path, b_path, a, b, around) != 0) return 1;
  const std::vector<LabColor> x = blurred_lab(a, around), y = blurred_lab(b, around);
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) sum += ciede2000(x[i], y[i]);
  std::printf("%.4f\n", x.empty() ? 0.0 : sum / static_cast<double>(x.size()));
  return 0;
}

constexpr double kSpeckStandsOut = 5;  // CIEDE2000 beyond the source's own contrast

int specks(const char *layout_name, const char *a_path, const char *b_path) {
  PixelImage a, b;
  std::vector<std::array<int, 8>> around;
  if (load_pair("specks", layout_name, a_path, b_path, a, b, around) != 0) return 1;
  // How far pixel i lies from the mean of the pixels around it, and whether
  // one of them shows its colour.
  auto apart = [&around](const PixelImage &image, size_t i, bool &alone) {
    const uint16_t c = convert_color(image.pixels[i]);
    LabColor sum{0, 0, 0};
    int n = 0;
    alone = true;
    for (int j : around[i]) {
      if (j < 0) continue;
      const uint16_t o = convert_color(image.pixels[static_cast<size_t>(j)]);
      if (o == c) alone = false;
      const LabColor &lab = shown_lab(o);
      sum = LabColor{sum.l + lab.l, sum.a + lab.a, sum.b + lab.b};
      ++n;
    }
    if (n == 0) return 0.0;
    return ciede2000(shown_lab(c), LabColor{sum.l / n, sum.a / n, sum.b / n});
  };
  int found = 0;
  for (size_t i = 0; i < around.size(); ++i) {
    bool alone = false, source_alone = false;
    const double result = apart(b, i, alone);
    if (!alone) continue;
    if (result > apart(a, i, source_alone) + kSpeckStandsOut) ++found;
  }
  std::printf("%d\n", found);
  return 0;
}

int ceiling(const char *path, const char *k_text) {
  PixelImage image;
  const int k = std::atoi(k_text);
  if (load_checked_image(path, image) != 0 || k <= 0) {
    std::fprintf(stderr, "ceiling: cannot read %s or K %s\n", path, k_text);
    return 1;
  }
  std::vector<size_t> count(32768, 0);
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < n; ++i) ++count[convert_color(image.pixels[i])];
  std::sort(count.begin(), count.end(), [](size_t x, size_t y) { return x > y; });
  size_t kept = 0;
  for (int i = 0; i < k && i < 32768; ++i) kept += count[static_cast<size_t>(i)];
  std::printf("%.4f\n", n > 0 ? static_cast<double>(kept) / static_cast<double>(n) : 1.0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 6 && std::strcmp(argv[1], "split") == 0) return split(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "error") == 0) return error(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "colors") == 0) return colors(argv[2], argv[3]);
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "features") == 0) {
    return features(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  }
  if (argc == 4 && std::strcmp(argv[1], "ceiling") == 0) return ceiling(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "blurred") == 0) return blurred(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "specks") == 0) return specks(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: dravik-fit-measure split BG INNER PF FOLDER | error A B | colors A B | features LAYOUT A B "
               "[MARKS] | ceiling A K | blurred LAYOUT A B | specks LAYOUT A B\n");
  return 2;
}
