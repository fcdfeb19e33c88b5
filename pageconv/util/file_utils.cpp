/*
 * Splits paths, finds and creates folders, and tests or changes files through Win32-style calls.
 * CreateTempSubfolder chains GetTempFolder and CreateAllFolders, IsFixedDrive builds on SplitPath,
 * and IsTrueTypeFile builds on ReadFileHead. RootEnd and NetworkDriveEnd both know the network
 * form of a path, so a change to what counts as a share has to be made in both. Where a function
 * takes an error pointer it may be null, and the return value alone tells success.
 */
#include "pageconv/util/file_utils.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/core/kernel.h"
#include "platform/core/machine_profile.h"
#include "platform/core/path.h"
#include "platform/core/temp_folder.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index of the last character of the path's root: a drive "X:", a single
// leading separator, or a network root "//server/share/". -1 without one.
long RootEnd(const std::string& p) {
  const size_t first = p.find_first_of(":\\/");
  if (first == std::string::npos) return -1;
  if (IsSeparator(p[first]) && first + 1 < p.size() && p[first + 1] == p[first]) {
    // Over the server and the share name to the separator after the share.
    size_t i = first + 2;
    for (int part = 0; part < 2; ++part) {
      while (i < p.size() && !IsSeparator(p[i])) ++i;
      // Steps over the separator between server and share; the second pass stops on the one after
      // the share. In "//srv/share/x" that is index 11.
      if (part == 0 && i < p.size()) ++i;
    }
    // Without a separator after the share, i equals the length, so it is held to the last
    // character.
    return static_cast<long>(std::min(i, p.size() - 1));
  }
  return static_cast<long>(first);
}

// Where a network path's drive part ends (the separator after the share),
// or npos when the path is not a network path.
size_t NetworkDriveEnd(const std::string& p) {
  const size_t first = p.find_first_of(":\\/");
  if (first == std::string::npos || !IsSeparator(p[first]) || first + 1 >= p.size() || p[first + 1] != p[first])
    return std::string::npos;
  size_t i = first + 2;
  while (i < p.size() && !IsSeparator(p[i])) ++i;
  if (i < p.size()) ++i;
  while (i < p.size() && !IsSeparator(p[i])) ++i;
  return i;
}

}  // namespace

int IsFixedDrive(const char* path) {
  if (!path) return 0;
  CString drive, dir;
  SplitPath(path, &drive, &dir, nullptr, nullptr);
  // A network path asks about its share, any other path about its folder.
  std::string root = std::string(drive.GetString()) + std::string(dir.GetString());
  // A bare file name has neither drive nor folder and is asked about as the root folder.
  if (root.empty()) root = "/";
  return GetDriveTypeA(root.c_str()) == DRIVE_FIXED ? 1 : 0;
}

int GetTempFolder(CString* out, const CString* subfolder, DWORD* error) {
  char buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof(buffer), buffer);
  if (error) *error = GetLastError();
  // GetTempPathA returns 0 on failure and the needed size when the buffer is too small, so the
  // buffer is used only for a length that fits.
  if (n == 0 || n >= sizeof(buffer)) return 0;
  if (!out) return 1;
  *out = CString(buffer, static_cast<int>(n));
  if (subfolder && !subfolder->IsEmpty()) {
    *out += *subfolder;
    // The subfolder is not empty here, so there is a last character to look at.
    if (!IsSeparator(out->GetAt(out->GetLength() - 1))) *out += '/';
  }
  return 1;
}

