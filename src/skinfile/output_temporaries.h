// The temporary files and folders of the safe writer (write_output.h): made
// exclusively beside their targets, and listed while they exist so that
// SIGINT, SIGTERM and SIGHUP remove them before the run ends. The list is
// process-wide because a signal handler can reach nothing else; it changes
// only with those signals held.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

enum : sig_atomic_t { kFree = 0, kLiveFile = 1, kLiveFolder = 2 };

// Holds (and gives back) the cleaned signals around a change of the list or
// of the names in it.
void hold_signals(sigset_t &old);
void release_signals(const sigset_t &old);

// With the signals held: a write that needs the clean-up takes it (the first
// installs the handler), and gives it back when done (the last restores the
// signals' own actions).
void begin_cleanup();
void end_cleanup();

// With the signals held: notes a name this run has just made (a file or a
// folder), kept as a full path. Returns its entry, or -1 when the list is
// full or the name too long.
int add_live(const std::string &path, sig_atomic_t kind);
// With the signals held: the name is gone, or no longer ours to remove.
void drop_live(int at);

// The mode fopen gives a new file under the current umask.
mode_t creation_mode();

// Creates the temporary file `temp` (a mkstemp pattern, filled in) and notes
// it in the list, its clean-up taken. Returns the open descriptor, or -1
// with errno set.
int make_temp_file(std::string &temp, int &live);

// Writes all `length` bytes to `fd`, going on after interrupts. Returns 0 or
// the error.
int write_all(int fd, const uint8_t *data, size_t length);

// Gives the open file its mode and contents, on the disk. Returns 0 or the
// error.
int fill_file(int fd, const uint8_t *data, size_t length, mode_t mode);
