// The file managers' action files as scripts/file_manager_actions.py
// installs them for a user: each, read as its file manager reads it, runs
// the entry with the selected files as arguments of their own, from a
// program folder whose name needs quoting, for exactly one Word document
// and quietly for nothing else; installing twice keeps one Thunar action
// and the user's others; removing takes everything out, every registry
// value the install wrote included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sidecar_test_util.h"

namespace {

using lw::test::HiveText;
using lw::test::ProgramFolder;
using lw::test::read_file;
using lw::test::ScopedHives;
using lw::test::TempDir;
using lw::test::write_file;

// Sets an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) saved_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Runs a tool or an action's command to its end; true when it ended well.
bool RunTool(const std::vector<std::string>& argv, const std::string& folder = {}) {
  const lw::test::Finished finished = lw::test::RunLeavingStarted(argv, folder);
  if (finished.exit_code != 0) ADD_FAILURE() << finished.exit_code << ": " << finished.output;
  return finished.exit_code == 0;
}

// The value of a key in a desktop entry's group.
std::string DesktopValue(const std::string& text, const std::string& group, const std::string& key) {
  size_t at = text.find("[" + group + "]");
  if (at == std::string::npos) return {};
  const size_t end = text.find("\n[", at + 1);
  const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = body.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 2;
  return body.substr(at, body.find('\n', at) - at);
}

// An Exec value as a desktop-entry launcher reads it: string escapes, then
// words (double quotes with backslash escapes), then field codes (%F: the
// files, each a word; %%: '%').
std::vector<std::string> DesktopExec(const std::string& value, const std::vector<std::string>& files) {
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      s += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    if (s[i] == '"') {
      quoted = true;
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        word += s[i];
      }
      ++i;
    } else {
      for (; i < s.size() && s[i] != ' '; ++i) word += s[i];
    }
    if (!quoted && word == "%F") {
      argv.insert(argv.end(), files.begin(), files.end());
      continue;
    }
    std::string expanded;
    for (size_t k = 0; k < word.size(); ++k) {
      expanded += word[k];
      if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    argv.push_back(expanded);
  }
  return argv;
}

// A Thunar command as Thunar runs it: %F becomes the files, each quoted,
// %% a '%'; the line is then split into words as a shell would split it,
// and started without one.
std::vector<std::string> ThunarCommand(const std::string& command, const std::vector<std::string>& files) {
  std::string line;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size()) {
      const char code = command[++i];
      if (code == '%') {
        line += '%';
      } else if (code == 'F') {
        for (size_t f = 0; f < files.size(); ++f) {
          std::string q = "'";
          for (char c : files[f]) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
          line += (f ? " " : "") + q + "'";
        }
      }
      continue;
    }
    line += command[i];
  }
  std::vector<std::string> argv;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) argv.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      in_word = true;
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '\\' && i + 1 < line.size()) {
      in_word = true;
      word += line[++i];
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) argv.push_back(word);
  return argv;
}

std::string TagText(const std::string& xml, const std::string& tag, size_t from = 0) {
  const size_t at = xml.find("<" + tag + ">", from);
  if (at == std::string::npos) return {};
  const size_t start = at + tag.size() + 2;
  std::string text = xml.substr(start, xml.find("</" + tag + ">", start) - start);
  // The entities an XML writer uses in text.
  for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                  {"&amp;", "&"}}) {
    for (size_t p; (p = text.find(entity)) != std::string::npos;) text.replace(p, std::strlen(entity), c);
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// The values of a hive file, each with its key: what a registration wrote,
// whatever empty keys it left.
std::set<std::string> HiveValues(const std::string& text) {
  std::set<std::string> values;
  std::string key;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == '[') key = line;
    if (!line.empty() && (line[0] == '@' || line[0] == '"')) values.insert(key + " " + line);
    start = end + 1;
  }
  return values;
}

