// Registration through the library's exports, against hives of the test's
// own: the keys written, registering twice, unregistering back to the
// start, access denied, per-user install, and failures midway undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sidecar_test_util.h"

namespace {

using lw::registry::Hive;
using lw::test::HiveText;
using lw::test::kApprovedKey;
using lw::test::kClsidText;
using lw::test::LoadedSidecar;
using lw::test::RegExists;
using lw::test::RegMakeKey;
using lw::test::RegPut;
using lw::test::RegText;
using lw::test::ScopedHives;

const std::string kClsidKey = std::string("CLSID\\") + kClsidText;
constexpr const char* kTypeLibKey = "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}";

// What a machine has before anything registers: the Approved list, and
// parents the scripts keep, holding other components' entries.
void MakeMachine() {
  RegPut(HKEY_LOCAL_MACHINE, kApprovedKey, "{11111111-2222-3333-4444-555555555555}", "Someone else's extension");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr,
         "Other Class");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\*\\ShellEx\\ContextMenuHandlers\\Other", nullptr,
         "{11111111-2222-3333-4444-555555555555}");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\QuillonOfficeWordInterchange", nullptr, "Word Document");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\QuillonOfficeWordInterchange\\ShellEx\\ContextMenuHandlers\\WordTools",
         nullptr, "{22222222-2222-3333-4444-555555555555}");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0", nullptr,
         "Other Library");
}

// The real path of the library in the program folder.
std::string LibraryPath() {
  return std::filesystem::canonical(lw::test::program_folder() + "libSidecar.so").string();
}

// Every key and value the module's registration writes, read through the
// merged classes view.
void ExpectRegistered() {
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "DoMenuWord.RuzUruvEvev.1"), "RuzUruvEvev Class");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "DoMenuWord.RuzUruvEvev.1\\CLSID"), kClsidText);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "DoMenuWord.RuzUruvEvev"), "RuzUruvEvev Class");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "DoMenuWord.RuzUruvEvev\\CLSID"), kClsidText);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "DoMenuWord.RuzUruvEvev\\CurVer"), "DoMenuWord.RuzUruvEvev.1");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey), "RuzUruvEvev Class");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\ProgID"), "DoMenuWord.RuzUruvEvev.1");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\VersionIndependentProgID"), "DoMenuWord.RuzUruvEvev");
  EXPECT_TRUE(RegExists(HKEY_CLASSES_ROOT, kClsidKey + "\\Programmable"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32"), LibraryPath());
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\TypeLib"), "{0EB2DF28-B65A-4748-98F4-F44E348A695A}");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "*\\ShellEx\\ContextMenuHandlers\\RuzUruvEvev"), kClsidText);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "QuillonOfficeWordInterchange\\ShellEx\\ContextMenuHandlers\\RuzUruvEvev"),
            kClsidText);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0"), "Sidecar 1.0 Type Library");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\win64"), LibraryPath());
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText), "RuzUruvEvev extension");
  // Entries for classes the library does not serve are not written.
  EXPECT_FALSE(RegExists(HKEY_CLASSES_ROOT, "*\\ShellEx\\ContextMenuHandlers\\DoaMenu"));
  EXPECT_FALSE(RegExists(HKEY_CLASSES_ROOT, ".doc\\ShellEx\\ContextMenuHandlers\\SimpleShlExt"));
}

TEST(SidecarRegistrationTest, RegistersTheKeyTableTwiceAlikeAndUnregistersBackToTheStart) {
  ScopedHives hives;
  MakeMachine();
  const std::string machine_before = HiveText(hives.machine());
  const std::string user_before = HiveText(hives.user());
  LoadedSidecar sidecar;
  ASSERT_TRUE(sidecar.ok());

  ASSERT_EQ(sidecar->register_server(), S_OK);
  ExpectRegistered();
  // Machine-wide: nothing in the user's classes.
  EXPECT_EQ(HiveText(hives.user()), user_before);
  const std::string machine_registered = HiveText(hives.machine());

  ASSERT_EQ(sidecar->register_server(), S_OK);
  EXPECT_EQ(HiveText(hives.machine()), machine_registered);

  ASSERT_EQ(sidecar->unregister_server(), S_OK);
  EXPECT_EQ(HiveText(hives.machine()), machine_before);
  EXPECT_EQ(HiveText(hives.user()), user_before);
  // Unregistering what is absent is no failure.
  EXPECT_EQ(sidecar->unregister_server(), S_OK);
  EXPECT_EQ(HiveText(hives.machine()), machine_before);
}

