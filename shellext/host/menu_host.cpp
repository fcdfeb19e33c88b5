/*
 * Builds a context menu for a set of files from the handlers registered for them, then reads its
 * entries or runs one. Build finds the files' classes in the registry, collects the handler CLSIDs
 * under those classes, and gives each handler it can create the same data object and the next free
 * command IDs. The menu and the handler list it leaves behind are what Entries and Invoke work
 * from, so Build comes first. Both turn a menu-wide ID back into a handler and an offset within
 * that handler's own range.
 */
#include "shellext/host/menu_host.h"

#include <algorithm>
#include <optional>

#include "platform/com/clipboard.h"
#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"
#include "platform/com/registry.h"
#include "platform/com/unknown.h"
#include "platform/core/process.h"
#include "platform/core/utf.h"

namespace lw::sidecar {

namespace {

// The Word file class, for Word documents whose extension the registry
// does not know.
constexpr std::u16string_view kWordFileClass = u"QuillonOfficeWordInterchange";
constexpr std::u16string_view kWordExtensions[] = {u".doc", u".docx"};

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return lw::utf16_equal_no_case(a, b); }

// A key's default value when it is text.
std::u16string DefaultText(HKEY key) {
  // The first query only asks for the type and the size in bytes. The buffer gets one extra
  // character, and the second query's byte count trims it. Stored terminators are then stripped,
  // so callers can compare or parse the text directly. A missing value, one of another type and a
  // failed read all give an empty string.
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(got / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::u16string DefaultTextOf(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::u16string text = DefaultText(key);
  RegCloseKey(key);
  return text;
}

}  // namespace

// The extension is looked for in the last path component only, so "/a.b/report" has none, and a
// leading dot does not start one, so ".doc" has no class. The registry's answer wins; the built-in
// Word class is used only when it gives no text.
std::u16string FileClassOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return {};
  const std::u16string extension(name.substr(dot));
  std::u16string file_class = DefaultTextOf(extension);
  if (!file_class.empty()) return file_class;
  for (std::u16string_view word : kWordExtensions) {
    if (EqualNoCase(extension, word)) return std::u16string(kWordFileClass);
  }
  return {};
}

// Goes by the name alone and does not consult the registry, so the answer stays the same whatever
// class the extension is registered to.
bool HasWordDocumentName(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return false;
  for (std::u16string_view word : kWordExtensions) {
    if (EqualNoCase(name.substr(dot), word)) return true;
  }
  return false;
}

std::vector<CLSID> HandlersOf(std::u16string_view file_class) {
  std::vector<CLSID> found;
  const std::u16string path = std::u16string(file_class) + u"\\ShellEx\\ContextMenuHandlers";
  HKEY handlers = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &handlers) != ERROR_SUCCESS) return found;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    // Goes in as the buffer's capacity and comes back as the name's length, so it has to be set
    // again on each pass.
    DWORD length = 256;
    if (RegEnumKeyExW(handlers, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY handler = nullptr;
    std::u16string text;
    if (RegOpenKeyExW(handlers, name, 0, KEY_READ, &handler) == ERROR_SUCCESS) {
      text = DefaultText(handler);
      RegCloseKey(handler);
    }
    // A handler's CLSID may be the subkey's default value or the subkey's own name; the value is
    // tried first. A subkey where neither parses is skipped.
    std::optional<GUID> clsid = lw::com::guid_from_string(text);
    if (!clsid) clsid = lw::com::guid_from_string(std::u16string_view(name, length));
    if (clsid) found.push_back(*clsid);
  }
  RegCloseKey(handlers);
  return found;
}

ContextMenuHost::ContextMenuHost() { initialised_ = SUCCEEDED(CoInitialize(nullptr)); }

ContextMenuHost::~ContextMenuHost() {
  Clear();
  // Uninitialising must balance a successful initialisation, and comes after Clear has released
  // the handlers.
  if (initialised_) CoUninitialize();
}

void ContextMenuHost::Clear() {
  // The menu first: its entries may show pictures their handlers own.
  if (menu_) DestroyMenu(menu_);
  menu_ = nullptr;
  for (Handler& h : handlers_) h.menu->Release();
  handlers_.clear();
  // Libraries can be unloaded only once the handlers' references are gone, hence after the
  // releases.
  CoFreeUnusedLibraries();
}

