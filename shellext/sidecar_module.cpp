// The module object of the library and its five exports: the class
// factory, the unload test, registration, unregistration and install.
#include <locale.h>

#include <mutex>
#include <string>

#include "platform/com/registry.h"
#include "platform/core/module.h"
#include "shellext/resources.h"
#include "shellext/scavenger.h"
#include "shellext/sidecar_module.h"

namespace {

// Where the file manager keeps the extensions it may load.
constexpr const char16_t* kApprovedKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr const char16_t* kApprovedText = u"RuzUruvEvev extension";

class CSidecarModule : public lw::com::Module {
 public:
  CSidecarModule() {
    AddClass<CScavenger>(CLSID_Scavenger, &CScavenger::UpdateRegistry);
    const lw::sidecar::TypeLibraryResource& typelib = lw::sidecar::TypeLibrary();
    lw::com::TypeLibInfo info;
    info.libid = m_libid;
    info.major = typelib.major;
    info.minor = typelib.minor;
    info.description = std::string(typelib.help);
    SetTypeLib(info);
  }

  void AddReplacements(std::vector<lw::com::Replacement>& replacements) const override {
    replacements.push_back({"APPID", lw::com::guid_to_string(m_appid)});
  }

  // The module's own registration: registrar script 101.
  HRESULT UpdateRegistryAppId(BOOL register_it) override {
    return UpdateRegistryFromScript(lw::sidecar::FindRegistryScript(lw::sidecar::IDR_SIDECAR), register_it);
  }

 private:
  const GUID m_appid = APPID_Sidecar;
  const GUID m_libid = lw::sidecar::TypeLibrary().libid;
};

CSidecarModule _AtlModule;

HINSTANCE g_hInstance = nullptr;
std::once_flag g_instance_once;

// Registration runs under the system's default locale; the thread's own
// is restored afterwards.
class SystemLocaleScope {
 public:
  SystemLocaleScope() : before_(uselocale(LC_GLOBAL_LOCALE)) {}
  ~SystemLocaleScope() {
    if (before_) uselocale(before_);
  }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  locale_t before_;
};

// Whether the class is registered for the whole machine (its server key
// under the machine's classes).
bool RegisteredForTheMachine() {
  const std::u16string key =
      u"Software\\Classes\\CLSID\\" + lw::com::guid_to_u16string(CLSID_Scavenger) + u"\\InprocServer32";
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// The Approved key, opened for setting values; null when it cannot be.
HKEY OpenApprovedKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

HINSTANCE SidecarInstance() {
  std::call_once(g_instance_once, [] { g_hInstance = _AtlModule.ModuleHandle(); });
  return g_hInstance;
}

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  SidecarInstance();
  return _AtlModule.DllGetClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

HRESULT DllRegisterServer() {
  SidecarInstance();
  HKEY approved = OpenApprovedKey();
  if (!approved) return E_ACCESSDENIED;
  const std::u16string name = lw::com::guid_to_u16string(CLSID_Scavenger);
  // Whether the value was there before: a registration that fails later
  // takes back only what it wrote.
  const bool had_value = RegQueryValueExW(approved, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  const std::u16string text(kApprovedText);
  if (RegSetValueExW(approved, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS) {
    RegCloseKey(approved);
    return E_ACCESSDENIED;
  }
  HRESULT hr;
  {
    SystemLocaleScope locale;
    hr = _AtlModule.DllRegisterServer(true);
  }
  if (FAILED(hr) && !had_value) RegDeleteValueW(approved, name.c_str());
  RegCloseKey(approved);
  return hr;
}

HRESULT DllUnregisterServer() {
  SidecarInstance();
  // The Approved value is written by every registration. A per-user
  // unregistration takes it out too, unless the class is still registered
  // for the whole machine, whose value it then is.
  if (!_AtlModule.GetPerUserRegistration() || !RegisteredForTheMachine()) {
    if (HKEY approved = OpenApprovedKey()) {
      const std::u16string name = lw::com::guid_to_u16string(CLSID_Scavenger);
      RegDeleteValueW(approved, name.c_str());
      RegCloseKey(approved);
    }
  }
  SystemLocaleScope locale;
  return _AtlModule.DllUnregisterServer(true);
}

HRESULT DllInstall(BOOL install, LPCWSTR command) {
  SidecarInstance();
  return _AtlModule.DllInstall(install, command, &DllRegisterServer, &DllUnregisterServer);
}

}  // extern "C"
