// The studio's one entry point into the WebAssembly module: runs one of the
// programs, named by argv[0], with the rest of argv, exactly as its own
// main() runs natively (the build renames each main to dravik_<folder>_main).
// The page starts a fresh module instance for every run, so each program's
// global state starts as it does in a new process.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/pixel_image.h"
#include "core/report.h"
#include "imageio/image_intake.h"
#include "preview/settings_text.h"
#include "skinfile/skin_reader.h"
#include "skinfile/write_output.h"

int dravik_dravik_main(int argc, char **argv);
int dravik_check_main(int argc, char **argv);
int dravik_preview_main(int argc, char **argv);
int dravik_fit_main(int argc, char **argv);
int dravik_unpack_main(int argc, char **argv);

namespace {

// studio-pixels IMAGE OUT: the image as the programs decode it, for the
// page to draw and mark findings on: width and height (32-bit little
// endian), then 8-bit RGBA rows (alpha 255 opaque). Status 1 when the
// intake refuses the image.
int studio_pixels_main(int argc, char **argv) {
  if (argc != 3) return 2;
  PixelImage image;
  if (load_checked_image(argv[1], image) != 0) return 1;
  std::vector<uint8_t> out(8 + static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (int i = 0; i < 4; ++i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<unsigned>(image.width) >> (8 * i));
    out[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<unsigned>(image.height) >> (8 * i));
  }
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = image.pixels[i];
    uint8_t *o = &out[8 + 4 * i];
    o[0] = static_cast<uint8_t>(red_of(c));
    o[1] = static_cast<uint8_t>(green_of(c));
    o[2] = static_cast<uint8_t>(blue_of(c));
    // The intake leaves kTransparentPixel or an opaque colour (top byte 0).
    o[3] = static_cast<uint8_t>(255u - alpha_of(c));
  }
  const RunContext run;
  return write_output_file(argv[2], out.data(), out.size(), run) == 0 ? 0 : 1;
}

// studio-settings SKIN: the settings stored in a skin file as the preview's
// text panel words them, one line each.
int studio_settings_main(int argc, char **argv) {
  if (argc != 2) return 2;
  RunContext run;
  SkinFile skin;
  if (read_skin_file(argv[1], skin, run) != 0) return 1;
  StoredSettings settings;
  read_stored_settings(skin, settings);
  SettingsText text;
  format_settings(settings, text);
  for (int i = 0; i < text.count; ++i) report("%s\n", text.lines[i]);
  return 0;
}

struct Program {
  const char *name;
  int (*main)(int, char **);
};

const Program kPrograms[] = {
    {"dravik", dravik_dravik_main},         {"dravik-check", dravik_check_main},
    {"dravik-preview", dravik_preview_main}, {"dravik-fit", dravik_fit_main},
    {"dravik-unpack", dravik_unpack_main},   {"studio-pixels", studio_pixels_main},
    {"studio-settings", studio_settings_main},
};

}  // namespace

// Returns the program's exit status, or -1 for a name that is no program.
extern "C" int dravik_run(int argc, char **argv) {
  if (argc < 1) return -1;
  // Emscripten starts with a umask of 0777, which would make every file a
  // program writes unreadable; a shell's usual 022 gives what natively.
  ::umask(022);
  for (const Program &program : kPrograms) {
    if (std::strcmp(argv[0], program.name) == 0) return program.main(argc, argv);
  }
  return -1;
}
