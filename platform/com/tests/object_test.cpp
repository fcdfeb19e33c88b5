/*
 * Exercises the COM object framework from single objects up to servers found through the registry.
 * CThing, with two interfaces and a global count of live instances, is the main subject; Outer
 * plays the aggregating object. The early tests create objects directly and check identity,
 * reference counts and failed construction. The later ones go through a Module and its class
 * factory, then the in-process class table, and last the test library, which is registered, loaded
 * on demand, unloaded and unregistered. Many checks depend on the exact number of references or
 * locks held at that point, so the order of the steps matters.
 */
#include "platform/com/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "com_test_util.h"
#include "platform/com/automation.h"
#include "platform/com/registry.h"
#include "platform/com/tests/helpers/test_plugin.h"
#include "platform/core/module.h"

namespace {

// The protected destructor keeps callers from deleting an object through the interface; they have
// to use Release.
struct IAlpha : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("11111111-2222-3333-4444-555555555555");
  virtual HRESULT Alpha(LONG* out) = 0;

 protected:
  ~IAlpha() = default;
};

// Base names the parent interface. A query for IID_IDispatch is expected to return this same part
// of the object.
struct IBeta : IDispatch {
  static constexpr IID kIid = lw::com::make_guid("66666666-7777-8888-9999-AAAAAAAAAAAA");
  using Base = IDispatch;
  virtual HRESULT Beta(LONG* out) = 0;

 protected:
  ~IBeta() = default;
};

constexpr IID kUnknownIid = lw::com::make_guid("DEADBEEF-0000-0000-0000-000000000000");
constexpr CLSID kThingClsid = lw::com::make_guid("ABCDEF01-2345-6789-ABCD-EF0123456789");

// Goes up in CThing's constructor and down in its destructor, so a value of 0 after the last
// Release shows that nothing leaked.
std::atomic<int> g_live{0};
// While this is nonzero, FinalConstruct fails for every new CThing. A test that sets it must set
// it back, or later creations fail too.
std::atomic<int> g_fail_construct{0};

// The order of the interfaces matters: IAlpha comes first, so its pointer also answers for
// IUnknown. Alpha writes 1 and Beta 2, which shows which interface a call really reached.
class CThing : public lw::com::ComClass<CThing, IAlpha, IBeta> {
 public:
  CThing() { ++g_live; }
  ~CThing() { --g_live; }
  // Runs when the constructor has already counted the object in g_live, so a failure here also
  // tests that the half-made object is destroyed.
  HRESULT FinalConstruct() { return g_fail_construct ? E_OUTOFMEMORY : S_OK; }

