// The studio's one entry point into the WebAssembly module: runs one of the
// programs, named by argv[0], with the rest of argv, exactly as its own
// main() runs natively (the build renames each main to dravik_<folder>_main).
// One module instance serves every call: each run keeps what it owns in its
// own context, and its output is flushed before the call returns.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/pixel_image.h"
#include "core/report.h"
#include "core/skin_regions.h"
#include "imageio/image_intake.h"
#include "preview/draw_preview.h"
#include "preview/settings_text.h"
#include "skinfile/color_convert.h"
#include "skinfile/skin_format.h"
#include "skinfile/skin_reader.h"
#include "skinfile/write_output.h"

int dravik_dravik_main(int argc, char **argv);
int dravik_check_main(int argc, char **argv);
int dravik_preview_main(int argc, char **argv);
int dravik_fit_main(int argc, char **argv);
int dravik_unpack_main(int argc, char **argv);

namespace {

// What an artist can do in the page about an image the intake refuses, for
// the kinds whose reason does not already say.
const char *refusal_advice(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::kNoSuchFile:
      return "Open the image onto its slot, or correct the name in the description.";
    case RefusalKind::kNotRegularFile:
    case RefusalKind::kUnreadable:
      return "Open a picture file onto its slot.";
    case RefusalKind::kTooLarge:
    case RefusalKind::kAbsurdSize:
    case RefusalKind::kOtherSize:
      return "Open a picture of the slot's size (240x160, or 192x120 for the inner background and the playfield), "
             "or let Fit scale a larger one.";
    case RefusalKind::kExtensionNotRead:
      return "Save it from your drawing program in a format that is read, and open it onto its slot.";
    case RefusalKind::kOtherFormat:
      return "Rename the file as the reason says, or save it again as PNG, and open it onto its slot.";
    case RefusalKind::kOutOfMemory:
      return "Close other pages and try again.";
    default:
      // The intake's reason says what to do for the rest (a cut, damaged
      // or unread variant of a file).
      break;
  }
  return "";
}

void put_u32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void put_rgba(uint8_t *o, uint32_t c, bool opaque) {
  o[0] = static_cast<uint8_t>(red_of(c));
  o[1] = static_cast<uint8_t>(green_of(c));
  o[2] = static_cast<uint8_t>(blue_of(c));
  o[3] = opaque ? 255 : 0;
}

// studio-pixels IMAGE OUT: the image as the programs decode it, for the
// page to draw and mark findings on: width and height (32-bit little
// endian), then 8-bit RGBA rows (alpha 255 opaque), then the same rows in
// the colours the console shows (each colour through the 15-bit palette
// conversion and widened back). Status 1 when the intake refuses the
// image, with its reason and what to do printed on two lines.
int studio_pixels_main(int argc, char **argv) {
  if (argc != 3) return 2;
  PixelImage image;
  ImageIntake intake;
  if (load_checked_image(argv[1], image, &intake) != 0) {
    report("%s\n%s\n", intake.reason.c_str(), refusal_advice(intake.refusal));
    return 1;
  }
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint8_t> out(8 + count * 8);
  put_u32(out, 0, static_cast<uint32_t>(image.width));
  put_u32(out, 4, static_cast<uint32_t>(image.height));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = image.pixels[i];
    // The intake leaves kTransparentPixel or an opaque colour (top byte 0).
    const bool opaque = alpha_of(c) == 0;
    put_rgba(&out[8 + 4 * i], c, opaque);
    put_rgba(&out[8 + 4 * count + 4 * i], widen_color(convert_color(c & 0xFFFFFFu)), opaque);
  }
  const RunContext run;
  return write_output_file(argv[2], out.data(), out.size(), run) == 0 ? 0 : 1;
}

// The sheet cell that grid cell (column, row) of the playfield image goes
// to (the first, for the top-left cell that feeds two), or -1.
int sheet_cell_of(int column, int row) {
  for (int n = 0; n < kSheetCellCount; ++n) {
    if (kSheetCells[n].column == column && kSheetCells[n].row == row) return n;
  }
  return -1;
}