TEST(SidecarActionsTest, InstalledActionsRunTheEntryWithEachFileAsAnArgument) {
  lw::test::StartedPrograms started;
  ScopedHives hives;
  // The machine's list of approved extensions, as the file manager has it.
  lw::test::RegPut(HKEY_LOCAL_MACHINE, lw::test::kApprovedKey, "{11111111-2222-3333-4444-555555555555}",
                   "Someone else's extension");
  const std::set<std::string> machine_before = HiveValues(HiveText(hives.machine()));
  const std::set<std::string> user_before = HiveValues(HiveText(hives.user()));
  TempDir home("home");
  ScopedEnv home_env("HOME", home.path());
  ScopedEnv data_env("XDG_DATA_HOME", home / "data");
  ScopedEnv config_env("XDG_CONFIG_HOME", home / "config");
  // A program folder whose name every format must quote.
  ProgramFolder program("program", "bin 'it''s' \"odd\" $HOME `x` 100% \\ ;&|");
  std::filesystem::create_symlink(lw::test::program_folder() + "sidecar_host", program.folder() + "sidecar_host");
  // The user's own Thunar action stays.
  const std::string uca = home / "config/Thunar/uca.xml";
  std::filesystem::create_directories(home / "config/Thunar");
  write_file(uca,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Open Terminal Here</name>\n"
             "\t<unique-id>1234-1</unique-id>\n\t<command>exo-open --launch TerminalEmulator</command>\n"
             "\t<directories/>\n</action>\n</actions>\n");

  const std::string script = std::string(LW_SOURCE_DIR) + "/scripts/file_manager_actions.py";
  const std::vector<std::string> install = {"python3", script, "install", "--bin", program.folder()};
  ASSERT_TRUE(RunTool(install));
  ASSERT_TRUE(RunTool(install));

  const std::string kde = home / "data/kio/servicemenus/leafwright-sidecar.desktop";
  const std::string nautilus = home / "data/nautilus/scripts/Convert to SWF with Tamsel Pendrell";
  ASSERT_TRUE(Executable(kde));
  ASSERT_TRUE(Executable(nautilus));
  const std::string desktop = read_file(kde);
  EXPECT_EQ(DesktopValue(desktop, "Desktop Action convertToSwf", "Name"), "Convert to SWF with Tamsel Pendrell");
  // KDE and Thunar show the action for one Word document only.
  EXPECT_EQ(DesktopValue(desktop, "Desktop Entry", "MimeType"),
            "application/msword;application/vnd.openxmlformats-officedocument.wordprocessingml.document;");
  EXPECT_EQ(DesktopValue(desktop, "Desktop Entry", "X-KDE-MinNumberOfUrls"), "1");
  EXPECT_EQ(DesktopValue(desktop, "Desktop Entry", "X-KDE-MaxNumberOfUrls"), "1");
  const std::string uca_text = read_file(uca);
  EXPECT_EQ(Count(uca_text, "<unique-id>leafwright-sidecar-convert</unique-id>"), 1u);
  EXPECT_EQ(Count(uca_text, "<unique-id>1234-1</unique-id>"), 1u);
  const size_t ours = uca_text.find("leafwright-sidecar-convert");
  const std::string command = TagText(uca_text, "command", uca_text.rfind("<action>", ours));
  EXPECT_EQ(TagText(uca_text, "range", uca_text.rfind("<action>", ours)), "1-1");
  EXPECT_EQ(TagText(uca_text, "patterns", uca_text.rfind("<action>", ours)), "*.doc;*.docx;*.DOC;*.DOCX;*.Doc;*.Docx");

  TempDir documents("documents");
  const std::string d = documents.path() + "/";
  const std::vector<std::string> names = {"My Report.doc", "it's \"quoted\" $(touch pwned).doc", "-rf.docx",
                                          "100% \\ `x`;&|.doc", "\xC3\x9C" "bersicht.doc"};
  for (const std::string& name : names) write_file(d + name, "document");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Nautilus: the script, run in the folder with the file's name.
    ASSERT_TRUE(RunTool({nautilus, name}, documents.path()));
    // KDE and Thunar: their command lines read as they read them, with
    // the file's whole path.
    ASSERT_TRUE(RunTool(DesktopExec(DesktopValue(desktop, "Desktop Action convertToSwf", "Exec"), {d + name})));
    ASSERT_TRUE(RunTool(ThunarCommand(command, {d + name})));
    const auto records = program.WaitForRecords(3);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) EXPECT_EQ(record, std::vector<std::string>{d + name});
    program.ClearRecords();
  }
  EXPECT_FALSE(std::filesystem::exists(d + "pwned"));

  // Anything but exactly one Word document: nothing starts and nothing is
  // said (Nautilus shows its scripts for any selection).
  write_file(d + "notes.txt", "text");
  std::filesystem::create_directories(d + "Folder.doc");
  write_file(d + "Folder.doc/inside.txt", "text");
  const std::vector<std::vector<std::string>> refused = {
      {"notes.txt"},           {"Folder.doc"},           {"Folder.doc/inside.txt"}, {"missing.doc"},
      {"My Report.doc", "-rf.docx"}, {"My Report.doc", "notes.txt"}};
  for (const std::vector<std::string>& selection : refused) {
    SCOPED_TRACE(selection[0] + (selection.size() > 1 ? " and " + selection[1] : std::string()));
    std::vector<std::string> paths;
    for (const std::string& name : selection) paths.push_back(d + name);
    std::vector<std::string> nautilus_argv = {nautilus};
    nautilus_argv.insert(nautilus_argv.end(), selection.begin(), selection.end());
    for (const std::vector<std::string>& argv :
         {nautilus_argv, DesktopExec(DesktopValue(desktop, "Desktop Action convertToSwf", "Exec"), paths),
          ThunarCommand(command, paths)}) {
      const lw::test::Finished run = lw::test::RunLeavingStarted(argv, documents.path());
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "");
    }
  }
  EXPECT_TRUE(started.WaitUntilEnded());  // a wrongly started program has written
  EXPECT_TRUE(program.Records().empty());

  ASSERT_TRUE(RunTool({"python3", script, "remove", "--bin", program.folder()}));
  EXPECT_FALSE(std::filesystem::exists(kde));
  EXPECT_FALSE(std::filesystem::exists(nautilus));
  const std::string uca_after = read_file(uca);
  EXPECT_EQ(Count(uca_after, "leafwright-sidecar-convert"), 0u);
  EXPECT_EQ(Count(uca_after, "<unique-id>1234-1</unique-id>"), 1u);
  EXPECT_FALSE(lw::test::RegExists(HKEY_CLASSES_ROOT, std::string("CLSID\\") + lw::test::kClsidText));
  // Every value the install wrote is gone, the Approved value included.
  EXPECT_EQ(HiveValues(HiveText(hives.machine())), machine_before);
  EXPECT_EQ(HiveValues(HiveText(hives.user())), user_before);
}

}  // namespace
