// Files and folders: attributes, folders, copying and deleting, searching a
// folder, and file handles. Paths are native; failures set the last error
// to the code the system's callers test (3 path not found, 183 already
// exists, ...). Files are created with mode 0666 and folders with 0777, less
// the umask.
#pragma once

#include <string>

#include "platform/core/kernel.h"
#include "platform/core/win_types.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Attributes: DIRECTORY for a folder, READONLY for an entry without any
// write permission, NORMAL for a plain file with neither.
DWORD GetFileAttributesA(LPCSTR path);
// READONLY set removes every write permission; clear gives back the
// owner's write permission (and the group's and others' as the umask
// allows). Other bits are ignored.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectoryA(LPCSTR path);
// Fails with ERROR_ACCESS_DENIED on a read-only file or a folder, as the
// platform does.
BOOL DeleteFileA(LPCSTR path);
// Copies content, the read-only attribute and the modification time.
// fail_if_exists with an existing target: ERROR_FILE_EXISTS. A read-only
// target is not overwritten (ERROR_ACCESS_DENIED); copying a file onto
// itself fails (ERROR_SHARING_VIOLATION) and leaves it intact.
BOOL CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists);

// 1 when the path's status can be read and it is not a folder.
int FileExists(LPCSTR path);

// The error mode only keeps the platform from showing critical-error boxes;
// there are none here, so it is only remembered.
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
UINT SetErrorMode(UINT mode);

// ---------------------------------------------------------------------------
// Searching a folder. The pattern is a folder and a name with '*' and '?'
// compared without regard to case; "*.*" matches every name. Entries come
// sorted by name, "." and ".." included.

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches or
// ERROR_PATH_NOT_FOUND when the folder is missing. Names longer than
// MAX_PATH - 1 bytes are skipped.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// ---------------------------------------------------------------------------
// File handles (closed with CloseHandle)

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD high);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);

namespace lw {
// The platform error for an errno value.
DWORD win32_error_from_errno(int err);
// The process's umask, read without changing it (changing it, even for a
// moment, would race with other threads creating files).
unsigned process_umask();
// Appends what `fd` holds from its position to the end to `out`; a read
// error ends it early, keeping what was read.
void read_to_end(int fd, std::string* out);
}  // namespace lw
