// The office's run with a stand-in office: the stall limit, the
// environment it starts with, a retry after it dies, how its ends are told
// apart, and the single-instance pipes it leaves.
#include "platform/office/office_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/temp_folder.h"
#include "testsupport/office_tools.h"

namespace {

namespace fs = std::filesystem;
using lw::office::FindOfficeTools;
using lw::office::Layout;
using lw::office::OfficeRun;
using lw::office::OfficeTools;
using lw::test::ProcessesNaming;

// The office's run, with a stand-in office (a script) that behaves as the case needs: it finds its run folder from
// the profile it is given and writes there what the helper would.
class OfficeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("LW_TEST_OUTPUT");
    // A folder of the test's own: the tests may run side by side.
    dir_ = fs::path(base && *base ? base : "/tmp") / "platform_office_tests" /
           ("office-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tools_.soffice = (dir_ / "soffice").string();
    tools_.helper = (dir_ / "soffice").string();
    std::ofstream(dir_ / "document.odt") << "document";
  }
  // Runs the office with the stand-in's script body (sh; $run is the
  // run's folder) and a stall limit; the error it gives.
  std::string RunWith(const std::string& body, std::chrono::seconds limit, std::chrono::steady_clock::duration* took) {
    {
      std::ofstream script(tools_.soffice);
      script << "#!/bin/sh\n"
                "for a in \"$@\"; do case \"$a\" in -env:UserInstallation=file://*) "
                "p=\"${a#-env:UserInstallation=file://}\";; esac; done\n"
                "run=\"${p%/profile}\"\n"
             << body << "\n";
    }
    fs::permissions(tools_.soffice, fs::perms::owner_all);
    // The run lives on, with its work folder, until the next one.
    run_ = std::make_unique<OfficeRun>(tools_, limit);
    Layout layout;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_->Lay((dir_ / "document.odt").string(), &layout, &error));
    *took = std::chrono::steady_clock::now() - start;
    folder_ = run_->work_folder();
    EXPECT_EQ(ProcessesNaming(folder_), 0);
    return error;
  }
  fs::path dir_;
  OfficeTools tools_;
  std::string folder_;
  std::unique_ptr<OfficeRun> run_;
};

// The limit is on the time without progress: a helper that stops making
// progress is stopped at the limit, one that keeps making progress for
// longer than the limit is not.
TEST_F(OfficeRunTest, AStallEndsTheOfficeNotItsLength) {
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(RunWith("touch \"$run/started\"; exec sleep 60", std::chrono::seconds(2), &took),
            "the office made no progress for 2 seconds");
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(RunWith("touch \"$run/started\"\n"
                    "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.4; date +%s.%N > \"$run/progress\"; done\n"
                    "echo 1 > \"$run/finished\"",
                    std::chrono::seconds(2), &took),
            "the office could not lay the document out");
  EXPECT_GT(took, std::chrono::seconds(3));
}

