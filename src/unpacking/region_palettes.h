// The regions' palettes as files an editor reads: for every region a GIMP
// palette (.gpl) and a .hex list, named by the region ("outer-background.gpl",
// "h-blocks.hex", ...). Each colour is the 8-bit colour the unpacked images
// paint with for that entry, so a pixel painted with it compiles to exactly
// that entry.
#pragma once

#include <string>
#include <vector>

#include "skinfile/write_output.h"
#include "unpacking/unpack_skin.h"

// The names of the files written for every region, in region order, .gpl
// before .hex.
std::vector<std::string> region_palette_files();

// The name of the skin file at `path` without its folder and extension:
// the title of its palettes.
std::string palette_title(const char *path);

// Writes the files into `folder`, an open output folder of the safe writer.
// `title` names the skin in each GIMP palette's name ("kitten H blocks").
// Returns 0, or -1 after reporting.
int write_region_palettes(OutputFolder &folder, const SkinSources &sources, const std::string &title);
