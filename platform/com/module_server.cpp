// The module of an in-process server: its class factories, lock count,
// registration steps and the type-library stand-in.
#include <string>

#include "platform/com/object.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"
#include "platform/core/module.h"
#include "platform/core/path.h"
#include "platform/core/utf.h"

namespace lw::com {

namespace {

// The standard class factory: makes objects of one class of a module.
// It holds no module lock itself; LockServer does.
class ClassFactory : public ComClass<ClassFactory, IClassFactory> {
 public:
  // Clears the result before calling the creator, so a failed creation does not leave a stale
  // pointer with the caller.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return create_(server_, outer, iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    // A factory without a module has nothing to count, so the call succeeds without effect.
    if (!server_) return S_OK;
    if (lock) {
      server_->Lock();
    } else {
      server_->Unlock();
    }
    return S_OK;
  }
  // Both fields are filled by DllGetClassObject before the factory is handed out. The module
  // pointer is plain and holds no reference, so the module must outlive the factory.
  Module* server_ = nullptr;
  CreatorFunction create_ = nullptr;
};

// Registration of a type library, as a script, so that a failure midway
// is undone like any other.
constexpr std::string_view kTypeLibScript = R"(
HKCR
{
  NoRemove TypeLib
  {
    NoRemove %LIBID%
    {
      ForceRemove %VERSION% = s '%DESCRIPTION%'
      {
        FLAGS = s '%FLAGS%'
        HELPDIR = s '%HELPDIR%'
        0
        {
          win64 = s '%MODULE%'
        }
      }
    }
  }
}
)";

// Builds the registrar for both directions, so that removal resolves the script to the same keys
// that registration wrote. Version 1 and 0 becomes the key name "1.0".
Registrar typelib_registrar(const TypeLibInfo& info, std::string_view module_path, bool per_user) {
  Registrar r;
  r.SetPerUser(per_user);
  r.AddReplacement("LIBID", guid_to_string(info.libid));
  r.AddReplacement("VERSION", std::to_string(info.major) + "." + std::to_string(info.minor));
  r.AddReplacement("DESCRIPTION", info.description);
  r.AddReplacement("FLAGS", std::to_string(info.flags));
  std::string folder(path_folder(module_path));
  // Drops the last character, so "/opt/app/" becomes "/opt/app"; a lone "/" stays whole.
  if (folder.size() > 1) folder.pop_back();
  r.AddReplacement("HELPDIR", folder);
  r.AddReplacement("MODULE", module_path);
  return r;
}

// Keeps the earliest failure. The step is an argument and has already run when this is called, so
// one failure does not skip the steps after it.
HRESULT first_failure(HRESULT current, HRESULT step) { return FAILED(current) ? current : step; }

}  // namespace

HRESULT RegisterTypeLibInfo(const TypeLibInfo& info, std::string_view module_path, bool per_user) {
  return typelib_registrar(info, module_path, per_user).StringRegister(kTypeLibScript);
}

