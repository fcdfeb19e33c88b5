/*
 * Checks starting programs and opening documents, with the test program itself as the program that
 * gets started. A test sets LW_CORE_ECHO to an output file and launches; the child inherits the
 * variable, writes its folder and arguments to that file during static initialization and exits
 * before running a test. The parent polls for the file and compares the record with what it
 * passed. Other tests check failure codes, name mapping, the command line and a recorder that
 * keeps launches from happening. The working folder, PATH, the opener and the arguments belong to
 * the whole process, so tests that change them put them back at their end.
 */
#include "platform/core/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "platform/core/kernel.h"

using lw::test::read_file;
using lw::test::TempDir;

namespace {

// When started as a helper by these tests, the program writes its working
// folder and its arguments to the file named in LW_CORE_ECHO and ends.
const bool g_echo_helper = [] {
  // This runs before main, so a child never gets as far as the test runner. An unset or empty
  // variable means an ordinary test run.
  const char* out = std::getenv("LW_CORE_ECHO");
  if (!out || !*out) return false;
  char cwd[4096] = {};
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string record = std::string(cwd) + '\n';
  // Each argument ends in \x01 because arguments may themselves hold spaces, quotes and newlines;
  // an empty argument still leaves its mark.
  for (const std::string& a : lw::process_arguments()) record += a + '\x01';
  // The parent waits only for the file to exist. Writing under another name and renaming makes the
  // record appear whole; otherwise the parent could read half of it.
  const std::string temp = std::string(out) + ".part";
  lw::test::write_file(temp, record);
  rename(temp.c_str(), out);
  // Leaves at once, without exit handlers or destructors, and with the status 0 that wait_process
  // is expected to return.
  _exit(0);
}();

std::string self_path() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
}

// Both fields stay empty when no usable record arrived, so tests assert the argument count before
// they index.
struct Echo {
  std::string cwd;
  std::vector<std::string> args;
};

// Waits for the helper's record (ShellExecute does not wait for it).
Echo wait_for_echo(const std::string& path) {
  // Gives up after 500 sleeps of 10 ms, about five seconds.
  for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i) Sleep(10);
  const std::string record = read_file(path);
  Echo echo;
  // Only the first newline is a separator; later ones belong to arguments, as in the parameter
  // string that ends in line2.
  const size_t nl = record.find('\n');
  if (nl == std::string::npos) return echo;
  echo.cwd = record.substr(0, nl);
  size_t start = nl + 1;
  // Each \x01 closes one argument, so a record of a\x01b\x01 gives a and b. Text after the last
  // mark would be dropped.
  for (size_t end; (end = record.find('\x01', start)) != std::string::npos; start = end + 1) {
    echo.args.push_back(record.substr(start, end - start));
  }
  return echo;
}

// Keeps LW_CORE_ECHO set for one scope. It must be alive at the launch, because the child takes
// its environment from this process, and gone afterwards, or later children would write to the old
// file.
class EchoEnv {
 public:
  explicit EchoEnv(const std::string& out) { setenv("LW_CORE_ECHO", out.c_str(), 1); }
  ~EchoEnv() { unsetenv("LW_CORE_ECHO"); }
};

}  // namespace

TEST(ProcessTest, ParameterStringArrivesAsOneUntouchedArgument) {
  // A helper has already exited by now, so the flag is false in any process that gets here.
  ASSERT_FALSE(g_echo_helper);
  TempDir dir("launch");
  const std::string out = dir / "echo";
  // A shell would split this string, run the touch commands or redirect output. That it arrives as
  // one argument, and that neither pwned file appears, shows that no shell took part.
  const std::string parameters = "/c 8947848 /f " + dir.path() + "/My Docs/main.swf \"quoted\" 'single' $(touch " +
                                 dir.path() + "/pwned) ; touch " + dir.path() + "/pwned2 | & > < * ? \\ `id`\nline2";
  EchoEnv env(out);
  const HINSTANCE r = ShellExecuteA(nullptr, "open", (self_path() + ".exe").c_str(), parameters.c_str(),
                                    dir.path().c_str(), SW_SHOWNORMAL);
  // By the platform's convention a result above 32 means success; smaller values are error codes.
  EXPECT_GT(reinterpret_cast<INT_PTR>(r), 32);
  const Echo echo = wait_for_echo(out);
  ASSERT_EQ(echo.args.size(), 2u);
  EXPECT_EQ(echo.args[0], self_path());
  EXPECT_EQ(echo.args[1], parameters);
  EXPECT_EQ(echo.cwd, dir.path());
  EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0);
  EXPECT_NE(access((dir / "pwned2").c_str(), F_OK), 0);
}

