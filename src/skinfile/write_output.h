// Writing an output file so that a failure never leaves a truncated or
// changed file behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/run_context.h"

// Writes `length` bytes to `path`. A regular file (or a path that does not
// exist yet) is written to a temporary file beside it, which is renamed into
// place only once every byte is written and the file is closed; an existing
// file keeps its permissions, a new one gets those that fopen would give.
// Any other path (a pipe, a device) is written directly. Returns 0, or -1
// after reporting the failure, with any existing file left untouched. A
// path that names one of the files `run` reads is refused.
int write_output_file(const char *path, const uint8_t *data, size_t length, const RunContext &run);
