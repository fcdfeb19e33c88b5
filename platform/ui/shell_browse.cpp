/*
 * Lets the user pick a folder and hands the result back as an item list that carries the path
 * inside it. SHBrowseForFolderA does its work through OnGui and takes one of two ways: an active
 * chooser recorder supplies the answer, or a file dialog is run. In both, a browse window is
 * adopted first so that the caller's callback has a handle to talk to, and it is released once the
 * callback or dialog is done. IDListFromPath and PathFromIDList are the two ends of the list
 * format and must change together.
 */
#include "platform/ui/shell_browse.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <cstring>

#include "platform/ui/choosers.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace {

// An item list of ours: one item holding a marker and the path, then the
// terminating empty item. An item without a file-system path has an empty
// path.
constexpr char kMarker[4] = {'L', 'W', 'F', 'S'};

// Trailing slashes are stripped by recursion until a name is left: "/srv/data/" becomes
// "/srv/data" and gives "data". The root "/" has no name and is returned as it is.
std::string DisplayName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  if (slash + 1 == path.size()) return slash == 0 ? path : DisplayName(path.substr(0, slash));
  return path.substr(slash + 1);
}

}  // namespace

namespace lw::ui {

// The leading 16-bit size counts itself, the marker and the path, but not the two zero bytes that
// end the list. For "/tmp" it is 2 + 4 + 4 = 10, in a block of 12 bytes. A path over 65529 bytes
// does not fit that size and gives null.
LPITEMIDLIST IDListFromPath(const std::string& path) {
  const size_t item = 2 + sizeof kMarker + path.size();
  if (item > 0xFFFF) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(item + 2));
  if (!block) return nullptr;
  const auto cb = static_cast<USHORT>(item);
  std::memcpy(block, &cb, 2);
  std::memcpy(block + 2, kMarker, sizeof kMarker);
  std::memcpy(block + 2 + sizeof kMarker, path.data(), path.size());
  block[item] = 0;
  block[item + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(block);
}

bool PathFromIDList(LPCITEMIDLIST pidl, std::string* path) {
  if (!pidl || !path) return false;
  const auto* block = reinterpret_cast<const BYTE*>(pidl);
  USHORT cb = 0;
  std::memcpy(&cb, block, 2);
  // The size is tested first, so the marker is compared only when the item is long enough to hold
  // one. This turns away an empty list (size 0) and items without our marker.
  if (cb < 2 + sizeof kMarker || std::memcmp(block + 2, kMarker, sizeof kMarker) != 0) return false;
  const size_t length = cb - 2 - sizeof kMarker;
  if (length == 0) return false;
  path->assign(reinterpret_cast<const char*>(block + 2 + sizeof kMarker), length);
  return true;
}

}  // namespace lw::ui

// The size includes the terminator, so "/tmp" needs 5. The buffer is emptied before the lookup,
// and a failure leaves an empty string there.
BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPSTR path, DWORD size, int) {
  std::string whole;
  if (!path || size == 0) return FALSE;
  path[0] = '\0';
  if (!lw::ui::PathFromIDList(pidl, &whole) || whole.size() + 1 > size) return FALSE;
  std::memcpy(path, whole.c_str(), whole.size() + 1);
  return TRUE;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path) { return SHGetPathFromIDListEx(pidl, path, MAX_PATH, 0); }

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA bi) {
  if (!bi) return nullptr;
  return OnGui([&]() -> LPITEMIDLIST {
    const std::string title = bi->lpszTitle ? bi->lpszTitle : "";
    std::string chosen;
    bool accepted = false;
    if (lw::ui::ChooserRecorder* recorder = lw::ui::ActiveChooserRecorder()) {
      // The browse window the callback talks to, without a widget.
      HWND browse = AdoptWidget(nullptr, WindowClass::kBrowse, bi->hwndOwner);
      if (bi->lpfn) bi->lpfn(browse, BFFM_INITIALIZED, 0, bi->lParam);
      lw::ui::ChooserRequest request;
      request.kind = lw::ui::ChooserRequest::Kind::kFolder;
      request.owner = bi->hwndOwner;
      request.title = title;
      request.flags = bi->ulFlags;
      // The selection is read after the callback has had its chance to set one, and before the
      // browse window is released.
      if (auto rec = Find(browse)) request.initial = rec->selection;
      ReleaseAdopted(browse);
      const lw::ui::ChooserAnswer answer = recorder->Answer(request);
      accepted = answer.accept;
      chosen = answer.path;
    } else {
      QFileDialog dialog(lw::ui::WidgetOf(bi->hwndOwner), QString::fromStdString(title));
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      dialog.setFileMode(QFileDialog::Directory);
      // No root and no selection: the desktop.
      QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      if (!QDir(start).exists()) start = QDir::homePath();
      dialog.setDirectory(start);
      HWND browse = AdoptWidget(&dialog, WindowClass::kBrowse, bi->hwndOwner);
      dialog.setProperty("lw_hwnd", static_cast<qulonglong>(reinterpret_cast<uintptr_t>(browse)));
      // The callback comes after the default folder is set, so that the default cannot overwrite a
      // folder chosen by the callback.
      if (bi->lpfn) bi->lpfn(browse, BFFM_INITIALIZED, 0, bi->lParam);
      // The raised depth marks a nested modal loop; RunModal's script relies on it to run further
      // steps while this dialog is open.
      ++g_modal_depth;
      const int result = dialog.exec();
      --g_modal_depth;
      ReleaseAdopted(browse);
      if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        accepted = true;
        chosen = QDir::cleanPath(dialog.selectedFiles().first()).toStdString();
      }
    }
    // On cancel the caller's display name buffer is left untouched.
    if (!accepted) return nullptr;
    if (bi->pszDisplayName) {
      const std::string name = DisplayName(chosen);
      const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
      std::memcpy(bi->pszDisplayName, name.data(), n);
      bi->pszDisplayName[n] = '\0';
    }
    return lw::ui::IDListFromPath(chosen);
  });
}
