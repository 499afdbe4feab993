// Writes valid files of every variant into <folder>/<format>/ as starting
// points for the fuzz targets, and a few descriptions into
// <folder>/description/.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/png_encode.h"
#include "support/image_writers.h"

using namespace testing_support;

namespace {

std::string g_root;
int g_count = 0;

void put(const std::string &format, const std::string &bytes) {
  const std::string folder = g_root + "/" + format;
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/seed" + std::to_string(g_count++);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 1;
  g_root = argv[1];
  mkdir(g_root.c_str(), 0755);

  const int sizes[][2] = {{20, 12}, {33, 7}, {240, 160}};
  for (const auto &size : sizes) {
    const int w = size[0], h = size[1];
    const bool big = w == 240;
    const Indexed i2 = make_indexed(w, h, 2, 1), i16 = make_indexed(w, h, 16, 2), i256 = make_indexed(w, h, 200, 3);
    const Image rgb = make_truecolor(w, h, 4);
    if (!big) {
      put("bmp", bmp_indexed(i2, 1));
      put("bmp", bmp_indexed(i16, 4, BmpHeaderKind::kOs2));
      put("bmp", bmp_indexed(i256, 8, BmpHeaderKind::kWindows));
      put("bmp", bmp_truecolor(rgb, 16));
      put("bmp", bmp_truecolor(rgb, 24, BmpHeaderKind::kOs2));
      put("bmp", bmp_truecolor(rgb, 32));
      put("bmp", bmp_bitfields(rgb, BitfieldKind::k565));
      put("bmp", bmp_bitfields(rgb, BitfieldKind::k888));
      put("tga", tga_mapped(i256, 24, false, false));
      put("tga", tga_mapped(i16, 16, false, true));
      put("tga", tga_truecolor(rgb, 16, false, false));
      put("tga", tga_truecolor(rgb, 32, false, true));
      put("tga", tga_gray(i256, false, false));
      put("pcx", pcx_indexed(i16, false, 1));
      put("lbm", lbm(i16, LbmOptions{false, false, 4, true, false}));
    }
    put("bmp", bmp_rle(i256, 8, true));
    put("bmp", bmp_rle(i16, 4, true));
    put("bmp", bmp_rle(i16, 4, false));
    put("tga", tga_mapped(i256, 32, true, false));
    put("tga", tga_truecolor(rgb, 24, true, false));
    put("tga", tga_gray(i256, true, true));
    put("pcx", pcx_indexed(i256, true));
    put("pcx", pcx_truecolor(rgb, w % 2));
    put("lbm", lbm(i256, LbmOptions{false, true, 8, false, true}));
    put("lbm", lbm(i256, LbmOptions{true, true, 8, false, false}));
    put("lbm", lbm(i2, LbmOptions{false, true, 1, false, false}));

    PixelImage b;
    if (create_image(b, w, h) != 0) abort();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb c = rgb.at(x, y);
        b.at(x, y) = make_rgb(c.r, c.g, c.b);
      }
    }
    std::vector<uint8_t> png;
    if (encode_png_rgb(b, png) != 0) abort();
    put("png", std::string(png.begin(), png.end()));
  }

  put("description", "[Skin]\nBG=bg.png\nInnerBG=pf.bmp\nPF=pf.tga\nMusic=Tune\nMusicBPM=120\n");
  put("description", "BG = a.pcx\n\nPF=bg.png\n[x]\nMoveFreq=440\nRotateFreq=0\nBlawkFreq=1e9\n");
  put("description", "; comment\n[Skin]\nMusicLoopStart=12\nMusicLoopLen=-4\nInnerBG=missing.lbm\n");
  // Palettes: the first byte picks the format (0 GIMP, 1 .pal, 2 .hex, 3 .act).
  put("palette", "\x00GIMP Palette\nName: seed\nColumns: 4\n# c\n  0   0   0\tBlack\n255 128 1 x\n");
  put("palette", "\x00GIMP Palette\r\nChannels: RGBA\r\n1 2 3 255 a\r\n4 5 6 0 b\r\n");
  put("palette", "\x01JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 255 0\r\n");
  put("palette", std::string("\x01RIFF\x14\0\0\0PAL data\x08\0\0\0\0\x03\x01\0\x10\x20\x30\0", 29));
  put("palette", "\x02" "ff8800\n#00aaff\n123456\n");
  std::string act(1 + 772, '\0');
  act[0] = 3;
  for (int i = 0; i < 768; ++i) act[1 + i] = static_cast<char>(i * 7);
  act[1 + 769] = 16;
  act[1 + 771] = 2;
  put("palette", act);
  put("palette", act.substr(0, 769));
  std::printf("%d seed files in %s\n", g_count, g_root.c_str());
  return 0;
}