// studio-layout: the tables the page labels pixels with, as JSON: the
// regions in palette order, the inner area, and for each cell of the
// playfield image's grid the sheet cell it goes to, its name and region.
int studio_layout_main(int argc, char **) {
  if (argc != 1) return 2;
  report("{\"screen\":[%d,%d],\"inner\":[%d,%d,%d,%d],\"cell\":%d,\"grid\":[%d,%d],\"regions\":[", kScreenW, kScreenH,
         kInnerX, kInnerY, kInnerW, kInnerH, kCell, kGridColumns, kGridRows);
  for (int r = 0; r < kRegionCount; ++r) {
    report("%s{\"name\":\"%s\",\"short\":\"%s\"}", r == 0 ? "" : ",", kRegions[r].name, kRegions[r].short_name);
  }
  report("],\"cells\":[");
  for (int row = 0; row < kGridRows; ++row) {
    for (int column = 0; column < kGridColumns; ++column) {
      const int cell = sheet_cell_of(column, row);
      char name[48] = "";
      if (cell >= 0) cell_name(cell, name, sizeof name);
      report("%s{\"sheet\":%d,\"name\":\"%s\",\"region\":%d,\"palette\":%d}", row + column == 0 ? "" : ",", cell,
             name, cell >= 0 ? region_of_cell(cell) : -1, cell >= 0 ? cell_palette(cell) : -1);
    }
  }
  report("],\"preview\":{\"size\":[%d,%d],\"cells\":[%d,%d,%d]}}\n", kPreviewW, kPreviewH, kPreviewCellsX,
         kPreviewCellsY, kPreviewCellPitch);
  return 0;
}


// studio-inspect SKIN OUT: what the skin file holds, pixel by pixel: the
// eight palettes as the console shows them (RGBA, 8 x 16), then for each
// screen pixel its palette index and its palette (240 x 160 bytes each),
// then the palette index of each pixel of the 48 cells (48 x 144 bytes).
int studio_inspect_main(int argc, char **argv) {
  if (argc != 3) return 2;
  RunContext run;
  SkinFile skin;
  if (read_skin_file(argv[1], skin, run) != 0) return 1;
  const size_t screen = static_cast<size_t>(kScreenW) * kScreenH;
  std::vector<uint8_t> out(kPaletteCount * kMaxColors * 4 + 2 * screen + kSheetCellCount * kCell * kCell);
  size_t at = 0;
  for (int p = 0; p < kPaletteCount; ++p) {
    for (int i = 0; i < kMaxColors; ++i, at += 4) put_rgba(&out[at], widen_color(palette_entry(skin, p, i)), true);
  }
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const size_t i = static_cast<size_t>(y) * kScreenW + static_cast<size_t>(x);
      out[at + i] = static_cast<uint8_t>(background_index(skin, x, y));
      out[at + screen + i] = static_cast<uint8_t>(background_palette(x, y));
    }
  }
  at += 2 * screen;
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) out[at++] = static_cast<uint8_t>(cell_index(skin, cell, x, y));
    }
  }
  return write_output_file(argv[2], out.data(), out.size(), run) == 0 ? 0 : 1;
}

// Writes a picture as width, height and RGBA rows.
int write_rgba(const char *path, const PixelImage &image) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint8_t> out(8 + 4 * count);
  put_u32(out, 0, static_cast<uint32_t>(image.width));
  put_u32(out, 4, static_cast<uint32_t>(image.height));
  for (size_t i = 0; i < count; ++i) put_rgba(&out[8 + 4 * i], image.pixels[i], true);
  const RunContext run;
  return write_output_file(path, out.data(), out.size(), run) == 0 ? 0 : 1;
}

// studio-preview SKIN OUT: dravik-preview's picture at scale 1, as RGBA rows
// (write_rgba), for the page to draw without decoding a PNG.
int studio_preview_main(int argc, char **argv) {
  if (argc != 3) return 2;
  RunContext run;
  SkinFile skin;
  if (read_skin_file(argv[1], skin, run) != 0) return 1;
  PixelImage canvas;
  if (create_image(canvas, kPreviewW, kPreviewH) != 0) return 1;
  PreviewPalette palette;
  draw_preview(skin, canvas, palette);
  color_preview(palette, canvas);
  return write_rgba(argv[2], canvas);
}

