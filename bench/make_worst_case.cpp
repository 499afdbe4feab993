// dravik-bench-worst-case: writes the benchmark's worst-case skin (its three
// images and its description) into a folder.
//
//   dravik-bench-worst-case FOLDER

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/png_io.h"
#include "worst_case_skin.h"

namespace {

int write_bytes(const std::string &path, const void *data, size_t length) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  const bool ok = std::fwrite(data, 1, length, file) == length;
  return std::fclose(file) == 0 && ok ? 0 : -1;
}

int write_picture(const std::string &path, worst_case::Picture picture, int width, int height) {
  BITMAP *bitmap = create_bitmap_ex(32, width, height);
  if (bitmap == nullptr) return -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const worst_case::Rgb c = worst_case::pixel_color(picture, x, y);
      putpixel(bitmap, x, y, makecol32(c.r, c.g, c.b));
    }
  }
  std::vector<uint8_t> png;
  const int encoded = encode_png_rgb(bitmap, png);
  destroy_bitmap(bitmap);
  if (encoded != 0) return -1;
  return write_bytes(path, png.data(), png.size());
}

const char kDescription[] =
    "[Skin] BG=background.png\n"
    "InnerBG=inner.png\n"
    "PF=playfield.png\n"
    "[Music] Music=worst-case\n"
    "MusicBPM=150\n"
    "MusicLoopStart=16\n"
    "MusicLoopLen=48\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dravik-bench-worst-case FOLDER\n");
    return 1;
  }
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  const std::string folder = argv[1];
  using worst_case::Picture;
  if (write_picture(folder + "/background.png", Picture::kBackground, worst_case::kBackgroundW,
                    worst_case::kBackgroundH) != 0 ||
      write_picture(folder + "/inner.png", Picture::kInner, worst_case::kInnerW, worst_case::kInnerH) != 0 ||
      write_picture(folder + "/playfield.png", Picture::kPlayfield, worst_case::kInnerW, worst_case::kInnerH) != 0 ||
      write_bytes(folder + "/worst-case.ini", kDescription, sizeof kDescription - 1) != 0) {
    std::fprintf(stderr, "dravik-bench-worst-case: could not write the skin into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
