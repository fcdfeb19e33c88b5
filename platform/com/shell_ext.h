// The file manager's contract with a context-menu handler: the handler is
// initialised with the selection (IShellExtInit), adds its entries to the
// menu (IContextMenu::QueryContextMenu), answers help-text requests
// (GetCommandString) and runs the chosen entry (InvokeCommand).
#pragma once

#include "platform/com/data_object.h"
#include "platform/com/unknown.h"
#include "platform/core/win_types.h"

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct IShellExtInit : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("000214E8-0000-0000-C000-000000000046");
  virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY prog_id) = 0;

 protected:
  ~IShellExtInit() = default;
};

// QueryContextMenu flags.
inline constexpr UINT CMF_NORMAL = 0x00000000;
inline constexpr UINT CMF_DEFAULTONLY = 0x00000001;
inline constexpr UINT CMF_VERBSONLY = 0x00000002;
inline constexpr UINT CMF_EXPLORE = 0x00000004;
inline constexpr UINT CMF_NOVERBS = 0x00000008;
inline constexpr UINT CMF_CANRENAME = 0x00000010;
inline constexpr UINT CMF_EXTENDEDVERBS = 0x00000100;

// GetCommandString requests.
inline constexpr UINT GCS_VERBA = 0x00000000;
inline constexpr UINT GCS_HELPTEXTA = 0x00000001;
inline constexpr UINT GCS_VALIDATEA = 0x00000002;
inline constexpr UINT GCS_VERBW = 0x00000004;
inline constexpr UINT GCS_HELPTEXTW = 0x00000005;
inline constexpr UINT GCS_VALIDATEW = 0x00000006;
inline constexpr UINT GCS_UNICODE = 0x00000004;

// InvokeCommand flags.
inline constexpr DWORD CMIC_MASK_UNICODE = 0x00004000;
inline constexpr DWORD CMIC_MASK_NO_CONSOLE = 0x00008000;
inline constexpr DWORD CMIC_MASK_ASYNCOK = 0x00100000;

// The invocation record. lpVerb is either text or a number in its low 16
// bits (MAKEINTRESOURCE); a value is numeric only when the whole pointer
// value is below 0x10000.
struct CMINVOKECOMMANDINFO {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  INT nShow;
  DWORD dwHotKey;
  HANDLE hIcon;
};
using LPCMINVOKECOMMANDINFO = CMINVOKECOMMANDINFO*;

struct IContextMenu : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("000214E4-0000-0000-C000-000000000046");
  virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first_command, UINT last_command, UINT flags) = 0;
  virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
  virtual HRESULT GetCommandString(UINT_PTR command, UINT request, UINT* reserved, LPSTR buffer, UINT size) = 0;

 protected:
  ~IContextMenu() = default;
};

inline constexpr IID IID_IShellExtInit = IShellExtInit::kIid;
inline constexpr IID IID_IContextMenu = IContextMenu::kIid;

namespace lw::com {
// Whether a verb pointer carries a command number: the whole value is
// below 0x10000 (a text pointer with zero in bits 16 to 31 is still text).
inline bool IsNumericVerb(const void* verb) { return reinterpret_cast<uintptr_t>(verb) < 0x10000; }
}  // namespace lw::com
