// dravik-bench-worst-case: writes the benchmark's worst-case skin (its three
// images and its description) into a folder.
//
//   dravik-bench-worst-case FOLDER
//
// It writes the PNGs with libpng itself rather than with dravik's encoder, so
// the benchmark's input does not move when dravik's image code does.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "worst_case_skin.h"

namespace {

int write_bytes(const std::string &path, const void *data, size_t length) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  const bool ok = std::fwrite(data, 1, length, file) == length;
  return std::fclose(file) == 0 && ok ? 0 : -1;
}

// Writes one picture as an 8-bit RGB PNG. Returns 0 or -1.
int write_picture(const std::string &path, worst_case::Picture picture, int width, int height) {
  // Everything with a destructor exists before setjmp, so a longjmp out of
  // libpng skips none.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return -1;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const worst_case::Rgb c = worst_case::pixel_color(picture, x, y);
      row[x * 3] = c.r;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 ? 0 : -1;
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
