#include "platform/core/temp_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/core/files.h"
#include "platform/core/kernel.h"

namespace lw {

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
  const char* env = std::getenv("TMPDIR");
  const std::string base = (env && env[0] == '/') ? env : "/tmp";
  const std::string folder = lw::prepare_private_temp_folder(base, static_cast<unsigned>(geteuid()));
  if (folder.empty()) return 0;
  const DWORD needed = static_cast<DWORD>(folder.size()) + 1;
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, folder.c_str(), needed);
  SetLastError(ERROR_SUCCESS);
  return needed - 1;
}
