// dravik-template: writes a playfield template to paint over, or its
// labelled guide.
//
//   dravik-template OUT.png          192x120 template, cells tinted by use
//   dravik-template --guide OUT.png  the same layout enlarged and labelled
//
// Messages go to standard output; the status is 0 when the picture has been
// written and 1 otherwise, and a failed run leaves OUT.png as it was.

#include <cstring>
#include <vector>

#include "core/report.h"
#include "core/skin_build.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"
#include "template/template_art.h"

namespace {

const char kUsage[] = "try dravik-template OUT.png or dravik-template --guide OUT.png\n";
const char kHelp[] =
    "usage: dravik-template [--guide] OUT.png\n"
    "Writes a 192x120 playfield template to paint over: every cell the game\n"
    "reads tinted by its use. With --guide, the same layout enlarged, with\n"
    "labels, grid numbers and a legend.\n"
    "  --help     print this help\n"
    "  --version  print the version\n";

}  // namespace

int main(int argc, char **argv) {
  bool guide = false;
  const char *out_path = nullptr;
  int paths = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--guide") == 0) {
      guide = true;
    } else if (answer_common_option(argv[i], "dravik-template", kHelp) != 0) {
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      report("unknown option %s; %s", escape_text(argv[i]).c_str(), kUsage);
      return 1;
    } else {
      out_path = argv[i];
      ++paths;
    }
  }
  if (paths != 1) {
    report("wrong number of arguments; %s", kUsage);
    return 1;
  }

  const int width = guide ? guide_width() : kInnerW;
  const int height = guide ? guide_height() : kInnerH;
  PixelImage picture;
  if (create_image(picture, width, height) != 0) {
    report("Not enough memory for the template\n");
    return 1;
  }
  if (guide) {
    draw_guide(picture);
  } else {
    draw_template(picture);
  }

  std::vector<uint8_t> png;
  if (encode_png(picture, png) != 0) {
    report("Could not encode %s as PNG\n", escape_text(out_path).c_str());
    return 1;
  }
  if (write_output_file(out_path, png.data(), png.size()) != 0) return 1;
  return 0;
}
