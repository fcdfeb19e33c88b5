// scripts/install.sh into a prefix of the test's own and out again: the
// program folder, the links, the desktop entries and icons, the prefix the
// package stub reads, and Sidecar's entries in the file managers' menus;
// uninstalling leaves nothing of it, no registry value either.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "siblings/tests/child_exit.h"
#include "siblings/tests/publication_fixture.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of a key in a desktop entry's main group.
std::string EntryValue(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + key.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

// The registry's values (lines that set one) in every hive file.
std::vector<std::string> RegistryValues(const fs::path& folder) {
  std::vector<std::string> values;
  if (!fs::exists(folder)) return values;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::istringstream in(ReadText(e.path()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && (line[0] == '@' || line[0] == '"')) values.push_back(line);
  }
  return values;
}

// Everything under a folder: each path (relative) with what it is and holds.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) {
      paths[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      paths[name] = "folder";
    } else {
      paths[name] = "file: " + ReadText(e.path());
    }
  }
  return paths;
}

class InstallE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "siblings-install";
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    prefix_ = dir_ / "prefix with blanks";
    registry_ = dir_ / "home" / "data" / "leafwright" / "registry";
  }

  // Runs the install script as a person whose home is the test's.
  int Install(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", std::string(LW_SOURCE_DIR) + "/scripts/install.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                    "XDG_DATA_HOME=" + (dir_ / "home" / "data").string(),
                                    "XDG_CONFIG_HOME=" + (dir_ / "home" / "config").string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> args_c, env_c;
    for (std::string& a : argv) args_c.push_back(a.data());
    args_c.push_back(nullptr);
    for (std::string& v : env) env_c.push_back(v.data());
    env_c.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args_c.data(), env_c.data()) != 0) return -1;
    return siblingstest::WaitForExit(pid, 120);
  }

  fs::path dir_;
  fs::path prefix_;
  fs::path registry_;  // the registry's default place in that home
};