int CreateAllFolders(const char* path, DWORD* error) {
  if (error) *error = 0;
  if (!path || !*path) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const std::string p(path);
  const long root = RootEnd(p);
  if (root < 0) {
    if (error) *error = ERROR_BAD_PATHNAME;
    return 0;
  }
  DWORD last = 0;
  auto make = [&](const std::string& folder) {
    if (CreateDirectoryA(folder.c_str(), nullptr)) {
      last = 0;
      return true;
    }
    const DWORD e = GetLastError();
    // An existing folder counts as made and leaves no error behind, so a path that is already
    // complete ends with error 0.
    last = e == ERROR_ALREADY_EXISTS ? 0 : e;
    return e == ERROR_ALREADY_EXISTS;
  };
  // After a drive's ':' the separator that follows belongs to the root.
  for (size_t i = static_cast<size_t>(root) + 2; i < p.size(); ++i) {
    if (!IsSeparator(p[i])) continue;
    // For "C:/a/b" the root ends at 1, the scan starts at 3, and the separator at 4 creates
    // "C:/a". Parents come before children, since CreateDirectoryA makes one level at a time.
    if (!make(p.substr(0, i))) {
      if (error) *error = last;
      return 0;
    }
  }
  // With a trailing separator the loop has already made the last folder.
  if (!IsSeparator(p.back()) && !make(p)) {
    if (error) *error = last;
    return 0;
  }
  if (error) *error = last;
  return 1;
}

int CreateTempSubfolder(CString* out, const CString* subfolder, DWORD* error) {
  CString folder;
  if (!GetTempFolder(&folder, subfolder, error)) return 0;
  // Set before the folders are created, so the caller has the path even when creating them fails.
  if (out) *out = folder;
  return CreateAllFolders(folder.GetString(), error);
}

void SplitPath(const char* path, CString* drive, CString* dir, CString* fname, CString* ext) {
  const std::string p = path ? path : "";
  const size_t networkEnd = NetworkDriveEnd(p);
  lw::SplitPathParts parts;
  if (networkEnd != std::string::npos) {
    // For "//srv/share/dir/a.txt" the drive is "//srv/share", and "/dir/a.txt" goes on to the
    // ordinary split.
    parts = lw::split_path(std::string_view(p).substr(networkEnd));
    parts.drive = p.substr(0, networkEnd);
  } else {
    parts = lw::split_path(p);
  }
  if (drive) *drive = CString(parts.drive);
  if (dir) *dir = CString(parts.dir);
  if (fname) *fname = CString(parts.fname);
  if (ext) *ext = CString(parts.ext);
}

std::unique_ptr<BYTE[]> ReadFileHead(const char* path, unsigned size, DWORD* error) {
  if (error) *error = 0;
  // There are no critical-error boxes to suppress here.
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    if (error) *error = path ? lw::win32_error_from_errno(errno) : ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // At least one byte is allocated, so a request for 0 bytes still returns non-null, which means
  // success.
  auto buffer = std::make_unique<BYTE[]>(size ? size : 1);
  const size_t got = size ? std::fread(buffer.get(), 1, size, f) : 0;
  std::fclose(f);
  if (got < size) {
    if (error) *error = ERROR_HANDLE_EOF;
    return nullptr;
  }
  return buffer;
}

int IsTrueTypeFile(const char* path) {
  const std::unique_ptr<BYTE[]> head = ReadFileHead(path, 172, nullptr);
  if (!head) return 0;
  const BYTE* b = head.get();
  const DWORD version = (static_cast<DWORD>(b[0]) << 24) | (static_cast<DWORD>(b[1]) << 16) |
                        (static_cast<DWORD>(b[2]) << 8) | b[3];
  const unsigned tables = (static_cast<unsigned>(b[4]) << 8) | b[5];
  // Bytes 00 01 00 00 00 0C give version 0x00010000 and 12 tables, so the result is 1; with 00 09
  // at offset 4 it is 0.
  return version == 0x00010000 && tables >= 10 ? 1 : 0;
}

BOOL ClearFileAttributes(const char* path, DWORD bits) {
  const DWORD attributes = GetFileAttributesA(path);
  // This failure value has all bits set; masked and written back it would turn on nearly every
  // attribute.
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  return SetFileAttributesA(path, attributes & ~bits);
}
