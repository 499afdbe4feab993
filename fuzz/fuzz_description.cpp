// Feeds arbitrary bytes to the description reader as a description file.
// It runs in a scratch folder holding a few small images in every format,
// so that image keys load real files as well as missing ones; messages go
// to a sink instead of standard output.

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "description/read_description.h"
#include "driver/report.h"
#include "imageio/png_io.h"

namespace {

SkinBuild g_build;

void discard(void *, const char *, int) {}

// The reader leaves a replaced bitmap alive (the compiler runs once); here
// each one is destroyed before its key loads the next.
void before_line(void *, int, const char *, const char *, const char *, const char *, bool, int key_index) {
  if (key_index < 0 || kDescriptionKeys[key_index].kind != KeyKind::kImage) return;
  BITMAP *&field = g_build.*kDescriptionKeys[key_index].image;
  if (field != nullptr) destroy_bitmap(field);
  field = nullptr;
}

std::string g_folder;
std::vector<std::string> g_files;

void remove_scratch() {
  for (const std::string &name : g_files) unlink((g_folder + "/" + name).c_str());
  rmdir(g_folder.c_str());
}

void write_bytes(const char *name, const std::vector<uint8_t> &bytes) {
  FILE *file = std::fopen(name, "wb");
  if (file == nullptr) abort();
  g_files.push_back(name);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  register_png_format();
  set_report_sink(discard, nullptr);
  // Scratch files on a memory file system when there is one.
  char folder[64] = "/dev/shm/dravik-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::strcpy(folder, "/tmp/dravik-fuzz-XXXXXX");
    if (mkdtemp(folder) == nullptr) abort();
  }
  if (chdir(folder) != 0) abort();
  g_folder = folder;
  atexit(remove_scratch);
  // Small images of each size the keys treat differently.
  const int sizes[3][2] = {{2, 2}, {240, 160}, {192, 120}};
  const char *names[3] = {"a", "bg", "pf"};
  for (int i = 0; i < 3; ++i) {
    BITMAP *b = create_bitmap_ex(32, sizes[i][0], sizes[i][1]);
    clear_to_color(b, makecol32(10 * i, 200, 30));
    std::vector<uint8_t> png;
    if (encode_png_rgb(b, png) != 0) abort();
    write_bytes((std::string(names[i]) + ".png").c_str(), png);
    PALETTE pal;
    get_palette(pal);
    for (const char *extension : {".bmp", ".tga", ".pcx"}) {
      const std::string name = std::string(names[i]) + extension;
      save_bitmap(name.c_str(), b, pal);
      g_files.push_back(name);
    }
    destroy_bitmap(b);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (stream == nullptr) return 0;
  DescriptionObserver observer;
  observer.on_line = before_line;
  read_description(g_build, stream, &observer);
  std::fclose(stream);
  for (BITMAP *SkinBuild::*field : {&SkinBuild::background, &SkinBuild::inner_background, &SkinBuild::playfield}) {
    if (g_build.*field != nullptr) destroy_bitmap(g_build.*field);
    g_build.*field = nullptr;
  }
  g_build.settings = SkinSettings();
  return 0;
}
