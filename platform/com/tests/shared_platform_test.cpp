// A program and a library it loads share one platform: handles made on one
// side work on the other, and what the library made outlives it.
#include <gtest/gtest.h>

#include <string>

#include "com_test_util.h"
#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"
#include "platform/com/menu.h"
#include "platform/core/module.h"
#include "platform/core/run_program.h"

namespace {

using AddItems = BOOL (*)(HMENU, UINT, UINT);
using MakeMenu = HMENU (*)(UINT);
using FirstDropped = UINT (*)(HGLOBAL, char16_t*, UINT);
using MakeBlock = HGLOBAL (*)(const char*);

}  // namespace

TEST(SharedPlatformTest, ProgramAndLibraryExchangeMenusAndGlobalMemory) {
  HMODULE library = LoadLibraryA("com_test_plugin.dll");
  ASSERT_NE(library, nullptr);
  const auto add_items = reinterpret_cast<AddItems>(GetProcAddress(library, "plugin_add_items"));
  const auto make_menu = reinterpret_cast<MakeMenu>(GetProcAddress(library, "plugin_make_menu"));
  const auto first_dropped = reinterpret_cast<FirstDropped>(GetProcAddress(library, "plugin_first_dropped"));
  const auto make_block = reinterpret_cast<MakeBlock>(GetProcAddress(library, "plugin_make_block"));
  ASSERT_TRUE(add_items && make_menu && first_dropped && make_block);

  // The program's menu, filled by the library as a menu handler fills it.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, u"Open");
  ASSERT_TRUE(add_items(menu, 1, 40));
  auto items = lw::menu_items(menu);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].type, lw::MenuItemType::kSeparator);
  EXPECT_EQ(items[2].id, 40u);
  EXPECT_EQ(items[2].text, u"Convert \u00e0 la page");
  EXPECT_EQ(items[3].type, lw::MenuItemType::kSeparator);
  EXPECT_TRUE(DestroyMenu(menu));

  // A drop list the program made, read by the library.
  HGLOBAL drop = lw::com::MakeDropFiles({u"/home/u/Report.doc"});
  char16_t path[64];
  EXPECT_EQ(first_dropped(drop, path, 64), 18u);
  EXPECT_EQ(std::u16string(path), u"/home/u/Report.doc");
  GlobalFree(drop);

  // What the library made, used and freed by the program, also after the
  // library is gone.
  HMENU made = make_menu(10);
  HGLOBAL block = make_block("hello");
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_EQ(GetProcAddress(library, "plugin_make_menu"), nullptr);
  items = lw::menu_items(made);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text, u"Second");
  EXPECT_TRUE(items[1].checked);
  EXPECT_TRUE(DestroyMenu(made));
  EXPECT_EQ(GlobalSize(block), 6u);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "hello");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(SharedPlatformTest, UnloadingALibraryWhileItsProgramRunsIsSafe) {
  // The host loads the library, which starts a program and is unloaded
  // while the program runs; the program's end is then collected by the
  // platform core, which stays loaded.
  const std::string folder = lw::test::program_folder();
  lw::ProgramRun run;
  run.argv = {folder + "com_unload_host", folder + "libcom_test_plugin.so", "/bin/sleep.exe", "0.3"};
  const lw::RunResult result = lw::run_program(run, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, lw::RunOutcome::kExited);
  EXPECT_EQ(result.exit_code, 0);
}
