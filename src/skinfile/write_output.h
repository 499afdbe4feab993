// Writing output files and folders so that a failure or an interrupt never
// leaves a truncated, changed or half-made output behind, and no write goes
// anywhere but the target.
//
// Every temporary name is created exclusively beside its target (mkstemp,
// mkdtemp, O_EXCL), so nothing planted there (a link, a FIFO) is ever
// written through; it is renamed into place only once complete. Ctrl-C,
// SIGTERM and SIGHUP remove every temporary file and folder that exists at
// that moment. No target may be one of the run's own inputs (run_inputs).
// Every message names the path the user asked for, never a temporary name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_context.h"

// Writes `length` bytes to `path`. A regular file (or a path that does not
// exist yet) is written to a temporary file beside it, which is renamed into
// place only once every byte is written and the file is closed; an existing
// file keeps its permissions, a new one gets those that fopen would give. A
// link the user named is followed to its file. Any other path (a pipe, a
// device) is written directly. Returns 0, or -1 after reporting the
// failure, with any existing file left untouched. A path that names one of
// the files `run` reads is refused.
int write_output_file(const char *path, const uint8_t *data, size_t length, const RunContext &run);

enum class FolderRule {
  // The folder must be new or empty: it is made whole as a private folder
  // beside it and renamed into place (dravik-unpack).
  kNewOrEmpty,
  // A new folder is made whole as above; into a folder that exists, each
  // file is written beside its name and all are renamed into place at the
  // end, replacing what had those names (dravik-fit).
  kNewOrExisting,
};

// A folder being written. Its files are out of sight (in the private folder,
// or under temporary names) until commit_output_folder puts them in place.
struct OutputFolder {
  const RunContext *run = nullptr;  // whose inputs no file may replace
  std::string path;     // the folder as named, without trailing slashes
  std::string staging;  // where the files are written meanwhile
  bool existing = false;
  struct Staged {
    std::string name;  // the file's name in the folder
    std::string temp;  // where it is until the commit
    int live = -1;     // its entry in the clean-up list
  };
  std::vector<Staged> files;
  int live = -1;        // the private folder's entry in the clean-up list, or -1
  bool open = false;
};

// Checks the folder by the rule and makes the private folder where one is
// used. No file of it may be one of the files `run` reads (`run` must
// outlive the folder). Returns 0, or -1 after reporting why not (nothing
// made).
int open_output_folder(const char *path, FolderRule rule, const RunContext &run, OutputFolder &folder);

// Writes one file of the folder under the plain name `name` (no '/').
// Returns 0, or -1 after reporting; the folder stays open either way, for
// discard_output_folder.
int write_folder_file(OutputFolder &folder, const char *name, const uint8_t *data, size_t length);

// Puts every written file in place. Returns 0, or -1 after reporting, with
// everything this run made removed.
int commit_output_folder(OutputFolder &folder);

// Removes everything written so far: the private folder, or the temporary
// files in an existing folder. Safe to call on a folder never opened.
void discard_output_folder(OutputFolder &folder);