TEST(SidecarRegistrationTest, WithoutTheRightToWriteTheApprovedValueNothingIsRegistered) {
  LoadedSidecar sidecar;
  ASSERT_TRUE(sidecar.ok());
  {
    // No Approved key at all.
    ScopedHives hives;
    RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\QuillonOfficeWordInterchange", nullptr, "Word Document");
    const std::string before = HiveText(hives.machine());
    EXPECT_EQ(sidecar->register_server(), E_ACCESSDENIED);
    EXPECT_EQ(sidecar->install(TRUE, u"user"), E_ACCESSDENIED);
    EXPECT_EQ(HiveText(hives.machine()), before);
    EXPECT_FALSE(RegExists(HKEY_CLASSES_ROOT, kClsidKey));
  }
  {
    // A machine hive that may not be written.
    ScopedHives hives;
    MakeMachine();
    const std::string before = HiveText(hives.machine());
    lw::registry::SetHiveReadOnly(Hive::kMachine, true);
    EXPECT_EQ(sidecar->register_server(), E_ACCESSDENIED);
    EXPECT_EQ(sidecar->install(TRUE, nullptr), E_ACCESSDENIED);
    // Per user too: the Approved value is the machine's.
    EXPECT_EQ(sidecar->install(TRUE, u"user"), E_ACCESSDENIED);
    lw::registry::SetHiveReadOnly(Hive::kMachine, false);
    EXPECT_EQ(HiveText(hives.machine()), before);
    EXPECT_EQ(HiveText(hives.user()), "");
  }
}

TEST(SidecarRegistrationTest, InstallForTheUserWritesTheUsersClassesAndRestoresTheSwitch) {
  struct Case {
    const char16_t* command;
    bool per_user;
  };
  const Case cases[] = {{u"user", true},   {u"USER", true},  {u"User", true},   {u"userx", false},
                        {u"user ", false}, {u"", false},     {nullptr, false},  {u"machine", false}};
  LoadedSidecar sidecar;
  ASSERT_TRUE(sidecar.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command ? lw::utf16_to_utf8(c.command) : "(null)");
    ScopedHives hives;
    MakeMachine();
    const std::string machine_before = HiveText(hives.machine());
    ASSERT_EQ(sidecar->install(TRUE, c.command), S_OK);
    ExpectRegistered();
    const std::string user_key = "Software\\Classes\\" + kClsidKey;
    EXPECT_EQ(RegExists(HKEY_CURRENT_USER, user_key), c.per_user);
    EXPECT_EQ(RegExists(HKEY_LOCAL_MACHINE, user_key), !c.per_user);
    // The Approved value is written under the machine's key either way.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText), "RuzUruvEvev extension");

    if (c.per_user) {
      // The switch was for that call only: a plain registration now goes
      // to the machine.
      ASSERT_EQ(sidecar->register_server(), S_OK);
      EXPECT_TRUE(RegExists(HKEY_LOCAL_MACHINE, user_key));
      // While the class is registered for the machine, the per-user
      // uninstall leaves the Approved value to that registration.
      ASSERT_EQ(sidecar->install(FALSE, c.command), S_OK);
      EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, user_key));
      EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, "Software\\Classes\\DoMenuWord.RuzUruvEvev"));
      EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, "Software\\Classes\\" + std::string(kTypeLibKey) + "\\1.0"));
      EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText), "RuzUruvEvev extension");
      // Without it, the per-user uninstall takes out every value the
      // install wrote, the Approved value included.
      ASSERT_EQ(sidecar->unregister_server(), S_OK);
      ASSERT_EQ(sidecar->install(TRUE, c.command), S_OK);
      EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText), "RuzUruvEvev extension");
      ASSERT_EQ(sidecar->install(FALSE, c.command), S_OK);
      EXPECT_EQ(HiveText(hives.machine()), machine_before);
      EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, user_key));
    } else {
      ASSERT_EQ(sidecar->install(FALSE, c.command), S_OK);
      EXPECT_EQ(HiveText(hives.machine()), machine_before);
    }
  }
}

