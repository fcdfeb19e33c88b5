// A library the COM tests load into their program: a small in-process
// server (one class, registered by a registrar script) and functions that
// hand menus and global memory across, as a menu handler and its host do.
#include <string>

#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"
#include "platform/com/menu.h"
#include "platform/com/object.h"
#include "platform/core/process.h"
#include "platform/com/tests/helpers/test_plugin.h"

namespace {

// The count belongs to the object, so the first Increment on a new instance gives 1. A null
// pointer is refused before counting, and the count stays as it was.
class CTestCounter : public lw::com::ComClass<CTestCounter, ITestCounter> {
 public:
  HRESULT Increment(LONG* value) override {
    if (!value) return E_POINTER;
    *value = ++count_;
    return S_OK;
  }

 private:
  LONG count_ = 0;
};

// The class ID here is plain text and must stay equal to kTestCounterClsid, or a lookup by that
// constant finds no server. NoRemove keeps the shared CLSID key when the class is unregistered.
constexpr std::string_view kScript = R"(
HKCR
{
  NoRemove CLSID
  {
    ForceRemove {6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D} = s 'Test Counter'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
  LwTest.Counter.1 = s 'Test Counter'
  {
    CLSID = s '{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}'
  }
}
)";

// Serves both directions: register_it decides whether the script's keys are written or removed.
HRESULT UpdateRegistry(lw::com::Module& module, BOOL register_it) {
  return module.UpdateRegistryFromScript(kScript, register_it);
}

class PluginModule : public lw::com::Module {
 public:
  PluginModule() { AddClass<CTestCounter>(kTestCounterClsid, &UpdateRegistry); }
};

PluginModule g_module;

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return g_module.DllGetClassObject(clsid, iid, object);
}
HRESULT DllCanUnloadNow() { return g_module.DllCanUnloadNow(); }
HRESULT DllRegisterServer() { return g_module.DllRegisterServer(false); }
HRESULT DllUnregisterServer() { return g_module.DllUnregisterServer(false); }

// Each item goes one place further, so index 1 fills places 1, 2 and 3. A failed insert stops the
// chain but leaves the items already inserted.
BOOL plugin_add_items(HMENU menu, UINT index, UINT first_id) {
  return InsertMenuW(menu, index, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr) &&
         InsertMenuW(menu, index + 1, MF_BYPOSITION | MF_STRING, first_id, u"Convert \u00e0 la page") &&
         InsertMenuW(menu, index + 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

HMENU plugin_make_menu(UINT first_id) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, first_id, u"First");
  AppendMenuW(menu, MF_STRING | MF_CHECKED, first_id + 1, u"Second");
  return menu;
}

UINT plugin_first_dropped(HGLOBAL drop, char16_t* buffer, UINT size) {
  // Index 0xFFFFFFFF asks for the number of files, so an empty drop returns 0 before file 0 is
  // requested.
  if (DragQueryFileW(reinterpret_cast<HDROP>(drop), 0xFFFFFFFFu, nullptr, 0) == 0) return 0;
  return DragQueryFileW(reinterpret_cast<HDROP>(drop), 0, buffer, size);
}

HGLOBAL plugin_make_block(const char* text) {
  const std::string s(text);
  // GHND zeroes the block, so the extra byte is already the terminator that copy does not write:
  // "abc" takes 4 bytes.
  HGLOBAL memory = GlobalAlloc(GHND, s.size() + 1);
  if (char* p = static_cast<char*>(GlobalLock(memory))) {
    s.copy(p, s.size());
    GlobalUnlock(memory);
  }
  return memory;
}

intptr_t plugin_launch(const char* program, const char* parameters) {
  // The result is a status in the shape of a handle; callers treat values above 32 as success.
  return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, nullptr, program, parameters, nullptr, SW_SHOWNORMAL));
}

}  // extern "C"
