// The host that stands in for the file manager: registration of a library,
// the menu it builds for files from the registry, and running an entry,
// on files with awkward names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "shellext/host/menu_host.h"
#include "sidecar_test_util.h"

namespace {

using lw::test::HiveText;
using lw::test::kClsidText;
using lw::test::ProgramFolder;
using lw::test::read_file;
using lw::test::RegExists;
using lw::test::RegPut;
using lw::test::RegText;
using lw::test::ScopedHives;
using lw::test::TempDir;

lw::test::Finished RunHost(const std::vector<std::string>& args, const std::string& folder = {}) {
  std::vector<std::string> argv = {lw::test::program_folder() + "sidecar_host"};
  argv.insert(argv.end(), args.begin(), args.end());
  return lw::test::RunLeavingStarted(argv, folder);
}

const std::string kEntryLine =
    "1\tConvert to SWF with Tamsel Pendrell\tOrvane Raze it (Convert to swf) \n";
const std::string kMenuOfOneDocument = "-\n" + kEntryLine + "-\n";

TEST(SidecarHostTest, InstallsForTheUserAndUninstallsBackToTheStart) {
  ScopedHives hives;
  ProgramFolder program;
  // Unknown commands and missing arguments are refused.
  EXPECT_EQ(RunHost({}).exit_code, 2);
  EXPECT_EQ(RunHost({"--install"}).exit_code, 2);
  EXPECT_EQ(RunHost({"--menu"}).exit_code, 2);
  EXPECT_EQ(RunHost({"--invoke", "1"}).exit_code, 2);
  EXPECT_EQ(RunHost({"--frobnicate", program.library()}).exit_code, 2);
  EXPECT_EQ(RunHost({"--register", program.folder() + "missing.so"}).exit_code, 1);

  ASSERT_EQ(RunHost({"--install", "user", program.library()}).exit_code, 0);
  const std::string clsid_key = std::string("Software\\Classes\\CLSID\\") + kClsidText;
  EXPECT_EQ(RegText(HKEY_CURRENT_USER, clsid_key + "\\InprocServer32"), program.library());
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, clsid_key));
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, lw::test::kApprovedKey, kClsidText), "RuzUruvEvev extension");

  ASSERT_EQ(RunHost({"--uninstall", "user", program.library()}).exit_code, 0);
  EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, clsid_key));
  EXPECT_FALSE(RegExists(HKEY_CURRENT_USER, "Software\\Classes\\*\\ShellEx\\ContextMenuHandlers\\RuzUruvEvev"));
  // Nothing registers the class for the machine: its Approved value goes
  // with the user's registration.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, lw::test::kApprovedKey, kClsidText), "<no value>");

  ASSERT_EQ(RunHost({"--register", program.library()}).exit_code, 0);
  EXPECT_TRUE(RegExists(HKEY_LOCAL_MACHINE, clsid_key));
  ASSERT_EQ(RunHost({"--unregister", program.library()}).exit_code, 0);
  EXPECT_FALSE(RegExists(HKEY_LOCAL_MACHINE, clsid_key));
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, lw::test::kApprovedKey, kClsidText), "<no value>");
}

class SidecarHostMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RunHost({"--install", "user", program_.library()}).exit_code, 0); }

  ScopedHives hives_;
  ProgramFolder program_;
  TempDir documents_{"documents"};
};

