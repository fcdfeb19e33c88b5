// The library's resources, carried as constant data: the registrar scripts,
// the menu item's picture, the project name and the type library's
// description.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/core/win_types.h"

namespace lw::sidecar {

inline constexpr UINT IDS_PROJNAME = 100;   // string: the project name
inline constexpr UINT IDR_SIDECAR = 101;    // registrar script: the module's registration
inline constexpr UINT IDR_SCAVENGER = 102;  // registrar script: the class's own registration
inline constexpr UINT IDB_MENU_BITMAP = 202;  // bitmap: the menu item's picture

// A registrar script by ID; empty when there is none.
std::string_view FindRegistryScript(UINT id);
// A string by ID; empty when there is none.
std::u16string_view FindStringResource(UINT id);
// A bitmap as a packed DIB (header, colour table, bits); empty when there
// is none.
std::span<const uint8_t> FindBitmapResource(UINT id);
// A new bitmap made from a bitmap resource (the caller deletes it); null
// when there is none or it cannot be made.
HBITMAP LoadBitmapResource(UINT id);

// The type library (TYPELIB 1): what its registration and a reader of it
// need to know.
struct TypeLibraryResource {
  GUID libid;
  WORD major;
  WORD minor;
  std::string_view name;         // SidecarLib
  std::string_view help;         // its help string
  std::string_view coclass;      // Scavenger
  std::string_view coclass_help;
  std::string_view interface_name;  // IScavenger, IUnknown-based
  std::string_view interface_help;
  std::string_view method;       // Test([in] BSTR bstr)
  std::string_view method_help;
};
const TypeLibraryResource& TypeLibrary();

}  // namespace lw::sidecar
