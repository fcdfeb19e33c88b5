// Menus as data: a menu is an object-table entry (ObjectKind::kMenu)
// holding its items, with no toolkit behind it, so a menu handler loaded
// into a host never pulls a toolkit in. The dialog layer shows a popup menu
// with its toolkit by reading lw::menu_items (and owns TrackPopupMenu and
// the class library's CMenu wrapper).
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

// Item flags (MF_BYCOMMAND is 0: a position argument names a command ID).
inline constexpr UINT MF_INSERT = 0x00000000;
inline constexpr UINT MF_BYCOMMAND = 0x00000000;
inline constexpr UINT MF_BYPOSITION = 0x00000400;
inline constexpr UINT MF_STRING = 0x00000000;
inline constexpr UINT MF_BITMAP = 0x00000004;
inline constexpr UINT MF_OWNERDRAW = 0x00000100;
inline constexpr UINT MF_SEPARATOR = 0x00000800;
inline constexpr UINT MF_POPUP = 0x00000010;
inline constexpr UINT MF_ENABLED = 0x00000000;
inline constexpr UINT MF_GRAYED = 0x00000001;
inline constexpr UINT MF_DISABLED = 0x00000002;
inline constexpr UINT MF_UNCHECKED = 0x00000000;
inline constexpr UINT MF_CHECKED = 0x00000008;
inline constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
inline constexpr UINT MF_MENUBARBREAK = 0x00000020;
inline constexpr UINT MF_MENUBREAK = 0x00000040;
inline constexpr UINT MF_HILITE = 0x00000080;
inline constexpr UINT MF_DEFAULT = 0x00001000;
inline constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;

// MENUITEMINFOW fMask bits.
inline constexpr UINT MIIM_STATE = 0x00000001;
inline constexpr UINT MIIM_ID = 0x00000002;
inline constexpr UINT MIIM_SUBMENU = 0x00000004;
inline constexpr UINT MIIM_CHECKMARKS = 0x00000008;
inline constexpr UINT MIIM_TYPE = 0x00000010;
inline constexpr UINT MIIM_DATA = 0x00000020;
inline constexpr UINT MIIM_STRING = 0x00000040;
inline constexpr UINT MIIM_BITMAP = 0x00000080;
inline constexpr UINT MIIM_FTYPE = 0x00000100;

// Item types and states.
inline constexpr UINT MFT_STRING = MF_STRING;
inline constexpr UINT MFT_BITMAP = MF_BITMAP;
inline constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
inline constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
inline constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
inline constexpr UINT MFT_RADIOCHECK = 0x00000200;
inline constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
inline constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;
inline constexpr UINT MFS_GRAYED = 0x00000003;
inline constexpr UINT MFS_DISABLED = MFS_GRAYED;
inline constexpr UINT MFS_CHECKED = MF_CHECKED;
inline constexpr UINT MFS_HILITE = MF_HILITE;
inline constexpr UINT MFS_ENABLED = MF_ENABLED;
inline constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
inline constexpr UINT MFS_UNHILITE = 0x00000000;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;
static_assert(sizeof(MENUITEMINFOW) == 80);

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Destroys the menu and the popup menus it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Inserts before the item at position (MF_BYPOSITION; a position at or past
// the end appends) or before the item with command ID position (searched in
// popup menus too; FALSE when there is none). Flags give the kind:
// MF_SEPARATOR, MF_STRING (text), MF_POPUP (id is the popup's HMENU),
// MF_BITMAP (text is an HBITMAP); and the state: MF_GRAYED, MF_DISABLED,
// MF_CHECKED.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// The pictures shown beside the item for its unchecked and checked state.
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
// -1 for a bad handle.
int GetMenuItemCount(HMENU menu);
// The command ID at position; 0 for a separator, (UINT)-1 for a popup item
// or a bad position.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Fills the fields that fMask asks for. The text (MIIM_STRING, or MIIM_TYPE
// on a string item): with a null dwTypeData cch gets the length; else at
// most cch - 1 characters and a terminator are copied and cch gets the
// number copied. FALSE (ERROR_INVALID_PARAMETER) for a wrong cbSize.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOW info);
// The item's text: with a null buffer its length; else at most max - 1
// characters and a terminator, returning the number copied.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags);
// The item's flags (MF_ kind and state bits); (UINT)-1 when there is none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

namespace lw {

enum class MenuItemType { kString, kSeparator, kPopup, kBitmap };

// One item as a toolkit needs it to draw the menu.
struct MenuItemData {
  MenuItemType type = MenuItemType::kString;
  UINT id = 0;
  std::u16string text;
  HBITMAP unchecked_bitmap = nullptr;
  HBITMAP checked_bitmap = nullptr;
  HBITMAP item_bitmap = nullptr;  // MF_BITMAP items
  HMENU submenu = nullptr;         // popup items
  bool enabled = true;
  bool checked = false;
  bool grayed = false;
};

// The items in order; empty for a bad handle.
std::vector<MenuItemData> menu_items(HMENU menu);

}  // namespace lw
