/*
 * Tests the registry functions together with the text files that store the hives, and the hive
 * parser and writer on their own. Most tests write through handles, read back by another path,
 * spelling or character width, and then look at the hive file itself. ScopedHives gives a test its
 * own folder, and the user's and the machine's hives are separate files in it. The same program
 * also serves as the writer process of the last test: started with certain environment variables,
 * it writes its values during static initialisation and exits before a test runs.
 */
#include "platform/com/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com_test_util.h"
#include "platform/com/registry_hive.h"
#include "platform/core/run_program.h"

using lw::test::read_file;
using lw::test::ScopedHives;
using lw::test::write_file;

namespace {

// When started by the two-process test, the program writes values into a
// shared key of the hives named in its environment and ends. (The folder
// comes in a variable of its own: the test program's start-up gives every
// test process hives of its own.)
const bool g_registry_writer = [] {
  // Runs while the program's globals are initialised, before main. In a writer process the lambda
  // does not return, because it leaves through _exit with 0 on success, 2 when the key cannot be
  // created and 3 when a value cannot be set.
  const char* tag = std::getenv("LW_REGISTRY_TEST_WRITER");
  const char* folder = std::getenv("LW_REGISTRY_TEST_WRITER_DIR");
  if (!tag || !*tag || !folder) return false;
  // Has to come before the first registry call, so that the writes go to the parent's hives.
  setenv("LW_REGISTRY_DIR", folder, 1);
  // The count must match the 40 that the last test looks for under each tag. The key is opened and
  // closed on each round, so the writer goes back to the shared hive many times while others
  // change it.
  for (int i = 0; i < 40; ++i) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      _exit(2);
    }
    const std::string name = std::string(tag) + std::to_string(i);
    const DWORD value = static_cast<DWORD>(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS) {
      _exit(3);
    }
    RegCloseKey(key);
  }
  _exit(0);
}();

// Reports a failure with EXPECT and still returns, since ASSERT cannot be used in a function that
// returns a value. The caller closes the key.
HKEY create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, disposition), ERROR_SUCCESS) << path;
  return key;
}

void set_text(HKEY key, const char* name, const char* text) {
  EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>(std::strlen(text) + 1)),
            ERROR_SUCCESS);
}

// The text value of root\path (default value when name is null); "<error N>" when it cannot be read.
std::string get_text(HKEY root, const char* path, const char* name = nullptr) {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (st != ERROR_SUCCESS) return "<error " + std::to_string(st) + ">";
  char buffer[512];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  st = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) return "<error " + std::to_string(st) + ">";
  return std::string(buffer, size ? size - 1 : 0);
}

