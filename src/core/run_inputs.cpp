#include "core/run_inputs.h"

#include <sys/stat.h>

void note_input_file(RunContext &run, const char *path, const char *role) {
  struct stat st;
  // Only regular files: writing to a device or a pipe replaces nothing.
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (const RunInput &input : run.inputs) {
    if (input.device == st.st_dev && input.inode == st.st_ino) return;  // a key given again
  }
  run.inputs.push_back(RunInput{st.st_dev, st.st_ino, path, role});
}

int find_input_file(const RunContext &run, const char *path, const char **path_of_input, const char **role_of_input) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  for (const RunInput &input : run.inputs) {
    if (input.device != st.st_dev || input.inode != st.st_ino) continue;
    *path_of_input = input.path.c_str();
    *role_of_input = input.role.c_str();
    return 1;
  }
  return 0;
}
