#include "skinfile/write_output.h"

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
#include "skinfile/output_temporaries.h"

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
