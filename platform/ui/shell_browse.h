// The shell's folder browser: a folder chooser of the toolkit behind
// SHBrowseForFolderA, with the callback the caller gives (BFFM_INITIALIZED,
// and BFFM_SETSELECTION sent back to the browse window) and item lists in
// task memory (freed with the shell's allocator, SHGetMalloc).
#pragma once

#include <string>

#include "platform/com/shell_ext.h"
#include "platform/com/unknown.h"
#include "platform/ui/ui_types.h"

using BFFCALLBACK = int (*)(HWND wnd, UINT msg, LPARAM lp, LPARAM data);

struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;  // at least MAX_PATH characters; the chosen item's name (cut to fit)
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOA = BROWSEINFOA*;
using BROWSEINFO = BROWSEINFOA;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;
inline constexpr UINT BFFM_SETSELECTION = BFFM_SETSELECTIONA;

// The chosen item's list (null when cancelled). The list is task memory:
// free it with the shell's allocator.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA bi);
inline LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFOA bi) { return SHBrowseForFolderA(bi); }
// The item's file-system path into a buffer of MAX_PATH characters; FALSE
// for an item without one, or a path that does not fit (never cut).
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path);
inline BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR path) { return SHGetPathFromIDListA(pidl, path); }
// The same into a buffer of `size` characters.
BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPSTR path, DWORD size, int flags);

namespace lw::ui {
// The whole file-system path of an item; false for an item without one.
bool PathFromIDList(LPCITEMIDLIST pidl, std::string* path);
// An item list for a path (empty: an item that has no file-system path).
LPITEMIDLIST IDListFromPath(const std::string& path);
}  // namespace lw::ui
