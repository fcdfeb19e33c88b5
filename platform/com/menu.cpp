/*
 * Keeps menus as lists of items in the object table and answers the menu calls from them.
 * Insertions, from the wide, narrow and append forms alike, end in one insert function, and calls
 * that name an item by position or command ID find it through locate. Items refer to popups by
 * handle, so each step into a popup is a fresh table lookup that can fail. Item lists are read and
 * changed under one lock, which the public functions or insert take before calling the helpers.
 * The toolkit side gets copies from menu_items, so it draws without holding that lock.
 */
#include "platform/com/menu.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/core/kernel.h"
#include "platform/core/object_table.h"
#include "platform/core/utf.h"

namespace {

// These three masks decide which caller flags an item stores. MF_BYPOSITION is in none of them, so
// the way a position was given is not kept with the item.
constexpr UINT kKindBits = MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_OWNERDRAW;
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kLayoutBits = MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MFT_RADIOCHECK;

// The handles in an item are plain values: destroying a menu follows submenu but leaves the three
// bitmaps alone, so they stay with whoever made them.
struct Item {
  UINT flags = 0;  // kind, state and layout bits as MF_ values
  UINT id = 0;
  std::u16string text;
  HMENU submenu = nullptr;
  HBITMAP item_bitmap = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP checked = nullptr;
  ULONG_PTR data = 0;
};

struct Menu {
  std::vector<Item> items;
};

// Menus refer to each other (popups), so one lock guards them all.
std::recursive_mutex g_mutex;

// Null for a handle that is not a live menu. It sets no error itself; callers choose between a bad
// handle and a bad item.
std::shared_ptr<Menu> menu_of(HMENU h) {
  return lw::ObjectTable::instance().get<Menu>(h, lw::ObjectKind::kMenu);
}

HMENU new_menu() {
  return reinterpret_cast<HMENU>(lw::ObjectTable::instance().insert(lw::ObjectKind::kMenu, std::make_shared<Menu>()));
}

// The menu and index of an item: by position, or by command ID searched
// through popups depth first.
bool locate(HMENU h, UINT item, bool by_position, std::shared_ptr<Menu>* menu, size_t* index, int depth = 0) {
  auto m = menu_of(h);
  // Popups can be nested into a ring, since insert does not look for longer cycles. The depth
  // limit ends the search there: the top menu is depth 0 and depth 33 is refused.
  if (!m || depth > 32) return false;
  // A position counts in this menu only; popups are not entered.
  if (by_position) {
    if (item >= m->items.size()) return false;
    *menu = m;
    *index = item;
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    // A popup item is searched through but not matched itself, as it has no command ID. Its
    // contents come before later siblings: with a popup holding ID 7 followed by a plain item with
    // ID 7, the one inside the popup is found, and menu and index then name the popup's menu and
    // not h.
    if (it.flags & MF_POPUP) {
      if (locate(it.submenu, item, false, menu, index, depth + 1)) return true;
    } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      *menu = m;
      *index = i;
      return true;
    }
  }
  return false;
}

// The caller holds g_mutex. The local shared pointer keeps the item list alive after the entry is
// erased, so the loop can still read it.
void destroy(HMENU h, int depth) {
  auto m = menu_of(h);
  if (!m || depth > 32) return;
  // Erased before the popups are visited, so a ring that leads back here finds no menu and stops.
  // A popup placed in two menus goes with whichever is destroyed first.
  lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(h), lw::ObjectKind::kMenu);
  for (const Item& it : m->items) {
    if (it.flags & MF_POPUP) destroy(it.submenu, depth + 1);
  }
}

