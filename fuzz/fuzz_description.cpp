// Feeds arbitrary bytes to the description reader as a description file.
// It runs in a scratch folder holding a few small images in every format,
// so that image keys load real files as well as missing ones; events go to
// an observer instead of standard output.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "description/read_description.h"
#include "imageio/png_encode.h"
#include "support/image_writers.h"

namespace {

SkinBuild g_build;

// The line text reaches the observer; reading it all catches a buffer that
// is not terminated.
volatile size_t g_seen;
void observe(void *, const CompileEvent &event) {
  if (event.kind == EventKind::kLineRead) g_seen = g_seen + std::strlen(event.text);
}

std::string g_folder;
std::vector<std::string> g_files;

void remove_scratch() {
  for (const std::string &name : g_files) unlink((g_folder + "/" + name).c_str());
  rmdir(g_folder.c_str());
}

void write_bytes(const char *name, const std::vector<uint8_t> &bytes) {
  FILE *file = std::fopen(name, "wb");
  if (file == nullptr) abort();
  g_files.push_back(name);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void write_bytes(const std::string &name, const std::string &bytes) {
  write_bytes(name.c_str(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_build.run.observer = observe;
  // Scratch files on a memory file system when there is one.
  char folder[64] = "/dev/shm/dravik-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::strcpy(folder, "/tmp/dravik-fuzz-XXXXXX");
    if (mkdtemp(folder) == nullptr) abort();
  }
  if (chdir(folder) != 0) abort();
  g_folder = folder;
  atexit(remove_scratch);
  // Small images of each size the keys treat differently.
  const int sizes[3][2] = {{2, 2}, {240, 160}, {192, 120}};
  const char *names[3] = {"a", "bg", "pf"};
  for (int i = 0; i < 3; ++i) {
    const testing_support::Image image(sizes[i][0], sizes[i][1], testing_support::Rgb{static_cast<uint8_t>(10 * i), 200, 30});
    PixelImage b;
    if (create_image(b, image.width, image.height) != 0) abort();
    fill_rect(b, 0, 0, image.width, image.height, make_rgb(10u * static_cast<unsigned>(i), 200, 30));
    std::vector<uint8_t> png;
    if (encode_png_rgb(b, png) != 0) abort();
    const std::string name = names[i];
    write_bytes((name + ".png").c_str(), png);
    write_bytes(name + ".bmp", testing_support::bmp_truecolor(image, 24));
    write_bytes(name + ".tga", testing_support::tga_truecolor(image, 24, false, false));
    write_bytes(name + ".pcx", testing_support::pcx_truecolor(image));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The record loses and adds nothing: its pieces put together are the
  // input, none longer than the reader's buffer, and each ends at its
  // first line feed.
  DescriptionRecord record;
  parse_description_bytes(reinterpret_cast<const char *>(data), size, record);
  std::string joined;
  for (const DescriptionLine &line : record.lines) {
    const std::string piece = line_bytes(record, line);
    if (piece.empty() || piece.size() > 1023 || piece.find('\n') < piece.size() - 1) abort();
    joined += piece;
  }
  if (joined != std::string(reinterpret_cast<const char *>(data), size)) abort();
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (stream == nullptr) return 0;
  read_description(g_build, stream, "fuzz.ini", true);
  std::fclose(stream);
  for (PixelImage SkinBuild::*field : {&SkinBuild::background, &SkinBuild::inner_background, &SkinBuild::playfield}) {
    release_image(g_build.*field);
  }
  g_build.settings = SkinSettings();
  return 0;
}
