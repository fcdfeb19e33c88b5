// Writing COM classes: an interface map, reference counting, aggregation,
// class factories, and the module of an in-process server with its lock
// count, class list, registration and standard exports.
//
//   class CThing : public lw::com::ComClass<CThing, IThing, IOther> {
//    public:
//     HRESULT FinalConstruct();   // optional, after construction
//     void FinalRelease();        // optional, before destruction
//     ...the interfaces' methods...
//   };
//
// The interface map is the list of interfaces in order: QueryInterface
// answers each one's IID (and its base interfaces' IIDs, declared as
// `using Base = ...;`), and IUnknown with the first. An object is made by
// lw::com::CreateInstance<CThing>(module, outer, iid, &p), by a class
// factory, or by lw::com::ComObject<CThing>::Create. Every live object
// holds one lock on its module, as does every LockServer(TRUE).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace lw::com {

class Module;

namespace detail {

template <typename I, typename = void>
struct has_base : std::false_type {};
template <typename I>
struct has_base<I, std::void_t<typename I::Base>> : std::true_type {};

// Whether an interface answers for an IID: its own, or a base's up to (not
// including) IUnknown.
template <typename I>
bool answers(REFIID iid) {
  if (IsEqualGUID(iid, I::kIid)) return true;
  if constexpr (has_base<I>::value) {
    if constexpr (!std::is_same_v<typename I::Base, IUnknown>) return answers<typename I::Base>(iid);
  }
  return false;
}

}  // namespace detail

// The base of a COM class: the interfaces it implements, in the order of
// its interface map. The IUnknown methods come from the object wrapper
// (ComObject, or the contained object of an aggregate).
template <typename Derived, typename First, typename... Rest>
class ComClass : public First, public Rest... {
 public:
  static constexpr bool kAggregatable = true;

  // The interface of the map that answers iid (IUnknown: the first), or
  // null. No reference is added.
  void* InterfaceFor(REFIID iid) {
    Derived* self = static_cast<Derived*>(this);
    if (IsEqualGUID(iid, IID_IUnknown)) return static_cast<IUnknown*>(static_cast<First*>(self));
    void* found = nullptr;
    (void)(find<First>(self, iid, found) || ... || find<Rest>(self, iid, found));
    return found;
  }
  // This object's IUnknown (its first interface; in an aggregate, its calls
  // go to the outer object).
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(static_cast<Derived*>(this))); }
  // The module this object holds a lock on (null when made without one).
  Module* GetModule() const { return module_; }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

 protected:
  ComClass() = default;
  ~ComClass() = default;

 private:
  template <typename I>
  static bool find(Derived* self, REFIID iid, void*& found) {
    if (!detail::answers<I>(iid)) return false;
    found = static_cast<I*>(self);
    return true;
  }
  template <typename T>
  friend class ComObject;
  template <typename T>
  friend class ComAggObject;
  Module* module_ = nullptr;
};

// The lock count of a module. A class library's server keeps one, as each
// object and each LockServer(TRUE) holds a lock.
class ModuleLock {
 public:
  LONG Lock() { return ++count_; }
  LONG Unlock() { return --count_; }
  LONG GetLockCount() const { return count_.load(); }

 private:
  std::atomic<LONG> count_{0};
};

// A stand-alone object: owns its reference count and locks its module.
template <typename T>
class ComObject final : public T {
 public:
  // A new object with a reference count of 0; null when FinalConstruct
  // failed (result in *hr when given).
  static ComObject* Create(Module* module = nullptr, HRESULT* hr = nullptr);

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = this->InterfaceFor(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) {
      refs_ = 1;  // a FinalRelease that AddRefs and Releases must not delete again
      this->FinalRelease();
      delete this;
    }
    return static_cast<ULONG>(n);
  }

 private:
  explicit ComObject(Module* module);
  ~ComObject();
  std::atomic<LONG> refs_{0};
};

