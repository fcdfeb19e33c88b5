/*
 * Shows the shell's folder browser and turns the item chosen there into a path. The constructor
 * fills one browse structure for DoModal to pass on, and the shell hands the object back to the
 * static callback, which selects the initial folder once the window is up.
 */
#include "app/gui/folder_dialog.h"

const CRuntimeClass* CFolderDialog::ThisClass() {
  return lw::ui::RuntimeClassOf<CFolderDialog, CCommonDialog>("CFolderDialog");
}

CFolderDialog::CFolderDialog(LPCSTR title, LPCSTR initial_folder, CWnd* parent, UINT flags)
    : CCommonDialog(parent), m_strInitialFolder(initial_folder ? initial_folder : ""), m_strTitle(title ? title : "") {
  m_bi.hwndOwner = parent ? parent->m_hWnd : nullptr;
  m_bi.pidlRoot = nullptr;
  m_bi.pszDisplayName = m_szDisplayName;
  // The structure points into this object's own title and name buffer, so m_strTitle must not
  // change, nor the object move, while the structure is in use.
  m_bi.lpszTitle = m_strTitle.c_str();
  m_bi.ulFlags = flags;
  m_bi.lpfn = &CFolderDialog::BrowseCallback;
  m_bi.lParam = reinterpret_cast<LPARAM>(this);
}

INT_PTR CFolderDialog::DoModal() {
  INT_PTR result = -1;
  LPITEMIDLIST item = SHBrowseForFolderA(&m_bi);
  if (item) {
    std::string path;
    result = lw::ui::PathFromIDList(item, &path) ? IDOK : 2;
    // Stored on success only; a cancelled dialog leaves the earlier path in place.
    if (result == IDOK) m_strFolderPath = path;
    // The list is the shell's memory: given back whether or not it had a
    // file-system path.
    IMalloc* shell_malloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shell_malloc)) && shell_malloc) {
      shell_malloc->Free(item);
      shell_malloc->Release();
    }
  }
  return result;
}

int CFolderDialog::BrowseCallback(HWND wnd, UINT msg, LPARAM, LPARAM data) {
  auto* self = reinterpret_cast<CFolderDialog*>(data);
  // The window handle is held just for the length of the callback, since OnBrowseInit needs it to
  // send its message.
  self->m_hBrowseWnd = wnd;
  if (msg == BFFM_INITIALIZED) self->OnBrowseInit();
  self->m_hBrowseWnd = nullptr;
  return 0;
}

void CFolderDialog::OnBrowseInit() {
  // TRUE tells the browser that the selection is a path string, not an item list.
  if (!m_strInitialFolder.empty())
    ::SendMessageA(m_hBrowseWnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(m_strInitialFolder.c_str()));
}
