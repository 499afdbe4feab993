/*
 * Writes each region's colours as two palette files and derives the title they carry.
 * write_region_palettes takes the colours from sources.palettes, so unpack_skin must have filled
 * them first. region_palette_files builds the same names without writing anything, so a suffix or
 * order changed in one has to change in the other.
 */
#include "unpacking/region_palettes.h"

#include "core/report.h"
#include "imageio/palette_file.h"
#include "skinfile/write_output.h"

namespace {

std::string stem(int region) {
  char text[32];
  return region_file_stem(region, text, sizeof text);
}

// "entry 0 (transparent)" for the sprites, "entry 0 (backdrop)" for the
// backgrounds, "entry k" for the others.
std::vector<std::string> entry_names(int region, size_t count) {
  std::vector<std::string> names;
  for (size_t k = 0; k < count; ++k) {
    std::string name = format_text("entry %zu", k);
    if (k == 0) name += kRegions[region].sprite ? " (transparent)" : " (backdrop)";
    names.push_back(name);
  }
  return names;
}

int write_text(OutputFolder &folder, const std::string &name, const std::string &text) {
  return write_folder_file(folder, name.c_str(), reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

}  // namespace

std::string palette_title(const char *path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes, and a leading dot is no extension: skins/a.b.Quilx gives a.b,
  // while .Quilx stays whole.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

std::vector<std::string> region_palette_files() {
  std::vector<std::string> files;
  for (int r = 0; r < kRegionCount; ++r) {
    files.push_back(stem(r) + ".gpl");
    files.push_back(stem(r) + ".hex");
  }
  return files;
}

int write_region_palettes(OutputFolder &folder, const SkinSources &sources, const std::string &title) {
  for (int r = 0; r < kRegionCount; ++r) {
    const std::vector<uint32_t> &colors = sources.palettes[r];
    const std::vector<std::string> names = entry_names(r, colors.size());
    const std::string name = title.empty() ? kRegions[r].name : title + " " + kRegions[r].name;
    // The first failure ends the run and leaves the files written so far in the folder;
    // unpack_into then discards it.
    if (write_text(folder, stem(r) + ".gpl", gpl_text(name, colors, &names)) != 0 ||
        write_text(folder, stem(r) + ".hex", hex_text(colors)) != 0) {
      return -1;
    }
  }
  return 0;
}
