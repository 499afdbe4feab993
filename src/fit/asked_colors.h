// Reading the colours dravik-fit is asked to use (--palette, --keep,
// --like) into the rules the fitter follows (palette_rules.h).
#pragma once

#include "fit/fit_run.h"
#include "fit/palette_rules.h"
#include "skinfile/skin_reader.h"

// Reads every file the options name. Says so, in one line a file, when two
// of an imposed palette's colours show as one on the console. Returns 0, or
// -1 after reporting why a file cannot be used.
int read_asked_colors(const FitOptions &options, FitColorRules &rules);

// The shown entries each region's pixels use in a skin file: the palette
// that a refit with --like keeps where it can. The transparent entry 0 of
// the sprite palettes is left out.
void used_entries(const SkinFile &skin, std::vector<ShownColor> entries[kRegionCount]);