// The office starts with a controlled environment: the system's folders on
// PATH, its temporary files in the run's folder, nothing of a user's
// Python.
TEST_F(OfficeRunTest, TheOfficesEnvironmentIsControlled) {
  setenv("PYTHONHOME", "/home/someone/.pyenv", 1);
  setenv("PYTHONPATH", "/home/someone/lib", 1);
  setenv("LD_LIBRARY_PATH", "/home/someone/lib", 1);
  std::chrono::steady_clock::duration took{};
  const std::string error = RunWith("env > \"$run/env.txt\"; touch \"$run/started\"; echo 1 > \"$run/finished\"",
                                    std::chrono::seconds(30), &took);
  unsetenv("PYTHONHOME");
  unsetenv("PYTHONPATH");
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(error, "the office could not lay the document out");
  std::ifstream in(folder_ + "/run1/env.txt");
  const std::string env((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(env.find("PATH=/usr/local/bin:/usr/bin:/bin"), std::string::npos) << env;
  EXPECT_NE(env.find("TMPDIR=" + folder_ + "/run1/tmp\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("PYTHON"), std::string::npos) << env;
  EXPECT_EQ(env.find("LD_LIBRARY_PATH"), std::string::npos) << env;
  // The helper finds its job through the environment.
  EXPECT_NE(env.find("LW_OFFICE_JOB=" + folder_ + "/run1/job.txt\n"), std::string::npos) << env;
}

// An office that dies under the helper is run once more in a clean folder
// of its own, which holds nothing of the first run (its partial PDF, its
// lock); one that ends before the helper begins is said to have ended, and
// a helper that fails says why.
TEST_F(OfficeRunTest, ARetryStartsCleanAndEndsAreToldApart) {
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(RunWith("touch \"$run/started\"\n"
                    "case \"$run\" in *run1) echo partial > \"$run/document.pdf\"; kill -9 $$;; esac\n"
                    "if [ -e \"$run/document.pdf\" ] || [ -e \"$run/../run1/document.pdf\" ]; then "
                    "echo 9 > \"$run/finished\"; else echo 2 > \"$run/finished\"; fi",
                    std::chrono::seconds(30), &took),
            "it is damaged and cannot be read");
  EXPECT_EQ(RunWith("kill -9 $$", std::chrono::seconds(30), &took), "the office ended before it began its work");
  // A helper that failed says why, and that is told as text.
  EXPECT_EQ(RunWith("touch \"$run/started\"; printf '1\\nno progress after loading\\001\\n' > \"$run/finished\"",
                    std::chrono::seconds(30), &took),
            "the office could not lay the document out: no progress after loading?");
}

// An office's folder made inside a conversion's own work folder leaves it
// when the run is closed, so the conversion's folder can go at once, and
// is removed in the background from the private temporary folder.
TEST_F(OfficeRunTest, ClosingTakesTheFolderOutOfTheConversions) {
  const std::string temp = lw::private_temp_folder();
  ASSERT_FALSE(temp.empty());
  lw::WorkFolder conversion;
  ASSERT_TRUE(conversion.create(temp, "office-run-test-"));
  const lw::ThreadTempFolder scope(conversion.path());
  std::chrono::steady_clock::duration took{};
  RunWith("touch \"$run/started\"; echo 1 > \"$run/finished\"", std::chrono::seconds(30), &took);
  ASSERT_EQ(folder_.compare(0, conversion.path().size(), conversion.path()), 0) << folder_;
  ASSERT_TRUE(fs::exists(folder_ + "/run1/profile"));
  run_->Close();
  EXPECT_FALSE(fs::exists(folder_));
  for (const auto& entry : fs::directory_iterator(conversion.path()))
    EXPECT_NE(entry.path().filename().string().rfind("word-", 0), 0u) << entry.path();
  const std::string moved = temp + fs::path(folder_).filename().string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((fs::exists(moved) || fs::exists(moved + ".gone")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(moved + ".gone"));
}

// The single-instance pipe an office leaves in /tmp when it is ended
// without shutting down goes once its run is over; the pipe of an office
// that still runs (here one the test listens on) stays.
TEST_F(OfficeRunTest, AnOfficesLeftPipeGoesALiveOneStays) {
  const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(geteuid()) + "_SingleOfficeIPC_leafwright-test-";
  const std::string left = prefix + "left-" + std::to_string(getpid());
  const std::string live = prefix + "live-" + std::to_string(getpid());
  unlink(live.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, live.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::chrono::steady_clock::duration took{};
  // The stand-in binds its pipe and ends without removing it.
  EXPECT_EQ(RunWith("/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' " +
                        left + "\ntouch \"$run/started\"; echo 1 > \"$run/finished\"",
                    std::chrono::seconds(30), &took),
            "the office could not lay the document out");
  EXPECT_FALSE(fs::exists(left)) << "a pipe nobody listens on was left";
  EXPECT_TRUE(fs::exists(live)) << "the pipe of a running office was removed";
  close(listener);
  unlink(live.c_str());
  unlink(left.c_str());
}

// Without soffice on PATH no office can lay a document out.
TEST(OfficeToolsTest, NoOfficeOnPathMeansNoOffice) {
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  OfficeTools tools;
  EXPECT_FALSE(FindOfficeTools(&tools));
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
