// The private temporary folder: $TMPDIR/leafwright-<uid>/ (or /tmp when
// TMPDIR is not an absolute path). The fixed temporary names of the system
// live there, never directly in a shared folder. The folder is created with
// mode 0700 and used only when it is a real folder (not a symbolic link)
// owned by the user; a group or world permission on it is taken away.
#pragma once

#include <string>

#include "platform/core/win_types.h"

// Writes the folder with a trailing '/' and returns its length; when the
// buffer is too small, returns the size needed (terminator included) and
// writes nothing; 0 with the last error set when the folder cannot be made
// safe (ERROR_ACCESS_DENIED for a link or a folder owned by someone else).
DWORD GetTempPathA(DWORD size, LPSTR buffer);

namespace lw {
// The same for a given base folder and owner; empty on failure (last error
// set). Used by GetTempPathA with the real base and user, and by tests.
std::string prepare_private_temp_folder(const std::string& base, unsigned uid);

// The per-user private folder itself (with its trailing '/'), whatever
// this thread's GetTempPathA gives; empty when it cannot be made safe.
std::string private_temp_folder();

// A folder of one piece of work (a conversion, an office run, a
// publication being built), made new (mode 0700, a unique name after the
// prefix) inside a parent folder and removed with everything in it when
// the object goes. While it lives it holds a lock on a file inside it
// (".owner"); the lock goes with this process however it ends, so a
// folder whose lock is free belongs to no running work and is removed by
// remove_abandoned_work_folders.
class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes the folder in parent (an existing folder); false with errno set
  // when it cannot be made.
  bool create(const std::string& parent, const std::string& prefix);
  // The folder with a trailing '/'; empty when none was made.
  const std::string& path() const { return path_; }
  // Removes the folder and everything in it now.
  void remove();
  // Lets go of the lock and returns the folder, which the caller removes
  // (a folder left behind is taken for abandoned).
  std::string release();

 private:
  std::string path_;
  int lock_fd_ = -1;
};

// Removes the folders in parent whose names start with prefix and whose
// owner no longer runs. Folders without a lock file are left alone (one
// is being made, or it is not a work folder).
void remove_abandoned_work_folders(const std::string& parent, const std::string& prefix);

// While it lives, GetTempPathA on the calling thread gives this folder (a
// conversion's own work folder), so every fixed temporary name the
// conversion uses is its own. Objects nest.
class ThreadTempFolder {
 public:
  explicit ThreadTempFolder(const std::string& folder);
  ~ThreadTempFolder();
  ThreadTempFolder(const ThreadTempFolder&) = delete;
  ThreadTempFolder& operator=(const ThreadTempFolder&) = delete;

 private:
  std::string previous_;
};
}  // namespace lw
