// The files a run reads, known by device and inode, so that no output of the
// run can replace one of them: `dravik kitten.ini playfield.png` must not
// turn the artist's playfield into skin data.
#pragma once

#include "core/run_context.h"

// Notes that the run reads `path` (a file that exists), as `role` ("the skin
// description", "the background image", ...). Paths that cannot be
// examined are not noted.
void note_input_file(RunContext &run, const char *path, const char *role);

// When `path` names (through any link) a file the run reads, writes into
// `path_of_input` and `role_of_input` pointers to that input's path and role
// and returns 1; otherwise returns 0.
int find_input_file(const RunContext &run, const char *path, const char **path_of_input, const char **role_of_input);
