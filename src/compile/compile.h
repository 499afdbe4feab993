// The compile: every stage once, in order, over one build record. Each stage
// reports what it does as events (core/report.h); dravik prints their
// messages, dravik-check turns them into findings.
#pragma once

#include "core/skin_build.h"
#include "core/skin_regions.h"
#include "description/description_record.h"

struct CompileOptions {
  // Report every problem instead of stopping at the first, and stop before
  // the images are remapped: the images keep their colours and nothing is
  // laid out. For tools that examine a skin.
  bool keep_going = false;
};

// What a run got to, for tools that examine the build afterwards.
struct CompileOutcome {
  unsigned failed_keys = 0;      // bit per image key whose image failed
  bool inner_from_background = false;  // no InnerBG: cut from the background
  bool region_gathered[kRegionCount] = {};  // the region's set holds its colours
  bool region_overflowed[kRegionCount] = {};
  DescriptionRecord description;  // the lines as read, and what each image line gave
};

// The first stages, for tools that go on their own way after them.
// Opens and reads the description at `path` once into `record` and applies
// it to `build` (refusing one longer than any skin description). Returns 0,
// or -1 after reporting why it cannot be used; with `keep_going`, image
// failures still let reading go on. `failed_keys` receives a bit per image
// key whose image failed.
int read_description_file(SkinBuild &build, const char *path, bool keep_going, unsigned &failed_keys,
                          DescriptionRecord &record);
// Names the keys that a description left out (BG, PF), when the later
// stages cannot run without them. Returns 0, or -1 after reporting it.
int check_required_images(const SkinBuild &build, const char *path, unsigned failed_keys);

// Compiles the description at `path` into build.image (kSkinFileSize bytes).
// Returns 0 when dravik writes the skin file, -1 after reporting why not.
int compile(SkinBuild &build, const char *path, const CompileOptions &options = CompileOptions(),
            CompileOutcome *outcome = nullptr);

// The stages after the description: the default inner background, the tile
// sheet, the colour sets, the shared backdrop, the remapping and the layout,
// over the images and settings already in `build` (as read_description
// leaves them; out.failed_keys as it reported). Returns 0 when build.image
// holds the skin file, -1 after reporting why not. compile() runs it after
// reading; a tool that makes the images itself runs it directly.
int compile_images(SkinBuild &build, const CompileOptions &options, CompileOutcome &out);
