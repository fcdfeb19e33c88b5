/*
 * Runs registrar scripts, type library registration and a module's server and install entry points
 * against scratch registry hives. A script is parsed, its replacements and values are resolved,
 * and then it is written. The tests read the result back through the registry functions, or
 * compare the text of the hive file before and after. Failures partway are provoked by seeding the
 * hives first, making the machine's hive read-only, running the script, and switching the hive
 * back before the test ends. The last test passes its module to plain callback functions through
 * globals, which have to be set before the install call.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com_test_util.h"
#include "platform/com/automation.h"
#include "platform/com/registry.h"

using lw::test::read_file;
using lw::test::ScopedHives;

namespace {

// NoRemove marks keys shared with other servers: registration creates or opens them, and
// unregistration leaves them in place. Keys without it, such as ThingMenu, go away with everything
// below them. ForceRemove also empties the key before it is written. The star is an ordinary key
// name here, and 'Programmable' is a key with no value. %MODULE% and %APPID% need replacements, so
// run this script with a registrar from server_registrar.
constexpr std::string_view kServerScript = R"(
HKCR
{
  Thing.Counter.1 = s 'Thing Class'
  {
    CLSID = s '{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}'
  }
  NoRemove CLSID
  {
    ForceRemove {6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D} = s 'Thing Class'
    {
      ProgID = s 'Thing.Counter.1'
      'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
    }
  }
  NoRemove *
  {
    NoRemove ShellEx
    {
      NoRemove ContextMenuHandlers
      {
        ThingMenu = s '{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}'
      }
    }
  }
}
)";

// Turns a failure into text, so that a comparison with an expected string fails visibly and a test
// can also expect a certain error. "<error 2>" stands for a missing key as well as a missing
// value, so pair it with exists() where the difference matters.
std::string get_text(HKEY root, const char* path, const char* name = nullptr) {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (st != ERROR_SUCCESS) return "<error " + std::to_string(st) + ">";
  char buffer[1024];
  DWORD size = sizeof buffer;
  st = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) return "<error " + std::to_string(st) + ">";
  // The size reported for a text value counts its terminator: "kept" is stored as 5 bytes and
  // returned as 4 characters. The test for zero keeps size - 1 from wrapping around when the value
  // holds no bytes.
  return std::string(buffer, size ? size - 1 : 0);
}

// A key that cannot be opened for whatever reason counts as absent, not just one that is missing.
bool exists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Returns void because the ASSERT macros need that. A failed ASSERT leaves this helper only, and
// the calling test runs on.
void put(HKEY root, const char* path, const char* name, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The extra byte stores the terminator, which get_text drops again when it reads the value.
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>(std::strlen(text) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Gives each caller a fresh registrar with the two replacements kServerScript uses. Per-user mode
// is not set here, so HKCR entries go to the machine's hive unless the caller changes that.
lw::com::Registrar server_registrar(const std::string& module) {
  lw::com::Registrar r;
  r.AddReplacement("MODULE", module);
  r.AddReplacement("APPID", "{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}");
  return r;
}

// Relative to the classes root. This is the key kServerScript marks ForceRemove, so it disappears
// on unregistration while its parent CLSID stays.
constexpr const char* kClsidKey = "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}";

}  // namespace

TEST(RegistrarTest, RegisterAndUnregister) {
  ScopedHives hives;
  // The neighbours sit under keys the script marks NoRemove. They show that foreign entries
  // survive, and they also make the later file comparison possible: NoRemove keys stay behind
  // after unregistration, so they must exist before the snapshot is taken.
  put(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{OTHER}", nullptr, "kept");
  put(HKEY_LOCAL_MACHINE, "Software\\Classes\\*\\ShellEx\\ContextMenuHandlers\\Other", nullptr, "{OTHER}");
  const std::string before = read_file(hives.machine());

  lw::com::Registrar r = server_registrar("/opt/lw/libThing.so");
  ASSERT_EQ(r.StringRegister(kServerScript), S_OK);
  struct Expect {
    const char* path;
    const char* name;
    const char* value;
  } expect[] = {
      {"Thing.Counter.1", nullptr, "Thing Class"},
      {"Thing.Counter.1\\CLSID", nullptr, "{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}"},
      {kClsidKey, nullptr, "Thing Class"},
      {"CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\ProgID", nullptr, "Thing.Counter.1"},
      {"CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\InprocServer32", nullptr, "/opt/lw/libThing.so"},
      {"CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\InprocServer32", "ThreadingModel", "Apartment"},
      {kClsidKey, "AppID", "{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"},
      {"*\\ShellEx\\ContextMenuHandlers\\ThingMenu", nullptr, "{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}"},
  };
  for (const auto& e : expect) EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, e.path, e.name), e.value) << e.path;
  EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\Programmable"));
  // The key exists but has no default value, so the open succeeds and the query is what returns
  // error 2.
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\Programmable"), "<error 2>");
  // In machine mode classes go to the machine's hive.
  EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Software\\Classes\\CLSID"));

  // Registering twice gives the same registry.
  const std::string once = read_file(hives.machine());
  // The second run empties the ForceRemove key and builds it again, yet the file comes out the
  // same to the byte.
  ASSERT_EQ(r.StringRegister(kServerScript), S_OK);
  EXPECT_EQ(read_file(hives.machine()), once);

  // Unregistering removes every key not marked NoRemove with all below it,
  // and keeps the others' entries: back to the start.
  ASSERT_EQ(r.StringUnregister(kServerScript), S_OK);
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "Thing.Counter.1"));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), "kept");
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, "*\\ShellEx\\ContextMenuHandlers\\Other"), "{OTHER}");
  EXPECT_EQ(read_file(hives.machine()), before);
  // Unregistering what is already gone succeeds.
  EXPECT_EQ(r.StringUnregister(kServerScript), S_OK);
  EXPECT_EQ(read_file(hives.machine()), before);
}

TEST(RegistrarTest, ForceRemoveDeleteAndValueTypes) {
  ScopedHives hives;
  // Stale is not named in the script. It lies below the ForceRemove key, so registration has to
  // clear it away although nothing in the script mentions it.
  put(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\Stale", nullptr, "old");
  put(HKEY_LOCAL_MACHINE, "Software\\Classes\\Obsolete\\Sub", nullptr, "gone soon");
  lw::com::Registrar r = server_registrar("/m.so");
  ASSERT_EQ(r.StringRegister(kServerScript), S_OK);
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\Stale"));

  // Delete removes the whole Classes tree, including what the first script just wrote, and the
  // block below it is parsed but has no effect. In the raw string, \0 reaches the parser as a
  // backslash and a zero, and the parser turns it into a null inside the list.
  ASSERT_EQ(r.StringRegister(R"(
HKLM
{
  NoRemove Software
  {
    Delete Classes
    {
      ignored = s 'not written'
    }
  }
}
HKCU
{
  Software
  {
    Types
    {
      val Number = d '0x1F'
      val Decimal = d 4294967295
      val Bytes = b '00A0ff'
      val List = m 'one\0two words\0'
      val Quote = s 'it''s'
      val Percent = s '100%% sure'
    }
  }
}
)"),
            S_OK);
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, "Software\\Classes"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Types", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The size goes in as the buffer's capacity and comes out as the data's length, so it is set
  // again before each query that follows.
  DWORD type = 0, number = 0, size = 4;
  RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 0x1Fu);
  size = 4;
  RegQueryValueExA(key, "Decimal", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  // 4294967295 is 0xFFFFFFFF, the largest number a DWORD holds. One more, 0x100000000, is among
  // the refused values in the malformed cases.
  EXPECT_EQ(number, 0xFFFFFFFFu);
  BYTE bytes[8];
  size = sizeof bytes;
  RegQueryValueExA(key, "Bytes", nullptr, &type, bytes, &size);
  EXPECT_EQ(type, REG_BINARY);
  // Two digits make one byte and the case of the digits does not matter: 00, A0, ff gives three
  // bytes.
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{0x00, 0xA0, 0xFF}));
  char list[32];
  size = sizeof list;
  RegQueryValueExA(key, "List", nullptr, &type, reinterpret_cast<BYTE*>(list), &size);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The length is 3 + 1 + 9 + 1 + 1 = 15: each string with its null, then one more null that ends
  // the list. It is passed explicitly because the string would otherwise stop at the first null.
  EXPECT_EQ(std::string(list, size), std::string("one\0two words\0\0", 15));
  RegCloseKey(key);
  // Inside quotes, a doubled quote stands for one quote and a doubled percent sign for one percent
  // sign.
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Types", "Quote"), "it's");
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Types", "Percent"), "100% sure");
}

TEST(RegistrarTest, ReplacementsAreLiteralValues) {
  ScopedHives hives;
  // A module path that would change the script if it were pasted into it.
  const std::string path = "/home/u/it's {odd} %APPID% '\n}\nHKLM { Evil = s 'x' }.so";
  lw::com::Registrar r = server_registrar(path);
  ASSERT_EQ(r.StringRegister(kServerScript), S_OK);
  // The path returns whole, with its quotes, braces and line breaks. The %APPID% inside it is
  // still there too, so replacement text is neither parsed as script nor expanded a second time.
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}\\InprocServer32"), path);
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, "Evil"));
  ASSERT_EQ(r.StringUnregister(kServerScript), S_OK);
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, kClsidKey));

  // A replacement in a key name is one name, whatever it holds.
  lw::com::Registrar named;
  named.AddReplacement("NAME", "a\\b");
  // A backslash separates keys in a path, so "a\b" would name two keys where the script asks for
  // one. It is refused instead of being split.
  EXPECT_EQ(named.StringRegister("HKCU { %NAME% }"), DISP_E_EXCEPTION);
  // Adding a name again overrides its earlier text, so the next run sees this value and no longer
  // the one with the backslash.
  named.AddReplacement("NAME", "x } HKLM { y");
  ASSERT_EQ(named.StringRegister("HKCU { %NAME% }"), S_OK);
  EXPECT_TRUE(exists(HKEY_CURRENT_USER, "x } HKLM { y"));
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, "y"));
}

// The cases fail at two stages: some do not parse, the others parse but hold a value that cannot
// be resolved. For the caller both end alike, with DISP_E_EXCEPTION and no hive file created.
TEST(RegistrarTest, MalformedScriptsWriteNothing) {
  ScopedHives hives;
  struct Case {
    const char* script;
    // Tells the two stages apart: true when the parser alone accepts the script and the failure
    // comes later, while values are resolved.
    bool parses;
  } cases[] = {
      {"HKCR { A = s 'unclosed }", false},
      {"HKCR { A = s 'x' ", false},
      {"HKCR { A } }", false},
      {"HKEY_USERS { A }", false},
      {"HKCR { A = q 'x' }", false},
      {"HKCR { val = s 'x' }", false},
      {"HKCR { val V s 'x' }", false},
      {"HKCR { A = }", false},
      {"HKCR { NoRemove }", false},
      {"HKCR A { }", false},
      {"HKCR { A = s '%UNCLOSED' }", false},
      {"HKCR { A = d '12x' }", true},       // the value is checked when it is resolved
      {"HKCR { A = d '0x100000000' }", true},
      {"HKCR { A = b 'ABC' }", true},
      {"HKCR { A = s '%UNKNOWN%' }", true},
      {"HKCR { A { B = s 'fine' } } HKLM { C = d 'bad' }", true},
      {"HKCR { A = s '\xff' }", false},
  };
  for (const auto& c : cases) {
    lw::com::ScriptError error;
    // The error argument is optional, as the call at the end of this test shows. When it is given
    // and parsing fails, it must carry a message.
    EXPECT_EQ(lw::com::ParseRegistrarScript(c.script, &error) != nullptr, c.parses) << c.script;
    if (!c.parses) {
      EXPECT_FALSE(error.message.empty()) << c.script;
    }
    lw::com::Registrar r;
    // The case with 'fine' under HKCR and 'bad' under HKLM matters most here. Its first half could
    // be written, but the bad number at the end stops the script with nothing left behind.
    EXPECT_EQ(r.StringRegister(c.script), DISP_E_EXCEPTION) << c.script;
    // Unregistration checks the script just as strictly, even though it removes entries and has no
    // use for their values.
    EXPECT_EQ(r.StringUnregister(c.script), DISP_E_EXCEPTION) << c.script;
  }
  // Nothing at all was written.
  EXPECT_FALSE(std::filesystem::exists(hives.machine()));
  EXPECT_FALSE(std::filesystem::exists(hives.user()));

  // One brace for the root and 100 for the keys are opened, and 101 are closed. The script is well
  // formed, so its nesting depth is the reason it is refused.
  std::string deep = "HKCR {";
  for (int i = 0; i < 100; ++i) deep += " K {";
  for (int i = 0; i < 100; ++i) deep += " }";
  deep += " }";
  EXPECT_EQ(lw::com::ParseRegistrarScript(deep), nullptr);
}

TEST(RegistrarTest, FailureMidwayRollsBack) {
  ScopedHives hives;
  // What was there before: a value the script changes and a tree it force-removes.
  put(HKEY_CURRENT_USER, "Software\\Classes\\Kept", nullptr, "original");
  // Forced gets a child but no default value of its own. After the rollback, a default value on
  // Forced could therefore come only from the script.
  put(HKEY_CURRENT_USER, "Software\\Classes\\Forced\\Child", "v", "old child");
  put(HKEY_LOCAL_MACHINE, "Software\\Present", nullptr, "x");
  const std::string user_before = read_file(hives.user());
  // The switch comes after the seeding, because put() has to write to the machine's hive first.
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, true);

  lw::com::Registrar r;
  // The order of the two roots matters: the user's part is written in full before the machine's
  // part is refused, so there is a change, a forced removal and a new subtree to undo.
  const HRESULT hr = r.StringRegister(R"(
HKCU
{
  NoRemove Software
  {
    NoRemove Classes
    {
      Kept = s 'changed'
      ForceRemove Forced = s 'new'
      New
      {
        Deeper = s 'made'
      }
    }
  }
}
HKLM
{
  NoRemove Software
  {
    Blocked = s 'refused'
  }
}
)");
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // Everything the first part wrote is undone.
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\Kept"), "original");
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\Forced\\Child", "v"), "old child");
  // Child was just read below Forced, so the key is there, and error 2 here means its default
  // value is missing, as it was before.
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\Forced"), "<error 2>");
  EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Software\\Classes\\New"));
  // Comparing the whole file also catches differences the reads above would miss, such as a
  // leftover empty key or a changed order.
  EXPECT_EQ(read_file(hives.user()), user_before);
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, false);
}

// Registration stops and rolls back at the first failure, but unregistration carries on and
// reports the failure at the end, so one refused hive does not strand entries in the other.
TEST(RegistrarTest, UnregistrationRunsEveryStep) {
  ScopedHives hives;
  // Loose is a value directly under a NoRemove key. Unregistration has to delete the value by
  // itself, since the key that holds it stays.
  const char* script = R"(
HKLM { NoRemove Software { MachinePart = s 'm' } }
HKCU { NoRemove Software { UserPart = s 'u' { val Named = s 'n' } } }
HKCU { NoRemove Software { val Loose = s 'l' } }
)";
  lw::com::Registrar r;
  ASSERT_EQ(r.StringRegister(script), S_OK);
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software", "Loose"), "l");
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, true);
  // The machine's part fails; the user's parts are still removed.
  EXPECT_EQ(r.StringUnregister(script), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists(HKEY_LOCAL_MACHINE, "Software\\MachinePart"));
  EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Software\\UserPart"));
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software", "Loose"), "<error 2>");  // a value under a kept key
  EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Software"));
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, false);
  // A retry finishes the job: the machine's part can now be removed, and the user's parts that are
  // already gone do not count as errors.
  EXPECT_EQ(r.StringUnregister(script), S_OK);
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, "Software\\MachinePart"));
}

TEST(RegistrarTest, PerUserModeAndTypeLibraries) {
  ScopedHives hives;
  lw::com::Registrar r = server_registrar("/opt/lw/libThing.so");
  // Sends the script's HKCR entries to Software\Classes in the user's hive. The script itself does
  // not change.
  r.SetPerUser(true);
  ASSERT_EQ(r.StringRegister(kServerScript), S_OK);
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D}"),
            "Thing Class");
  EXPECT_FALSE(std::filesystem::exists(hives.machine()));
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, kClsidKey), "Thing Class");  // seen through the merged view
  ASSERT_EQ(r.StringUnregister(kServerScript), S_OK);
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, kClsidKey));

  // Fields left unset keep their defaults, and those lead to the version key 1.0 and the flags
  // text "0" expected below.
  lw::com::TypeLibInfo info;
  info.libid = lw::com::make_guid("0EB2DF28-B65A-4748-98F4-F44E348A695A");
  info.description = "Thing 1.0 Type Library";
  for (const bool per_user : {false, true}) {
    ASSERT_EQ(lw::com::RegisterTypeLibInfo(info, "/opt/lw/libThing.so", per_user), S_OK);
    // The per-user pass reads the user's hive directly instead of the merged view, which proves
    // where the entries went.
    HKEY root = per_user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
    const std::string base = std::string(per_user ? "Software\\Classes\\" : "") + "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}";
    EXPECT_EQ(get_text(root, (base + "\\1.0").c_str()), "Thing 1.0 Type Library");
    EXPECT_EQ(get_text(root, (base + "\\1.0\\0\\win64").c_str()), "/opt/lw/libThing.so");
    EXPECT_EQ(get_text(root, (base + "\\1.0\\FLAGS").c_str()), "0");
    // The help folder is the module's path without its file name: /opt/lw/libThing.so gives
    // /opt/lw.
    EXPECT_EQ(get_text(root, (base + "\\1.0\\HELPDIR").c_str()), "/opt/lw");
    ASSERT_EQ(lw::com::UnRegisterTypeLibInfo(info, per_user), S_OK);
    // Not just the 1.0 key is gone but the library's own key as well, since no other version was
    // left under it.
    EXPECT_FALSE(exists(root, base.c_str()));
    EXPECT_EQ(lw::com::UnRegisterTypeLibInfo(info, per_user), S_OK);  // already gone
  }
  // Another version of the library keeps its key.
  put(HKEY_CLASSES_ROOT, "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}\\2.0", nullptr, "other");
  ASSERT_EQ(lw::com::RegisterTypeLibInfo(info, "/m.so", false), S_OK);
  // Removes version 1.0 and stops there, because 2.0 still lies under the library's key.
  ASSERT_EQ(lw::com::UnRegisterTypeLibInfo(info, false), S_OK);
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}\\2.0"), "other");
}

namespace {

// The key name is a replacement, and NoRemove keeps the shared AppID key while the entry below it
// is removed.
constexpr std::string_view kAppIdScript = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'Thing'
  }
}
)";

// The first line follows per-user mode, while the second names HKLM outright and goes to the
// machine's hive in either mode. The server test relies on this to make the class step fail after
// part of it was written.
constexpr std::string_view kClassScript = R"(
HKCR { NoRemove CLSID { ForceRemove {6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D} = s 'Thing' } }
HKLM { NoRemove Software { ThingSettings = s '%MODULE%' } }
)";

// A module with one step of each kind: an AppID script, one class with its own script, and a type
// library. The base class runs the steps, and this class supplies the scripts and the APPID
// replacement.
class ThingModule : public lw::com::Module {
 public:
  ThingModule() {
    // The same callback serves both directions, as reg selects whether the script is registered or
    // unregistered.
    AddClass(lw::com::ClassEntry{lw::com::make_guid("6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D"), nullptr,
                                 [](lw::com::Module& m, BOOL reg) { return m.UpdateRegistryFromScript(kClassScript, reg); }});
    lw::com::TypeLibInfo info;
    info.libid = lw::com::make_guid("0EB2DF28-B65A-4748-98F4-F44E348A695A");
    info.description = "Thing 1.0 Type Library";
    SetTypeLib(info);
  }
  // Supplies APPID alone. %MODULE% in kClassScript still resolves, to the module's own path,
  // without an entry here.
  void AddReplacements(std::vector<lw::com::Replacement>& replacements) const override {
    replacements.push_back({"APPID", "{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"});
  }
  HRESULT UpdateRegistryAppId(BOOL reg) override { return UpdateRegistryFromScript(kAppIdScript, reg); }
};

}  // namespace

TEST(RegistrarTest, ServerRegistrationUndoesEarlierStepsOnFailure) {
  ScopedHives hives;
  ThingModule module;
  // The class's script writes to the machine's hive, which refuses it:
  // the AppID written before is taken back, the type library never written.
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, true);
  module.SetPerUserRegistration(true);
  EXPECT_EQ(module.DllRegisterServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"));
  // The class key went to the user's hive, which accepts writes, before the HKLM line was refused,
  // so it had to be taken back too.
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}"));

  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, false);
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"), "Thing");
  EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Software\\Classes\\TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}\\1.0"));
  EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\ThingSettings"), module.ModulePath());

  // Removal runs every step; the refused one is reported, the rest done.
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, true);
  EXPECT_EQ(module.DllUnregisterServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"));
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "TypeLib\\{0EB2DF28-B65A-4748-98F4-F44E348A695A}"));
  EXPECT_TRUE(exists(HKEY_LOCAL_MACHINE, "Software\\ThingSettings"));
  lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, false);
  EXPECT_EQ(module.DllUnregisterServer(), S_OK);
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, "Software\\ThingSettings"));
  // The setter returns the previous setting, here the true set near the start of the test.
  EXPECT_EQ(module.SetPerUserRegistration(false), true);
}

namespace {

// The install callbacks take no arguments, so they find the module here. It points to a local of
// the test, which sets it before the first install and clears it at the end.
ThingModule* g_install_module = nullptr;
bool g_fail_register = false;
// The mode each callback saw, in call order.
std::vector<bool> g_seen_per_user;

// Registers for real before it reports a failure, so that with g_fail_register set there are
// entries to undo.
HRESULT install_register() {
  g_seen_per_user.push_back(g_install_module->GetPerUserRegistration());
  const HRESULT hr = g_install_module->DllRegisterServer();
  return g_fail_register ? E_ACCESSDENIED : hr;
}

HRESULT install_unregister() {
  g_seen_per_user.push_back(g_install_module->GetPerUserRegistration());
  return g_install_module->DllUnregisterServer();
}

}  // namespace

TEST(RegistrarTest, InstallForTheUserOrTheMachine) {
  ScopedHives hives;
  ThingModule module;
  g_install_module = &module;
  struct Case {
    // The command must match "user" as a whole and without regard to case: "USER" selects the
    // user, while "user2", "users", an empty text and null all mean the machine.
    const char16_t* command;
    bool per_user;
  } cases[] = {{u"user", true}, {u"USER", true}, {u"user2", false}, {u"users", false}, {u"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    g_seen_per_user.clear();
    ASSERT_EQ(module.DllInstall(TRUE, c.command, install_register, install_unregister), S_OK);
    EXPECT_EQ(exists(HKEY_CURRENT_USER, "Software\\Classes\\AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"), c.per_user);
    EXPECT_EQ(exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"), !c.per_user);
    ASSERT_EQ(module.DllInstall(FALSE, c.command, install_register, install_unregister), S_OK);
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"));
    // Exactly two entries: one from the install and one from the removal. A successful install
    // therefore does not call the unregister function.
    EXPECT_EQ(g_seen_per_user, (std::vector<bool>{c.per_user, c.per_user}));
    EXPECT_FALSE(module.GetPerUserRegistration());  // the switch is back
  }
  // A registration that fails is undone and its code returned.
  g_fail_register = true;
  EXPECT_EQ(module.DllInstall(TRUE, u"user", install_register, install_unregister), E_ACCESSDENIED);
  EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, "AppID\\{70960B6C-BA2E-4E0A-960A-86C96B1DBCD5}"));
  EXPECT_FALSE(module.GetPerUserRegistration());
  g_fail_register = false;
  g_install_module = nullptr;
}
