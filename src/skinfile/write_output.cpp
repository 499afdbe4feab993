#include "skinfile/write_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/run_inputs.h"

namespace {

constexpr const char *kOpenFailed = "Could not open %s for writing: %s\n";
constexpr const char *kWriteFailed = "Could not write %s: %s\n";

// Pipes and devices cannot be replaced by a rename: write them as fopen does.
int write_directly(const char *path, const uint8_t *data, size_t length) {
  FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    report(kOpenFailed, escape_text(path).c_str(), std::strerror(errno));
    return -1;
  }
  errno = 0;
  const size_t written = std::fwrite(data, 1, length, file);
  int error = written == length ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    report(kWriteFailed, escape_text(path).c_str(), std::strerror(error));
    return -1;
  }
  return 0;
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

// The temporary files and folders that exist now, for the signal handler to
// remove: an interrupted run leaves neither them nor a partial output
// behind. Process-wide because a signal handler can reach nothing else; it
// is changed only with the cleaned signals held, so the handler never sees
// it half-changed, and it removes the entries newest first (the files of a
// private folder before the folder).
enum : sig_atomic_t { kFree = 0, kLiveFile = 1, kLiveFolder = 2 };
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

// The file a dangling symbolic link points to, as fopen would create it:
// links are followed (relative ones from their own folder) until a path
// that is not a link. Returns false when there is no link to follow.
bool dangling_link_target(const std::string &path, std::string &target) {
  std::string at = path;
  bool followed = false;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat link;
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    char buffer[4096];
    const ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    buffer[n] = '\0';
    const size_t slash = at.rfind('/');
    at = buffer[0] == '/' || slash == std::string::npos ? std::string(buffer) : at.substr(0, slash + 1) + buffer;
    followed = true;
  }
  if (followed) target = at;
  return followed;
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

}  // namespace

