// Reads a skin description line by line: splits each line, applies its key
// (image intake for the three image keys, conversions for the settings) and
// reports what it does as events (core/report.h).
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/skin_build.h"

// No skin description comes near this; a longer stream (a wrong path, a
// device such as /dev/zero) ends the read with one message.
constexpr size_t kMaxDescriptionBytes = size_t{1} << 20;

// Reads `stream` to its end. `path` names the description in messages.
// Returns 0, or -1 at the first image that cannot be loaded, trimmed or has
// the wrong size, after reporting why. With `keep_going` every line is read
// whatever fails (a failed image leaves its field empty) and the result is
// -1 when anything failed. `failed_keys`, when given, receives a bit
// (1 << key index) for each image key whose last occurrence failed.
int read_description(SkinBuild &build, FILE *stream, const char *path, bool keep_going = false,
                     unsigned *failed_keys = nullptr);

// Replaces a 240x160 image in `field` by a copy of its 192x120 inner area.
// Returns 0, or -1 with the field unchanged.
int trim_to_inner(PixelImage &field);

// Loads, checks and (for InnerBG and PF) trims the image of image key
// `key_index` into its field; `line` places the events. Returns 0, or -1
// after reporting why, with the field empty.
int take_image(SkinBuild &build, int key_index, const char *path, int line = 0);
