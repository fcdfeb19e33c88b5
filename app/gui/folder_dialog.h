// A modal folder chooser on the shell's folder browser. The chosen and the
// initial folder are kept whole (no 260-character buffers).
#pragma once

#include <string>

#include "platform/ui/choosers.h"
#include "platform/ui/shell_browse.h"

class CFolderDialog : public CCommonDialog {
 public:
  // A null initial folder is none; flags are BIF_ flags.
  CFolderDialog(LPCSTR title, LPCSTR initial_folder, CWnd* parent, UINT flags);
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }

  // IDOK when a file-system folder was chosen (its path is then the chosen
  // path), 2 when the item chosen has no file-system path, -1 when the user
  // cancelled.
  INT_PTR DoModal() override;
  // Selects the initial folder in the browse window (BFFM_SETSELECTION).
  virtual void OnBrowseInit();
  CString GetChosenPath() const { return CString(m_strFolderPath); }

 protected:
  static int BrowseCallback(HWND wnd, UINT msg, LPARAM lp, LPARAM data);

  BROWSEINFOA m_bi{};
  std::string m_strFolderPath;
  std::string m_strInitialFolder;
  std::string m_strTitle;
  char m_szDisplayName[MAX_PATH] = {};
  HWND m_hBrowseWnd = nullptr;
};
