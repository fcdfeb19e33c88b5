#include "shellext/scavenger.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/com/menu.h"
#include "platform/core/codepage.h"
#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/gdi/gdi.h"
#include "shellext/resources.h"
#include "shellext/sidecar_module.h"

namespace {

constexpr std::u16string_view kMenuText = u"Convert to SWF with Tamsel Pendrell";
constexpr std::u16string_view kHelpText = u"Orvane Raze it (Convert to swf) ";
constexpr std::u16string_view kConverterName = u"Leafwright.exe";
constexpr std::u16string_view kDocumentMark = u".doc";

// The document test: the path, lower-cased and without trailing white
// space, holds ".doc" anywhere (so .doc, .docx, and any file in a folder
// whose name holds ".doc").
bool PassesDocumentTest(std::u16string path) {
  for (char16_t& c : path) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  while (!path.empty() && (path.back() == u' ' || (path.back() >= u'\t' && path.back() <= u'\r'))) path.pop_back();
  return path.find(kDocumentMark) != std::u16string::npos;
}

// Copies text into a buffer of size units with its terminator, cut to fit.
template <typename Char>
void CopyBounded(std::basic_string_view<Char> text, void* buffer, UINT size) {
  const size_t n = std::min<size_t>(text.size(), size - 1);
  auto* out = static_cast<unsigned char*>(buffer);
  std::memcpy(out, text.data(), n * sizeof(Char));
  const Char terminator{};
  std::memcpy(out + n * sizeof(Char), &terminator, sizeof(Char));
}

}  // namespace

CScavenger::CScavenger() : m_hMenuBitmap(lw::sidecar::LoadBitmapResource(lw::sidecar::IDB_MENU_BITMAP)) {}

CScavenger::~CScavenger() {
  m_files.clear();
  if (m_hMenuBitmap) DeleteObject(m_hMenuBitmap);
}

HRESULT CScavenger::UpdateRegistry(lw::com::Module& module, BOOL register_it) {
  return module.UpdateRegistryFromScript(lw::sidecar::FindRegistryScript(lw::sidecar::IDR_SCAVENGER), register_it);
}

HRESULT CScavenger::Test(BSTR) { return S_OK; }

HRESULT CScavenger::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
  m_files.clear();
  if (!data) return E_INVALIDARG;

  FORMATETC format{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return E_INVALIDARG;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  if (!GlobalLock(medium.hGlobal)) {
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  const auto drop = reinterpret_cast<HDROP>(medium.hGlobal);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  if (count == 0) {
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  for (UINT i = 0; i < count; ++i) {
    // The whole path: its length first, then the path; one that does not
    // come whole is skipped, never tested or kept cut short.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    std::u16string path(length, u'\0');
    if (DragQueryFileW(drop, i, path.data(), length + 1) != length) continue;
    if (PassesDocumentTest(path)) m_files.push_back(std::move(path));
  }
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return m_files.size() == 1 ? S_OK : E_INVALIDARG;
}

HRESULT CScavenger::QueryContextMenu(HMENU menu, UINT index, UINT first_command, UINT last_command, UINT flags) {
  const HRESULT nothing = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
  // No room for the one command ID.
  if (m_files.empty() || (flags & CMF_DEFAULTONLY) || first_command > last_command) return nothing;
  // Each at the same position, so the result reads separator, entry,
  // separator from the top.
  if (!InsertMenuW(menu, index, MF_BYPOSITION | MF_SEPARATOR, first_command, nullptr)) return nothing;
  const std::u16string text(kMenuText);
  if (!InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, first_command, text.c_str())) return nothing;
  if (m_hMenuBitmap) SetMenuItemBitmaps(menu, index, MF_BYPOSITION, m_hMenuBitmap, nullptr);
  InsertMenuW(menu, index, MF_BYPOSITION | MF_SEPARATOR, first_command, nullptr);
  return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1);
}

HRESULT CScavenger::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  if (!info) return E_INVALIDARG;
  if (!lw::com::IsNumericVerb(info->lpVerb)) return E_INVALIDARG;
  if (reinterpret_cast<uintptr_t>(info->lpVerb) != 0) return E_INVALIDARG;
  LaunchConverter();
  return S_OK;
}

HRESULT CScavenger::GetCommandString(UINT_PTR command, UINT request, UINT*, LPSTR buffer, UINT size) {
  if ((request & ~GCS_UNICODE) != GCS_HELPTEXTA) return E_INVALIDARG;
  if (command != 0) return E_INVALIDARG;
  if (!buffer || size == 0) return E_INVALIDARG;
  if (request & GCS_UNICODE) {
    CopyBounded(kHelpText, buffer, size);
    return S_OK;
  }
  // Converted whole first, then copied within the bound.
  const std::u16string wide(kHelpText);
  const int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (needed <= 0) return E_FAIL;
  std::string narrow(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), needed,
                          nullptr, nullptr) != needed) {
    return E_FAIL;
  }
  CopyBounded(std::string_view(narrow), buffer, size);
  return S_OK;
}

void CScavenger::LaunchConverter() {
  if (m_files.empty()) return;
  // Only ever the converter beside this library: without the library's
  // folder nothing is started (a bare name could be found elsewhere).
  const std::u16string folder = GetModuleFolder();
  if (folder.empty()) return;
  const std::u16string file = folder + std::u16string(kConverterName);
  // The path is the whole parameter string, as it is (one argument).
  ShellExecuteW(nullptr, nullptr, file.c_str(), m_files.front().c_str(), nullptr, SW_SHOWNORMAL);
}

std::u16string GetModuleFolder() {
  char16_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(SidecarInstance(), path, MAX_PATH);
  // Nothing, or a path cut to fit the buffer: no folder.
  if (length == 0 || length >= static_cast<DWORD>(MAX_PATH)) return {};
  const std::u16string_view whole(path, length);
  const size_t cut = whole.find_last_of(u"\\/");
  if (cut == std::u16string_view::npos) return {};
  return std::u16string(whole.substr(0, cut + 1));
}
