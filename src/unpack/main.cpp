// dravik-unpack: turns a skin file back into the three images and the
// description that dravik compiles it from.
//
//   dravik-unpack kitten.Quilx kitten-remix
//
// Writes skin.ini, background.png, inner.png and playfield.png into the
// folder, with every region's palette as a GIMP palette and a .hex list
// beside them (region_palettes.h); `dravik skin.ini again.Quilx`, run there, writes the same file
// byte for byte whenever dravik could have written the original. Before the
// folder is put in place the sources are compiled once, and every field that
// would come back different is named in one line. The folder is written as a
// temporary folder beside it and renamed into place whole, so a failed run
// leaves nothing behind.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "core/command_line.h"
#include "core/report.h"
#include "imageio/png_encode.h"
#include "skinfile/skin_reader.h"
#include "skinfile/write_output.h"
#include "unpacking/rebuild_notes.h"
#include "unpacking/region_palettes.h"
#include "unpacking/unpack_skin.h"

namespace {

const ProgramSpec kProgram = {
    "dravik-unpack", "SKIN.Quilx OUT_FOLDER", 2, 2,
    "Writes skin.ini, background.png, inner.png and playfield.png into the new\n"
    "(or empty) folder OUT_FOLDER; `dravik skin.ini SKIN.Quilx` run there gives\n"
    "back the same skin file byte for byte. Beside them, every region's palette\n"
    "as a GIMP palette and a .hex list (outer-background.gpl, h-blocks.hex, ...),\n"
    "in the colours the images paint with. Each field of a file that dravik\n"
    "could not have written, and that will come back different, is named in\n"
    "one line. Status 0 when the folder is written, 1 otherwise; a failed run\n"
    "leaves no folder.\n",
    nullptr, 0};


// Indexed where one palette of 256 colours covers the image, RGB otherwise.
int encode_image(const PixelImage &image, std::vector<uint8_t> &png) {
  if (encode_png_indexed(image, png) == 0) return 0;
  return encode_png_rgb(image, png);
}

int write_sources(OutputFolder &folder, const SkinSources &sources) {
  if (write_folder_file(folder, kUnpackedDescription, reinterpret_cast<const uint8_t *>(sources.description.data()),
                        sources.description.size()) != 0) {
    return -1;
  }
  const struct {
    const char *name;
    const PixelImage *image;
  } images[] = {{kUnpackedBackground, &sources.background},
                {kUnpackedInner, &sources.inner},
                {kUnpackedPlayfield, &sources.playfield}};
  for (const auto &image : images) {
    std::vector<uint8_t> png;
    if (encode_image(*image.image, png) != 0) {
      report("Could not encode %s as PNG\n", image.name);
      return -1;
    }
    if (write_folder_file(folder, image.name, png.data(), png.size()) != 0) return -1;
  }
  return 0;
}

// Compiles the written sources as dravik does, in their folder, into
// `rebuilt`. Returns 0, or -1 after reporting why not.
int compile_sources(const OutputFolder &folder, SkinFile &rebuilt) {
  const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) {
    report("Could not open the current folder: %s\n", std::strerror(errno));
    return -1;
  }
  if (::chdir(folder.staging.c_str()) != 0) {
    report("Could not enter %s: %s\n", escape_text(folder.path).c_str(), std::strerror(errno));
    ::close(here);
    return -1;
  }
  // A compile of its own, whose messages nobody reads.
  const std::unique_ptr<SkinBuild> build(new SkinBuild());
  build->run.observer = discard_event;
  const int compiled = compile(*build, kUnpackedDescription);
  const int back = ::fchdir(here);
  const int back_errno = errno;
  ::close(here);
  if (back != 0) {
    report("Could not return to the current folder: %s\n", std::strerror(back_errno));
    return -1;
  }
  if (compiled != 0) {
    report("The unpacked sources do not compile\n");
    return -1;
  }
  std::memcpy(rebuilt.bytes, build->image.bytes, kSkinFileSize);
  return 0;
}

// The whole job after the skin file is read. Returns 0, or -1 after
// reporting, with no folder left behind.
int unpack_into(const char *path, const SkinFile &skin, const char *skin_path, const RunContext &run) {
  OutputFolder folder;
  if (open_output_folder(path, FolderRule::kNewOrEmpty, run, folder) != 0) return -1;
  auto sources = std::make_unique<SkinSources>();
  if (unpack_skin(skin, *sources) != 0) {
    report("Not enough memory to unpack the skin\n");
    discard_output_folder(folder);
    return -1;
  }
  // The sources are compiled where they were written, before the folder is
  // put in place.
  const std::unique_ptr<SkinFile> rebuilt(new SkinFile());
  if (write_sources(folder, *sources) != 0 ||
      write_region_palettes(folder, *sources, palette_title(skin_path)) != 0 ||
      compile_sources(folder, *rebuilt) != 0) {
    discard_output_folder(folder);
    return -1;
  }
  std::vector<std::string> notes;
  rebuild_notes(skin, *rebuilt, notes);
  if (commit_output_folder(folder) != 0) return -1;
  for (const std::string &note : notes) report_text(note.data(), static_cast<int>(note.size()));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  const int parsed = parse_command_line(kProgram, argc, argv, line);
  if (parsed != kRunProgram) return parsed == kAnswered ? 0 : kUsageStatus;
  RunContext run;
  const std::unique_ptr<SkinFile> skin(new SkinFile());
  if (read_skin_file(line.operands[0], *skin, run) != 0) return 1;
  return unpack_into(line.operands[1], *skin, line.operands[0], run) == 0 ? 0 : 1;
}
