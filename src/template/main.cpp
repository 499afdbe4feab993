// dravik-template: writes a playfield template to paint over, or its
// labelled guide.
//
//   dravik-template OUT.png          192x120 template, cells tinted by use
//   dravik-template --guide OUT.png  the same layout enlarged and labelled
//   dravik-template --map cells.json every cell's name, rectangle and region
//
// Messages go to standard output; the status is 0 when every file has been
// written and 1 otherwise, and a failed run leaves each file as it was.

#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/report.h"
#include "core/skin_build.h"
#include "imageio/png_encode.h"
#include "skinfile/write_output.h"
#include "template/cell_map.h"
#include "template/template_art.h"

namespace {

enum { kGuide, kMap };

const OptionSpec kOptions[] = {
    {kGuide, "guide", 'g', nullptr, "the same layout enlarged, with labels, grid numbers\nand a legend"},
    {kMap, "map", 0, "FILE",
     "write every cell's name, rectangle and region as JSON\ninto FILE (OUT.png may then be left out)"},
};

const ProgramSpec kProgram = {
    // OUT.png may be left out only with --map, which is checked after parsing.
    "dravik-template", "OUT.png", 0, 1,
    "Writes a 192x120 playfield template to paint over: every cell the game\n"
    "reads tinted by its use, or with --guide its labelled guide.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0]};

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  bool guide = false;
  const char *map_path = nullptr;
  for (const GivenOption &o : line.options) {
    guide |= o.id == kGuide;
    if (o.id == kMap) map_path = o.value;
  }
  if (line.operands.empty() && map_path == nullptr) {
    report_wrong_use(kProgram, "wrong number of arguments, expected %s", kProgram.operands);
    return kUsageStatus;
  }
  const RunContext run;  // reads no file
  if (map_path != nullptr) {
    const std::string map = cell_map_json();
    if (write_output_file(map_path, reinterpret_cast<const uint8_t *>(map.data()), map.size(), run) != 0) return 1;
  }
  if (line.operands.empty()) return 0;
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
  if (encode_png(picture, png) != 0) {
    report("Could not encode %s as PNG\n", escape_text(out_path).c_str());
    return 1;
  }
  if (write_output_file(out_path, png.data(), png.size(), run) != 0) return 1;
  return 0;
}