TEST(ProcessTest, ProgramWithoutParametersGetsNoArgument) {
  TempDir dir("launch-noargs");
  const std::string out = dir / "echo";
  EchoEnv env(out);
  // The list passed includes the program's own name, so one recorded argument means that no
  // parameter was given.
  const pid_t pid = lw::spawn_process(self_path(), {self_path()}, {}, false);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(lw::wait_process(pid), 0);
  EXPECT_EQ(wait_for_echo(out).args.size(), 1u);
  // The variable is still set, so this child too ends as a helper instead of running the tests
  // again. The upper-case suffix is dropped as well.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, (self_path() + ".EXE").c_str(), "", nullptr, 1)), 32);
}

TEST(ProcessTest, DocumentsFoldersAndAddressesGoToTheOpener) {
  TempDir dir("opener");
  const std::string doc = dir / "-Report.doc";
  lw::test::write_file(doc, "doc");
  // With the test program as the opener, the echo shows exactly what an opener would be handed.
  lw::SetOpenerProgram(self_path());
  struct Case {
    const char* verb;
    std::string file;
    std::string arrives;
  } cases[] = {
      {"open", doc, doc},
      {"explore", dir.path(), dir.path()},
      {nullptr, "https://example.com/a b?x=1&y=2", "https://example.com/a b?x=1&y=2"},
      {"open", "-Report.doc", dir.path() + "/-Report.doc"},  // resolved in the given folder
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs a fresh file: wait_for_echo returns as soon as the file exists and would
    // otherwise read the record of the case before.
    const std::string out = dir / ("echo" + std::to_string(n++));
    EchoEnv env(out);
    // The relative name must arrive as a full path, which also keeps an opener from taking its
    // leading dash for an option.
    const bool relative = c.file[0] == '-';
    const HINSTANCE r = ShellExecuteA(nullptr, c.verb, c.file.c_str(), "ignored", relative ? dir.path().c_str() : nullptr, 1);
    ASSERT_GT(reinterpret_cast<INT_PTR>(r), 32) << c.file;
    const Echo echo = wait_for_echo(out);
    // The program name and the item to open, nothing more: the parameter string is not passed on
    // to an opener.
    ASSERT_EQ(echo.args.size(), 2u) << c.file;
    EXPECT_EQ(echo.args[1], c.arrives);
  }
  lw::ResetProcessState();
}

// A missing file and a missing folder have codes of their own. NotProgram.exe maps to the existing
// NotProgram, so the launch gets past the search and fails on permission. Exploring a plain file
// and printing a text file are both reported as having no association.
TEST(ProcessTest, ShellExecuteFailureCodes) {
  TempDir dir("se-fail");
  lw::test::write_file(dir / "file.txt", "x");
  lw::test::write_file(dir / "NotProgram", "x");  // exists but cannot run
  struct Case {
    const char* verb;
    std::string file;
    INT_PTR want;
  } cases[] = {
      {"open", dir / "Missing.exe", SE_ERR_FNF},
      {"open", dir / "no/Missing.exe", SE_ERR_PNF},
      {"open", dir / "missing.doc", SE_ERR_FNF},
      {"open", dir / "NotProgram.exe", SE_ERR_ACCESSDENIED},
      {"print", dir / "file.txt", SE_ERR_NOASSOC},
      {"explore", dir / "file.txt", SE_ERR_NOASSOC},
      {"open", "", SE_ERR_FNF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, 1)), c.want)
        << c.file;
  }
}

