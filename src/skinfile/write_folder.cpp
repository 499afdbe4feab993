// The folder writer of write_output.h: a new folder made whole in private
// and renamed into place, or files added to an existing folder under
// temporary names and renamed at the end.
#include "skinfile/write_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/run_inputs.h"
#include "skinfile/output_temporaries.h"

namespace {

constexpr const char *kOpenFailed = "Could not open %s for writing: %s\n";
constexpr const char *kWriteFailed = "Could not write %s: %s\n";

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
