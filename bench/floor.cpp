// dravik-bench-floor: the work no compile can avoid. It starts Allegro as
// dravik does and decodes the given images with the loader that dravik
// uses, and does nothing else; the benchmark compares a whole dravik run
// with it.
//
//   dravik-bench-floor background.png inner.png playfield.png

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "description/read_description.h"
#include "imageio/png_io.h"

int main(int argc, char **argv) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  register_png_format();
  for (int i = 1; i < argc; ++i) {
    if (load_source_image(argv[i]) == nullptr) {
      std::fprintf(stderr, "dravik-bench-floor: could not load %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
