#include "platform/core/run_program.h"

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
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

// A converter killed with SIGKILL runs no code of its own: a program that
// works for it ends all the same (the parent-death signal), while one
// started for the person lives on.
TEST(ChildProcessTest, AProgramEndsWithTheProcessThatStartedItUnlessItIsThePersons) {
  for (const bool ends_with_starter : {true, false}) {
    SCOPED_TRACE(ends_with_starter ? "works for us" : "the person's");
    TempDir dir("child");
    const std::string pid_file = dir / "pid";
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      ProgramRun run{{"sleep", "60"}, "", ""};
      run.ends_with_starter = ends_with_starter;
      auto* child = new ChildProcess;  // never stopped: the starter is killed
      if (!child->start(run)) _exit(1);
      std::ofstream(pid_file) << child->pid() << "\n";
      for (;;) pause();
    }
    const pid_t program = read_pid(pid_file);
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    ASSERT_GT(program, 0);
    if (ends_with_starter) {
      EXPECT_TRUE(gone_soon(program));
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(alive(program));
      kill(program, SIGKILL);
      EXPECT_TRUE(gone_soon(program));
    }
  }
}

// Whether the kernel lets us make a network namespace (directly or inside a
// user namespace) and a file system barrier.
bool KernelHasBarriers() {
  const pid_t probe = fork();
  if (probe == 0) _exit(unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  waitpid(probe, &status, 0);
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && version >= 1;
}

// A program behind the barrier reaches no listener on the loopback, reads no
// file outside the places it was given and writes only where it may; its
// user stays ours. Without the barrier it reaches all of them.
TEST(ChildProcessTest, ABarrierKeepsAProgramFromTheNetworkAndFromOtherFiles) {
  if (!KernelHasBarriers()) GTEST_SKIP() << "the kernel refuses network namespaces or file system barriers";
  TempDir dir("barrier");
  std::filesystem::create_directories(dir / "given");
  std::filesystem::create_directories(dir / "other");
  { std::ofstream(dir / "other/secret.txt") << "secret"; }
  { std::ofstream(dir / "document.txt") << "document"; }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  // Each attempt prints yes or no.
  const std::string probe =
      "import os, socket, sys\n"
      "def attempt(what):\n"
      "    try:\n"
      "        what()\n"
      "        return 'yes'\n"
      "    except OSError:\n"
      "        return 'no'\n"
      "port, given, other, document = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]\n"
      "print(attempt(lambda: socket.create_connection(('127.0.0.1', port), timeout=2)),\n"
      "      attempt(lambda: open(os.path.join(other, 'secret.txt')).read()),\n"
      "      attempt(lambda: os.listdir(other)),\n"
      "      attempt(lambda: open(os.path.join(other, 'new.txt'), 'w')),\n"
      "      attempt(lambda: open(document).read()),\n"
      "      attempt(lambda: open(os.path.join(given, 'new.txt'), 'w').write('x')),\n"
      "      os.getuid() == %d)\n";
  char script[2048];
  std::snprintf(script, sizeof script, probe.c_str(), static_cast<int>(getuid()));
  using Reach = lw::ProgramBarrier::Reach;
  lw::ProgramBarrier barrier;
  barrier.no_network = true;
  barrier.limit_files = true;
  for (const char* system : {"/usr", "/lib", "/lib64", "/etc", "/bin"}) barrier.reachable.emplace_back(system, Reach::kRead);
  barrier.reachable.emplace_back("/dev", Reach::kReadWrite);
  barrier.reachable.emplace_back(dir / "document.txt", Reach::kRead);
  barrier.reachable.emplace_back(dir / "given", Reach::kAll);
  struct Case {
    const char* name;
    std::optional<lw::ProgramBarrier> barrier;
    const char* reached;  // listener, secret, other folder's list, new file there, document, given folder, same user
  };
  const Case cases[] = {
      {"without a barrier", std::nullopt, "yes yes yes yes yes yes True\n"},
      {"behind the barrier", barrier, "no no no no yes yes True\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "other/new.txt");
    ProgramRun run{{"/usr/bin/python3", "-c", script, std::to_string(ntohs(address.sin_port)), dir / "given",
                    dir / "other", dir / "document.txt"},
                   dir / "out", ""};
    run.barrier = c.barrier;
    EXPECT_TRUE(lw::run_program(run, 20s).ok()) << read_file(dir / "out");
    EXPECT_EQ(read_file(dir / "out"), c.reached);
  }
  close(listener);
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
