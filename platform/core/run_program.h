// Running outside programs under control: each in a process group of its
// own, started with an argument vector (never through a shell), with its
// output in a file, and stopped with everything it started when its time is
// up, when its owner lets go of it, or when this process exits. Used for the
// word processor and its helper, and by tests that run outside tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lw {

struct ProgramRun {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  // Standard output and error go to this file (created or truncated);
  // empty: to /dev/null.
  std::string output;
  // The working folder; empty: ours.
  std::string folder;
  // The whole environment ("NAME=value" each); unset: ours.
  std::optional<std::vector<std::string>> environment{};
};

// Whether a process group has a member that has not ended (a zombie that
// waits to be collected has ended).
bool group_has_live_members(pid_t group);

enum class RunOutcome {
  kExited,         // ended on its own; exit_code holds its status
  kFailedToStart,  // the program could not be started
  kTimedOut,       // still running at the deadline: stopped with its group
  kSignalled,      // ended by a signal it did not get from us
};

struct RunResult {
  RunOutcome outcome = RunOutcome::kFailedToStart;
  int exit_code = -1;
  bool ok() const { return outcome == RunOutcome::kExited && exit_code == 0; }
};

// Runs the programs side by side and waits for all of them, at most until
// the limit has passed from the start. Whatever a program started is
// stopped when the program ends. Results come back in order.
std::vector<RunResult> run_programs(const std::vector<ProgramRun>& runs, std::chrono::milliseconds limit);
RunResult run_program(const ProgramRun& run, std::chrono::milliseconds limit);

// A program that keeps running while its owner works with it (a helper
// that serves requests). It lives in a process group of its own, which is
// stopped when the object is destroyed, on stop(), and at process exit.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program. With pipes, its standard input and output are
  // pipes to us (stdin_fd, stdout_fd) and only standard error goes to the
  // output file. False when it could not be started (or one is running).
  bool start(const ProgramRun& run, bool pipes = false);
  pid_t pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  // Closes our end of its standard input (it then sees end of file).
  void close_stdin();
  // Whether the program is still running (it is reaped once it has ended).
  bool running();
  // Waits until the program ends or the limit passes. At the limit it is
  // left running and the outcome is kTimedOut; stop() ends it.
  RunResult wait(std::chrono::milliseconds limit);
  // Stops the whole group: a polite request first, then, after a short
  // grace, for good. Safe to call at any time, also when nothing runs.
  void stop();

 private:
  void release_pipes();
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  RunResult result_;
};

}  // namespace lw
