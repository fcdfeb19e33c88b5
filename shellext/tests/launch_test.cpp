// Real launches: the handler in a copied program folder starts the
// recording Leafwright beside it, with the document's path as one argument
// whatever it holds; a library whose path cannot be had whole starts
// nothing; and a host may unload the library while the program it started
// still runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "sidecar_test_util.h"

namespace {

using lw::test::DropListObject;
using lw::test::kApprovedKey;
using lw::test::LoadedSidecar;
using lw::test::ProgramFolder;
using lw::test::RegMakeKey;
using lw::test::ScopedHives;
using lw::test::TempDir;

// Initialises a handler of the loaded library with one path and runs its
// command; the results of both.
void InitializeAndInvoke(const LoadedSidecar& sidecar, const std::u16string& path, HRESULT* init_hr,
                         HRESULT* invoke_hr) {
  IShellExtInit* init = sidecar.Create<IShellExtInit>();
  ASSERT_NE(init, nullptr);
  IDataObject* data = DropListObject({path});
  *init_hr = init->Initialize(nullptr, data, nullptr);
  data->Release();
  IContextMenu* menu = nullptr;
  ASSERT_EQ(init->QueryInterface(&menu), S_OK);
  CMINVOKECOMMANDINFO info{};
  info.cbSize = sizeof info;
  info.nShow = SW_SHOWNORMAL;
  *invoke_hr = menu->InvokeCommand(&info);
  menu->Release();
  init->Release();
}

// The current folder, changed for the object's life.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(SidecarLaunchTest, TheDocumentsPathArrivesAsOneArgumentWhateverItHolds) {
  ProgramFolder program;
  LoadedSidecar sidecar(program.library());
  ASSERT_TRUE(sidecar.ok());
  TempDir documents("documents");
  // Run where a shell, had one been used, would leave traces.
  ScopedCurrentFolder here(documents.path());
  const std::string base = documents.path() + "/";
  const std::vector<std::string> names = {
      base + "My Report.doc",
      base + "quo\"te's \"both\".doc",
      base + "$(touch pwned).doc",
      base + "`touch pwned2`;echo x|cat>pwned3 &.doc",
      "-rf --help.doc",
      base + "-leading dash.doc",
      base + "Bericht \xC3\xBC" "ber \xC3\x84rger \xE2\x80\x93 \xE5\xA0\xB1\xE5\x91\x8A \xF0\x9F\x93\x84.doc",
      base + "line\nbreak\ttab.doc",
      base + "  blanks around  .doc  ",
      base + "back\\slash%PATH%*.doc",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    HRESULT init_hr = E_FAIL, invoke_hr = E_FAIL;
    InitializeAndInvoke(sidecar, lw::utf8_to_utf16(name), &init_hr, &invoke_hr);
    EXPECT_EQ(init_hr, S_OK);
    EXPECT_EQ(invoke_hr, S_OK);
    const auto records = program.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::vector<std::string>{name});
    program.ClearRecords();
  }
  for (const char* trace : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(std::filesystem::exists(base + trace));
}

TEST(SidecarLaunchTest, ALibraryPathThatDoesNotFitStartsNothing) {
  // The library lies in a folder whose path is longer than the 260
  // characters its folder is read into; the current folder holds a
  // Leafwright too, which a bare name would find.
  lw::test::StartedPrograms started;
  ProgramFolder deep("deep", std::string(250, 'd'));
  ASSERT_GT(deep.library().size(), 260u);
  ProgramFolder current("current");
  LoadedSidecar sidecar(deep.library());
  ASSERT_TRUE(sidecar.ok());
  ScopedCurrentFolder here(current.folder());
  HRESULT init_hr = E_FAIL, invoke_hr = E_FAIL;
  InitializeAndInvoke(sidecar, u"/home/u/Report.doc", &init_hr, &invoke_hr);
  EXPECT_EQ(init_hr, S_OK);
  EXPECT_EQ(invoke_hr, S_OK);
  // A wrongly started program has written once it has ended.
  EXPECT_TRUE(started.WaitUntilEnded());
  EXPECT_TRUE(deep.Records().empty());
  EXPECT_TRUE(current.Records().empty());
}

TEST(SidecarLaunchTest, AHostMayUnloadTheLibraryWhileTheProgramItStartedRuns) {
  ScopedHives hives;
  RegMakeKey(HKEY_LOCAL_MACHINE, kApprovedKey);
  ProgramFolder program;
  program.SetLinger(600);
  {
    LoadedSidecar sidecar(program.library());
    ASSERT_TRUE(sidecar.ok());
    ASSERT_EQ(sidecar->register_server(), S_OK);
  }
  ASSERT_EQ(dlopen(program.library().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

  // As the host does: the class from the registry, the menu, the command.
  CoInitialize(nullptr);
  {
    CComPtr<IShellExtInit> init;
    ASSERT_EQ(CoCreateInstance(CLSID_Scavenger, nullptr, CLSCTX_INPROC_SERVER, &init), S_OK);
    IDataObject* data = DropListObject({u"/home/u/Report.doc"});
    ASSERT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
    data->Release();
    CComPtr<IContextMenu> menu;
    ASSERT_EQ(init.QueryInterface(&menu), S_OK);
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(menu->InvokeCommand(&info), S_OK);
  }
  CoFreeUnusedLibraries();
  EXPECT_EQ(lw::com::LoadedServerCount(), 0u);
  // Really gone from the process while the program still runs.
  EXPECT_EQ(dlopen(program.library().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_TRUE(program.Records().empty());

  // The program ends after the library went; its exit is collected by the
  // platform, which stayed.
  const auto records = program.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::vector<std::string>{"/home/u/Report.doc"});
  const pid_t pid = program.RecordedPids().at(0);
  bool collected = false;
  for (int i = 0; i < 200 && !collected; ++i) {
    siginfo_t info{};
    collected = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
    if (!collected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(collected);
  CoUninitialize();
}

}  // namespace
