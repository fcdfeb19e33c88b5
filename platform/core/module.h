// Loading libraries: a library named "X.dll" is the file "libX.so" in the
// same folder; a name without a folder is looked for in the program's own
// folder only (never on a search path). Handles are entries of the object
// table, so a library freed twice fails cleanly.
#pragma once

#include <string>

#include "platform/core/win_types.h"

// ERROR_MOD_NOT_FOUND when the file is missing, ERROR_BAD_EXE_FORMAT when
// it cannot be loaded. Loading a library again gives the same handle and
// counts one more reference.
HMODULE LoadLibraryA(LPCSTR name);
// ERROR_PROC_NOT_FOUND when the library has no such export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Null: the program itself.
HMODULE GetModuleHandleA(LPCSTR name);
// The file of a module (null: the program); cut to size - 1 with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace lw {
// The module that holds an address (a library's own handle for itself).
HMODULE module_from_address(const void* address);
// The whole path of a module (null: the program), however long; empty for
// a bad handle.
std::string module_path(HMODULE module);

// A test seam: the folder the program is taken to live in. The program's
// own path (GetModuleFileNameA/W of null) becomes this folder and the
// program's file name, and LoadLibraryA and GetModuleHandleA look for a
// name without a folder there. Empty: the real folder.
void SetProgramFolder(const std::string& folder);
// The program's folder with its trailing '/'.
std::string program_folder();
}  // namespace lw