bool ContextMenuHost::Build(const std::vector<std::u16string>& paths) {
  Clear();
  menu_ = CreatePopupMenu();
  if (!menu_) return false;

  // The handlers for every file ("*") first, then those of each file's
  // class; a handler listed in several places is made once.
  std::vector<std::u16string> classes = {u"*"};
  for (const std::u16string& path : paths) {
    std::u16string file_class = FileClassOf(path);
    if (file_class.empty()) continue;
    const bool known = std::any_of(classes.begin(), classes.end(),
                                   [&](const std::u16string& c) { return EqualNoCase(c, file_class); });
    if (!known) classes.push_back(std::move(file_class));
  }
  std::vector<CLSID> clsids;
  for (const std::u16string& file_class : classes) {
    for (const CLSID& clsid : HandlersOf(file_class)) {
      if (std::find(clsids.begin(), clsids.end(), clsid) == clsids.end()) clsids.push_back(clsid);
    }
  }

  HGLOBAL drop = lw::com::MakeDropFiles(paths);
  if (!drop) return false;
  // Once created, the data object owns the drop memory; only on failure is it freed here.
  IDataObject* data = lw::com::CreateGlobalDataObject(static_cast<CLIPFORMAT>(CF_HDROP), drop);
  if (!data) {
    GlobalFree(drop);
    return false;
  }
  // The key of the selection's (first) file class, as Initialize gets it.
  HKEY class_key = nullptr;
  // Entry 0 is "*", so entry 1 is the first class found among the files. Without one the key stays
  // null, and handlers get that.
  if (classes.size() > 1) RegOpenKeyExW(HKEY_CLASSES_ROOT, classes[1].c_str(), 0, KEY_READ, &class_key);

  UINT next = kFirstCommand;
  for (const CLSID& clsid : clsids) {
    CComPtr<IShellExtInit> init;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, &init))) continue;
    if (FAILED(init->Initialize(nullptr, data, class_key))) continue;
    IContextMenu* menu = nullptr;
    if (FAILED(init->QueryInterface(&menu))) continue;
    // The handler list takes over this interface reference, which Clear releases. A handler that
    // adds nothing is kept too, with a count of 0, so no command maps to it.
    Handler handler{clsid, menu, next, 0};
    if (next <= kLastCommand) {
      const int position = GetMenuItemCount(menu_);
      const HRESULT hr = menu->QueryContextMenu(menu_, static_cast<UINT>(std::max(position, 0)), next, kLastCommand,
                                                CMF_NORMAL);
      // On success the code part of the result is the number of IDs used. If the first handler
      // returns 3, the second starts at kFirstCommand + 3, and kFirstCommand + 4 is the second's
      // offset 1.
      if (SUCCEEDED(hr)) handler.count = HRESULT_CODE(hr);
    }
    next += handler.count;
    handlers_.push_back(handler);
  }
  if (class_key) RegCloseKey(class_key);
  data->Release();
  return true;
}

const ContextMenuHost::Handler* ContextMenuHost::HandlerOf(UINT command) const {
  for (const Handler& h : handlers_) {
    if (command >= h.first && command - h.first < h.count) return &h;
  }
  return nullptr;
}

std::vector<ContextMenuHost::Entry> ContextMenuHost::Entries() const {
  std::vector<Entry> entries;
  for (lw::MenuItemData& item : lw::menu_items(menu_)) {
    Entry entry;
    if (item.type == lw::MenuItemType::kString) {
      if (const Handler* h = HandlerOf(item.id)) {
        char16_t help[1024] = {};
        // Handlers know their entries by offset from their first ID, not by menu-wide ID. If the
        // call fails, the help text stays empty.
        if (SUCCEEDED(h->menu->GetCommandString(item.id - h->first, GCS_HELPTEXTW, nullptr,
                                                reinterpret_cast<LPSTR>(help), 1024))) {
          entry.help = help;
        }
      }
    }
    entry.item = std::move(item);
    entries.push_back(std::move(entry));
  }
  return entries;
}

HRESULT ContextMenuHost::Invoke(UINT command) {
  // An ID inside a handler's range is not enough: it must belong to a text entry in the menu, so
  // reserved but unused IDs and separators are refused.
  bool found = false;
  for (const lw::MenuItemData& item : lw::menu_items(menu_)) {
    if (item.type == lw::MenuItemType::kString && item.id == command) found = true;
  }
  const Handler* h = found ? HandlerOf(command) : nullptr;
  if (!h) return E_INVALIDARG;
  CMINVOKECOMMANDINFO info{};
  info.cbSize = sizeof info;
  // A small integer in place of a string pointer tells the handler to take the verb as a command
  // offset.
  info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(command - h->first));
  info.nShow = SW_SHOWNORMAL;
  return h->menu->InvokeCommand(&info);
}

}  // namespace lw::sidecar