// An object aggregated into an outer one: its interfaces' IUnknown methods
// go to the outer object; the inner unknown (this class) owns the count.
template <typename T>
class ComAggObject final : public IUnknown {
 public:
  static ComAggObject* Create(Module* module, IUnknown* outer, HRESULT* hr = nullptr);

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = contained_.InterfaceFor(iid);
    if (!*object) return E_NOINTERFACE;
    static_cast<IUnknown*>(*object)->AddRef();  // counts on the outer object
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) {
      refs_ = 1;
      contained_.FinalRelease();
      delete this;
    }
    return static_cast<ULONG>(n);
  }
  T& contained() { return contained_; }

 private:
  class Contained final : public T {
   public:
    IUnknown* outer = nullptr;
    HRESULT QueryInterface(REFIID iid, void** object) override { return outer->QueryInterface(iid, object); }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }
  };
  ComAggObject(Module* module, IUnknown* outer);
  ~ComAggObject();
  std::atomic<LONG> refs_{0};
  Contained contained_;
};

// Makes an object of class T and asks it for iid. With an outer object
// only IID_IUnknown may be asked for (else CLASS_E_NOAGGREGATION), and a
// class that sets kAggregatable = false refuses every outer object.
template <typename T>
HRESULT CreateInstance(Module* module, IUnknown* outer, REFIID iid, void** object);

// ---------------------------------------------------------------------------
// The module of an in-process server: one global object per library.

using CreatorFunction = HRESULT (*)(Module* module, IUnknown* outer, REFIID iid, void** object);
using UpdateRegistryFunction = HRESULT (*)(Module& module, BOOL register_class);

// One class a module serves.
struct ClassEntry {
  CLSID clsid;
  CreatorFunction create;
  // The class's own registration (a registrar script, usually); may be null.
  UpdateRegistryFunction update_registry = nullptr;
};

// A type library's registration, written by the type-library stand-in:
// TypeLib\{LIBID}\<major>.<minor> = description, with 0\win64 = the
// module's path, FLAGS and HELPDIR (the module's folder).
struct TypeLibInfo {
  GUID libid{};
  WORD major = 1;
  WORD minor = 0;
  std::string description;
  DWORD flags = 0;
};

// A replacement a registrar script may use as %NAME%.
struct Replacement {
  std::string name;
  std::string value;
};

class Module : public ModuleLock {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  virtual ~Module() = default;

  void AddClass(const ClassEntry& entry);
  template <typename T>
  void AddClass(REFCLSID clsid, UpdateRegistryFunction update_registry = nullptr) {
    AddClass(ClassEntry{clsid, &CreateInstance<T>, update_registry});
  }
  void SetTypeLib(const TypeLibInfo& info) { typelib_ = info; has_typelib_ = true; }

  // The library's path (the file this Module object lives in).
  std::string ModulePath() const;
  // Its handle (an object-table entry of the core's module list).
  HMODULE ModuleHandle() const;

  // Per-user registration: HKCR in scripts and the type library go to
  // HKCU\Software\Classes. Returns the previous setting.
  bool SetPerUserRegistration(bool per_user);
  bool GetPerUserRegistration() const { return per_user_; }

  // Replacements this module adds to every script it runs (besides MODULE,
  // the module's path, which the registrar supplies).
  virtual void AddReplacements(std::vector<Replacement>& replacements) const { (void)replacements; }
  // Runs a registrar script in register or unregister mode with the
  // module's replacements and the per-user setting.
  HRESULT UpdateRegistryFromScript(std::string_view script, BOOL register_it,
                                   const std::vector<Replacement>& extra = {}) const;

