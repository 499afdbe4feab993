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

namespace {

constexpr const char *kOpenFailed = "Could not open %s for writing: %s\n";
constexpr const char *kWriteFailed = "Could not write %s: %s\n";

// Pipes and devices cannot be replaced by a rename: write them as fopen does.
int write_directly(const char *path, const uint8_t *data, size_t length) {
  FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    report(kOpenFailed, path, std::strerror(errno));
    return -1;
  }
  errno = 0;
  const size_t written = std::fwrite(data, 1, length, file);
  int error = written == length ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    report(kWriteFailed, path, std::strerror(error));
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

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

int write_output_file(const char *path, const uint8_t *data, size_t length) {
  // A file-size limit must turn into a failed write that can be cleaned up,
  // not a signal that ends the process with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);

  if (path[0] == '\0') {
    report(kOpenFailed, path, std::strerror(ENOENT));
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
      report(kOpenFailed, path, std::strerror(errno));
      return -1;
    }
    ::close(probe);
  } else if (errno != ENOENT) {
    report(kOpenFailed, path, std::strerror(errno));
    return -1;
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    if (!exists) {
      // The same reason that would stop fopen creating the file.
      report(kOpenFailed, path, std::strerror(errno));
    } else {
      report("Could not create a temporary file beside %s: %s\n", path, std::strerror(errno));
    }
    return -1;
  }

  int error = 0;
  if (exists) {
    if (::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only root may give a file away; another user's file keeps our owner.
    }
  } else if (::fchmod(fd, creation_mode()) != 0) {
    error = errno;
  }
  if (error == 0) error = write_all(fd, data, length);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    report(kWriteFailed, path, std::strerror(error));
    return -1;
  }
  return 0;
}
