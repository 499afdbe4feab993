// dravik-unpack: turns a skin file back into the three images and the
// description that dravik compiles it from.
//
//   dravik-unpack kitten.Quilx kitten-remix
//
// Writes skin.ini, background.png, inner.png and playfield.png into the
// folder; `dravik skin.ini again.Quilx`, run there, writes the same file
// byte for byte whenever dravik could have written the original. Before the
// folder is put in place the sources are compiled once, and every field that
// would come back different is named in one line. The folder is written as a
// temporary folder beside it and renamed into place whole, so a failed run
// leaves nothing behind.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "unpack/rebuild_notes.h"
#include "unpack/unpack_skin.h"

namespace {

const ProgramSpec kProgram = {
    "dravik-unpack", "SKIN.Quilx OUT_FOLDER", 2, 2,
    "Writes skin.ini, background.png, inner.png and playfield.png into the new\n"
    "(or empty) folder OUT_FOLDER; `dravik skin.ini SKIN.Quilx` run there gives\n"
    "back the same skin file byte for byte. Each field of a file that dravik\n"
    "could not have written, and that will come back different, is named in\n"
    "one line. Status 0 when the folder is written, 1 otherwise; a failed run\n"
    "leaves no folder.\n",
    nullptr, 0};


// The folder's path without trailing slashes ("/" stays "/").
std::string trimmed_folder(const char *path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The output folder may be new, or an empty folder, which the finished one
// replaces. Returns 0, or -1 after reporting why not.
int check_out_folder(const std::string &folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    report("Could not use the folder %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    report("%s exists and is not a folder; name a new or empty folder\n", escape_text(folder).c_str());
    return -1;
  }
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    report("Could not read the folder %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
    return -1;
  }
  bool empty = true;
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  ::closedir(dir);
  if (!empty) {
    report("%s is not empty; name a new or empty folder\n", escape_text(folder).c_str());
    return -1;
  }
  return 0;
}

// Removes a folder that this run made, with the files in it.
void remove_folder(const std::string &folder) {
  if (DIR *dir = ::opendir(folder.c_str())) {
    while (const dirent *entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

// Indexed where one palette of 256 colours covers the image, RGB otherwise.
int encode_image(const PixelImage &image, std::vector<uint8_t> &png) {
  if (encode_png_indexed(image, png) == 0) return 0;
  return encode_png_rgb(image, png);
}

int write_sources(const std::string &folder, const SkinSources &sources, const RunContext &run) {
  const std::string description = folder + "/" + kUnpackedDescription;
  if (write_output_file(description.c_str(), reinterpret_cast<const uint8_t *>(sources.description.data()),
                        sources.description.size(), run) != 0) {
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
    const std::string path = folder + "/" + image.name;
    if (write_output_file(path.c_str(), png.data(), png.size(), run) != 0) return -1;
  }
  return 0;
}

// Compiles the written sources as dravik does, in their folder, into
// `rebuilt`. Returns 0, or -1 after reporting why not.
int compile_sources(const std::string &folder, SkinFile &rebuilt) {
  const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) {
    report("Could not open the current folder: %s\n", std::strerror(errno));
    return -1;
  }
  if (::chdir(folder.c_str()) != 0) {
    report("Could not enter %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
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

// Gives a finished folder the permissions a new folder gets (mkdtemp makes
// it private).
void open_up(const std::string &folder) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(folder.c_str(), 0777 & ~mask);
}

// The whole job after the skin file is read. Returns 0, or -1 after
// reporting, with no folder left behind.
int unpack_into(const std::string &folder, const SkinFile &skin, const RunContext &run) {
  if (check_out_folder(folder) != 0) return -1;
  auto sources = std::make_unique<SkinSources>();
  if (unpack_skin(skin, *sources) != 0) {
    report("Not enough memory to unpack the skin\n");
    return -1;
  }
  const size_t slash = folder.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  std::string temporary = (parent == "/" ? "" : parent) + "/." + name + ".unpack-XXXXXX";
  if (::mkdtemp(&temporary[0]) == nullptr) {
    report("Could not create a folder beside %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
    return -1;
  }
  std::vector<std::string> notes;
  const std::unique_ptr<SkinFile> rebuilt(new SkinFile());
  if (write_sources(temporary, *sources, run) != 0 || compile_sources(temporary, *rebuilt) != 0) {
    remove_folder(temporary);
    return -1;
  }
  rebuild_notes(skin, *rebuilt, notes);
  open_up(temporary);
  // An empty folder of that name is replaced; anything else that appeared
  // there meanwhile is left alone.
  if (::rename(temporary.c_str(), folder.c_str()) != 0) {
    report("Could not create the folder %s: %s\n", escape_text(folder).c_str(), std::strerror(errno));
    remove_folder(temporary);
    return -1;
  }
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
  return unpack_into(trimmed_folder(line.operands[1]), *skin, run) == 0 ? 0 : 1;
}