TEST_F(SidecarHostMenuTest, TheMenuOfASelection) {
  const std::string d = documents_.path() + "/";
  struct Case {
    std::vector<std::string> files;
    std::string menu;
  };
  const Case cases[] = {
      {{d + "Report.doc"}, kMenuOfOneDocument},
      {{d + "REPORT.DOCX"}, kMenuOfOneDocument},
      {{d + "notes.txt", d + "My \"Report\" $(x).doc", d + "photo.png"}, kMenuOfOneDocument},
      {{d + "x.doc/notes.txt"}, kMenuOfOneDocument},
      {{d + "notes.txt"}, ""},
      // Two documents: the handler's Initialize fails and the host drops
      // it (had it asked the handler anyway, its entry would show).
      {{d + "a.doc", d + "b.doc"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    std::vector<std::string> args = {"--menu"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const lw::test::Finished run = RunHost(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, c.menu);
  }
  // A file of the Word file class by the registry's own association, and a
  // handler registered under "*" and the class alike: shown once.
  RegPut(HKEY_CURRENT_USER, "Software\\Classes\\.wbk", nullptr, "QuillonOfficeWordInterchange");
  EXPECT_EQ(RunHost({"--menu", d + "backup.doc.wbk"}).output, kMenuOfOneDocument);
  // A handler whose library is missing is skipped.
  RegPut(HKEY_CURRENT_USER, "Software\\Classes\\*\\ShellEx\\ContextMenuHandlers\\Broken", nullptr,
         "{11111111-2222-3333-4444-555555555555}");
  RegPut(HKEY_CURRENT_USER,
         "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr,
         program_.folder() + "libMissing.so");
  const lw::test::Finished run = RunHost({"--menu", d + "Report.doc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, kMenuOfOneDocument);
}

TEST_F(SidecarHostMenuTest, InvokingTheEntryStartsLeafwrightWithTheWholePath) {
  lw::test::StartedPrograms started;
  const std::string d = documents_.path() + "/";
  const std::vector<std::string> names = {
      "My Report.doc", "it's \"quoted\".doc", "$(touch pwned) `touch pwned2`.doc", "-rf.doc", "--.doc",
      "\xC3\x9C" "bersicht \xE6\x96\x87\xE6\xA1\xA3.docx", "semi;colon|pipe&amp.doc"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Relative to the current folder, as a file manager's script gets them.
    const lw::test::Finished run = RunHost({"--invoke", "1", "--", name}, documents_.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const auto records = program_.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::vector<std::string>{d + name});
    program_.ClearRecords();
  }
  // Names beginning with '-' are files without "--" too.
  ASSERT_EQ(RunHost({"--invoke", "1", "-rf.doc"}, documents_.path()).exit_code, 0);
  EXPECT_EQ(program_.WaitForRecords(1).at(0), std::vector<std::string>{d + "-rf.doc"});
  program_.ClearRecords();
  EXPECT_FALSE(std::filesystem::exists(d + "pwned"));
  EXPECT_FALSE(std::filesystem::exists(d + "pwned2"));

  // No such entry: a separator's ID, one past the entries, one for a
  // selection without the entry, and IDs that are no IDs.
  EXPECT_EQ(RunHost({"--invoke", "2", d + "Report.doc"}).exit_code, 1);
  EXPECT_EQ(RunHost({"--invoke", "1", d + "a.doc", d + "b.doc"}).exit_code, 1);
  for (const char* id : {"0", "-1", "1x", "", "99999999", "0x1"}) {
    EXPECT_EQ(RunHost({"--invoke", id, d + "Report.doc"}).exit_code, 2) << id;
  }
  // A name that is not UTF-8 text cannot be handed over unchanged.
  EXPECT_EQ(RunHost({"--invoke", "1", d + "bad\xFF.doc"}).exit_code, 2);
  EXPECT_TRUE(started.WaitUntilEnded());  // a wrongly started program has written
  EXPECT_TRUE(program_.Records().empty());
}

TEST(SidecarHostInProcessTest, HandlersLiveWithTheMenuAndTheirLibraryGoesAfter) {
  ScopedHives hives;
  lw::test::RegMakeKey(HKEY_LOCAL_MACHINE, lw::test::kApprovedKey);
  ProgramFolder program;
  {
    lw::test::LoadedSidecar sidecar(program.library());
    ASSERT_TRUE(sidecar.ok());
    ASSERT_EQ(sidecar->install(TRUE, u"user"), S_OK);
  }
  HBITMAP picture = nullptr;
  {
    lw::sidecar::ContextMenuHost host;
    ASSERT_TRUE(host.Build({u"/home/u/Report.doc"}));
    const auto entries = host.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].item.id, lw::sidecar::ContextMenuHost::kFirstCommand);
    EXPECT_EQ(entries[1].help, lw::test::kHelpText);
    picture = entries[1].item.unchecked_bitmap;
    // The handler, and with it the entry's picture, lives while the menu does.
    EXPECT_NE(GetObjectType(picture), 0u);
    EXPECT_EQ(lw::com::LoadedServerCount(), 1u);
  }
  EXPECT_EQ(GetObjectType(picture), 0u);
  EXPECT_EQ(lw::com::LoadedServerCount(), 0u);
  EXPECT_EQ(dlopen(program.library().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(SidecarHostClassTest, FileClassesAndHandlersFromTheRegistry) {
  ScopedHives hives;
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/Report.doc"), u"QuillonOfficeWordInterchange");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/Report.DOCX"), u"QuillonOfficeWordInterchange");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/notes.txt"), u"");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d.doc/notes"), u"");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/.doc"), u"");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", nullptr, "txtfile");
  RegPut(HKEY_LOCAL_MACHINE, "Software\\Classes\\.doc", nullptr, "Other.Document");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/notes.TXT"), u"txtfile");
  EXPECT_EQ(lw::sidecar::FileClassOf(u"/d/Report.doc"), u"Other.Document");

  // A handler's CLSID is its key's default value, else its name.
  const std::string handlers = "Software\\Classes\\txtfile\\ShellEx\\ContextMenuHandlers\\";
  RegPut(HKEY_LOCAL_MACHINE, handlers + "A", nullptr, "{11111111-2222-3333-4444-555555555555}");
  RegPut(HKEY_LOCAL_MACHINE, handlers + "{66666666-7777-8888-9999-AAAAAAAAAAAA}", nullptr, "");
  RegPut(HKEY_LOCAL_MACHINE, handlers + "C", nullptr, "not a CLSID");
  const auto found = lw::sidecar::HandlersOf(u"txtfile");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(lw::com::guid_to_string(found[0]), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(lw::com::guid_to_string(found[1]), "{66666666-7777-8888-9999-AAAAAAAAAAAA}");
  EXPECT_TRUE(lw::sidecar::HandlersOf(u"nothing").empty());
}

}  // namespace
