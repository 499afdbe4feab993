// Writes valid files of every variant into <folder>/<format>/ as starting
// points for the fuzz targets, and a few descriptions into
// <folder>/description/.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "imageio/png_encode.h"
#include "support/image_writers.h"

using namespace testing_support;

namespace {

// Both globals are shared by the calls of put. The counter runs on across all format folders, so a
// seed number occurs once in the whole tree, and its final value is the total that main prints.
std::string g_root;
int g_count = 0;

// Writes one seed file, creating the format's folder on first use. The mkdir result is ignored
// because the folder already exists from the second seed of a format on. Opening with "wb"
// replaces a file of the same number left by an earlier run.
void put(const std::string &format, const std::string &bytes) {
  const std::string folder = g_root + "/" + format;
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/seed" + std::to_string(g_count++);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Write callback for giflib. UserData is the pointer given to EGifOpen, here the string in gif(),
// which must outlive the GifFileType. Returning the full length tells giflib that the write
// succeeded.
int append_bytes(GifFileType *gif, const GifByteType *bytes, int length) {
  static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
  return length;
}

// A GIF of `frames` frames of the image (through giflib's encoder), the
// first with `transparent` as its transparent index (-1 for none).
std::string gif(const Indexed &image, bool interlace, int transparent, int frames) {
  std::string bytes;
  int error = 0;
  GifFileType *file = EGifOpen(&bytes, append_bytes, &error);
  if (file == nullptr) abort();
  GifColorType colours[256] = {};
  for (size_t i = 0; i < image.palette.size(); ++i) colours[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b};
  // GifMakeMapObject accepts only a power of two as the number of colours, so the size is rounded
  // up: a palette of 200 gives 256, one of 16 stays 16. The added entries are black from the
  // zeroed array, which limits the palette to 256 entries.
  int size = 2;
  while (size < static_cast<int>(image.palette.size())) size *= 2;
  ColorMapObject *map = GifMakeMapObject(size, colours);
  // Selects GIF89a, which the graphics control extension needs. It has to come before
  // EGifPutScreenDesc, which writes the version into the header.
  EGifSetGifVersion(file, true);
  if (EGifPutScreenDesc(file, image.width, image.height, 8, 0, map) == GIF_ERROR) abort();
  for (int f = 0; f < frames; ++f) {
    // A graphics control block applies to the image that follows it, so it goes out before the
    // first frame's descriptor; later frames get none.
    if (f == 0 && transparent >= 0) {
      GraphicsControlBlock control{};
      control.TransparentColor = transparent;
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR) abort();
    }
    if (EGifPutImageDesc(file, 0, 0, image.width, image.height, interlace, nullptr) == GIF_ERROR) abort();
    std::vector<GifPixelType> row(static_cast<size_t>(image.width));
    // For an interlaced image giflib stores rows in the order they are given, so the four passes
    // are made here. With height 7 they send rows 0, then 4, then 2 and 6, then 1, 3 and 5.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlace ? 4 : 1); ++pass) {
      for (int y = interlace ? starts[pass] : 0; y < image.height; y += interlace ? steps[pass] : 1) {
        for (int x = 0; x < image.width; ++x) row[static_cast<size_t>(x)] = image.at(x, y);
        if (EGifPutLine(file, row.data(), image.width) == GIF_ERROR) abort();
      }
    }
  }
  // Closing writes the GIF trailer and frees the file object, so the bytes are complete only after
  // this call. The colour map is still ours to free, since giflib keeps its own copy.
  if (EGifCloseFile(file, &error) == GIF_ERROR) abort();
  GifFreeMapObject(map);
  return bytes;
}