TEST_F(InstallE2e, InstallsIntoAPrefixAndUninstallsLeavingNothing) {
  const fs::path bin = siblingstest::ProgramDir();
  ASSERT_EQ(Install({"--prefix", prefix_.string(), "--bin", bin.string()}), 0);
  const fs::path lib = prefix_ / "lib" / "leafwright";

  // The programs and what they load, linked from PREFIX/bin.
  for (const char* name : {"Leafwright", "Vitrine"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_symlink(prefix_ / "bin" / name));
    EXPECT_EQ(fs::canonical(prefix_ / "bin" / name), fs::canonical(lib / name));
    EXPECT_EQ(access((prefix_ / "bin" / name).c_str(), X_OK), 0);
  }
  for (const char* name : {"sidecar_host", "PackageStub", "libSidecar.so", "libPackage.so", "libLoomwork.so",
                           "data.xml", "data_jp2.xml", "word_helper.py", "ruffle/ruffle.js"})
    EXPECT_TRUE(fs::is_regular_file(lib / name)) << name;
  // Only what the programs use: no tests, no source maps.
  EXPECT_FALSE(fs::exists(lib / "siblings_tests"));
  for (const auto& e : fs::directory_iterator(lib / "ruffle")) EXPECT_NE(e.path().extension(), ".map");

  // The desktop entries: Leafwright offered for Word documents, Vitrine
  // for movies, with their icons.
  const std::string leafwright = ReadText(prefix_ / "share" / "applications" / "leafwright.desktop");
  EXPECT_EQ(EntryValue(leafwright, "Exec"), "\"" + (prefix_ / "bin" / "Leafwright").string() + "\" %f");
  EXPECT_EQ(EntryValue(leafwright, "MimeType"),
            "application/msword;application/vnd.openxmlformats-officedocument.wordprocessingml.document;"
            "application/rtf;application/vnd.oasis.opendocument.text;");
  EXPECT_EQ(EntryValue(leafwright, "Icon"), "leafwright");
  const std::string vitrine = ReadText(prefix_ / "share" / "applications" / "vitrine.desktop");
  EXPECT_EQ(EntryValue(vitrine, "Exec"), "\"" + (lib / "vitrine-open").string() + "\" %f");
  EXPECT_EQ(EntryValue(vitrine, "Icon"), "vitrine");
  for (const char* icon : {"leafwright.png", "vitrine.png"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share" / "icons" / "hicolor" / "32x32" / "apps" / icon)) << icon;

  // Where the package stub reads the prefix from.
  const fs::path record = dir_ / "home" / "data" / "leafwright" / "install-prefix";
  EXPECT_EQ(ReadText(record), prefix_.string() + "\n");
  struct stat st;
  ASSERT_EQ(stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);

  // Sidecar: registered for the user, its entry in the menus, run by the
  // installed host.
  const fs::path kde = dir_ / "home" / "data" / "kio" / "servicemenus" / "leafwright-sidecar.desktop";
  EXPECT_NE(ReadText(kde).find((lib / "sidecar_host").string()), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "home" / "data" / "nautilus" / "scripts" / "Convert to SWF with Tamsel Pendrell"));
  EXPECT_NE(ReadText(dir_ / "home" / "config" / "Thunar" / "uca.xml").find("leafwright-sidecar-convert"),
            std::string::npos);
  EXPECT_FALSE(RegistryValues(registry_).empty());

  // Installing again over it keeps one of everything.
  ASSERT_EQ(Install({"--prefix", prefix_.string(), "--bin", bin.string()}), 0);
  EXPECT_TRUE(fs::is_symlink(prefix_ / "bin" / "Vitrine"));

  ASSERT_EQ(Install({"--uninstall", "--prefix", prefix_.string()}), 0);
  EXPECT_FALSE(fs::exists(prefix_)) << "the install made the prefix; nothing of it is left";
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(kde));
  EXPECT_FALSE(fs::exists(dir_ / "home" / "data" / "nautilus" / "scripts" / "Convert to SWF with Tamsel Pendrell"));
  EXPECT_EQ(ReadText(dir_ / "home" / "config" / "Thunar" / "uca.xml").find("leafwright-sidecar-convert"),
            std::string::npos);
  EXPECT_EQ(RegistryValues(registry_), std::vector<std::string>{});
  // The home is as it was before the install.
  EXPECT_EQ(Snapshot(dir_ / "home"), (std::map<std::string, std::string>{}));
  // Nothing is left to take out.
  EXPECT_EQ(Install({"--uninstall", "--prefix", prefix_.string()}), 1);
}

// What the person had in the home before the install (another program's
// action in Thunar's menu, a value of their own in the registry's user
// hive) is still there after the uninstall, and nothing else is.
TEST_F(InstallE2e, UninstallKeepsWhatThePersonHadInTheHome) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home / "config" / "Thunar");
  std::ofstream(home / "config" / "Thunar" / "uca.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Open Terminal Here</name>\n"
         "\t<unique-id>person-terminal</unique-id>\n\t<command>exo-open --launch TerminalEmulator</command>\n"
         "</action>\n</actions>\n";
  fs::create_directories(registry_);
  std::ofstream(registry_ / "user.reg") << "Leafwright Registry Hive 1\n\n[Software\\Person]\n\"Colour\"=\"blue\"\n";
  const std::map<std::string, std::string> before = Snapshot(home);

  ASSERT_EQ(Install({"--prefix", prefix_.string(), "--bin", siblingstest::ProgramDir().string()}), 0);
  EXPECT_NE(ReadText(home / "config" / "Thunar" / "uca.xml").find("leafwright-sidecar-convert"), std::string::npos);
  ASSERT_EQ(Install({"--uninstall", "--prefix", prefix_.string()}), 0);

  std::map<std::string, std::string> after = Snapshot(home);
  // The two files the install changed hold what they held (rewritten).
  const std::string uca = after["config/Thunar/uca.xml"];
  EXPECT_NE(uca.find("<unique-id>person-terminal</unique-id>"), std::string::npos) << uca;
  EXPECT_EQ(uca.find("leafwright"), std::string::npos) << uca;
  EXPECT_EQ(RegistryValues(registry_), std::vector<std::string>{"\"Colour\"=\"blue\""});
  for (const char* changed : {"config/Thunar/uca.xml", "data/leafwright/registry/user.reg"})
    after[changed] = before.at(changed);
  EXPECT_EQ(after, before);
}

}  // namespace
