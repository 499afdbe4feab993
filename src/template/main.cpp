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

#include "core/command_line.h"
#include "core/report.h"
#include "core/skin_build.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"
#include "template/template_art.h"

namespace {

enum { kGuide };

const OptionSpec kOptions[] = {
    {kGuide, "guide", 'g', nullptr, "the same layout enlarged, with labels, grid numbers\nand a legend"},
};

const ProgramSpec kProgram = {
    "dravik-template", "OUT.png", 1, 1,
    "Writes a 192x120 playfield template to paint over: every cell the game\n"
    "reads tinted by its use, or with --guide its labelled guide.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0]};

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  bool guide = false;
  for (const GivenOption &o : line.options) guide |= o.id == kGuide;
  const char *out_path = line.operands[0];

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
  if (encode_png_rgb(picture, png) != 0) {
    report("Could not encode %s as PNG\n", escape_text(out_path).c_str());
    return 1;
  }
  const RunContext run;  // reads no file
  if (write_output_file(out_path, png.data(), png.size(), run) != 0) return 1;
  return 0;
}
