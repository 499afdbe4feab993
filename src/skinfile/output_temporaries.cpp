#include "skinfile/output_temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The temporary files and folders that exist now, for the signal handler to
// remove: an interrupted run leaves neither them nor a partial output
// behind. Process-wide because a signal handler can reach nothing else; it
// is changed only with the cleaned signals held, so the handler never sees
// it half-changed, and it removes the entries newest first (the files of a
// private folder before the folder).
constexpr int kMaxLive = 64;  // a folder of the unpacked sources and 16 palette files fits
constexpr size_t kMaxLivePath = 4096;
struct LiveEntry {
  char path[kMaxLivePath];
  volatile sig_atomic_t kind;
};
LiveEntry g_live[kMaxLive];
volatile sig_atomic_t g_live_top = 0;  // entries from here on are free
int g_cleanup_users = 0;               // writes that need the handler now
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old_actions[3];

extern "C" void remove_live_and_end(int sig) {
  for (int i = static_cast<int>(g_live_top) - 1; i >= 0; --i) {
    if (g_live[i].kind == kLiveFile) ::unlink(g_live[i].path);
    if (g_live[i].kind == kLiveFolder) ::rmdir(g_live[i].path);
  }
  // End as the signal would have ended the run.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void hold_signals(sigset_t &old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanedSignals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &old);
}

void release_signals(const sigset_t &old) { ::sigprocmask(SIG_SETMASK, &old, nullptr); }

// With the signals held: takes the handler for a write, the first one
// installing it.
void begin_cleanup() {
  if (g_cleanup_users++ > 0) return;
  struct sigaction cleanup {};
  cleanup.sa_handler = remove_live_and_end;
  sigemptyset(&cleanup.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kCleanedSignals[i], &cleanup, &g_old_actions[i]);
}

// With the signals held: the last write to end gives the signals back their
// own actions.
void end_cleanup() {
  if (--g_cleanup_users > 0) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kCleanedSignals[i], &g_old_actions[i], nullptr);
}

// With the signals held: notes a name this run has just made, as a full
// path (a program may change its folder meanwhile, as dravik-unpack does to
// compile what it wrote). Returns its entry, or -1 when the list is full or
// the name too long.
int add_live(const std::string &path, sig_atomic_t kind) {
  std::string full = path;
  if (path[0] != '/') {
    char here[kMaxLivePath];
    if (::getcwd(here, sizeof here) == nullptr) return -1;
    full = std::string(here) + "/" + path;
  }
  if (g_live_top >= kMaxLive || full.size() >= kMaxLivePath) return -1;
  const int at = static_cast<int>(g_live_top);
  std::memcpy(g_live[at].path, full.c_str(), full.size() + 1);
  g_live[at].kind = kind;
  g_live_top = at + 1;
  return at;
}

// With the signals held: the name is gone, or no longer ours to remove.
void drop_live(int at) {
  if (at < 0) return;
  g_live[at].kind = kFree;
  while (g_live_top > 0 && g_live[g_live_top - 1].kind == kFree) g_live_top = g_live_top - 1;
}

int write_all(int fd, const uint8_t *data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Creates the temporary file `temp` (a mkstemp pattern, filled in) and notes
// it for the handler. Returns the open descriptor, or -1 with errno set.
int make_temp_file(std::string &temp, int &live) {
  sigset_t old_mask;
  hold_signals(old_mask);
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  int error = errno;
  if (fd >= 0) {
    begin_cleanup();
    live = add_live(temp, kLiveFile);
    if (live < 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      end_cleanup();
      fd = -1;
      error = ENAMETOOLONG;
    }
  }
  release_signals(old_mask);
  errno = error;
  return fd;
}

// Gives the open file its mode and contents, on the disk. Returns 0 or the
// error.
int fill_file(int fd, const uint8_t *data, size_t length, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return errno;
  const int error = write_all(fd, data, length);
  if (error != 0) return error;
  if (::fsync(fd) != 0) return errno;
  return 0;
}
