// The fit benchmark's measuring program.
//   dravik-fit-measure split BG.png INNER.png PF.png FOLDER
//     writes each region's pixels as one picture: outer.png (the frame,
//     240x64), inner.png, and one strip of cells per playfield region.
//   dravik-fit-measure error SOURCE.png RESULT.png
//     prints the mean and 95th-percentile CIEDE2000 between the two as the
//     console shows them, and the share of pixels shown exactly alike.
//   dravik-fit-measure colors A.png B.png
//     prints the number of distinct shown colours of A, of B, and of both.
#include <algorithm>
#include <cstdio>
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

}  // namespace

int main(int argc, char **argv) {
  if (argc == 6 && std::strcmp(argv[1], "split") == 0) return split(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "error") == 0) return error(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "colors") == 0) return colors(argv[2], argv[3]);
  std::fprintf(stderr, "usage: dravik-fit-measure split BG INNER PF FOLDER | error A B | colors A B\n");
  return 2;
}