// A key that cannot be opened gives the same empty list as a key without subkeys. Tests that
// expect an empty list should know the key exists from elsewhere.
std::vector<std::string> subkeys(HKEY root, const char* path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Goes in as the buffer's capacity and comes out as the name's length without the terminator,
    // so it starts afresh for each index.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

// Writes mostly through the wide functions and reads mostly through the narrow ones, so that text
// is converted in between while numbers and bytes must pass unchanged.
TEST(RegistryTest, ValuesOfEveryKindBothWays) {
  ASSERT_FALSE(g_registry_writer);
  ScopedHives hives;
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Leafwright Test\\Values");
  const DWORD number = 0xDEADBEEF;
  const BYTE binary[] = {0, 1, 2, 0xFF};
  const char16_t expand[] = u"%HOME%/x";
  // The literal adds its own null after the written one, which ends the list: 3 + 1 + 3 + 1 + 1 =
  // 9 units, or 18 bytes. Read through the narrow function, the same list takes 9 bytes.
  const char16_t multi[] = u"one\0two\0";
  ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Binary", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
            ERROR_SUCCESS);
  // The literal is split after \xa9 because the f and a that follow are hex digits and would be
  // taken into the escape.
  set_text(key, nullptr, "d\xc3\xa9" "faut \"quoted\"\\ \t tab");
  set_text(key, "Empty", "");
  RegCloseKey(key);

  key = nullptr;
  // Key names match without regard to case, here across all three parts of the path.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\leafwright test\\VALUES", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // The size first, then a short buffer, then the data.
  ASSERT_EQ(RegQueryValueExW(key, u"expand", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(size, sizeof expand);
  BYTE small[4];
  DWORD small_size = sizeof small;
  // A buffer that is too small still reports the full size needed, 18 bytes for eight characters
  // and a terminator, so a caller can allocate and try again.
  EXPECT_EQ(RegQueryValueExW(key, u"Expand", nullptr, &type, small, &small_size), ERROR_MORE_DATA);
  EXPECT_EQ(small_size, sizeof expand);
  char16_t back[32];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExW(key, u"Expand", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  // The text comes back with %HOME% in place: the type marks it as expandable, but reading does
  // not expand it.
  EXPECT_EQ(std::u16string(back), u"%HOME%/x");
  DWORD n = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "NUMBER", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
  EXPECT_EQ(n, number);
  EXPECT_EQ(type, REG_DWORD);
  char multi_narrow[16];
  size = sizeof multi_narrow;
  ASSERT_EQ(RegQueryValueExA(key, "Multi", nullptr, &type, reinterpret_cast<BYTE*>(multi_narrow), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(multi_narrow, size), std::string("one\0two\0\0", 9));
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Leafwright Test\\Values"), "d\xc3\xa9" "faut \"quoted\"\\ \t tab");
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Leafwright Test\\Values", "Empty"), "");

  // Values enumerate in the order first set, names with their case.
  key = create(HKEY_CURRENT_USER, "Software\\Leafwright Test\\Values", KEY_READ);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[64];
    // Set on each round because the call replaces it with the length of the name found.
    DWORD name_size = sizeof name;
    const LSTATUS st = RegEnumValueA(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(st, ERROR_SUCCESS);
    names.emplace_back(name, name_size);
  }
  // The empty name is the default value. It stands fifth because it was set after the four typed
  // values, so it gets no special place.
  EXPECT_EQ(names, (std::vector<std::string>{"Number", "Binary", "Expand", "Multi", "", "Empty"}));
  // "Number" needs seven characters with its terminator, so three are too few.
  char tiny[3];
  DWORD tiny_size = sizeof tiny;
  EXPECT_EQ(RegEnumValueA(key, 0, tiny, &tiny_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // A key opened for reading cannot write.
  EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, "Number"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // Closing a key ends its handle, and a second close is reported instead of ignored.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  // The file is the readable text form.
  const std::string text = read_file(hives.user());
  // A search that may match at position 0 only, which makes it a test for a prefix.
  EXPECT_EQ(text.rfind("Leafwright Registry Hive 1\n", 0), 0u);
  // The key keeps the spelling it was created with, not the capitals used to open it later, and
  // the number is written as eight lower-case hex digits.
  EXPECT_NE(text.find("[Software\\Leafwright Test\\Values]\n\"Number\"=dword:deadbeef\n"), std::string::npos);
  EXPECT_NE(text.find("\"Binary\"=hex:00,01,02,ff\n"), std::string::npos);
  // Quotes and backslashes are escaped and the tab becomes \x09, while the accented letter stays
  // as plain UTF-8.
  EXPECT_NE(text.find("@=\"d\xc3\xa9" "faut \\\"quoted\\\"\\\\ \\x09 tab\"\n"), std::string::npos);
}

TEST(RegistryTest, KeysCaseEnumerationAndDeletion) {
  ScopedHives hives;
  DWORD disposition = 0;
  // Creates the missing parents along the path in one call. The disposition describes the last
  // key.
  HKEY a = create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{AAAA}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(a);
  // This handle stays open while its key is deleted further down, where it is used to check what a
  // stale handle returns.
  a = create(HKEY_LOCAL_MACHINE, "software\\CLASSES\\clsid\\{aaaa}", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Zeta is created before Beta, so the expected list cannot come from creation order.
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\zeta"));
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\Beta"));
  // Enumeration in name order without regard to case (letters compare as
  // capitals); the first spelling kept.
  EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID"),
            (std::vector<std::string>{"Beta", "zeta", "{AAAA}"}));

  // A key with subkeys is not deleted alone; a tree is.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{AAAA}"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\Beta"), ERROR_SUCCESS);
  // Finds the key by a different spelling and removes it with its subkey InprocServer32, which had
  // blocked the plain delete.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{aaaa}"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{aaaa}"), ERROR_FILE_NOT_FOUND);
  // A handle to a deleted key says so.
  DWORD value = 1;
  EXPECT_EQ(RegSetValueExA(a, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExA(a, "InprocServer32", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExA(a, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(a);
  EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID"), (std::vector<std::string>{"zeta"}));

  // A null subkey empties the key and keeps it.
  HKEY clsid = create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID");
  set_text(clsid, "v", "1");
  // The values go as well as the subkeys, but the key itself stays open and usable.
  EXPECT_EQ(RegDeleteTreeA(clsid, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID").empty());
  EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID", "v"), "<error 2>");
  RegCloseKey(clsid);

  // A malformed path is told apart from a missing key. A leading backslash, an empty part between
  // two backslashes and a control character are malformed, while a well-formed path that leads
  // nowhere is simply not found.
  struct Bad {
    const char* path;
    LSTATUS result;
  } bad[] = {
      {"\\Software", ERROR_BAD_PATHNAME},
      {"Software\\\\Classes", ERROR_BAD_PATHNAME},
      {"Soft\x01ware", ERROR_BAD_PATHNAME},
      {"No\\Such\\Key", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& b : bad) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, b.path, 0, KEY_READ, &k), b.result) << b.path;
    EXPECT_EQ(k, nullptr);
  }
  HKEY k = nullptr;
  // Neither a root nor an opened key, so the number is refused as a handle before the path
  // matters.
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(uintptr_t{0x4242}), "x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  // One backslash at the end is accepted, unlike one at the start.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

// The classes root is a view over Software\Classes in both hives. Reads prefer the user's hive,
// value by value, and fall back to the machine's. The test checks the hives directly as well, to
// see where each write landed.
TEST(RegistryTest, ClassesRootMergesUserOverMachine) {
  ScopedHives hives;
  HKEY m = create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc");
  set_text(m, nullptr, "Word.Document.8");
  set_text(m, "Content Type", "application/msword");
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc\\OpenWithList"));
  RegCloseKey(m);
  // The user's key has its own default value but no "Content Type", so one key shows both the
  // override and the fallback.
  HKEY u = create(HKEY_CURRENT_USER, "Software\\Classes\\.doc");
  set_text(u, nullptr, "Writer.Document");
  RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Classes\\.doc\\ShellEx"));
  RegCloseKey(u);
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.rtf"));

  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, ".DOC"), "Writer.Document");                   // the user's first
  EXPECT_EQ(get_text(HKEY_CLASSES_ROOT, ".doc", "Content Type"), "application/msword");  // then the machine's
  // The list joins the machine's OpenWithList and the user's ShellEx, in name order.
  EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT, ".doc"), (std::vector<std::string>{"OpenWithList", "ShellEx"}));
  // An empty path means the classes root itself. The .doc key exists in both hives but is listed
  // once.
  EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT, ""), (std::vector<std::string>{".doc", ".rtf"}));

  // Writes: to the user's key when it is there, else to the machine's.
  HKEY doc = create(HKEY_CLASSES_ROOT, ".doc");
  // The view opened an existing key that the user's hive also has, so the value goes there and the
  // machine's key does not gain it.
  set_text(doc, "PerceivedType", "document");
  RegCloseKey(doc);
  EXPECT_EQ(get_text(HKEY_CURRENT_USER, "Software\\Classes\\.doc", "PerceivedType"), "document");
  EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc", "PerceivedType"), "<error 2>");
  // Neither hive has this key, so it is created in the machine's.
  RegCloseKey(create(HKEY_CLASSES_ROOT, "CLSID\\{BBBB}"));
  EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID"), (std::vector<std::string>{"{BBBB}"}));
  // A new key below a user's key is the machine's all the same.
  RegCloseKey(create(HKEY_CLASSES_ROOT, ".doc\\ShellEx\\ContextMenuHandlers"));
  EXPECT_TRUE(subkeys(HKEY_CURRENT_USER, "Software\\Classes\\.doc\\ShellEx").empty());
  EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc\\ShellEx"), (std::vector<std::string>{"ContextMenuHandlers"}));
  EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT, ".doc\\ShellEx"), (std::vector<std::string>{"ContextMenuHandlers"}));

  // Deleting through the merged view removes what a read finds.
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".doc", 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
  // The user's .doc key exists but lacks this value, so the delete reaches the machine's copy, the
  // one a read would have returned.
  EXPECT_EQ(RegDeleteValueA(root, "Content Type"), ERROR_SUCCESS);
  EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc", "Content Type"), "<error 2>");
  // With the machine's copy gone, neither hive has the value.
  EXPECT_EQ(RegDeleteValueA(root, "Content Type"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(root);
}

TEST(RegistryTest, ReadOnlyHiveRefusesWrites) {
  ScopedHives hives;
  // Opened with full access before the hive becomes read-only, and kept open throughout, to show
  // that writes are checked when they happen and not just when a key is opened.
  HKEY approved = create(HKEY_LOCAL_MACHINE, "Software\\Approved");
  set_text(approved, "{X}", "ext");
  const std::string before = read_file(hives.machine());

  // Two ways to refuse writes: a call for one hive, and an environment variable that takes a list
  // of hives. The variable takes effect while the process is already running. Both must behave
  // alike for the machine's hive.
  struct Switch {
    std::function<void()> on, off;
  } switches[] = {
      {[] { lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, true); },
       [] { lw::registry::SetHiveReadOnly(lw::registry::Hive::kMachine, false); }},
      {[] { setenv("LW_REGISTRY_READONLY", "user,machine", 1); }, [] { unsetenv("LW_REGISTRY_READONLY"); }},
  };
  for (const auto& sw : switches) {
    sw.on();
    HKEY key = nullptr;
    // Asking for write access is refused at the open, although the key exists. The same key opens
    // for reading on the next line.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Approved", 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Approved", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    const char changed[] = "changed";  // through a handle opened before: refused too
    EXPECT_EQ(RegSetValueExA(approved, "{X}", 0, REG_SZ, reinterpret_cast<const BYTE*>(changed), sizeof changed),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\Approved", "{X}"), "ext");
    EXPECT_EQ(RegDeleteValueA(approved, "{X}"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"), ERROR_ACCESS_DENIED);
    // Classes go to the machine's hive here, so they are refused as well.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_file(hives.machine()), before);
    sw.off();
  }
  // The refusal lasts only while the switch is on, and the user's hive was never refused by the first.
  set_text(approved, "{X}", "changed");
  EXPECT_EQ(get_text(HKEY_LOCAL_MACHINE, "Software\\Approved", "{X}"), "changed");
  RegCloseKey(approved);
}

TEST(RegistryTest, DamagedHiveIsRefusedAndLeftAlone) {
  ScopedHives hives;
  // Gives the user's hive a good file, which has to stay readable while the machine's file is
  // damaged.
  RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Fine"));
  std::filesystem::create_directories(hives.folder());
  // One fault per text: an empty file, another format number, a value before the first key, a
  // short number, a bad hex digit, an empty key part, a key or value repeated in other case, an
  // unclosed string, an unknown escape, bytes that are not UTF-8, an unknown value form, and a
  // null in a key name. The last needs an explicit length to keep that null. An empty file counts
  // as damage, while a hive with no file is simply empty.
  const std::vector<std::string> damaged = {
      "",
      "Leafwright Registry Hive 2\n",
      "Leafwright Registry Hive 1\n\"orphan\"=dword:00000001\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=dword:0001\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=hex:0g\n",
      "Leafwright Registry Hive 1\n[A\\\\B]\n",
      "Leafwright Registry Hive 1\n[A]\n[a]\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=\"x\"\n\"V\"=\"y\"\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=\"unterminated\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=\"bad \\q escape\"\n",
      "Leafwright Registry Hive 1\n[A]\n\"v\"=\"\xff\xfe\"\n",
      "Leafwright Registry Hive 1\n[A]\n@=text\n",
      std::string("Leafwright Registry Hive 1\n[A\0B]\n", 34),
  };
  for (const std::string& text : damaged) {
    write_file(hives.machine(), text);
    HKEY key = nullptr;
    // Several of the texts do contain a key A, so a parser that kept the good part would open it.
    // One fault condemns the whole file.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT) << text;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    // The merged view needs both hives, so damage in the machine's hive fails it too.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(read_file(hives.machine()), text);  // never overwritten
    // The other hive is not touched by it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fine", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

// Works on a key tree in memory, without handles or files. The values are chosen so that many do
// not fit the plain text form and need another one, and they must still come back with the same
// type and bytes.
TEST(RegistryTest, HiveTextRoundTrips) {
  lw::registry::Key root;
  // Brackets and quotes in the name could be mistaken for the end of a key line.
  lw::registry::Key* k = root.add_subkey("Software")->add_subkey("Odd ] [ \"names\" \xc3\xa9");
  const std::u16string with_nul = std::u16string(u"a\0b", 3);
  std::vector<uint8_t> sz;
  // Adds the terminator, then splits each unit into bytes, low byte first: 'a' becomes 61 00 and a
  // null 00 00.
  for (char16_t c : with_nul + u'\0') {
    sz.push_back(static_cast<uint8_t>(c));
    sz.push_back(static_cast<uint8_t>(c >> 8));
  }
  k->set_value("", REG_SZ, {'h', 0, 'i', 0, 0, 0});
  k->set_value("embedded nul", REG_SZ, sz);
  // This value and the next are text by type, but one lacks its terminator and the other has an
  // odd byte. Written as a quoted string, those details would be lost.
  k->set_value("unterminated", REG_SZ, {'h', 0});
  k->set_value("odd length", REG_SZ, {'h', 0, 0});
  k->set_value("line\nbreak \x01", REG_SZ, {'\n', 0, 0, 0});
  k->set_value("dword", REG_DWORD, {1, 2, 3, 4});
  // Two bytes under a type that normally has four, so it cannot be written as a dword without
  // inventing the rest.
  k->set_value("short dword", REG_DWORD, {1, 2});
  k->set_value("empty binary", REG_BINARY, {});
  k->set_value("qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
  // The bytes 00 D8 make the unit 0xD800, half of a surrogate pair, which has no valid UTF-8 form.
  k->set_value("lone surrogate", REG_SZ, {0x00, 0xD8, 0, 0});
  root.add_subkey("Empty");
  root.set_value("root value", REG_DWORD, {0, 0, 0, 0});

  const std::string text = lw::registry::SerializeHive(root);
  const auto parsed = lw::registry::ParseHive(text);
  ASSERT_NE(parsed, nullptr) << text;
  // Writing the parsed tree again gives the same text, so repeated loading and saving does not
  // make a hive drift.
  EXPECT_EQ(lw::registry::SerializeHive(*parsed), text);
  const lw::registry::Key* back = parsed->find_subkey("SOFTWARE")->find_subkey("odd ] [ \"NAMES\" \xc3\xa9");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->values.size(), k->values.size());
  // Compared by position, so the order of the values has to survive along with their contents.
  for (size_t i = 0; i < k->values.size(); ++i) {
    EXPECT_EQ(back->values[i].name, k->values[i].name);
    EXPECT_EQ(back->values[i].type, k->values[i].type);
    EXPECT_EQ(back->values[i].data, k->values[i].data) << k->values[i].name;
  }
  // A key with neither values nor subkeys still gets its own line in the text, or it would be lost
  // here.
  EXPECT_NE(parsed->find_subkey("empty"), nullptr);
  // Text that cannot be quoted is written as hex bytes with the type number in brackets, 1 for
  // REG_SZ.
  EXPECT_NE(text.find("\"embedded nul\"=hex(1):"), std::string::npos);
  // Line breaks are escaped in names and in text, so a value stays on one line of the file.
  EXPECT_NE(text.find("\"line\\x0abreak \\x01\"=\"\\x0a\""), std::string::npos);
}

// Three writers, two child processes and this one, change the same key at the same time. A writer
// that saved an outdated copy of the hive would wipe out values the others had added, and the
// count at the end would show it.
TEST(RegistryTest, TwoProcessesChangeOneHive) {
  ScopedHives hives;
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Shared"));
  char exe[4096];
  // The children run this same program. readlink does not end the path with a null, so its length
  // is taken from n.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::vector<lw::ProgramRun> runs(2);
  for (int i = 0; i < 2; ++i) {
    runs[i].argv = {std::string(exe, static_cast<size_t>(n))};
  }
  // Each child learns its tag and the hives from the environment it inherits.
  setenv("LW_REGISTRY_TEST_WRITER_DIR", hives.folder().c_str(), 1);
  // A child copies the environment when it starts, so the tag is set before each start and can be
  // changed once the first child is running.
  setenv("LW_REGISTRY_TEST_WRITER", "first", 1);
  lw::ChildProcess first;
  ASSERT_TRUE(first.start(runs[0]));
  setenv("LW_REGISTRY_TEST_WRITER", "second", 1);
  lw::ChildProcess second;
  ASSERT_TRUE(second.start(runs[1]));
  // Cleared so that programs started later from this process do not turn into writers.
  unsetenv("LW_REGISTRY_TEST_WRITER");
  unsetenv("LW_REGISTRY_TEST_WRITER_DIR");
  // This process writes too, meanwhile.
  for (int i = 0; i < 40; ++i) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Shared", KEY_WRITE);
    const DWORD value = static_cast<DWORD>(i);
    ASSERT_EQ(RegSetValueExA(key, ("self" + std::to_string(i)).c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Both children must have ended before the values are read, or some might not be written yet.
  const lw::RunResult r1 = first.wait(std::chrono::seconds(60));
  const lw::RunResult r2 = second.wait(std::chrono::seconds(60));
  EXPECT_TRUE(r1.ok()) << r1.exit_code;
  EXPECT_TRUE(r2.ok()) << r2.exit_code;

  // Every write of every process is there.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Three tags with 40 numbers each make 120 values, and each must hold its own number.
  for (const char* tag : {"first", "second", "self"}) {
    for (int i = 0; i < 40; ++i) {
      DWORD value = 0, size = 4;
      EXPECT_EQ(RegQueryValueExA(key, (tag + std::to_string(i)).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
          << tag << i;
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
  // No temporary file is left beside the hive.
  for (const auto& entry : std::filesystem::directory_iterator(hives.folder())) {
    // The hive and its lock file may stay. Another name would be a leftover from saving.
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "machine.reg" || name == "machine.lock") << name;
  }
}