  HRESULT Alpha(LONG* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT Beta(LONG* out) override {
    *out = 2;
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class CLoner : public lw::com::ComClass<CLoner, IAlpha> {
 public:
  // Refuses aggregation for this class even when the outer object correctly asks for IUnknown.
  static constexpr bool kAggregatable = false;
  HRESULT Alpha(LONG* out) override {
    *out = 3;
    return S_OK;
  }
};

// An outer object that aggregates a CThing and hands out its IAlpha.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown with itself, which keeps a single identity for the whole aggregate, and
  // passes IAlpha on to the inner object. Everything else is refused, even IBeta, which the inner
  // object does have.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (inner && IsEqualGUID(iid, IAlpha::kIid)) return inner->QueryInterface(iid, object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }  // lives on the test's stack
  // Starts at 1 for the test's own hold, so one interface handed out makes it 2.
  std::atomic<LONG> refs{1};
  IUnknown* inner = nullptr;
};

// The pointer returned carries a reference that the caller must release; a refused query gives
// null.
template <typename Q>
Q* query(IUnknown* u) {
  Q* q = nullptr;
  return SUCCEEDED(u->QueryInterface(Q::kIid, reinterpret_cast<void**>(&q))) ? q : nullptr;
}

}  // namespace

TEST(ObjectTest, InterfaceMapCountsAndIdentity) {
  IAlpha* alpha = nullptr;
  ASSERT_EQ(lw::com::CreateInstance<CThing>(nullptr, nullptr, IAlpha::kIid, reinterpret_cast<void**>(&alpha)), S_OK);
  EXPECT_EQ(g_live, 1);

  struct Case {
    const IID* iid;
    HRESULT result;
  } cases[] = {
      {&IID_IUnknown, S_OK}, {&IAlpha::kIid, S_OK}, {&IBeta::kIid, S_OK},
      {&IID_IDispatch, S_OK},  // answered by IBeta, whose base it is
      {&kUnknownIid, E_NOINTERFACE}, {&IID_IClassFactory, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    // Starts as a non-null value to prove that a refused query writes null and does not just leave
    // the pointer alone.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(alpha->QueryInterface(*c.iid, &p), c.result);
    if (c.result == S_OK) {
      ASSERT_NE(p, nullptr);
      // Gives back the reference from the query at once, so the table leaves the count at the one
      // held by alpha.
      static_cast<IUnknown*>(p)->Release();
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  EXPECT_EQ(alpha->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // The same IUnknown from every interface; each interface is its own part.
  IBeta* beta = query<IBeta>(alpha);
  ASSERT_NE(beta, nullptr);
  IUnknown* u1 = query<IUnknown>(alpha);
  IUnknown* u2 = query<IUnknown>(beta);
  // Comparing IUnknown pointers is how COM tells whether two interfaces belong to one object, so
  // both routes must give the same address.
  EXPECT_EQ(u1, u2);
  EXPECT_EQ(static_cast<void*>(u1), static_cast<void*>(alpha));  // the first interface answers for IUnknown
  EXPECT_NE(static_cast<void*>(beta), static_cast<void*>(alpha));
  IDispatch* dispatch = query<IDispatch>(alpha);
  EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(beta));
  LONG v = 0;
  EXPECT_EQ(beta->Beta(&v), S_OK);
  EXPECT_EQ(v, 2);

  // alpha, beta, u1, u2, dispatch: five references.
  EXPECT_EQ(alpha->AddRef(), 6u);
  // The extra AddRef made 6, and this takes it back to 5. The four releases that follow leave
  // alpha's own reference, whose release returns 0 and destroys the object.
  EXPECT_EQ(alpha->Release(), 5u);
  dispatch->Release();
  u2->Release();
  u1->Release();
  beta->Release();
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(alpha->Release(), 0u);
  EXPECT_EQ(g_live, 0);
}

TEST(ObjectTest, Aggregation) {
  Outer outer;
  void* p = nullptr;
  // An outer object may only ask for IUnknown.
  EXPECT_EQ(lw::com::CreateInstance<CThing>(nullptr, &outer, IAlpha::kIid, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(lw::com::CreateInstance<CLoner>(nullptr, &outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);

  // The pointer returned is the inner object's own unknown. The test owns it and needs it both to
  // reach the interfaces and to end the inner object's life.
  ASSERT_EQ(lw::com::CreateInstance<CThing>(nullptr, &outer, IID_IUnknown, &p), S_OK);
  outer.inner = static_cast<IUnknown*>(p);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(outer.refs, 1);  // the inner unknown holds no reference on the outer

  // Through the outer object: the inner's interface, counted on the outer.
  IAlpha* alpha = query<IAlpha>(&outer);
  ASSERT_NE(alpha, nullptr);
  // The query went to the inner object, but the reference landed on the outer one.
  EXPECT_EQ(outer.refs, 2);
  LONG v = 0;
  EXPECT_EQ(alpha->Alpha(&v), S_OK);
  EXPECT_EQ(v, 1);
  // Identity: the aggregated interface's IUnknown is the outer one.
  IUnknown* u = query<IUnknown>(alpha);
  EXPECT_EQ(u, static_cast<IUnknown*>(&outer));
  u->Release();
  // What the outer does not expose, the inner's interfaces do not either.
  void* q = nullptr;
  EXPECT_EQ(alpha->QueryInterface(IBeta::kIid, &q), E_NOINTERFACE);
  // Also counted on the outer object, so the inner one stays alive although no interface of it is
  // in use any more.
  alpha->Release();
  EXPECT_EQ(outer.refs, 1);
  EXPECT_EQ(g_live, 1);

  // Only the inner unknown's count decides the inner's life.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(g_live, 0);
}

TEST(ObjectTest, FailedConstructionLeavesNothing) {
  lw::com::Module module;
  // Stays set for both a plain and an aggregated creation, since each must clean up after a failed
  // FinalConstruct.
  g_fail_construct = 1;
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(lw::com::CreateInstance<CThing>(&module, nullptr, IAlpha::kIid, &p), E_OUTOFMEMORY);
  EXPECT_EQ(p, nullptr);
  Outer outer;
  EXPECT_EQ(lw::com::CreateInstance<CThing>(&module, &outer, IID_IUnknown, &p), E_OUTOFMEMORY);
  // Has to be cleared before the next creation, which is meant to fail for the missing interface
  // and not for memory.
  g_fail_construct = 0;
  EXPECT_EQ(g_live, 0);
  // A failed creation must not keep a module lock, or the module could never report that it may be
  // unloaded.
  EXPECT_EQ(module.GetLockCount(), 0);
  // A known object asked for an interface it lacks: gone again at once.
  EXPECT_EQ(lw::com::CreateInstance<CThing>(&module, nullptr, kUnknownIid, &p), E_NOINTERFACE);
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(module.GetLockCount(), 0);
}

TEST(ObjectTest, ModuleLockAcrossObjectsAndServerLocks) {
  lw::com::Module module;
  module.AddClass<CThing>(kThingClsid);
  void* p = nullptr;
  // Any ID that was not added will do as a class ID here. The failure must also leave p null.
  EXPECT_EQ(module.DllGetClassObject(kUnknownIid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(module.DllGetClassObject(kThingClsid, IID_IClassFactory, nullptr), E_POINTER);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(kThingClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);  // a factory holds no lock

  IAlpha* a1 = nullptr;
  IAlpha* a2 = nullptr;
  // Objects and server locks share one count: two objects and one LockServer make 3, and
  // DllCanUnloadNow says S_OK again only at 0. The steps capture a1 and a2 by reference because
  // the first two fill them and later ones release them.
  struct Step {
    std::function<void()> act;
    LONG locks;
  } steps[] = {
      {[&] { ASSERT_EQ(factory->CreateInstance(nullptr, IAlpha::kIid, reinterpret_cast<void**>(&a1)), S_OK); }, 1},
      {[&] { ASSERT_EQ(factory->CreateInstance(nullptr, IAlpha::kIid, reinterpret_cast<void**>(&a2)), S_OK); }, 2},
      {[&] { EXPECT_EQ(factory->LockServer(TRUE), S_OK); }, 3},
      {[&] { a1->Release(); }, 2},
      {[&] { a2->Release(); }, 1},
      {[&] { EXPECT_EQ(factory->LockServer(FALSE), S_OK); }, 0},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(module.GetLockCount(), s.locks);
    EXPECT_EQ(module.DllCanUnloadNow(), s.locks == 0 ? S_OK : S_FALSE);
  }
  // An aggregated object holds a lock as well.
  Outer outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &p), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  // p is the inner unknown, so this single Release ends the object and drops its lock; Outer
  // itself holds none.
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
  factory->Release();
  EXPECT_EQ(g_live, 0);
}

TEST(ObjectTest, InProcessClassTableAndProgIds) {
  lw::com::Module module;
  module.AddClass<CThing>(kThingClsid);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(kThingClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  DWORD cookie = 0;
  // The cookie is the key to this registration and is needed to revoke it below.
  ASSERT_EQ(CoRegisterClassObject(kThingClsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();  // the table holds it
  lw::com::RegisterProgID(u"Thing.Application", kThingClsid);

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means already initialized, but the call still counts, hence the two CoUninitialize
  // calls at the end.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CLSID clsid{};
  // ProgIDs are matched without regard to case; the name was registered as Thing.Application.
  EXPECT_EQ(CLSIDFromProgID(u"THING.application", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kThingClsid));
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Thing", &clsid), CO_E_CLASSSTRING);

  IBeta* beta = nullptr;
  ASSERT_EQ(CoCreateInstance(kThingClsid, nullptr, CLSCTX_ALL, &beta), S_OK);
  // The object came from the module's own factory through the class table, so it holds a lock
  // there until it is released.
  EXPECT_EQ(module.GetLockCount(), 1);
  beta->Release();
  // The class was registered as an in-process server, so asking for a local server alone finds
  // nothing, while CLSCTX_ALL above did.
  EXPECT_EQ(CoCreateInstance(kThingClsid, nullptr, CLSCTX_LOCAL_SERVER, &beta), REGDB_E_CLASSNOTREG);

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is good for one revoke; the second is refused.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(kThingClsid, nullptr, CLSCTX_ALL, &beta), REGDB_E_CLASSNOTREG);
  lw::com::RevokeProgID(u"thing.application");
  EXPECT_EQ(CLSIDFromProgID(u"Thing.Application", &clsid), CO_E_CLASSSTRING);
  CoUninitialize();
  CoUninitialize();
  lw::com::ResetComState();
}

TEST(ObjectTest, InProcessServerFromTheRegistry) {
  lw::test::ScopedHives hives;
  ITestCounter* counter = nullptr;
  // Shows that the class is unknown at first, so the success further down must come from the
  // registration.
  EXPECT_EQ(CoCreateInstance(kTestCounterClsid, nullptr, CLSCTX_INPROC_SERVER, &counter), REGDB_E_CLASSNOTREG);

  // The library registers itself, with its own path as the server.
  HMODULE library = LoadLibraryA("com_test_plugin.dll");
  ASSERT_NE(library, nullptr);
  const auto reg = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, "DllRegisterServer"));
  const auto unreg = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  // Read while the handle is still valid, for comparison with the registered path after the
  // library is freed.
  const std::string library_path = lw::module_path(library);
  // Dropped here so that the later load comes from CoCreateInstance and not from this handle.
  EXPECT_TRUE(FreeLibrary(library));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\InprocServer32", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char path[4096];
  DWORD size = sizeof path;
  // The null value name reads the key's default value, where the script's %MODULE% must have
  // become the library's path.
  ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(path), library_path);
  RegCloseKey(key);

  // A version-independent ProgID through CurVer.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "LwTest.Counter\\CurVer", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The lookup goes from LwTest.Counter through CurVer to LwTest.Counter.1 and takes the CLSID
  // found there. sizeof includes the terminator, which belongs to a REG_SZ value.
  const char current[] = "LwTest.Counter.1";
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(current), sizeof current), ERROR_SUCCESS);
  RegCloseKey(key);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"LwTest.Counter", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kTestCounterClsid));

  // Loaded on demand, kept while an object lives, unloaded after.
  EXPECT_EQ(lw::com::LoadedServerCount(), 0u);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, &counter), S_OK);
  EXPECT_EQ(lw::com::LoadedServerCount(), 1u);
  LONG n = 0;
  EXPECT_EQ(counter->Increment(&n), S_OK);
  EXPECT_EQ(counter->Increment(&n), S_OK);
  EXPECT_EQ(n, 2);
  // counter still holds a module lock, so the library answers S_FALSE and stays loaded. After the
  // Release the same call lets it go.
  CoFreeUnusedLibraries();
  EXPECT_EQ(lw::com::LoadedServerCount(), 1u);
  counter->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(lw::com::LoadedServerCount(), 0u);

  // Unregistered: gone, and nothing of it left under CLSID.
  library = LoadLibraryA("com_test_plugin.dll");
  ASSERT_NE(library, nullptr);
  // Looked up again because the address found earlier belonged to the library before it was freed.
  EXPECT_EQ(reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, "DllUnregisterServer"))(), S_OK);
  FreeLibrary(library);
  EXPECT_EQ(CoCreateInstance(kTestCounterClsid, nullptr, CLSCTX_INPROC_SERVER, &counter), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "LwTest.Counter.1", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);  // kept
  char name[64];
  DWORD name_size = sizeof name;
  // CLSID itself remains because of NoRemove, and index 0 finding no subkey proves that the class
  // key went with everything below it.
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  // A server whose library is missing.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\InprocServer32", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char missing[] = "/no/such/libGone.so";
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof missing);
  RegCloseKey(key);
  // The class is registered this time, so the error names the missing library and differs from the
  // REGDB_E_CLASSNOTREG above.
  EXPECT_EQ(CoCreateInstance(kTestCounterClsid, nullptr, CLSCTX_INPROC_SERVER, &counter), CO_E_DLLNOTFOUND);
}