  // The standard exports' bodies:
  // the class factory of a served class (CLASS_E_CLASSNOTAVAILABLE else);
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
  // S_OK when no lock is held, else S_FALSE;
  HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }
  // the module's own registration (RegisterAppId, overridable), then each
  // class's, then the type library; a step that fails undoes the steps
  // before it and its code is returned;
  HRESULT DllRegisterServer(bool register_typelib = true);
  // every class's removal and the type library's, then the module's own;
  // each step runs, "already absent" counts as success, and the first real
  // failure is returned.
  HRESULT DllUnregisterServer(bool unregister_typelib = true);

  // DllInstall's body: a command of exactly "user" (in any case) switches
  // to per-user registration for the call (and back after it). Installing
  // calls register_server and, when it fails, unregister_server to undo
  // what was written, returning the registration's failure; uninstalling
  // calls unregister_server. The two are the library's own exports, which
  // may do more than the module's steps.
  HRESULT DllInstall(BOOL install, LPCWSTR command, LPFNREGISTERSERVER register_server,
                     LPFNREGISTERSERVER unregister_server);

  // The module's own registration step (the AppID script, usually).
  virtual HRESULT UpdateRegistryAppId(BOOL register_it) {
    (void)register_it;
    return S_OK;
  }

 private:
  std::vector<ClassEntry> classes_;
  TypeLibInfo typelib_;
  bool has_typelib_ = false;
  bool per_user_ = false;
};

// The type-library stand-in: writes or removes TypeLib\{LIBID}\<ver>
// (under HKCR, or HKCU\Software\Classes when per user). Removal of an
// absent entry succeeds.
HRESULT RegisterTypeLibInfo(const TypeLibInfo& info, std::string_view module_path, bool per_user);
HRESULT UnRegisterTypeLibInfo(const TypeLibInfo& info, bool per_user);

// ---------------------------------------------------------------------------
// Template bodies

template <typename T>
ComObject<T>::ComObject(Module* module) {
  this->module_ = module;
  if (module) module->Lock();
}

template <typename T>
ComObject<T>::~ComObject() {
  if (this->module_) this->module_->Unlock();
}

template <typename T>
ComObject<T>* ComObject<T>::Create(Module* module, HRESULT* hr) {
  auto* object = new (std::nothrow) ComObject(module);
  if (!object) {
    if (hr) *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  // Held through FinalConstruct, so that it may hand itself out and back.
  object->refs_ = 1;
  const HRESULT result = object->FinalConstruct();
  if (FAILED(result)) {
    object->refs_ = 1;
    delete object;  // no FinalRelease after a failed FinalConstruct
    if (hr) *hr = result;
    return nullptr;
  }
  object->refs_ = 0;
  if (hr) *hr = S_OK;
  return object;
}

template <typename T>
ComAggObject<T>::ComAggObject(Module* module, IUnknown* outer) {
  contained_.outer = outer;
  contained_.module_ = module;
  if (module) module->Lock();
}

template <typename T>
ComAggObject<T>::~ComAggObject() {
  if (contained_.module_) contained_.module_->Unlock();
}

template <typename T>
ComAggObject<T>* ComAggObject<T>::Create(Module* module, IUnknown* outer, HRESULT* hr) {
  auto* object = new (std::nothrow) ComAggObject(module, outer);
  if (!object) {
    if (hr) *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  object->refs_ = 1;
  const HRESULT result = object->contained_.FinalConstruct();
  if (FAILED(result)) {
    delete object;
    if (hr) *hr = result;
    return nullptr;
  }
  object->refs_ = 0;
  if (hr) *hr = S_OK;
  return object;
}

template <typename T>
HRESULT CreateInstance(Module* module, IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  HRESULT hr = S_OK;
  if (outer) {
    if (!T::kAggregatable || !IsEqualGUID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComAggObject<T>* inner = ComAggObject<T>::Create(module, outer, &hr);
    if (!inner) return hr;
    inner->AddRef();
    hr = inner->QueryInterface(iid, object);
    inner->Release();
    return hr;
  }
  ComObject<T>* created = ComObject<T>::Create(module, &hr);
  if (!created) return hr;
  created->AddRef();
  hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace lw::com
