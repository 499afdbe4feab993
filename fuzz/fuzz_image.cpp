// Feeds arbitrary bytes, as a file with the format's extension, through the
// loader that the description reader uses for every image key. Whatever the
// bytes, the loader must return null or a complete 32-bit bitmap of sane
// size; the sanitizers catch any bad memory access on the way.

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/read_description.h"
#include "imageio/image_guard.h"
#include "imageio/png_io.h"

namespace {
std::string g_folder, g_path;
volatile uint32_t g_marks;

void remove_scratch() {
  unlink(g_path.c_str());
  rmdir(g_folder.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  register_png_format();
  // Scratch files on a memory file system when there is one.
  char folder[64] = "/dev/shm/dravik-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::strcpy(folder, "/tmp/dravik-fuzz-XXXXXX");
    if (mkdtemp(folder) == nullptr) abort();
  }
  g_folder = folder;
  g_path = g_folder + "/image." FUZZ_EXTENSION;
  atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);

  BITMAP *bitmap = load_source_image(g_path.c_str());
  if (bitmap == nullptr) return 0;
  if (bitmap_color_depth(bitmap) != 32 || !image_size_is_sane(bitmap->w, bitmap->h)) abort();
  // Branch on every pixel: a bitmap with missing rows faults here, and
  // valgrind reports any pixel left uninitialised.
  for (int y = 0; y < bitmap->h; ++y) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(bitmap->line[y]);
    for (int x = 0; x < bitmap->w; ++x) {
      if (row[x] == 0x12345678u) g_marks = g_marks + 1;
    }
  }
  destroy_bitmap(bitmap);
  return 0;
}