// Programs lose .exe, and libraries turn from stem.dll into libstem.so, with the suffix matched in
// any case. Each mapping leaves the other's suffix alone, and only the end of the name counts, so
// /a.exe.dir/x stays as it is.
TEST(ProcessTest, NameMapping) {
  struct Case {
    const char* in;
    const char* program;
    const char* library;
  } cases[] = {
      {"/opt/lw/Vitrine.exe", "/opt/lw/Vitrine", "/opt/lw/Vitrine.exe"},
      {"/opt/lw/Loomwork.dll", "/opt/lw/Loomwork.dll", "/opt/lw/libLoomwork.so"},
      {"Package.DLL", "Package.DLL", "libPackage.so"},
      {"LEAFWRIGHT.EXE", "LEAFWRIGHT", "LEAFWRIGHT.EXE"},
      {"/a.exe.dir/x", "/a.exe.dir/x", "/a.exe.dir/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lw::map_program_name(c.in), c.program);
    EXPECT_EQ(lw::map_library_name(c.in), c.library);
  }
}

// The program is quoted and gets .exe back, while the parameters follow as they came: quotes
// inside them are not escaped.
TEST(ProcessTest, CommandLineHasThePlatformShape) {
  lw::SetProcessArguments({"/opt/lw/Leafwright", "/home/u/My \"Doc\".doc"});
  EXPECT_STREQ(GetCommandLineA(), "\"/opt/lw/Leafwright.exe\" /home/u/My \"Doc\".doc");
  EXPECT_EQ(lw::command_line_parameters(), "/home/u/My \"Doc\".doc");
  lw::SetProcessArguments({"/opt/lw/Vitrine", "/c 255 /f /out/main.swf"});
  EXPECT_EQ(lw::command_line_parameters(), "/c 255 /f /out/main.swf");
  lw::ResetProcessState();
  const std::string real = GetCommandLineA();
  // rfind limited to position 0 is a test for a prefix; what follows depends on how the tests were
  // started.
  EXPECT_EQ(real.rfind("\"" + self_path() + ".exe\"", 0), 0u);
  EXPECT_EQ(GetCommandLineA(), GetCommandLineA());  // one stable buffer
}

TEST(ProcessTest, BareProgramNameIsCheckedAndStartedInOneFolder) {
  TempDir dir("bare");
  const std::string folder = dir / "prog";
  const std::string elsewhere = dir / "elsewhere";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  // The link gives the test program a second name. The helper's first argument then shows which
  // path was used for the launch.
  ASSERT_EQ(symlink(self_path().c_str(), (folder + "/Leafwright").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const char* path_before = std::getenv("PATH");
  // Copied at once, because the setenv below may invalidate the pointer from getenv.
  const std::string saved_path = path_before ? path_before : "";
  // The program is on PATH, but PATH is never searched.
  setenv("PATH", (folder + ":" + saved_path).c_str(), 1);

  // Named with its folder as the directory: that file, started there.
  {
    const std::string out = dir / "echo1";
    EchoEnv env(out);
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "Leafwright.exe", "x.doc", folder.c_str(), 1)), 32);
    const Echo echo = wait_for_echo(out);
    ASSERT_EQ(echo.args.size(), 2u);
    EXPECT_EQ(echo.args[0], folder + "/Leafwright");
    EXPECT_EQ(echo.cwd, folder);
  }
  // A relative directory: the program checked is the program started,
  // though the child starts in that directory.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    const std::string out = dir / "echo2";
    EchoEnv env(out);
    // The first argument must be a full path. If prog/Leafwright were passed on, the child,
    // already started in prog, would look for prog/prog/Leafwright.
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "Leafwright.exe", "x.doc", "prog", 1)), 32);
    const Echo echo = wait_for_echo(out);
    ASSERT_EQ(echo.args.size(), 2u);
    EXPECT_EQ(echo.args[0], folder + "/Leafwright");
    EXPECT_EQ(echo.cwd, folder);
  }
  // No directory: the current folder only.
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  {
    const std::string out = dir / "echo3";
    EchoEnv env(out);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "Leafwright.exe", "x.doc", nullptr, 1)), SE_ERR_FNF);
    // Leaves a child started by mistake time to write its record before the check.
    Sleep(200);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  ASSERT_EQ(chdir(cwd), 0);
  setenv("PATH", saved_path.c_str(), 1);
}

TEST(ProcessTest, LaunchRecorderRecordsAndStartsNothing) {
  TempDir dir("recorder");
  const std::string out = dir / "echo";
  EchoEnv env(out);
  {
    // While the recorder lives, a launch is only noted and 33, the lowest success value, is
    // returned. This holds even for a path that does not exist.
    lw::LaunchRecorder recorder;
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, (self_path() + ".exe").c_str(), "/c 1 /f a b",
                                                      nullptr, SW_SHOWNORMAL)),
              33);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"/no/such/Leafwright.exe", u"C:\\\u00e9.doc",
                                                      u"/opt", SW_SHOWMAXIMIZED)),
              33);
    const auto records = recorder.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].verb.has_value());
    EXPECT_EQ(records[0].file, self_path() + ".exe");
    EXPECT_EQ(records[0].parameters, "/c 1 /f a b");
    EXPECT_FALSE(records[0].folder.has_value());
    EXPECT_EQ(records[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(records[1].verb, "open");
    EXPECT_EQ(records[1].parameters, "C:\\\xc3\xa9.doc");
    EXPECT_EQ(records[1].folder, "/opt");
    EXPECT_EQ(records[1].show, SW_SHOWMAXIMIZED);
    recorder.clear();
    EXPECT_TRUE(recorder.records().empty());
  }
  // The variable is still set, so the first launch would have left an echo had it been started,
  // even after the recorder was gone.
  Sleep(200);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}
