#include "shellext/resources.h"

#include <array>

#include "platform/gdi/gdi.h"
#include "shellext/sidecar.h"

namespace lw::sidecar {

namespace {

// The module's registration: the class's ProgIDs and CLSID with the
// library's path, and the menu handler for every file and for the Word
// file class. %MODULE% is the registrar's own replacement.
constexpr std::string_view kModuleScript = R"(HKCR
{
  DoMenuWord.RuzUruvEvev.1 = s 'RuzUruvEvev Class'
  {
    CLSID = s '{3DA82256-056C-4FEB-A2FB-8E982B3D6114}'
  }
  DoMenuWord.RuzUruvEvev = s 'RuzUruvEvev Class'
  {
    CLSID = s '{3DA82256-056C-4FEB-A2FB-8E982B3D6114}'
    CurVer = s 'DoMenuWord.RuzUruvEvev.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3DA82256-056C-4FEB-A2FB-8E982B3D6114} = s 'RuzUruvEvev Class'
    {
      ProgID = s 'DoMenuWord.RuzUruvEvev.1'
      VersionIndependentProgID = s 'DoMenuWord.RuzUruvEvev'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{0EB2DF28-B65A-4748-98F4-F44E348A695A}'
    }
  }
  NoRemove *
  {
    NoRemove ShellEx
    {
      NoRemove ContextMenuHandlers
      {
        RuzUruvEvev = s '{3DA82256-056C-4FEB-A2FB-8E982B3D6114}'
      }
    }
  }
  NoRemove QuillonOfficeWordInterchange
  {
    NoRemove ShellEx
    {
      NoRemove ContextMenuHandlers
      {
        RuzUruvEvev = s '{3DA82256-056C-4FEB-A2FB-8E982B3D6114}'
      }
    }
  }
}
)";

// The class's own registration writes nothing: everything the class needs
// is in the module's script, and entries for classes this library does not
// serve would send hosts to a library that cannot make them.
constexpr std::string_view kClassScript = R"(HKCR
{
}
)";

// The menu item's picture, 14 by 14 pixels in the 16 standard colours: a
// page with lines of text and a turned corner, and an arrow going into it.
// One hex digit per pixel (the colour's index), top row first; '.' is the
// menu's grey.
constexpr std::array<std::string_view, 14> kMenuPicture = {
    "..88888888....",  //
    "..8FFFFFF8C...",  //
    "..8F0000F8CC..",  //
    "..8FFFFFF8CCC.",  //
    "..8F00000F8888",  //
    "..8FFFFFFFFFF8",  //
    "..8F0000000FF8",  //
    "..8FFFFFFFFFF8",  //
    "9.8F0000000FF8",  //
    "998FFFFFFFFFF8",  //
    "9998000000FFF8",  //
    "998FFFFFFFFFF8",  //
    "9.8FFFFFFFFFF8",  //
    "..888888888888",  //
};

// The 16 standard colours as 0xRRGGBB.
constexpr std::array<uint32_t, 16> kStandardColours = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr int kPictureSize = 14;
constexpr size_t kHeaderSize = 40;
constexpr size_t kColourTableSize = 16 * 4;
constexpr size_t kRowBytes = ((kPictureSize * 4 + 31) / 32) * 4;  // rows padded to 4 bytes
constexpr size_t kBitsSize = kRowBytes * kPictureSize;
constexpr size_t kDibSize = kHeaderSize + kColourTableSize + kBitsSize;

constexpr void put32(std::array<uint8_t, kDibSize>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr int colour_index(char c) {
  if (c == '.') return 7;
  return c >= 'A' ? c - 'A' + 10 : c - '0';
}

// The picture as a packed DIB of 4 bits per pixel, rows bottom-up.
constexpr std::array<uint8_t, kDibSize> make_menu_dib() {
  std::array<uint8_t, kDibSize> out{};
  put32(out, 0, kHeaderSize);
  put32(out, 4, kPictureSize);
  put32(out, 8, kPictureSize);
  out[12] = 1;  // planes
  out[14] = 4;  // bits per pixel
  put32(out, 16, 0);  // BI_RGB
  put32(out, 20, kBitsSize);
  put32(out, 32, 16);  // colours used
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t rgb = kStandardColours[i];
    out[kHeaderSize + i * 4 + 0] = static_cast<uint8_t>(rgb);
    out[kHeaderSize + i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
    out[kHeaderSize + i * 4 + 2] = static_cast<uint8_t>(rgb >> 16);
  }
  for (size_t y = 0; y < kPictureSize; ++y) {
    const std::string_view row = kMenuPicture[kPictureSize - 1 - y];
    const size_t at = kHeaderSize + kColourTableSize + y * kRowBytes;
    for (size_t x = 0; x < kPictureSize; ++x) {
      const int index = colour_index(row[x]);
      out[at + x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return out;
}

constexpr bool picture_is_well_formed() {
  for (std::string_view row : kMenuPicture) {
    if (row.size() != kPictureSize) return false;
    for (char c : row) {
      if (c != '.' && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'F')) return false;
    }
  }
  return true;
}
static_assert(picture_is_well_formed());

constexpr std::array<uint8_t, kDibSize> kMenuDib = make_menu_dib();

constexpr TypeLibraryResource kTypeLibrary{
    LIBID_SidecarLib,
    1,
    0,
    "SidecarLib",
    "Sidecar 1.0 Type Library",
    "Scavenger",
    "Scavenger Class",
    "IScavenger",
    "IScavenger Interface",
    "Test",
    "method Test",
};

}  // namespace

std::string_view FindRegistryScript(UINT id) {
  switch (id) {
    case IDR_SIDECAR:
      return kModuleScript;
    case IDR_SCAVENGER:
      return kClassScript;
    default:
      return {};
  }
}

std::u16string_view FindStringResource(UINT id) {
  if (id == IDS_PROJNAME) return u"Sidecar";
  return {};
}

std::span<const uint8_t> FindBitmapResource(UINT id) {
  if (id == IDB_MENU_BITMAP) return kMenuDib;
  return {};
}

HBITMAP LoadBitmapResource(UINT id) {
  const std::span<const uint8_t> dib = FindBitmapResource(id);
  constexpr size_t info_size = kHeaderSize + kColourTableSize;
  if (dib.size() <= info_size) return nullptr;
  return lw::gdi::CreateDIBitmapFromBytes(nullptr, dib.data(), info_size, dib.data() + info_size,
                                          dib.size() - info_size, DIB_RGB_COLORS);
}

const TypeLibraryResource& TypeLibrary() { return kTypeLibrary; }

}  // namespace lw::sidecar
