// CScavenger: the menu handler. The file manager makes one per menu it
// builds: Initialize with the selection, QueryContextMenu to add the entry
// when exactly one Word document is selected, InvokeCommand when the user
// picks it, which starts Leafwright from the library's folder with the
// document's path.
#pragma once

#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/shell_ext.h"
#include "shellext/sidecar.h"

class CScavenger : public lw::com::ComClass<CScavenger, IScavenger, IShellExtInit, IContextMenu> {
 public:
  // The class's own registration (registrar script 102).
  static HRESULT UpdateRegistry(lw::com::Module& module, BOOL register_it);

  // IScavenger
  HRESULT Test(BSTR bstr) override;

  // IShellExtInit: keeps the selected paths that pass the document test;
  // S_OK when exactly one does, else E_INVALIDARG.
  HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY prog_id) override;

  // IContextMenu
  HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first_command, UINT last_command, UINT flags) override;
  HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override;
  HRESULT GetCommandString(UINT_PTR command, UINT request, UINT* reserved, LPSTR buffer, UINT size) override;

 protected:
  CScavenger();
  ~CScavenger();

 private:
  // Starts Leafwright with the kept document; nothing when none is kept or
  // the library's folder cannot be had.
  void LaunchConverter();

  HBITMAP m_hMenuBitmap = nullptr;
  std::vector<std::u16string> m_files;
};

// The library's own folder with its trailing separator; empty when the
// library's path cannot be had whole.
std::u16string GetModuleFolder();
