// The COM core: status codes, IUnknown, class factories, task memory, and
// object creation. Objects live in this process only. CoCreateInstance
// finds a class in the in-process class table (classes a library or the
// program registered with CoRegisterClassObject) and then in the registry:
// HKCR\CLSID\{...}\InprocServer32 names a library, which is loaded and asked
// through its DllGetClassObject export. CoFreeUnusedLibraries unloads the
// libraries whose DllCanUnloadNow says so.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "platform/com/guid.h"
#include "platform/core/win_types.h"

using SCODE = LONG;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr HRESULT MAKE_HRESULT(DWORD severity, DWORD facility, DWORD code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFF; }
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFF; }
constexpr DWORD SCODE_CODE(SCODE sc) { return static_cast<DWORD>(sc) & 0xFFFF; }

inline constexpr DWORD SEVERITY_SUCCESS = 0;
inline constexpr DWORD SEVERITY_ERROR = 1;
inline constexpr DWORD FACILITY_NULL = 0;
inline constexpr DWORD FACILITY_DISPATCH = 2;
inline constexpr DWORD FACILITY_ITF = 4;
inline constexpr DWORD FACILITY_WIN32 = 7;

// Codes the callers meet (S_OK, E_NOINTERFACE, E_POINTER, E_INVALIDARG,
// E_ACCESSDENIED, E_UNEXPECTED, E_FAIL, E_NOTIMPL and E_OUTOFMEMORY come
// from platform/core/win_types.h).
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068u);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0u);

// Class contexts; only in-process servers exist here.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

// ---------------------------------------------------------------------------
// Interfaces. Each declares its IID as kIid (lw::com::iid_of<I>()).

struct IUnknown {
  static constexpr IID kIid = lw::com::make_guid("00000000-0000-0000-C000-000000000046");
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Typed form: QueryInterface(&pointer).
  template <typename Q>
  HRESULT QueryInterface(Q** object) {
    return QueryInterface(Q::kIid, reinterpret_cast<void**>(object));
  }

 protected:
  ~IUnknown() = default;  // released, never deleted through an interface
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("00000001-0000-0000-C000-000000000046");
  // With an outer object (aggregation) only IID_IUnknown may be asked for;
  // anything else gives CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // TRUE holds a lock on the server's module, FALSE gives one back.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

struct IMalloc : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("00000002-0000-0000-C000-000000000046");
  virtual void* Alloc(SIZE_T size) = 0;
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  virtual void Free(void* block) = 0;
  virtual SIZE_T GetSize(void* block) = 0;  // (SIZE_T)-1 when unknown
  virtual int DidAlloc(void* block) = 0;    // 1, 0, or -1 when unknown
  virtual void HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;
inline constexpr IID IID_IMalloc = IMalloc::kIid;

// ---------------------------------------------------------------------------
// Library start-up and task memory

// A counter per thread: S_OK the first time on a thread, S_FALSE after.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// Task memory: freed with CoTaskMemFree or the task allocator's Free.
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
// The task allocator (the shell's allocator is the same one).
HRESULT CoGetMalloc(DWORD context, IMalloc** malloc);
HRESULT SHGetMalloc(IMalloc** malloc);

// ---------------------------------------------------------------------------
// Classes

// The class factory of a class: the in-process class table first, then the
// registry's InprocServer32 library. REGDB_E_CLASSNOTREG when neither has
// it; CO_E_DLLNOTFOUND when the library is missing; CO_E_ERRORINDLL when it
// has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
template <typename Q>
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, Q** object) {
  return CoCreateInstance(clsid, outer, context, Q::kIid, reinterpret_cast<LPVOID*>(object));
}
// Puts a class factory in the in-process class table (it is held until
// revoked). The cookie names the entry.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// The CLSID of a ProgID: the in-process ProgID table, then the registry
// (HKCR\<ProgID>\CLSID, following CurVer). CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR progid, LPCLSID clsid);
// The braced text form; CO_E_CLASSSTRING when malformed.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// The text form in task memory (freed with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Asks every library loaded for a class whether it can go
// (DllCanUnloadNow) and unloads those that answer S_OK.
void CoFreeUnusedLibraries();

// The standard exports of an in-process server.
extern "C" {
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
using LPFNINSTALL = HRESULT (*)(BOOL, LPCWSTR);
}

namespace lw::com {

// The in-process ProgID table: CLSIDFromProgID finds a name here before
// it looks in the registry. The name is compared without regard to case.
void RegisterProgID(std::u16string_view progid, REFCLSID clsid);
void RevokeProgID(std::u16string_view progid);

// How many libraries CoGetClassObject has loaded and not yet unloaded.
size_t LoadedServerCount();

// Test hook: empties the class and ProgID tables (releasing the factories)
// and the per-thread initialisation counter of the calling thread.
void ResetComState();

}  // namespace lw::com

// ---------------------------------------------------------------------------
// An owning interface pointer: released when it goes or is replaced.

template <typename T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* p) : p(p) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& o) : CComPtr(o.p) {}
  CComPtr(CComPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  ~CComPtr() { Release(); }
  CComPtr& operator=(T* q) {
    if (q) q->AddRef();
    Release();
    p = q;
    return *this;
  }
  CComPtr& operator=(const CComPtr& o) { return *this = o.p; }
  CComPtr& operator=(CComPtr&& o) noexcept {
    if (this != std::addressof(o)) {
      Release();
      p = std::exchange(o.p, nullptr);
    }
    return *this;
  }

  void Release() {
    if (T* q = std::exchange(p, nullptr)) q->Release();
  }
  // Takes over a pointer without adding a reference.
  void Attach(T* q) {
    Release();
    p = q;
  }
  T* Detach() { return std::exchange(p, nullptr); }
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <typename Q>
  HRESULT QueryInterface(Q** out) const {
    if (!out) return E_POINTER;
    if (!p) return E_POINTER;
    return p->QueryInterface(Q::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    Release();
    return ::CoCreateInstance(clsid, outer, context, T::kIid, reinterpret_cast<LPVOID*>(&p));
  }

  operator T*() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  // For out-parameters: the pointer must be empty.
  T** operator&() { return &p; }
  bool operator!() const { return p == nullptr; }

  T* p = nullptr;
};

// An interface pointer queried from another on construction or assignment.
template <typename T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  CComQIPtr(IUnknown* u) { assign(u); }
  CComQIPtr& operator=(IUnknown* u) {
    assign(u);
    return *this;
  }

 private:
  void assign(IUnknown* u) {
    T* q = nullptr;
    if (u) u->QueryInterface(T::kIid, reinterpret_cast<void**>(&q));
    this->Attach(q);
  }
};
