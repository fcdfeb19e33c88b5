// File and folder utilities of page conversion (the embedded-font handling
// uses them). FileExists is the platform's own (platform/core/files.h).
#pragma once

#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/files.h"

// 1 when the folder of the path lies on a fixed drive.
int IsFixedDrive(const char* path);

// *out = the temporary folder with a trailing separator, then the subfolder
// (when not empty) with a trailing separator added when missing. The error
// (may be null) receives the last error after asking for the folder. 0 when
// there is no temporary folder.
int GetTempFolder(CString* out, const CString* subfolder, DWORD* error);

// Creates every missing folder of an absolute path, from the root down (a
// network path "//server/share/" counts as the root). An existing folder is
// success. The error (may be null) receives the last error, or 0.
int CreateAllFolders(const char* path, DWORD* error);

// GetTempFolder, then CreateAllFolders on the result.
int CreateTempSubfolder(CString* out, const CString* subfolder, DWORD* error);

// The split into drive, folder, name and extension at '\' or '/'. A path
// that starts with two separators ("//server/share/...") is a network path:
// "//server/share" goes where the drive goes. Each output may be null.
void SplitPath(const char* path, CString* drive, CString* dir, CString* fname, CString* ext);

// The first `size` bytes of a file, or null when it cannot be opened or is
// shorter. The error (may be null) receives the reason (ERROR_HANDLE_EOF
// for a short file).
std::unique_ptr<BYTE[]> ReadFileHead(const char* path, unsigned size, DWORD* error);

// 1 when the first 172 bytes can be read, the version at 0 is 0x00010000
// and the table count at 4 is at least 10 (both big-endian).
int IsTrueTypeFile(const char* path);

// Sets the file's attributes without `bits`; the result of setting them.
BOOL ClearFileAttributes(const char* path, DWORD bits);