// Lets a BOOL function set the error and return FALSE in one statement.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Works out the target menu and index first, then builds the item, and changes the list only in
// the last step, so a refused call leaves the menu as it was. raw_text is used only for MF_BITMAP,
// where the caller's text argument is really a handle.
BOOL insert(HMENU h, UINT position, UINT flags, UINT_PTR id, const std::u16string* text, const void* raw_text) {
  std::lock_guard lock(g_mutex);
  std::shared_ptr<Menu> target;
  size_t at = 0;
  if (flags & MF_BYPOSITION) {
    target = menu_of(h);
    if (!target) return fail(ERROR_INVALID_HANDLE);
    // Clamps to the end: in a menu of 3 items, positions 3 and 0xFFFFFFFF both give index 3, which
    // appends.
    at = position < target->items.size() ? position : target->items.size();
  } else if (!locate(h, position, false, &target, &at)) {
    // By command: an unknown ID still appends when the menu is valid, as
    // the platform appends for position -1; otherwise there is nothing to
    // insert before.
    target = menu_of(h);
    if (!target) return fail(ERROR_INVALID_HANDLE);
    if (position != 0xFFFFFFFFu) return fail(ERROR_INVALID_PARAMETER);
    at = target->items.size();
  }
  Item item;
  item.flags = flags & (kKindBits | kStateBits | kLayoutBits);
  if (flags & MF_OWNERDRAW) return fail(ERROR_INVALID_PARAMETER);  // nothing here draws items
  // The kinds are tested in a fixed order, so a separator flag wins over popup, and popup over
  // bitmap. A separator drops its state bits, ID and text and keeps only layout bits.
  if (flags & MF_SEPARATOR) {
    item.flags = MF_SEPARATOR | (flags & kLayoutBits);
  } else if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(id);
    // The popup must already exist when it is attached, and a menu cannot be attached to itself.
    if (!menu_of(item.submenu) || item.submenu == h) return fail(ERROR_INVALID_PARAMETER);
    item.text = text ? *text : std::u16string();
  } else if (flags & MF_BITMAP) {
    item.id = static_cast<UINT>(id);
    item.item_bitmap = reinterpret_cast<HBITMAP>(const_cast<void*>(raw_text));
  } else {
    item.id = static_cast<UINT>(id);
    item.text = text ? *text : std::u16string();
  }
  target->items.insert(target->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
  return TRUE;
}

// For a bitmap item the pointer is a handle in disguise, and reading it as characters would touch
// memory that is not text. The flags are therefore tested before the pointer is used.
std::u16string wide_text(UINT flags, LPCWSTR text) {
  if ((flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) || !text) return {};
  return text;
}

std::u16string narrow_text(UINT flags, LPCSTR text) {
  if ((flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) || !text) return {};
  return lw::utf8_to_utf16(text);
}

// Returns the full length without a buffer, else the number copied without the terminator. "Open"
// into a buffer of 3 copies "Op" and a terminator and returns 2.
UINT copy_text(const std::u16string& text, LPWSTR buffer, UINT size) {
  if (!buffer) return static_cast<UINT>(text.size());
  // Without this, size - 1 would wrap round to a huge unsigned count.
  if (size == 0) return 0;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return static_cast<UINT>(n);
}

UINT state_of(const Item& it) {
  UINT state = 0;
  // MFS_GRAYED is 3, both bits together, so an item with only one of them reports both.
  if (it.flags & (MF_GRAYED | MF_DISABLED)) state |= MFS_GRAYED;
  if (it.flags & MF_CHECKED) state |= MFS_CHECKED;
  if (it.flags & MF_HILITE) state |= MFS_HILITE;
  if (it.flags & MF_DEFAULT) state |= MFS_DEFAULT;
  return state;
}

// MF_POPUP is left out: a popup reports a string type and is recognised by its submenu handle.
UINT type_of(const Item& it) {
  return (it.flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) | (it.flags & kLayoutBits);
}

}  // namespace

HMENU CreatePopupMenu() { return new_menu(); }
HMENU CreateMenu() { return new_menu(); }

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard lock(g_mutex);
  if (!menu_of(menu)) return fail(ERROR_INVALID_HANDLE);
  destroy(menu, 0);
  return TRUE;
}

