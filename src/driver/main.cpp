// dravik: compiles a skin description and its three images into the 22952-byte
// skin file that the game reads.
//
//   dravik kitten.ini kitten.Quilx
//
// Every stage runs once, in order, over one build record; the first failure
// is reported in one message and ends the run with status 1. The skin file is
// built in memory and written only at the end, so a failed run never creates
// or changes it.

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description/read_description.h"
#include "driver/report.h"
#include "driver/skin_build.h"
#include "imageio/png_io.h"
#include "prepare/color_sets.h"
#include "prepare/tile_sheet.h"
#include "skinfile/skin_image.h"
#include "skinfile/write_output.h"

namespace {

SkinBuild g_build;

// Names the keys that a description left out, when the later stages cannot
// run without them.
int check_required_images(const SkinBuild &build, const char *description) {
  const char *missing = nullptr;
  if (build.background == nullptr && build.playfield == nullptr) {
    missing = "BG (background image) and PF (playfield image)";
  } else if (build.background == nullptr) {
    missing = "BG (background image)";
  } else if (build.playfield == nullptr) {
    missing = "PF (playfield image)";
  }
  if (missing == nullptr) return 0;
  report("%s does not name the %s; add %s\n", description, missing,
         build.background == nullptr && build.playfield == nullptr ? "both keys" : "the key");
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  register_png_format();

  if (argc != 3) {
    report("wrong number of arguments; try dravik kitten.ini kitten.Quilx\n");
    return 1;
  }
  const char *description_path = argv[1];
  const char *skin_path = argv[2];
  SkinBuild &build = g_build;

  FILE *description = std::fopen(description_path, "rt");
  if (description == nullptr) {
    report("Could not open skin description file %s: %s\n", description_path, std::strerror(errno));
    return 1;
  }
  errno = 0;
  const int read = read_description(build, description);
  const int read_errno = errno;
  // A read error ends the lines as the end of the file does; a skin built
  // from half a description must not pass for a good one.
  const bool read_failed = std::ferror(description) != 0;
  std::fclose(description);
  if (read < 0) {
    report("Could not parse %s\n", description_path);
    return 1;
  }
  if (read_failed) {
    report("Could not read skin description file %s: %s\n", description_path,
           std::strerror(read_errno != 0 ? read_errno : EIO));
    return 1;
  }
  if (check_required_images(build, description_path) != 0) return 1;

  // The default inner background is the background's inner area as loaded,
  // so it is taken before the mask paints over that area.
  if (build.inner_background == nullptr) {
    build.inner_background = create_bitmap(kInnerW, kInnerH);
    if (build.inner_background == nullptr) {
      report("Not enough memory for the inner background\n");
      return 1;
    }
    blit(build.background, build.inner_background, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  }
  mask_inner_area(build);
  if (assemble_tile_sheet(build) != 0) return 1;
  if (gather_color_sets(build) != 0) return 1;
  unify_backdrop(build);
  remap_color_sets(build);
  // The background's inner area now takes the inner background's indices.
  blit(build.inner_background, build.background, 0, 0, kInnerX, kInnerY, kInnerW, kInnerH);

  const int length = build_skin_image(build);
  if (write_output_file(skin_path, build.image.bytes, static_cast<size_t>(length)) != 0) return 1;
  return 0;
}
