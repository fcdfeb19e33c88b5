// The COM runtime of this process: start-up counters, task memory, the
// in-process class and ProgID tables, and in-process servers loaded from
// the registry.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/automation.h"
#include "platform/com/registry.h"
#include "platform/com/unknown.h"
#include "platform/core/module.h"
#include "platform/core/utf.h"

namespace {

// Counted per thread, so each thread's first CoInitializeEx returns S_OK whatever other threads
// have done.
thread_local int t_init_count = 0;

// Task memory carries its size in front of the block, for IMalloc::GetSize.
constexpr size_t kHeader = 16;

// A request for 100 bytes allocates 116, stores 100 at the start and returns the address 16 bytes
// in. The check comes before the addition, which could otherwise wrap to a tiny block. A size of 0
// still yields a non-null pointer to an empty block.
void* task_alloc(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

// Steps back to the address malloc returned. p must be a non-null pointer from task_alloc or
// task_realloc, as any other would give a wrong header address.
uint8_t* task_block(void* p) { return static_cast<uint8_t*>(p) - kHeader; }

size_t task_size(void* p) {
  size_t size = 0;
  std::memcpy(&size, task_block(p), sizeof size);
  return size;
}

// Null p allocates and size 0 frees, returning null. Null for a nonzero size means failure: the
// old block is then untouched and still the caller's. On success the header moved along with the
// contents, so only the stored size has to be rewritten.
void* task_realloc(void* p, size_t size) {
  if (!p) return task_alloc(size);
  if (size == 0) {
    std::free(task_block(p));
    return nullptr;
  }
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<uint8_t*>(std::realloc(task_block(p), kHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

// The one task allocator; it lives as long as the process.
class TaskMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMalloc)) {
      *object = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The allocator is a static object that is never deleted, so references are not counted.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T size) override { return task_alloc(size); }
  void* Realloc(void* block, SIZE_T size) override { return task_realloc(block, size); }
  void Free(void* block) override { CoTaskMemFree(block); }
  SIZE_T GetSize(void* block) override { return block ? task_size(block) : static_cast<SIZE_T>(-1); }
  // No list of blocks is kept, so a non-null pointer gets -1, IMalloc's answer for "cannot tell".
  int DidAlloc(void* block) override { return block ? -1 : 0; }
  void HeapMinimize() override {}
};

TaskMalloc g_task_malloc;

struct ClassRegistration {
  CLSID clsid;
  IUnknown* factory;
};

struct ProgIdEntry {
  std::u16string progid;
  CLSID clsid;
};

struct LoadedServer {
  std::string path;
  HMODULE module;
};

// Guards the class, ProgID and server tables. Factories are queried and released, and servers
// loaded, asked and unloaded, with the lock dropped, so their code may block or call back into
// this runtime without holding up other threads.
std::recursive_mutex g_mutex;
std::map<DWORD, ClassRegistration> g_classes;
DWORD g_next_cookie = 1;
std::vector<ProgIdEntry> g_progids;
std::vector<LoadedServer> g_servers;

bool equal_no_case(std::u16string_view a, std::u16string_view b) { return lw::utf16_equal_no_case(a, b); }

// The default value of HKCR\<path> as text, if it is one.
bool read_default_text(const std::u16string& path, std::u16string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool ok = false;
  // The first query only learns the type and size; the second reads the text. A 10-byte value gets
  // a buffer of 6 characters, one more than it needs, and the result is then cut to the bytes
  // received and stripped of trailing terminators.
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) == ERROR_SUCCESS) {
      text.resize(got / sizeof(char16_t));
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      *out = text;
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Takes the DLL path from the class's InprocServer32 key, reuses the module if that exact path is
// already in g_servers, and otherwise loads and records it. The DLL's own DllGetClassObject then
// makes the factory, and its result is returned unchanged.
HRESULT class_object_from_server(REFCLSID clsid, REFIID iid, LPVOID* object) {
  std::u16string path;
  if (!read_default_text(u"CLSID\\" + lw::com::guid_to_u16string(clsid) + u"\\InprocServer32", &path) || path.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  const std::string file = lw::utf16_to_utf8(path);
  HMODULE module = nullptr;
  {
    std::lock_guard lock(g_mutex);
    for (const LoadedServer& s : g_servers) {
      if (s.path == file) module = s.module;
    }
  }
  if (!module) {
    module = LoadLibraryA(file.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    std::lock_guard lock(g_mutex);
    g_servers.push_back({file, module});
  }
  const auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, iid, object);
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The increment comes after the comparison: the first call on a thread gives S_OK and nested ones
// S_FALSE. Both count, so each needs its own CoUninitialize. The concurrency mode is ignored.
HRESULT CoInitializeEx(LPVOID, DWORD) { return t_init_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

HRESULT OleInitialize(LPVOID reserved) { return CoInitialize(reserved); }
void OleUninitialize() { CoUninitialize(); }

LPVOID CoTaskMemAlloc(SIZE_T size) { return task_alloc(size); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return task_realloc(block, size); }
void CoTaskMemFree(LPVOID block) {
  if (block) std::free(task_block(block));
}

HRESULT CoGetMalloc(DWORD, IMalloc** malloc) {
  if (!malloc) return E_POINTER;
  *malloc = &g_task_malloc;
  return S_OK;
}

HRESULT SHGetMalloc(IMalloc** malloc) { return CoGetMalloc(1, malloc); }

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, LPDWORD cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  // This reference belongs to the table; CoRevokeClassObject or ResetComState gives it back.
  factory->AddRef();
  std::lock_guard lock(g_mutex);
  *cookie = g_next_cookie++;
  g_classes[*cookie] = {clsid, factory};
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* factory = nullptr;
  {
    std::lock_guard lock(g_mutex);
    const auto it = g_classes.find(cookie);
    if (it == g_classes.end()) return E_INVALIDARG;
    factory = it->second.factory;
    g_classes.erase(it);
  }
  // Released after the entry is gone and the lock dropped, since this may be the last reference
  // and run the factory's destructor.
  factory->Release();
  return S_OK;
}

// Factories registered in this process come first; the registry is consulted only when none
// matches. A context without an in-process bit is refused before either lookup.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  IUnknown* factory = nullptr;
  {
    std::lock_guard lock(g_mutex);
    // The map runs in ascending cookie order, so of several factories for one CLSID the lowest
    // cookie wins.
    for (const auto& [cookie, entry] : g_classes) {
      if (IsEqualGUID(entry.clsid, clsid)) {
        factory = entry.factory;
        // Taken while the lock is held, so that a CoRevokeClassObject on another thread cannot
        // destroy the factory before the QueryInterface below.
        factory->AddRef();
        break;
      }
    }
  }
  if (factory) {
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return class_object_from_server(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // Null text is not an error: it yields CLSID_NULL and S_OK.
  if (!text) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  const auto guid = lw::com::guid_from_string(std::u16string_view(text));
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  const HRESULT hr = CLSIDFromString(text, iid);
  // Malformed text is reported as E_INVALIDARG here, where CLSIDFromString says CO_E_CLASSSTRING.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

// The string includes its terminator and is the caller's to free with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  const std::u16string s = lw::com::guid_to_u16string(clsid);
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
  if (!*text) return E_OUTOFMEMORY;
  std::memcpy(*text, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return S_OK;
}

// Names from RegisterProgID take precedence over the registry and match without regard to case.
HRESULT CLSIDFromProgID(LPCOLESTR progid, LPCLSID clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  std::u16string name(progid);
  {
    std::lock_guard lock(g_mutex);
    for (const ProgIdEntry& e : g_progids) {
      if (equal_no_case(e.progid, name)) {
        *clsid = e.clsid;
        return S_OK;
      }
    }
  }
  // The name becomes part of a registry path, where a backslash would reach into a subkey instead
  // of naming one ProgID.
  if (name.empty() || name.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
  // A version-independent name points at its current version through CurVer.
  for (int depth = 0; depth < 4; ++depth) {
    std::u16string text;
    if (read_default_text(name + u"\\CLSID", &text)) {
      const auto guid = lw::com::guid_from_string(std::u16string_view(text));
      if (!guid) return CO_E_CLASSSTRING;
      *clsid = *guid;
      return S_OK;
    }
    // If "Sample.Doc" has no CLSID but its CurVer says "Sample.Doc.2", that name is tried next. At
    // most four names are tried, so entries that point at each other end in CO_E_CLASSSTRING
    // rather than looping forever.
    std::u16string current;
    if (!read_default_text(name + u"\\CurVer", &current) || current.empty() ||
        current.find(u'\\') != std::u16string::npos || equal_no_case(current, name)) {
      break;
    }
    name = current;
  }
  return CO_E_CLASSSTRING;
}

void CoFreeUnusedLibraries() {
  std::vector<LoadedServer> servers;
  {
    std::lock_guard lock(g_mutex);
    // Works on a copy, because the servers are called without the lock while g_servers may change.
    servers = g_servers;
  }
  for (const LoadedServer& s : servers) {
    const auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(s.module, "DllCanUnloadNow"));
    // A server without DllCanUnloadNow stays loaded, as does one that answers anything but S_OK.
    if (!can_unload || can_unload() != S_OK) continue;
    {
      std::lock_guard lock(g_mutex);
      // Forgotten before FreeLibrary, so that a later lookup does not find the handle of an
      // unloaded module.
      std::erase_if(g_servers, [&](const LoadedServer& e) { return e.module == s.module; });
    }
    FreeLibrary(s.module);
  }
}

namespace lw::com {

void RegisterProgID(std::u16string_view progid, REFCLSID clsid) {
  std::lock_guard lock(g_mutex);
  // An existing name, in whatever case, is pointed at the new CLSID, which keeps one entry per
  // name.
  for (ProgIdEntry& e : g_progids) {
    if (equal_no_case(e.progid, progid)) {
      e.clsid = clsid;
      return;
    }
  }
  g_progids.push_back({std::u16string(progid), clsid});
}

void RevokeProgID(std::u16string_view progid) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_progids, [&](const ProgIdEntry& e) { return equal_no_case(e.progid, progid); });
}

size_t LoadedServerCount() {
  std::lock_guard lock(g_mutex);
  return g_servers.size();
}

// Drops registered classes and ProgIDs. Loaded servers stay, the cookie counter runs on so that
// old cookies do not match new registrations, and only the calling thread's start-up count is
// reset.
void ResetComState() {
  std::map<DWORD, ClassRegistration> classes;
  {
    std::lock_guard lock(g_mutex);
    classes.swap(g_classes);
    g_progids.clear();
  }
  for (auto& [cookie, entry] : classes) entry.factory->Release();
  t_init_count = 0;
}

}  // namespace lw::com