// Needs no g_mutex, as it asks only whether the table has the handle and reads no items.
BOOL IsMenu(HMENU menu) { return menu_of(menu) ? TRUE : FALSE; }

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  const std::u16string t = wide_text(flags, text);
  return insert(menu, position, flags, id, &t, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  const std::u16string t = narrow_text(flags, text);
  return insert(menu, position, flags, id, &t, text);
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  // 0xFFFFFFFF is taken as a position here and clamped to the end, so no command ID is searched
  // for.
  return InsertMenuW(menu, 0xFFFFFFFFu, (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, id, text);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  return InsertMenuA(menu, 0xFFFFFFFFu, (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, id, text);
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  std::lock_guard lock(g_mutex);
  std::shared_ptr<Menu> m;
  size_t i = 0;
  if (!locate(menu, position, (flags & MF_BYPOSITION) != 0, &m, &i)) {
    // locate fails alike for a bad menu and a missing item; a second lookup of the handle tells
    // which error to set.
    return fail(menu_of(menu) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  }
  m->items[i].unchecked = unchecked;
  m->items[i].checked = checked;
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(g_mutex);
  const auto m = menu_of(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(g_mutex);
  const auto m = menu_of(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFFu;
  const Item& it = m->items[static_cast<size_t>(position)];
  if (it.flags & MF_POPUP) return 0xFFFFFFFFu;
  if (it.flags & MF_SEPARATOR) return 0;
  return it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(g_mutex);
  const auto m = menu_of(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  const Item& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.submenu : nullptr;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOW info) {
  // The record without its last field (hbmpItem) is the older, shorter form.
  constexpr UINT kShortSize = offsetof(MENUITEMINFOW, hbmpItem);
  if (!info || (info->cbSize != sizeof(MENUITEMINFOW) && info->cbSize != kShortSize)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(g_mutex);
  std::shared_ptr<Menu> m;
  size_t i = 0;
  if (!locate(menu, item, by_position != FALSE, &m, &i)) {
    return fail(menu_of(menu) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  }
  const Item& it = m->items[i];
  const UINT mask = info->fMask;
  const bool is_string = !(it.flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
  // Each field is written only when its mask bit is set; the others keep what the caller had in
  // them.
  if (mask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = type_of(it);
  if (mask & MIIM_STATE) info->fState = state_of(it);
  if (mask & MIIM_ID) info->wID = (it.flags & MF_POPUP) ? static_cast<UINT>(reinterpret_cast<uintptr_t>(it.submenu)) : it.id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it.submenu;
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it.checked;
    info->hbmpUnchecked = it.unchecked;
  }
  if (mask & MIIM_DATA) info->dwItemData = it.data;
  // With the 72-byte form the caller's memory ends before hbmpItem, so writing it would run past
  // the record.
  if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOW)) info->hbmpItem = it.item_bitmap;
  // For a bitmap item MIIM_TYPE returns the handle in dwTypeData itself, replacing any buffer
  // pointer, so this case must come before the text copy.
  if ((mask & MIIM_TYPE) && (it.flags & MF_BITMAP)) {
    info->dwTypeData = reinterpret_cast<LPWSTR>(it.item_bitmap);
  } else if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && is_string)) {
    const std::u16string empty;
    // MIIM_STRING on a separator or bitmap item yields an empty text and a cch of 0.
    const std::u16string& text = is_string ? it.text : empty;
    if (!info->dwTypeData) {
      info->cch = static_cast<UINT>(text.size());
    } else {
      info->cch = copy_text(text, info->dwTypeData, info->cch);
    }
  }
  return TRUE;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags) {
  std::lock_guard lock(g_mutex);
  std::shared_ptr<Menu> m;
  size_t i = 0;
  if (!locate(menu, item, (flags & MF_BYPOSITION) != 0, &m, &i)) {
    SetLastError(menu_of(menu) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  const Item& it = m->items[i];
  if (it.flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) return 0;
  // Stops a negative max before the cast below makes it a large unsigned size.
  if (buffer && max <= 0) return 0;
  return static_cast<int>(copy_text(it.text, buffer, buffer ? static_cast<UINT>(max) : 0));
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(g_mutex);
  std::shared_ptr<Menu> m;
  size_t i = 0;
  if (!locate(menu, item, (flags & MF_BYPOSITION) != 0, &m, &i)) return 0xFFFFFFFFu;
  const Item& it = m->items[i];
  UINT state = it.flags & (kKindBits | kStateBits | kLayoutBits);
  if (it.flags & MF_POPUP) {
    // A popup item carries its item count in the high byte.
    if (const auto sub = menu_of(it.submenu)) state |= static_cast<UINT>(sub->items.size() & 0xFF) << 8;
  }
  return state;
}

namespace lw {

// Copies everything under the lock, so the result stays usable after the menu changes or is
// destroyed. Submenus come as handles, to be read by another call.
std::vector<MenuItemData> menu_items(HMENU menu) {
  std::lock_guard lock(g_mutex);
  std::vector<MenuItemData> out;
  const auto m = menu_of(menu);
  if (!m) return out;
  for (const Item& it : m->items) {
    MenuItemData d;
    // Same order of kinds as in insert; an item with none of these flags keeps the default type,
    // kString.
    if (it.flags & MF_SEPARATOR) {
      d.type = MenuItemType::kSeparator;
    } else if (it.flags & MF_POPUP) {
      d.type = MenuItemType::kPopup;
    } else if (it.flags & MF_BITMAP) {
      d.type = MenuItemType::kBitmap;
    }
    d.id = it.id;
    d.text = it.text;
    d.unchecked_bitmap = it.unchecked;
    d.checked_bitmap = it.checked;
    d.item_bitmap = it.item_bitmap;
    d.submenu = it.submenu;
    d.grayed = (it.flags & MF_GRAYED) != 0;
    // MF_DISABLED alone gives enabled false and grayed false; MF_GRAYED turns enabled off too.
    d.enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
    d.checked = (it.flags & MF_CHECKED) != 0;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace lw
