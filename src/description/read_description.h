// Reads a skin description: the record of its lines (description_record.h)
// is applied line by line, image intake for the three image keys and
// conversions for the settings, and what happens is reported as events
// (core/report.h) to the build's run.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/skin_build.h"
#include "description/description_record.h"

// Reads `stream` to its end and applies it. `path` names the description
// in messages. Returns 0, or -1 at the first image that cannot be loaded,
// trimmed or has the wrong size, after reporting why. With `keep_going`
// every line is read whatever fails (a failed image leaves its field empty)
// and the result is -1 when anything failed. `failed_keys`, when given,
// receives a bit (1 << key index) for each image key whose last occurrence
// failed.
int read_description(SkinBuild &build, FILE *stream, const char *path, bool keep_going = false,
                     unsigned *failed_keys = nullptr);

// Applies a parsed record to `build`, as read_description does, and writes
// into the record what each image line gave. A record that ended at the
// size limit ends with its message and -1 once its lines are applied (a
// failure before that stops first, as when reading).
int apply_description(SkinBuild &build, DescriptionRecord &record, const char *path, bool keep_going = false,
                      unsigned *failed_keys = nullptr);

// Replaces a 240x160 image in `field` by a copy of its 192x120 inner area.
// Returns 0, or -1 with the field unchanged.
int trim_to_inner(PixelImage &field);