TEST(SidecarRegistrationTest, AFailureMidwayLeavesNothingBehind) {
  LoadedSidecar sidecar;
  ASSERT_TRUE(sidecar.ok());
  {
    // Machine-wide: the Word file class is the user's, whose hive may not
    // be written, so the last entry of the module's script fails after
    // everything before it (and the Approved value) was written.
    ScopedHives hives;
    MakeMachine();
    RegMakeKey(HKEY_CURRENT_USER, "Software\\Classes\\QuillonOfficeWordInterchange\\ShellEx\\ContextMenuHandlers");
    const std::string machine_before = HiveText(hives.machine());
    const std::string user_before = HiveText(hives.user());
    lw::registry::SetHiveReadOnly(Hive::kUser, true);
    EXPECT_TRUE(FAILED(sidecar->register_server()));
    EXPECT_EQ(HiveText(hives.machine()), machine_before);
    EXPECT_TRUE(FAILED(sidecar->install(TRUE, nullptr)));
    EXPECT_EQ(HiveText(hives.machine()), machine_before);
    lw::registry::SetHiveReadOnly(Hive::kUser, false);
    EXPECT_EQ(HiveText(hives.user()), user_before);
  }
  {
    // Per user: the Approved value is written, the user's classes refuse.
    ScopedHives hives;
    MakeMachine();
    RegMakeKey(HKEY_CURRENT_USER, "Software\\Classes");
    const std::string machine_before = HiveText(hives.machine());
    const std::string user_before = HiveText(hives.user());
    lw::registry::SetHiveReadOnly(Hive::kUser, true);
    EXPECT_TRUE(FAILED(sidecar->install(TRUE, u"user")));
    lw::registry::SetHiveReadOnly(Hive::kUser, false);
    EXPECT_EQ(HiveText(hives.machine()), machine_before);
    EXPECT_EQ(HiveText(hives.user()), user_before);
  }
  {
    // An Approved value that was there before a failed registration stays.
    ScopedHives hives;
    MakeMachine();
    RegPut(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText, "RuzUruvEvev extension");
    RegMakeKey(HKEY_CURRENT_USER, "Software\\Classes\\QuillonOfficeWordInterchange\\ShellEx\\ContextMenuHandlers");
    const std::string machine_before = HiveText(hives.machine());
    lw::registry::SetHiveReadOnly(Hive::kUser, true);
    EXPECT_TRUE(FAILED(sidecar->register_server()));
    lw::registry::SetHiveReadOnly(Hive::kUser, false);
    EXPECT_EQ(HiveText(hives.machine()), machine_before);
  }
}

TEST(SidecarRegistrationTest, UnregistrationRunsEveryStepAndReportsTheFirstFailure) {
  ScopedHives hives;
  MakeMachine();
  LoadedSidecar sidecar;
  ASSERT_TRUE(sidecar.ok());
  ASSERT_EQ(sidecar->register_server(), S_OK);
  // The handler key of the Word file class is also the user's, and the
  // user's hive may not be written: that one step fails, the rest go.
  RegPut(HKEY_CURRENT_USER,
         "Software\\Classes\\QuillonOfficeWordInterchange\\ShellEx\\ContextMenuHandlers\\RuzUruvEvev", nullptr,
         kClsidText);
  lw::registry::SetHiveReadOnly(Hive::kUser, true);
  const HRESULT hr = sidecar->unregister_server();
  lw::registry::SetHiveReadOnly(Hive::kUser, false);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + kClsidKey));
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\DoMenuWord.RuzUruvEvev"));
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\DoMenuWord.RuzUruvEvev.1"));
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\*\\ShellEx\\ContextMenuHandlers\\RuzUruvEvev"));
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + std::string(kTypeLibKey)));
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kApprovedKey, kClsidText), "<no value>");
}

TEST(SidecarRegistrationTest, AModulePathHoldingScriptSyntaxIsWrittenAsItIs) {
  ScopedHives hives;
  MakeMachine();
  // A folder name that would end the quoted value and add keys if it were
  // pasted into the script's text.
  lw::test::ProgramFolder program("quote", "it's' } ForceRemove Evil = s 'x' { %MODULE% %%");
  const std::string before = HiveText(hives.machine());
  {
    LoadedSidecar sidecar(program.library());
    ASSERT_TRUE(sidecar.ok());
    ASSERT_EQ(sidecar->register_server(), S_OK);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32"), program.library());
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\win64"), program.library());
    EXPECT_FALSE(RegExists(HKEY_CLASSES_ROOT, "Evil"));
    EXPECT_FALSE(RegExists(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32\\Evil"));
    ASSERT_EQ(sidecar->unregister_server(), S_OK);
  }
  EXPECT_EQ(HiveText(hives.machine()), before);
}

}  // namespace
