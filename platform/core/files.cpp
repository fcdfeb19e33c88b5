/*
 * Implements Win32-style file calls on top of POSIX ones. Path functions run a system call, turn
 * errno into a platform error code and store it with SetLastError before returning their failure
 * value. Searches and open files live as shared objects in lw::ObjectTable; the caller holds a
 * HANDLE, and later calls look the object up again by handle and kind. FindFirstFileA takes a
 * sorted snapshot of names that FindNextFileA walks, while CreateFileA gives the handle that
 * reading, writing, sizing and seeking need. Read-only is not stored anywhere: it is worked out
 * from the permission bits.
 */
#include "platform/core/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/core/path.h"

namespace lw {

// Several errno values share one code, and unlisted ones become ERROR_INVALID_FUNCTION. ENOENT is
// always "file not found" here; fail_errno is the route that also tells a missing folder apart.
DWORD win32_error_from_errno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Parses the octal "Umask:" line of the process status, so "0022" gives 022. The same 022 is the
// fallback when the status cannot be opened or has no such line.
unsigned process_umask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

// Adds to whatever `out` already holds and leaves `fd` open for the caller. An interrupted read is
// retried; end of file and other errors both end the loop, so the caller cannot tell them apart.
void read_to_end(int fd, std::string* out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace lw

namespace {

// An entry is read-only when none of these bits is set. Mode 0464 still counts as writable because
// the group may write.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool empty_path(LPCSTR path) { return !path || !*path; }

// A missing entry is "file not found" when its folder exists and "path not
// found" when the folder does not.
DWORD missing_error(const std::string& path) {
  std::string folder(lw::path_folder(path));
  // A bare name has no folder part and is relative to the current directory, so only the file can
  // be missing.
  if (folder.empty()) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  return (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Takes the errno value as an argument because missing_error calls stat, which may overwrite
// errno.
BOOL fail_errno(const char* path, int err) {
  if (err == ENOENT) return fail(missing_error(path));
  return fail(lw::win32_error_from_errno(err));
}

// NORMAL stands alone: it is returned only when no other attribute applies. A folder with mode
// 0555 gives 0x11, a file with mode 0644 gives 0x80.
DWORD attributes_of(const struct stat& st) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & kWriteBits) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

mode_t current_umask() { return static_cast<mode_t>(lw::process_umask()); }

FILETIME filetime_from(const timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  // One second and 500 ns after the Unix epoch gives 116444736010000005. Seconds before 1970 are
  // negative, and the unsigned wraparound in the sum still yields the right smaller value.
  const uint64_t v = kEpochDelta + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
                     static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

std::atomic<UINT> g_error_mode{0};

}  // namespace

// Follows symbolic links, so a link reports its target's attributes and a dangling link counts as
// missing.
DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st {};
  if (empty_path(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (stat(path, &st) != 0) {
    fail_errno(path, errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes_of(st);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  struct stat st {};
  if (empty_path(path)) return fail(ERROR_PATH_NOT_FOUND);
  if (stat(path, &st) != 0) return fail_errno(path, errno);
  // Keeps the permission, set-id and sticky bits and drops the file type, which chmod does not
  // take.
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~kWriteBits;
  } else if ((mode & kWriteBits) == 0) {
    // Give write permission back where read permission is, as the umask allows.
    const mode_t readable = mode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Shifting a read bit right by one lands on the matching write bit. Mode 0444 with umask 022
    // becomes 0644, and with umask 002 it becomes 0664. The owner's bit is added whatever the
    // umask says, so the entry does stop being read-only.
    mode |= ((readable >> 1) & ~current_umask()) | S_IWUSR;
  }
  if (chmod(path, mode) != 0) return fail_errno(path, errno);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (empty_path(path)) return fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(path, 0777) == 0) return TRUE;
  const int err = errno;
  if (err == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  // For mkdir, ENOENT means a missing parent, so this must not fall through to the general
  // mapping, which would say "file not found".
  if (err == ENOENT || err == ENOTDIR) return fail(ERROR_PATH_NOT_FOUND);
  return fail(lw::win32_error_from_errno(err));
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (empty_path(path)) return fail(ERROR_PATH_NOT_FOUND);
  if (rmdir(path) == 0) return TRUE;
  const int err = errno;
  // The general mapping would turn ENOTDIR into "path not found"; here it gets the code for a name
  // that is not a folder.
  if (err == ENOTDIR) return fail(ERROR_DIRECTORY);
  return fail_errno(path, err);
}

BOOL DeleteFileA(LPCSTR path) {
  struct stat st {};
  if (empty_path(path)) return fail(ERROR_PATH_NOT_FOUND);
  // Examines the link itself, so a dangling link can be deleted and a link to a folder is not
  // refused as a folder.
  if (lstat(path, &st) != 0) return fail_errno(path, errno);
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  // unlink checks permissions on the containing folder, not on the file, so the read-only rule has
  // to be enforced here. A link's own mode bits say nothing about this and are skipped.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & kWriteBits) == 0) return fail(ERROR_ACCESS_DENIED);
  if (unlink(path) != 0) return fail_errno(path, errno);
  return TRUE;
}

BOOL CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists) {
  if (empty_path(source) || empty_path(target)) return fail(ERROR_PATH_NOT_FOUND);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The fstat below then refuses
  // whatever is not a regular file.
  const int in = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return fail_errno(source, errno);
  struct stat src {};
  if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    close(in);
    return fail(ERROR_ACCESS_DENIED);
  }
  struct stat dst {};
  // These checks must come before the target is opened, because O_TRUNC would empty the source if
  // both paths lead to the same file. Device and inode numbers are compared, so links and
  // different spellings of a path are caught too.
  if (stat(target, &dst) == 0) {
    DWORD error = ERROR_SUCCESS;
    if (fail_if_exists) error = ERROR_FILE_EXISTS;
    else if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) error = ERROR_SHARING_VIOLATION;
    else if (S_ISDIR(dst.st_mode) || (dst.st_mode & kWriteBits) == 0) error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
      close(in);
      return fail(error);
    }
  }
  // O_EXCL covers a target that appears after the stat above: open then fails with EEXIST, which
  // is reported as ERROR_FILE_EXISTS.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
  const int out = open(target, flags, 0666);
  if (out < 0) {
    const int err = errno;
    close(in);
    if (err == EEXIST) return fail(ERROR_FILE_EXISTS);
    return fail_errno(target, err);
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  int err = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    // A write may take fewer bytes than offered. If 65536 were read and 40000 accepted, the next
    // round offers the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        err = errno;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // Times are set after the last write, since writing would change the modification time again.
  // Write permission is removed last, through the descriptor that is already open.
  if (ok) {
    const timespec times[2] = {src.st_atim, src.st_mtim};
    futimens(out, times);
    if ((src.st_mode & kWriteBits) == 0) {
      struct stat now {};
      if (fstat(out, &now) == 0) fchmod(out, now.st_mode & 07777 & ~kWriteBits);
    }
  }
  close(in);
  // close can report a delayed write error, which also fails the copy. An earlier error is kept in
  // preference to this one.
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(target);
    return fail(lw::win32_error_from_errno(err));
  }
  return TRUE;
}

// Follows links, so a dangling link gives 0. The last error is left untouched in every case.
int FileExists(LPCSTR path) {
  struct stat st {};
  if (empty_path(path) || stat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

UINT SetErrorMode(UINT mode) { return g_error_mode.exchange(mode); }

// ---------------------------------------------------------------------------
// Searching

namespace {

// Folds ASCII letters only, independent of locale; other bytes must match exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the latest '*' needs remembering. On a mismatch it swallows one more character and matching
// resumes after it: "*ab" against "aab" fails at the second 'a', restarts from there and succeeds.
bool wildcard_match(const char* p, const char* s) {
  // Iterative '*' matching with one backtrack point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && fold(*p) == fold(*s))) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// The platform's rule that a pattern ending in ".*" also matches names
// without an extension ("*.*" matches everything).
bool name_matches(const std::string& pattern, const std::string& name) {
  if (wildcard_match(pattern.c_str(), name.c_str())) return true;
  // "report.*" is tried again as "report", which matches a file of exactly that name.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
    return wildcard_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

// The state of one search. `folder` is joined directly to each name, so it must be empty or end in
// its separator; `next` indexes the first name not yet tried.
struct FindState {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

bool fill_find_data(const FindState& state, const std::string& name, LPWIN32_FIND_DATAA data) {
  std::memset(data, 0, sizeof *data);
  struct stat st {};
  const std::string full = state.folder + name;
  // Falls back to the link itself when its target is gone, so dangling links are still listed.
  // Failure means the entry can no longer be examined, for instance because it was deleted after
  // the listing.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  data->dwFileAttributes = attributes_of(st);
  data->ftCreationTime = filetime_from(st.st_ctim);
  data->ftLastAccessTime = filetime_from(st.st_atim);
  data->ftLastWriteTime = filetime_from(st.st_mtim);
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // A size of 5368709120 bytes splits into high 1 and low 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // Copies the terminating NUL as well, and fits because FindFirstFileA drops names of MAX_PATH
  // bytes or more.
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// Advances `next` before each attempt, so an entry that has vanished is skipped and never retried.
BOOL next_entry(FindState& state, LPWIN32_FIND_DATAA data) {
  while (state.next < state.names.size()) {
    if (fill_find_data(state, state.names[state.next++], data)) return TRUE;
  }
  return fail(ERROR_NO_MORE_FILES);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (empty_path(pattern) || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_shared<FindState>();
  const std::string_view pat(pattern);
  state->folder = std::string(lw::path_folder(pat));
  const std::string name_pattern(lw::path_file_name(pat));
  DIR* dir = opendir(state->folder.empty() ? "." : state->folder.c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() >= MAX_PATH) continue;
    if (name_matches(name_pattern, name)) state->names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The sort is by byte value, so "B" comes before "a" although
  // matching ignores case.
  std::sort(state->names.begin(), state->names.end());
  // Replaces the ERROR_NO_MORE_FILES set by next_entry, since an empty first result has its own
  // code. No handle exists yet, so the state is simply released.
  if (!next_entry(*state, data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(lw::ObjectTable::instance().insert(lw::ObjectKind::kFind, state));
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  const auto state = lw::ObjectTable::instance().get<FindState>(find, lw::ObjectKind::kFind);
  if (!state || !data) return fail(ERROR_INVALID_HANDLE);
  return next_entry(*state, data);
}

BOOL FindClose(HANDLE find) {
  if (!lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(find), lw::ObjectKind::kFind)) {
    return fail(ERROR_INVALID_HANDLE);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// File handles

namespace {

// Owns the descriptor and closes it when the last shared_ptr goes. Keep it behind a shared_ptr,
// because a copy would own the same descriptor.
struct FileObject {
  int fd = -1;
  ~FileObject() {
    if (fd >= 0) close(fd);
  }
};

// The returned pointer keeps the descriptor open for the length of the caller's operation.
std::shared_ptr<FileObject> file_of(HANDLE h) {
  return lw::ObjectTable::instance().get<FileObject>(h, lw::ObjectKind::kFile);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  if (empty_path(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  const bool r = access & GENERIC_READ;
  const bool w = access & GENERIC_WRITE;
  // Access with neither read nor write requested still opens for reading.
  flags |= (r && w) ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
  struct stat st {};
  // Sampled before the open, because afterwards a newly created file looks the same as an old one.
  // The result decides the last error at the end.
  const bool existed = stat(path, &st) == 0;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Opening a folder for reading would succeed in POSIX, so it is refused explicitly.
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A privileged process passes permission checks in open, so the read-only rule is tested here.
  if (existed && w && (st.st_mode & kWriteBits) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Opened without blocking so that a FIFO cannot hang the caller; pipes
  // and sockets are refused, and blocking reads come back after the check.
  const int fd = open(path, flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else fail_errno(path, err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  const HANDLE h = reinterpret_cast<HANDLE>(lw::ObjectTable::instance().insert(lw::ObjectKind::kFile, file));
  // The last error carries information on success too: it tells the caller whether CREATE_ALWAYS
  // or OPEN_ALWAYS found an existing file.
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return h;
}

// Repeats short reads until the request is filled or the file ends. End of file is success with a
// smaller count, possibly 0; after an error the count still tells how much arrived.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read_count, LPOVERLAPPED) {
  if (read_count) *read_count = 0;
  const auto f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  while (done < to_read) {
    const ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, to_read - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read_count) *read_count = done;
      return fail(lw::win32_error_from_errno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (read_count) *read_count = done;
  return TRUE;
}

// Repeats partial writes until everything is accepted. On failure `written` holds the bytes
// already passed on, and the file position has moved by as much.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  const auto f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  while (done < to_write) {
    const ssize_t n = write(f->fd, static_cast<const char*>(buffer) + done, to_write - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return fail(lw::win32_error_from_errno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  const auto f = file_of(file);
  struct stat st {};
  if (!f || fstat(f->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A file of 4294967295 bytes has a low half equal to INVALID_FILE_SIZE, so the cleared last
  // error is what marks success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  const auto f = file_of(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distance;
  // The DWORD cast stops the low half from sign-extending over the high half. High 0 with distance
  // -1 means 4294967295, and high -1 with distance -1 means -1.
  if (distance_high) offset = (static_cast<int64_t>(*distance_high) << 32) | static_cast<DWORD>(distance);
  // Any method other than FILE_BEGIN and FILE_CURRENT seeks from the end.
  const int whence = method == FILE_BEGIN ? SEEK_SET : (method == FILE_CURRENT ? SEEK_CUR : SEEK_END);
  const off_t pos = lseek(f->fd, offset, whence);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}