int write_output_file(const char *path, const uint8_t *data, size_t length, const RunContext &run) {
  // A file-size limit must turn into a failed write that can be cleaned up,
  // not a signal that ends the process with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);

  if (path[0] == '\0') {
    report(kOpenFailed, escape_text(path).c_str(), std::strerror(ENOENT));
    return -1;
  }
  // Never over one of the run's own inputs, by whatever name.
  const char *input = nullptr, *role = nullptr;
  if (find_input_file(run, path, &input, &role) != 0) {
    report("Could not write %s: it is %s %s, which this run reads\n", escape_text(path).c_str(), role,
           escape_text(input).c_str());
    return -1;
  }

  // A symbolic link to a regular file is kept: the file it points to is
  // the one replaced.
  std::string target = path;
  struct stat st;
  bool exists = ::stat(path, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return write_directly(path, data, length);
  if (exists) {
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      char *resolved = ::realpath(path, nullptr);
      if (resolved != nullptr) {
        target = resolved;
        std::free(resolved);
      }
    }
    // Refuse what fopen would refuse (a read-only file), with its words.
    const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
      report(kOpenFailed, escape_text(path).c_str(), std::strerror(errno));
      return -1;
    }
    ::close(probe);
  } else if (errno != ENOENT) {
    report(kOpenFailed, escape_text(path).c_str(), std::strerror(errno));
    return -1;
  } else {
    // A dangling link: its target is created, as fopen would.
    dangling_link_target(path, target);
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  int live = -1;
  const int fd = make_temp_file(temp, live);
  if (fd < 0) {
    const int temp_errno = errno;
    if (!exists) {
      // The same reason that would stop fopen creating the file.
      report(kOpenFailed, escape_text(path).c_str(), std::strerror(temp_errno));
    } else {
      report("Could not create a temporary file beside %s: %s\n", escape_text(path).c_str(),
             std::strerror(temp_errno));
    }
    return -1;
  }

  int error = fill_file(fd, data, length, exists ? static_cast<mode_t>(st.st_mode & 07777) : creation_mode());
  if (exists && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Only root may give a file away; another user's file keeps our owner.
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename and the end of the temporary file happen with the signals
  // held, so the handler never removes a name that is no longer ours.
  sigset_t old_mask;
  hold_signals(old_mask);
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  drop_live(live);
  end_cleanup();
  release_signals(old_mask);
  if (error != 0) {
    report(kWriteFailed, escape_text(path).c_str(), std::strerror(error));
    return -1;
  }
  return 0;
}

namespace {

// The path of a file of the folder, as the user would name it.
std::string shown_path(const OutputFolder &folder, const std::string &name) {
  return folder.path == "/" ? "/" + name : folder.path + "/" + name;
}

// Removes the files written so far and the private folder, with the
// signals held; the handler is given back.
void remove_staged(OutputFolder &folder) {
  sigset_t old_mask;
  hold_signals(old_mask);
  for (auto it = folder.files.rbegin(); it != folder.files.rend(); ++it) {
    ::unlink(it->temp.c_str());
    drop_live(it->live);
    end_cleanup();
  }
  folder.files.clear();
  if (folder.live >= 0) {
    ::rmdir(folder.staging.c_str());
    drop_live(folder.live);
    end_cleanup();
    folder.live = -1;
  }
  release_signals(old_mask);
  folder.open = false;
}

bool plain_name(const char *name) {
  return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// Whether the folder holds nothing but "." and "..".
int folder_is_empty(const std::string &path, bool &empty) {
  DIR *dir = ::opendir(path.c_str());
  if (dir == nullptr) return -1;
  empty = true;
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  ::closedir(dir);
  return 0;
}

}  // namespace

int open_output_folder(const char *path, FolderRule rule, const RunContext &run, OutputFolder &folder) {
  std::signal(SIGXFSZ, SIG_IGN);
  folder = OutputFolder{};
  folder.run = &run;
  folder.path = path;
  while (folder.path.size() > 1 && folder.path.back() == '/') folder.path.pop_back();
  const std::string shown = escape_text(folder.path);
  const char *advice = rule == FolderRule::kNewOrEmpty ? "name a new or empty folder" : "name a folder";
  if (folder.path.empty()) {
    report("Could not create the folder %s: %s\n", shown.c_str(), std::strerror(ENOENT));
    return -1;
  }
  struct stat st;
  if (::lstat(folder.path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      report("Could not use the folder %s: %s\n", shown.c_str(), std::strerror(errno));
      return -1;
    }
  } else if (rule == FolderRule::kNewOrEmpty) {
    if (!S_ISDIR(st.st_mode)) {
      report("%s exists and is not a folder; %s\n", shown.c_str(), advice);
      return -1;
    }
    bool empty = false;
    if (folder_is_empty(folder.path, empty) != 0) {
      report("Could not read the folder %s: %s\n", shown.c_str(), std::strerror(errno));
      return -1;
    }
    if (!empty) {
      report("%s is not empty; %s\n", shown.c_str(), advice);
      return -1;
    }
  } else {
    // A link the user named to a folder is that folder.
    if (::stat(folder.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      report("%s exists and is not a folder; %s\n", shown.c_str(), advice);
      return -1;
    }
    folder.existing = true;
    folder.staging = folder.path;
    folder.open = true;
    return 0;
  }

  // A private folder beside the target, renamed into place whole.
  const size_t slash = folder.path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "" : folder.path.substr(0, slash);
  const std::string name = slash == std::string::npos ? folder.path : folder.path.substr(slash + 1);
  folder.staging = parent + "/." + name + ".XXXXXX";
  sigset_t old_mask;
  hold_signals(old_mask);
  const bool made = ::mkdtemp(&folder.staging[0]) != nullptr;
  const int made_errno = errno;
  if (made) {
    begin_cleanup();
    folder.live = add_live(folder.staging, kLiveFolder);
    if (folder.live < 0) {
      ::rmdir(folder.staging.c_str());
      end_cleanup();
    }
  }
  release_signals(old_mask);
  if (!made || folder.live < 0) {
    report("Could not create the folder %s: %s\n", shown.c_str(), std::strerror(made ? ENAMETOOLONG : made_errno));
    return -1;
  }
  folder.open = true;
  return 0;
}

int write_folder_file(OutputFolder &folder, const char *name, const uint8_t *data, size_t length) {
  const std::string shown = shown_path(folder, name);
  if (!folder.open) return -1;
  if (!plain_name(name)) {
    report("Could not write %s: not a plain file name\n", escape_text(shown).c_str());
    return -1;
  }
  const char *input = nullptr, *role = nullptr;
  if (find_input_file(*folder.run, shown.c_str(), &input, &role) != 0) {
    report("Could not write %s: it is %s %s, which this run reads\n", escape_text(shown).c_str(), role,
           escape_text(input).c_str());
    return -1;
  }
  OutputFolder::Staged staged;
  staged.name = name;
  mode_t mode = creation_mode();
  int fd = -1;
  if (folder.existing) {
    // Beside its name in the folder; whatever has the name now (a link, a
    // FIFO) is replaced by the rename, never written through.
    struct stat st;
    const std::string final_path = folder.staging + "/" + name;
    if (::lstat(final_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = static_cast<mode_t>(st.st_mode & 07777);
    // A folder of that name would stop the commit half way: refused now.
    if (::lstat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      report(kOpenFailed, escape_text(shown).c_str(), std::strerror(EISDIR));
      return -1;
    }
    staged.temp = folder.staging + "/." + name + ".XXXXXX";
    fd = make_temp_file(staged.temp, staged.live);
  } else {
    // The private folder is this run's alone: the file takes its own name.
    staged.temp = folder.staging + "/" + name;
    sigset_t old_mask;
    hold_signals(old_mask);
    fd = ::open(staged.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int open_errno = errno;
    if (fd >= 0) {
      begin_cleanup();
      staged.live = add_live(staged.temp, kLiveFile);
      if (staged.live < 0) {
        ::close(fd);
        ::unlink(staged.temp.c_str());
        end_cleanup();
        fd = -1;
        errno = ENAMETOOLONG;
      }
    } else {
      errno = open_errno;
    }
    release_signals(old_mask);
  }
  if (fd < 0) {
    report(kOpenFailed, escape_text(shown).c_str(), std::strerror(errno));
    return -1;
  }
  folder.files.push_back(staged);
  int error = fill_file(fd, data, length, mode);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    report(kWriteFailed, escape_text(shown).c_str(), std::strerror(error));
    return -1;
  }
  return 0;
}

int commit_output_folder(OutputFolder &folder) {
  if (!folder.open) return -1;
  // Every rename happens with the signals held: a signal that comes meanwhile
  // ends the run after the folder is whole.
  sigset_t old_mask;
  hold_signals(old_mask);
  int error = 0;
  std::string failed = folder.path;
  if (folder.existing) {
    for (const OutputFolder::Staged &f : folder.files) {
      const std::string final_path = folder.staging + "/" + f.name;
      if (::rename(f.temp.c_str(), final_path.c_str()) != 0) {
        error = errno;
        failed = shown_path(folder, f.name);
        break;
      }
    }
  } else {
    // A new folder gets the permissions mkdir would give (mkdtemp's are
    // private); an empty folder of that name is replaced, anything else that
    // appeared there meanwhile is left alone.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(folder.staging.c_str(), 0777 & ~mask) != 0 || ::rename(folder.staging.c_str(), folder.path.c_str()) != 0) {
      error = errno;
    }
  }
  if (error == 0) {
    for (const OutputFolder::Staged &f : folder.files) {
      drop_live(f.live);
      end_cleanup();
    }
    if (folder.live >= 0) {
      drop_live(folder.live);
      end_cleanup();
    }
    folder.files.clear();
    folder.live = -1;
    folder.open = false;
  }
  release_signals(old_mask);
  if (error != 0) {
    if (folder.existing) {
      report(kWriteFailed, escape_text(failed).c_str(), std::strerror(error));
    } else {
      report("Could not create the folder %s: %s\n", escape_text(folder.path).c_str(), std::strerror(error));
    }
    remove_staged(folder);
    return -1;
  }
  return 0;
}

void discard_output_folder(OutputFolder &folder) {
  if (folder.open) remove_staged(folder);
}
