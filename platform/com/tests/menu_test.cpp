/*
 * Checks menus as a host and a menu handler use them: items are added by position or command ID,
 * then read back through lw::menu_items and through the Windows-style queries, which must agree.
 * The first test builds one mixed menu and compares it with a table in final order. The second
 * covers the size and length rules of the item queries. The last one nests a popup in a bar and
 * shows that destroying the bar makes both handles stale, after which calls on them must fail.
 */
#include "platform/com/menu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/kernel.h"

namespace {

// Made-up handle values that are stored and compared, not used as images. They differ so that
// swapping the checked and unchecked mark would show.
const HBITMAP kUnchecked = reinterpret_cast<HBITMAP>(uintptr_t{0x1100});
const HBITMAP kChecked = reinterpret_cast<HBITMAP>(uintptr_t{0x2200});

}  // namespace

TEST(MenuTest, InsertingByPositionAndByCommand) {
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 100, u"Open"));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 101, "Propri\xc3\xa9t\xc3\xa9s"));
  // The handler's three items at index 1: separator, item, separator.
  ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(InsertMenuW(menu, 2, MF_BYPOSITION | MF_STRING, 7, u"Convert"));
  // Position 2 is the item just inserted. The unchecked mark comes first in the argument list, and
  // a null leaves the checked one unset.
  ASSERT_TRUE(SetMenuItemBitmaps(menu, 2, MF_BYPOSITION, kUnchecked, nullptr));
  ASSERT_TRUE(InsertMenuW(menu, 3, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  // By command: before the item with that ID.
  ASSERT_TRUE(InsertMenuW(menu, 101, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 102, u"Pinned"));
  // With no item 999 to insert before, the call fails and does not append; the count of seven
  // below confirms that.
  EXPECT_FALSE(InsertMenuW(menu, 999, MF_BYCOMMAND | MF_STRING, 103, u"Nowhere"));
  // A position past the end appends.
  ASSERT_TRUE(InsertMenuW(menu, 50, MF_BYPOSITION | MF_STRING, 104, u"Last"));

  // The final order: 102 landed directly before 101, 103 left no trace, and 104 went to the end
  // although position 50 was asked for.
  struct Expect {
    lw::MenuItemType type;
    UINT id;
    const char16_t* text;
    bool enabled, checked;
    HBITMAP unchecked;
  } expect[] = {
      {lw::MenuItemType::kString, 100, u"Open", true, false, nullptr},
      {lw::MenuItemType::kSeparator, 0, u"", true, false, nullptr},
      {lw::MenuItemType::kString, 7, u"Convert", true, false, kUnchecked},
      {lw::MenuItemType::kSeparator, 0, u"", true, false, nullptr},
      {lw::MenuItemType::kString, 102, u"Pinned", true, true, nullptr},
      {lw::MenuItemType::kString, 101, u"Propri\u00e9t\u00e9s", false, false, nullptr},
      {lw::MenuItemType::kString, 104, u"Last", true, false, nullptr},
  };
  const auto items = lw::menu_items(menu);
  // Must stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(items.size(), std::size(expect));
  EXPECT_EQ(GetMenuItemCount(menu), static_cast<int>(std::size(expect)));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].type, expect[i].type) << i;
    EXPECT_EQ(items[i].id, expect[i].id) << i;
    EXPECT_EQ(items[i].text, expect[i].text) << i;
    EXPECT_EQ(items[i].enabled, expect[i].enabled) << i;
    EXPECT_EQ(items[i].checked, expect[i].checked) << i;
    EXPECT_EQ(items[i].unchecked_bitmap, expect[i].unchecked) << i;
    EXPECT_EQ(items[i].checked_bitmap, nullptr) << i;
    EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(i)), expect[i].id) << i;
  }
  EXPECT_TRUE(items[5].grayed);
  // A position past the end gives all ones, which differs from the 0 a separator reports in the
  // loop above.
  EXPECT_EQ(GetMenuItemID(menu, 99), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_TRUE(DestroyMenu(menu));
}

