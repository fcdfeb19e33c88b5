#include "platform/core/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core_test_util.h"

using lw::ChildProcess;
using lw::ProgramRun;
using lw::RunOutcome;
using lw::test::read_file;
using lw::test::TempDir;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Whether a process of that id is still alive (a zombie counts as gone).
bool alive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

// Waits a little for a process to go (reaping by init takes a moment).
bool gone_soon(pid_t pid) {
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(20ms);
  return !alive(pid);
}

pid_t read_pid(const std::string& file) {
  for (int i = 0; i < 100; ++i) {
    const std::string text = read_file(file);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stoi(text));
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// A program that starts a grandchild, notes its id in a file, and waits.
ProgramRun with_grandchild(const std::string& pid_file) {
  return {{"sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pid_file}, "", ""};
}

TEST(RunProgramTest, ExitStatusOutputAndFolder) {
  TempDir dir("run");
  const ProgramRun run{{"sh", "-c", "pwd; echo err >&2; exit 3"}, dir / "log", dir.path()};
  const lw::RunResult r = lw::run_program(run, 10s);
  EXPECT_EQ(r.outcome, RunOutcome::kExited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "log"), dir.path() + "\nerr\n");
}

TEST(RunProgramTest, ArgumentsArriveUntouched) {
  TempDir dir("run");
  const std::string awkward = "a b \"c\" $(touch x) ; `y` -z";
  const ProgramRun run{{"printf", "%s|", awkward, "-n"}, dir / "log", dir.path()};
  EXPECT_TRUE(lw::run_program(run, 10s).ok());
  EXPECT_EQ(read_file(dir / "log"), awkward + "|-n|");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(RunProgramTest, MissingProgramFailsToStart) {
  TempDir dir("run");
  EXPECT_EQ(lw::run_program({{dir / "no-such-program"}, "", ""}, 5s).outcome, RunOutcome::kFailedToStart);
  EXPECT_EQ(lw::run_program({{}, "", ""}, 5s).outcome, RunOutcome::kFailedToStart);
}

TEST(RunProgramTest, DeadlineStopsTheWholeGroup) {
  TempDir dir("run");
  const auto start = Clock::now();
  const lw::RunResult r = lw::run_program(with_grandchild(dir / "pid"), 500ms);
  EXPECT_EQ(r.outcome, RunOutcome::kTimedOut);
  EXPECT_LT(Clock::now() - start, 5s);
  const pid_t grandchild = read_pid(dir / "pid");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
}

TEST(RunProgramTest, WhatAProgramLeftBehindIsStoppedWhenItEnds) {
  TempDir dir("run");
  const ProgramRun run{{"sh", "-c", "sleep 60 & echo $! > \"$0\"", dir / "pid"}, "", ""};
  EXPECT_TRUE(lw::run_program(run, 10s).ok());
  const pid_t grandchild = read_pid(dir / "pid");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
}

TEST(RunProgramTest, ProgramsRunSideBySide) {
  const auto start = Clock::now();
  const auto results =
      lw::run_programs({{{"sleep", "0.6"}, "", ""}, {{"sleep", "0.6"}, "", ""}, {{"false"}, "", ""}}, 10s);
  EXPECT_LT(Clock::now() - start, 1100ms);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].ok());
  EXPECT_TRUE(results[1].ok());
  EXPECT_EQ(results[2].exit_code, 1);
}

TEST(ChildProcessTest, TalksThroughItsStandardStreams) {
  ChildProcess child;
  ASSERT_TRUE(child.start({{"cat"}, "", ""}, true));
  const std::string line = "hello\n";
  ASSERT_EQ(send(child.stdin_fd(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  child.close_stdin();
  std::string got;
  char buf[64];
  for (ssize_t n; (n = read(child.stdout_fd(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, line);
  EXPECT_TRUE(child.wait(5s).ok());
  EXPECT_FALSE(child.running());
}

TEST(ChildProcessTest, WritingToAHelperThatEndedDoesNotKillUs) {
  ChildProcess child;
  ASSERT_TRUE(child.start({{"true"}, "", ""}, true));
  EXPECT_TRUE(child.wait(5s).ok());
  // Our end is still open; the peer is gone: an error, not SIGPIPE.
  EXPECT_LT(send(child.stdin_fd(), "x", 1, MSG_NOSIGNAL), 0);
}

TEST(ChildProcessTest, WaitLeavesItRunningAtTheLimitAndStopEndsTheGroup) {
  TempDir dir("child");
  ChildProcess child;
  ASSERT_TRUE(child.start(with_grandchild(dir / "pid")));
  EXPECT_EQ(child.wait(100ms).outcome, RunOutcome::kTimedOut);
  EXPECT_TRUE(child.running());
  const pid_t leader = child.pid();
  const pid_t grandchild = read_pid(dir / "pid");
  child.stop();
  EXPECT_FALSE(child.running());
  EXPECT_TRUE(gone_soon(leader));
  EXPECT_TRUE(gone_soon(grandchild));
  child.stop();  // again: nothing to do
}

TEST(ChildProcessTest, DestructionStopsTheGroup) {
  TempDir dir("child");
  pid_t leader;
  {
    ChildProcess child;
    ASSERT_TRUE(child.start(with_grandchild(dir / "pid")));
    leader = child.pid();
    ASSERT_GT(read_pid(dir / "pid"), 0);
  }
  EXPECT_TRUE(gone_soon(leader));
  EXPECT_TRUE(gone_soon(read_pid(dir / "pid")));
}

TEST(ChildProcessTest, ProcessExitStopsHelpersLeftRunning) {
  TempDir dir("child");
  const std::string pid_file = dir / "pid";
  EXPECT_EXIT(
      {
        auto* child = new ChildProcess;  // never destroyed: only the exit handler stops it
        child->start(with_grandchild(pid_file));
        read_pid(pid_file);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const pid_t grandchild = read_pid(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
}

}  // namespace

namespace {

// Stopping a group waits for its live members only: an ended member whose
// parent has left the group (and never collects it) stays a zombie of the
// group until process 1 does, and is not waited for.
TEST(ChildProcessTest, StopDoesNotWaitForZombiesOfTheGroup) {
  TempDir dir("child");
  const std::string pid_file = dir / "pid";
  // The member forks a child that ends at once, then leaves the group and
  // lives on without collecting it.
  const std::string member =
      "import os, sys, time\n"
      "if os.fork() == 0:\n"
      "    os._exit(0)\n"
      "os.setpgid(0, 0)\n"
      "time.sleep(0.2)\n"
      "open(sys.argv[1], 'w').write('%d\\n' % os.getpid())\n"
      "time.sleep(30)\n";
  ChildProcess child;
  // The group's leader starts the member and waits for it.
  const std::string leader = "import subprocess, sys\nsubprocess.Popen([sys.executable, '-c'] + sys.argv[1:]).wait()\n";
  ASSERT_TRUE(child.start({{"/usr/bin/python3", "-c", leader, member, pid_file}, "", ""}));
  const pid_t group = child.pid();
  pid_t outsider = -1;
  for (int i = 0; i < 5 && outsider <= 0; ++i) outsider = read_pid(pid_file);  // a Python may start slowly
  ASSERT_GT(outsider, 0);
  const auto start = Clock::now();
  child.stop();
  const auto took = Clock::now() - start;
  EXPECT_FALSE(lw::group_has_live_members(group));
  EXPECT_LT(took, 2500ms) << "the stop waited for a member that had ended";
  kill(outsider, SIGKILL);
  EXPECT_TRUE(gone_soon(outsider));
}

TEST(ChildProcessTest, TheEnvironmentIsTheOneGiven) {
  TempDir dir("child");
  ProgramRun run{{"/usr/bin/python3", "-c",
                  "import os\nprint('%s:%s:%s' % (os.environ.get('A'), os.environ.get('PYTHONHOME', 'unset'), "
                  "os.environ.get('PATH')))\n"},
                 dir / "out", ""};
  setenv("PYTHONHOME", "/elsewhere", 1);
  run.environment = std::vector<std::string>{"A=1", "PATH=/usr/bin:/bin"};
  EXPECT_TRUE(lw::run_program(run, 10s).ok());
  unsetenv("PYTHONHOME");
  EXPECT_EQ(read_file(dir / "out"), "1:unset:/usr/bin:/bin\n");
}

}  // namespace