// `lbm` with a CAMG chunk (HAM 0x800, half-brite 0x80) after its BMHD.
std::string with_camg(const std::string &lbm, uint32_t mode) {
  std::string camg = "CAMG";
  // The chunk's length (4) and then the mode, both big-endian as IFF requires.
  for (uint32_t v : {4u, mode}) {
    for (int i = 3; i >= 0; --i) camg += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // Offset 40 is the end of BMHD when it is the first chunk: 12 bytes of FORM header, 8 of chunk
  // header and 20 of data.
  std::string out = lbm.substr(0, 40) + camg + lbm.substr(40);
  // The FORM size leaves out its own first 8 bytes. It must grow by the 12 inserted bytes, or the
  // last chunk would reach past the form's end.
  const uint32_t form = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<char>((form >> (8 * (3 - i))) & 0xFF);
  return out;
}

// A bit-field BMP of 16-bit pixels with the masks replaced (the three
// after the 40-byte header).
std::string with_masks(std::string bmp, uint32_t r, uint32_t g, uint32_t b) {
  // The masks start at 54, after the 14-byte file header and the 40-byte info header, and are
  // little-endian. The pixel data stays as it was, so the same 16 bits are read as different
  // colours.
  const uint32_t masks[3] = {r, g, b};
  for (int m = 0; m < 3; ++m) {
    for (int i = 0; i < 4; ++i) bmp[54 + 4 * static_cast<size_t>(m) + static_cast<size_t>(i)] = static_cast<char>((masks[m] >> (8 * i)) & 0xFF);
  }
  return bmp;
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
    // The 240x160 size skips this block and the two-frame GIF below.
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
      const Indexed i64 = make_indexed(w, h, 64, 5);
      put("lbm", with_camg(lbm(i64, LbmOptions{false, true, 6, false, false}), 0x800));
      put("lbm", with_camg(lbm(i64, LbmOptions{false, false, 6, false, false}), 0x80));
      put("lbm", with_camg(lbm(i256, LbmOptions{false, true, 8, false, false}), 0x800));
      // Four bits per channel; the top four bits of each pixel belong to no mask.
      put("bmp", with_masks(bmp_bitfields(rgb, BitfieldKind::k565), 0xF00, 0xF0, 0xF));
      put("bmp", bmp_bitfields(rgb, BitfieldKind::k565, true));
      put("bmp", bmp_indexed(i16, 4, BmpHeaderKind::kWindowsTopDown));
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
    put("gif", gif(i16, false, -1, 1));
    put("gif", gif(i256, true, 3, 1));
    if (!big) put("gif", gif(i2, false, 0, 2));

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

  // These image names exist in the scratch folder of the description fuzz target, so the keys load
  // real files; missing.lbm below does not.
  put("description", "[Skin]\nBG=bg.png\nInnerBG=pf.bmp\nPF=pf.tga\nMusic=Tune\nMusicBPM=120\n");
  put("description", "BG = a.pcx\n\nPF=bg.png\n[x]\nMoveFreq=440\nRotateFreq=0\nBlawkFreq=1e9\n");
  put("description", "; comment\n[Skin]\nMusicLoopStart=12\nMusicLoopLen=-4\nInnerBG=missing.lbm\n");
  // Palettes: the first byte picks the format (0 GIMP, 1 .pal, 2 .hex, 3 .act).
  put("palette", "\x00GIMP Palette\nName: seed\nColumns: 4\n# c\n  0   0   0\tBlack\n255 128 1 x\n");
  put("palette", "\x00GIMP Palette\r\nChannels: RGBA\r\n1 2 3 255 a\r\n4 5 6 0 b\r\n");
  put("palette", "\x01JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 255 0\r\n");
  // The explicit length of 29 keeps the embedded zero bytes, which would otherwise end the string.
  // The RIFF size 0x14 covers the 20 bytes after it, and the data chunk's 8 bytes hold a version,
  // a count of 1 and one colour.
  put("palette", std::string("\x01RIFF\x14\0\0\0PAL data\x08\0\0\0\0\x03\x01\0\x10\x20\x30\0", 29));
  // The literal is split because a hex escape takes in every hex digit that follows, here the
  // "ff88" of the first colour.
  put("palette", "\x02" "ff8800\n#00aaff\n123456\n");
  // One format byte, 768 bytes for 256 RGB colours, then a 4-byte trailer: a big-endian colour
  // count, set to 16, and a transparent index, set to 2.
  std::string act(1 + 772, '\0');
  act[0] = 3;
  for (int i = 0; i < 768; ++i) act[1 + i] = static_cast<char>(i * 7);
  act[1 + 769] = 16;
  act[1 + 771] = 2;
  put("palette", act);
  // The same table without its trailer, the plain 768-byte form of the format.
  put("palette", act.substr(0, 769));
  std::printf("%d seed files in %s\n", g_count, g_root.c_str());
  return 0;
}
