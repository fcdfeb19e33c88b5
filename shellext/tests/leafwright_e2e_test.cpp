// Cross-check with the real converter: the handler, installed for the user
// from a program folder that holds the real Leafwright beside it, starts
// Leafwright on a document whose name holds blanks and double quotes, and
// Leafwright's input page holds the path as the converter reads its
// command line: everything after ".EXE", every double quote removed.
// Leafwright runs offscreen and, through its test switch, writes what its
// input page holds once the wizard is shown, then closes.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sidecar_test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lw::test::read_file;
using lw::test::TempDir;

// Sets an environment variable while the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) saved_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The programs a host started stay in the host's process group after the
// host has ended. This test process adopts them (as their subreaper), so it
// can wait for them and, at the end, stop whatever of the group still runs:
// only while a child of ours is in the group does the group's number stand
// for it.
class AdoptedGroup {
 public:
  AdoptedGroup() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptedGroup() {
    if (group_ > 0 && !WaitForGroup(std::chrono::seconds(10))) {
      kill(-group_, SIGKILL);
      while (waitpid(-group_, nullptr, 0) > 0) {
      }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  AdoptedGroup(const AdoptedGroup&) = delete;
  AdoptedGroup& operator=(const AdoptedGroup&) = delete;

  void Watch(pid_t group) { group_ = group; }
  // Reaps the group's programs as they end; true once none is left.
  bool WaitForGroup(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
      const pid_t done = waitpid(-group_, nullptr, WNOHANG);
      if (done < 0) return true;  // no child of ours in the group
      if (done == 0) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

 private:
  pid_t group_ = -1;
};

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The report's lines, "name<TAB>value"; empty until the whole file is there.
std::map<std::string, std::string> WaitForReport(const std::string& path, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!fs::exists(path) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::map<std::string, std::string> fields;
  const std::string text = read_file(path);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) fields[line.substr(0, tab)] = Unescaped(line.substr(tab + 1));
    start = end + 1;
  }
  return fields;
}

TEST(SidecarLeafwrightE2e, TheStartedLeafwrightShowsTheDocumentOnItsInputPage) {
  const std::string bin = lw::test::program_folder();
  if (!fs::exists(bin + "Leafwright")) GTEST_SKIP() << "Leafwright is not built";
  lw::test::ScopedHives hives;
  TempDir program("leafwright-program"), documents("documents"), home("leafwright-home");

  // One program folder: the real Leafwright and the library, and the
  // platform's libraries both find beside themselves.
  const std::string folder = program.path() + "/";
  fs::copy_file(bin + "Leafwright", folder + "Leafwright");
  fs::copy_file(bin + "libSidecar.so", folder + "libSidecar.so");
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("libplatform_", 0) == 0 && entry.path().extension() == ".so")
      fs::create_symlink(entry.path(), folder + name);
  }

  const std::string document = documents.path() + "/My \"odd\" Report.doc";
  lw::test::write_file(document, "never opened: the wizard closes on its input page");
  const std::string report = home.path() + "/input-page.txt";
  // What the host passes on to Leafwright: no display, settings of its own.
  ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
  ScopedVariable config("XDG_CONFIG_HOME", home.path() + "/config");
  ScopedVariable reportTo("LW_TEST_INPUT_PAGE_REPORT", report);

  const auto host = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {bin + "sidecar_host"};
    argv.insert(argv.end(), args.begin(), args.end());
    return lw::test::RunLeavingStarted(argv);
  };
  ASSERT_EQ(host({"--install", "user", folder + "libSidecar.so"}).exit_code, 0);

  AdoptedGroup started;
  const lw::test::Finished invoked = host({"--invoke", "1", document});
  started.Watch(invoked.group);
  ASSERT_EQ(invoked.exit_code, 0) << invoked.output;

  const std::map<std::string, std::string> page = WaitForReport(report, std::chrono::seconds(60));
  ASSERT_FALSE(page.empty()) << "Leafwright wrote no report of its input page";
  const std::string expected = documents.path() + "/My odd Report.doc";
  EXPECT_EQ(page.at("m_bInputFromCommandLine"), "1");
  EXPECT_EQ(page.at("m_strInputFile"), expected);
  EXPECT_EQ(page.at("input field"), expected);
  // Leafwright closes its wizard and ends by itself.
  EXPECT_TRUE(started.WaitForGroup(std::chrono::seconds(20)));
}

}  // namespace