// A mock-up of the screen in play: blocks of every kind in the well, a
// falling piece, the sweeper, the ten digits over the frame's top edge.
// Grid cells are 12-pixel cells of the inner area; digits are placed in
// screen pixels.
struct ScenePiece {
  int cell;
  int column;  // in the inner area's grid, or -1 for screen pixels
  int row;
  int x = 0;
  int y = 0;
};
const ScenePiece kScene[] = {
    {0, 0, 9}, {1, 1, 9}, {16, 2, 9}, {17, 3, 9}, {2, 4, 9}, {3, 5, 9}, {18, 6, 9}, {19, 7, 9},
    {4, 8, 9}, {33, 9, 9}, {20, 10, 9}, {5, 11, 9}, {21, 12, 9}, {6, 13, 9}, {22, 14, 9}, {7, 15, 9},
    {8, 0, 8}, {23, 1, 8}, {9, 3, 8}, {24, 4, 8}, {10, 7, 8}, {25, 8, 8}, {11, 9, 8}, {26, 13, 8},
    {12, 14, 8}, {27, 0, 7}, {13, 4, 7}, {28, 8, 7}, {32, 6, 6}, {34, 11, 6}, {35, 11, 7},
    {14, 7, 2}, {15, 8, 2}, {29, 7, 3}, {30, 8, 3}, {31, 14, 7},
    {38, -1, 0, 68, 10}, {39, -1, 0, 80, 10}, {40, -1, 0, 92, 10}, {41, -1, 0, 104, 10}, {42, -1, 0, 116, 10},
    {43, -1, 0, 128, 10}, {44, -1, 0, 140, 10}, {45, -1, 0, 152, 10}, {46, -1, 0, 164, 10}, {47, -1, 0, 176, 10},
};

// studio-scene SKIN OUT: the screen as the console draws it with the pieces
// above over it (index 0 of a cell is transparent), as RGBA rows; each
// piece is printed as "cell x y" in screen pixels.
int studio_scene_main(int argc, char **argv) {
  if (argc != 3) return 2;
  RunContext run;
  SkinFile skin;
  if (read_skin_file(argv[1], skin, run) != 0) return 1;
  PixelImage scene;
  if (create_image(scene, kScreenW, kScreenH) != 0) return 1;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      scene.pixels[static_cast<size_t>(y) * kScreenW + static_cast<size_t>(x)] =
          widen_color(palette_entry(skin, background_palette(x, y), background_index(skin, x, y)));
    }
  }
  for (const ScenePiece &piece : kScene) {
    const int left = piece.column < 0 ? piece.x : kInnerX + kCell * piece.column;
    const int top = piece.column < 0 ? piece.y : kInnerY + kCell * piece.row;
    report("%d %d %d\n", piece.cell, left, top);
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) {
        const int index = cell_index(skin, piece.cell, x, y);
        if (index == 0) continue;
        scene.pixels[static_cast<size_t>(top + y) * kScreenW + static_cast<size_t>(left + x)] =
            widen_color(palette_entry(skin, cell_palette(piece.cell), index));
      }
    }
  }
  return write_rgba(argv[2], scene);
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
    {"studio-settings", studio_settings_main}, {"studio-layout", studio_layout_main},
    {"studio-inspect", studio_inspect_main},   {"studio-preview", studio_preview_main},
    {"studio-scene", studio_scene_main},
};

}  // namespace

// Returns the program's exit status, or -1 for a name that is no program.
extern "C" int dravik_run(int argc, char **argv) {
  if (argc < 1) return -1;
  // Emscripten starts with a umask of 0777, which would make every file a
  // program writes unreadable; a shell's usual 022 gives what natively.
  ::umask(022);
  int status = -1;
  for (const Program &program : kPrograms) {
    if (std::strcmp(argv[0], program.name) == 0) {
      status = program.main(argc, argv);
      break;
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