TEST(MenuTest, ItemInfoAndStrings) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | MF_CHECKED, 7, u"Convert to SWF");
  SetMenuItemBitmaps(menu, 7, MF_BYCOMMAND, kUnchecked, kChecked);

  MENUITEMINFOW info{};
  // The size has to be set before the call; a wrong one is refused, as the value 12 shows further
  // down.
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_CHECKMARKS | MIIM_SUBMENU;
  // The length first (no buffer), then the text.
  ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
  EXPECT_EQ(info.fType, MFT_STRING);
  EXPECT_EQ(info.fState, MFS_CHECKED);
  EXPECT_EQ(info.wID, 7u);
  EXPECT_EQ(info.cch, 14u);
  EXPECT_EQ(info.hbmpChecked, kChecked);
  EXPECT_EQ(info.hbmpUnchecked, kUnchecked);
  EXPECT_EQ(info.hSubMenu, nullptr);
  char16_t text[32];
  info.dwTypeData = text;
  // cch goes in as the buffer's capacity and comes out as the text's length, so it is set again
  // before each read into a buffer.
  info.cch = 32;
  // FALSE makes 7 a command ID, while TRUE above made 1 a position; both name the same item.
  ASSERT_TRUE(GetMenuItemInfoW(menu, 7, FALSE, &info));
  EXPECT_EQ(std::u16string(text), u"Convert to SWF");
  EXPECT_EQ(info.cch, 14u);
  // A short buffer: cch - 1 characters and a terminator.
  char16_t shortbuf[6];
  // The filler makes an overrun visible: with cch 5 the call may write "Conv" and a terminator,
  // and element 5 must still hold 0x5555.
  std::memset(shortbuf, 0x55, sizeof shortbuf);
  info.dwTypeData = shortbuf;
  info.cch = 5;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
  EXPECT_EQ(std::u16string(shortbuf), u"Conv");
  EXPECT_EQ(info.cch, 4u);
  EXPECT_EQ(shortbuf[5], 0x5555);

  MENUITEMINFOW sep{};
  sep.cbSize = sizeof sep;
  sep.fMask = MIIM_FTYPE | MIIM_STRING;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &sep));
  EXPECT_EQ(sep.fType, MFT_SEPARATOR);
  EXPECT_EQ(sep.cch, 0u);

  MENUITEMINFOW bad{};
  bad.cbSize = 12;
  EXPECT_FALSE(GetMenuItemInfoW(menu, 0, TRUE, &bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  bad.cbSize = sizeof bad;
  // The size is right this time, so the refusal comes from position 5 in a menu of two items.
  EXPECT_FALSE(GetMenuItemInfoW(menu, 5, TRUE, &bad));

  EXPECT_EQ(GetMenuStringW(menu, 7, nullptr, 0, MF_BYCOMMAND), 14);
  // The capacity of 8 counts the terminator, but the returned 7 does not.
  EXPECT_EQ(GetMenuStringW(menu, 1, text, 8, MF_BYPOSITION), 7);
  EXPECT_EQ(std::u16string(text), u"Convert");
  EXPECT_EQ(GetMenuStringW(menu, 0, text, 8, MF_BYPOSITION), 0);  // a separator has none
  DestroyMenu(menu);
}

TEST(MenuTest, PopupsAndStaleHandles) {
  HMENU bar = CreateMenu();
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, 32, u"About");
  AppendMenuW(help, MF_STRING, 33, u"Help");
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), u"&Help"));
  // A menu cannot be its own popup; the bar still has just one item when it is listed below.
  EXPECT_FALSE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(bar), u"Self"));
  EXPECT_EQ(GetSubMenu(bar, 0), help);
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);
  // For a popup, the item count sits above the low byte of flags: two items in help give 2 << 8.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), MF_POPUP | (2u << 8));
  // A command ID is found inside the popup.
  ASSERT_TRUE(InsertMenuW(bar, 33, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr));
  // The insert was called on the bar, yet the popup grew from two items to three, since command 33
  // lives there.
  EXPECT_EQ(GetMenuItemCount(help), 3);
  const auto items = lw::menu_items(bar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type, lw::MenuItemType::kPopup);
  EXPECT_EQ(items[0].submenu, help);
  EXPECT_EQ(items[0].text, u"&Help");

  // Destroying the bar destroys its popup.
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(help));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // -1 marks a dead handle, whereas a live empty menu counts 0.
  EXPECT_EQ(GetMenuItemCount(help), -1);
  EXPECT_FALSE(AppendMenuW(help, MF_STRING, 1, u"x"));
  EXPECT_TRUE(lw::menu_items(help).empty());
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
  // No create call returned this value, so it has to be refused as a handle.
  EXPECT_FALSE(SetMenuItemBitmaps(reinterpret_cast<HMENU>(uintptr_t{0x77}), 0, MF_BYPOSITION, nullptr, nullptr));
}