HRESULT UnRegisterTypeLibInfo(const TypeLibInfo& info, bool per_user) {
  // The module path only fills values, not key names, so an empty one still leads to the right
  // keys.
  HRESULT hr = typelib_registrar(info, "", per_user).StringUnregister(kTypeLibScript);
  if (FAILED(hr)) return hr;
  // The library's key goes when no other version is left in it.
  HKEY root = nullptr;
  const char* base = per_user ? "Software\\Classes\\TypeLib" : "TypeLib";
  // If the parent key cannot be opened, the tidying is skipped and the removal above still counts
  // as a success.
  if (RegOpenKeyExA(per_user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT, base, 0, KEY_READ | KEY_WRITE, &root) !=
      ERROR_SUCCESS) {
    return S_OK;
  }
  const std::string libid = guid_to_string(info.libid);
  HKEY lib = nullptr;
  if (RegOpenKeyExA(root, libid.c_str(), 0, KEY_READ, &lib) == ERROR_SUCCESS) {
    char name[256];
    // Each enumeration overwrites its length, so the two calls need separate variables. They can
    // share the name buffer because only their status is used.
    DWORD size = sizeof name;
    DWORD values = sizeof name;
    const bool has_subkeys = RegEnumKeyExA(lib, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    // Only ERROR_NO_MORE_ITEMS proves there are no values; any other answer keeps the key.
    const bool has_values = RegEnumValueA(lib, 0, name, &values, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS;
    RegCloseKey(lib);
    if (!has_subkeys && !has_values) {
      const LSTATUS st = RegDeleteKeyA(root, libid.c_str());
      // A key that has already gone is the wanted result, not a failure.
      if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) hr = HRESULT_FROM_WIN32(st);
    }
  }
  RegCloseKey(root);
  return hr;
}

// Order matters: classes register in the order they were added, and a class request takes the
// first entry with a matching CLSID.
void Module::AddClass(const ClassEntry& entry) { classes_.push_back(entry); }

HMODULE Module::ModuleHandle() const { return lw::module_from_address(this); }

std::string Module::ModulePath() const { return lw::module_path(ModuleHandle()); }

// Returns the former setting so that the caller can put it back.
bool Module::SetPerUserRegistration(bool per_user) {
  const bool before = per_user_;
  per_user_ = per_user;
  return before;
}

// Gathers the module path, the module's own replacements and the caller's extras, in that order,
// then runs the script in the direction asked for.
HRESULT Module::UpdateRegistryFromScript(std::string_view script, BOOL register_it,
                                         const std::vector<Replacement>& extra) const {
  Registrar r;
  r.SetPerUser(per_user_);
  r.AddReplacement("MODULE", ModulePath());
  std::vector<Replacement> replacements;
  AddReplacements(replacements);
  for (const Replacement& rep : replacements) r.AddReplacement(rep.name, rep.value);
  for (const Replacement& rep : extra) r.AddReplacement(rep.name, rep.value);
  return register_it ? r.StringRegister(script) : r.StringUnregister(script);
}

HRESULT Module::DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : classes_) {
    if (!IsEqualGUID(entry.clsid, clsid)) continue;
    HRESULT hr = S_OK;
    ComObject<ClassFactory>* factory = ComObject<ClassFactory>::Create(nullptr, &hr);
    if (!factory) return hr;
    factory->server_ = this;
    factory->create_ = entry.create;
    // This reference keeps the factory alive through the query. After the Release, only the
    // reference given out by a successful query remains.
    factory->AddRef();
    hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::DllRegisterServer(bool register_typelib) {
  HRESULT hr = UpdateRegistryAppId(TRUE);
  if (FAILED(hr)) return hr;
  // Ends as the index of the class that failed, or the class count if all passed. If class 2
  // fails, classes 1 and 0 are undone, then the AppId step; results of the undo are dropped so the
  // caller gets the original failure.
  size_t done = 0;
  for (; done < classes_.size(); ++done) {
    if (!classes_[done].update_registry) continue;
    hr = classes_[done].update_registry(*this, TRUE);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr) && register_typelib && has_typelib_) {
    hr = RegisterTypeLibInfo(typelib_, ModulePath(), per_user_);
  }
  if (SUCCEEDED(hr)) return S_OK;
  // Undo the steps that succeeded, latest first.
  for (size_t i = done; i-- > 0;) {
    if (classes_[i].update_registry) classes_[i].update_registry(*this, FALSE);
  }
  UpdateRegistryAppId(FALSE);
  return hr;
}

// Switches to per-user registration for the length of the callbacks when the command is "user" in
// any case. The callbacks must reach this same module object for the switch to affect them. Any
// other command, or none, leaves the current setting in force.
HRESULT Module::DllInstall(BOOL install, LPCWSTR command, LPFNREGISTERSERVER register_server,
                           LPFNREGISTERSERVER unregister_server) {
  if (!register_server || !unregister_server) return E_INVALIDARG;
  const auto is_user = [](LPCWSTR s) {
    if (!s) return false;
    const std::u16string_view text(s);
    if (text.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
      char16_t c = text[i];
      // Folds ASCII letters only: 'U' is 85, and 85 + 32 is 117, 'u'.
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (c != u"user"[i]) return false;
    }
    return true;
  };
  const bool before = per_user_;
  if (is_user(command)) per_user_ = true;
  HRESULT hr;
  if (!install) {
    hr = unregister_server();
  } else {
    hr = register_server();
    // Clears away what a failed registration may have left; its result is ignored so that hr still
    // tells why registration failed.
    if (FAILED(hr)) unregister_server();
  }
  per_user_ = before;
  return hr;
}

// Goes on after a failure so as to remove as much as it can, and returns the first error. The
// AppId goes last, as it was registered first.
HRESULT Module::DllUnregisterServer(bool unregister_typelib) {
  HRESULT hr = S_OK;
  for (const ClassEntry& entry : classes_) {
    if (entry.update_registry) hr = first_failure(hr, entry.update_registry(*this, FALSE));
  }
  if (unregister_typelib && has_typelib_) hr = first_failure(hr, UnRegisterTypeLibInfo(typelib_, per_user_));
  hr = first_failure(hr, UpdateRegistryAppId(FALSE));
  return hr;
}

}  // namespace lw::com
