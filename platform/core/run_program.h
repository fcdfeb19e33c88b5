// Running outside programs under control: each in a process group of its
// own, started with an argument vector (never through a shell), with its
// output in a file, and stopped with everything it started when its time is
// up, when its owner lets go of it, or when this process exits. A program
// that works for us is also killed by the kernel when we end in a way that
// runs no code of ours (a kill -9, a crash): the parent-death signal, which
// fires when the *thread* that started it ends, so a program is started on
// the thread that waits for it or on one that outlives it. Used for the
// word processor and its helper, and by tests that run outside tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw {

// A barrier around a program that reads outside input, and around all it
// starts, made of what the kernel offers (where it refuses one, the program
// runs without it):
// - a network of its own with no interface up, so no address, not even the
//   loopback, and no name can be reached (a path socket still connects);
// - a file system where only the places named here can be reached; the
//   rest cannot be read, listed, run or changed.
struct ProgramBarrier {
  enum class Reach {
    kRead,        // read, list and run
    kReadWrite,   // read, list and run, and write into existing files
    kAll,         // everything: read, write, make and remove
    kSockets      // only make sockets in the folder and remove names from it (a
                  // program's single-instance pipe)
  };
  bool no_network = false;
  bool limit_files = false;
  // Folders (with all below them) and single files; missing ones are left out.
  std::vector<std::pair<std::string, Reach>> reachable{};
};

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
  // Whether the program ends with the thread that starts it (see above).
  // Off for a program started for the person (their mail program), which
  // is theirs to close.
  bool ends_with_starter = true;
  // Unset: the program reaches what we reach.
  std::optional<ProgramBarrier> barrier{};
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

// The first executable file of that name in PATH (as the shell looks it
// up; an empty entry is the working folder), or empty.
std::string find_on_path(const std::string& name);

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
