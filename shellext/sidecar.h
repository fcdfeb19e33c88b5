// What a host knows of Sidecar, the file manager's menu handler that sends
// a Word document to Leafwright: its class, its own interface and its type
// library. Hosts reach the class through the registry (its CLSID under a
// file class's ShellEx\ContextMenuHandlers) and the library's five exports.
#pragma once

#include "platform/com/automation.h"
#include "platform/com/unknown.h"

// The class's own interface; the menu work goes through IShellExtInit and
// IContextMenu.
struct IScavenger : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("9E3B71AF-1439-4F89-96AF-2239E4705D53");
  // Ignores its argument; S_OK.
  virtual HRESULT Test(BSTR bstr) = 0;

 protected:
  ~IScavenger() = default;
};

inline constexpr IID IID_IScavenger = IScavenger::kIid;
// Coclass Scavenger, the class CScavenger.
inline constexpr CLSID CLSID_Scavenger = lw::com::make_guid("3DA82256-056C-4FEB-A2FB-8E982B3D6114");
// Type library SidecarLib, version 1.0.
inline constexpr GUID LIBID_SidecarLib = lw::com::make_guid("0EB2DF28-B65A-4748-98F4-F44E348A695A");
// The module's AppID.
inline constexpr GUID APPID_Sidecar = lw::com::make_guid("70960B6C-BA2E-4E0A-960A-86C96B1DBCD5");
