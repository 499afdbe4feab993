// Feeds arbitrary bytes, as a file with the format's extension, through the
// loader that the description reader uses for every image key. Whatever the
// bytes, the loader must refuse them with a reason, or give a complete
// image of sane size whose pixels follow the transparency rule (top byte 0,
// or kTransparentPixel) and whose transparency counts are right; the
// sanitizers catch any bad memory access on the way.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imageio/image_intake.h"

namespace {
std::string g_folder, g_path;
volatile uint32_t g_marks;

void remove_scratch() {
  unlink(g_path.c_str());
  rmdir(g_folder.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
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

  PixelImage image;
  ImageIntake intake;
  if (load_checked_image(g_path.c_str(), image, &intake) != 0) {
    if (!image.empty() || intake.refusal == RefusalKind::kNone || intake.reason.empty()) abort();
    return 0;
  }
  if (image.empty() || !image_size_is_sane(static_cast<uint64_t>(image.width), static_cast<uint64_t>(image.height))) {
    abort();
  }
  if (intake.refusal != RefusalKind::kNone || !intake.reason.empty()) abort();
  // Branch on every pixel: an image with missing rows faults here, and
  // valgrind reports any pixel left uninitialised.
  int transparent = 0;
  for (int y = 0; y < image.height; ++y) {
    const uint32_t *row = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      if (row[x] == kTransparentPixel) {
        ++transparent;
      } else if (alpha_of(row[x]) != 0) {
        abort();  // partial alpha must have been dropped
      }
      if (row[x] == 0x12345678u) g_marks = g_marks + 1;
    }
  }
  if (transparent != intake.transparent_pixels || (!intake.has_alpha && transparent != 0)) abort();
  if (intake.partial_pixels > 0 && (intake.first_partial_x < 0 || intake.first_partial_x >= image.width ||
                                    intake.first_partial_y < 0 || intake.first_partial_y >= image.height)) {
    abort();
  }
  return 0;
}
