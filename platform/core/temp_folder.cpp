#include "platform/core/temp_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/kernel.h"

namespace {

// The folder GetTempPathA gives on this thread in place of the private one.
thread_local std::string t_thread_folder;

constexpr const char* kOwnerName = ".owner";

// Removes a tree; another remover (a folder sweeper of this or another
// process) may be taking entries away at the same time.
void remove_tree(const std::string& folder) {
  namespace fs = std::filesystem;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec || !fs::exists(fs::symlink_status(folder, ec))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

namespace lw {

std::string private_temp_folder() {
  const char* env = std::getenv("TMPDIR");
  const std::string base = (env && env[0] == '/') ? env : "/tmp";
  return prepare_private_temp_folder(base, static_cast<unsigned>(geteuid()));
}

WorkFolder::~WorkFolder() { remove(); }

bool WorkFolder::create(const std::string& parent, const std::string& prefix) {
  remove();
  std::string base = parent;
  if (base.empty() || base.back() != '/') base += '/';
  std::vector<char> name(base.begin(), base.end());
  name.insert(name.end(), prefix.begin(), prefix.end());
  for (const char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  if (!mkdtemp(name.data())) return false;
  const std::string folder = std::string(name.data()) + "/";
  // The lock is taken on a file of another name and then put in place, so
  // a sweeper never finds the lock file unlocked while we make it.
  const std::string making = folder + kOwnerName + ".new";
  const int fd = open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(making.c_str(), (folder + kOwnerName).c_str()) != 0) {
    const int err = errno;
    if (fd >= 0) close(fd);
    remove_tree(folder);
    errno = err;
    return false;
  }
  lock_fd_ = fd;
  path_ = folder;
  return true;
}

void WorkFolder::remove() {
  if (path_.empty()) return;
  remove_tree(path_);
  release();
}

std::string WorkFolder::release() {
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  std::string folder;
  folder.swap(path_);
  return folder;
}

void remove_abandoned_work_folders(const std::string& parent, const std::string& prefix) {
  std::string base = parent;
  if (base.empty()) return;
  if (base.back() != '/') base += '/';
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string folder = base + name;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    const int fd = open((folder + "/" + kOwnerName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Free: its owner has ended. The lock is held while the folder goes, so
    // no other sweeper takes it for its own.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_tree(folder);
    close(fd);
  }
}

ThreadTempFolder::ThreadTempFolder(const std::string& folder) : previous_(t_thread_folder) {
  t_thread_folder = folder;
  if (!t_thread_folder.empty() && t_thread_folder.back() != '/') t_thread_folder += '/';
}

ThreadTempFolder::~ThreadTempFolder() { t_thread_folder = previous_; }

std::string prepare_private_temp_folder(const std::string& base, unsigned uid) {
  std::string folder = base;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/leafwright-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastError(win32_error_from_errno(errno));
    return {};
  }
  // O_NOFOLLOW refuses a symbolic link in the last component; the checks
  // then run on the folder actually opened.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0;
  close(fd);
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return folder + "/";
}

}  // namespace lw

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const std::string folder = t_thread_folder.empty() ? lw::private_temp_folder() : t_thread_folder;
  if (folder.empty()) return 0;
  const DWORD needed = static_cast<DWORD>(folder.size()) + 1;
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, folder.c_str(), needed);
  SetLastError(ERROR_SUCCESS);
  return needed - 1;
}
