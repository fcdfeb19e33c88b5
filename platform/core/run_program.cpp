#include "platform/core/run_program.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kGrace = std::chrono::milliseconds(1000);
// How long the rest of a killed group may take to end.
constexpr auto kGroupEndTime = std::chrono::milliseconds(3000);

// Process groups we started and have not yet stopped or seen end; killed
// when the process exits, so no helper outlives the program.
std::mutex g_groups_mutex;
std::set<pid_t>* g_groups = nullptr;

void kill_remaining_groups() {
  std::lock_guard lock(g_groups_mutex);
  if (!g_groups) return;
  for (pid_t group : *g_groups) kill(-group, SIGKILL);
  g_groups->clear();
}

void remember_group(pid_t group) {
  std::lock_guard lock(g_groups_mutex);
  if (!g_groups) {
    g_groups = new std::set<pid_t>;  // lives until exit, after the handler ran
    std::atexit(kill_remaining_groups);
  }
  g_groups->insert(group);
}

void forget_group(pid_t group) {
  std::lock_guard lock(g_groups_mutex);
  if (g_groups) g_groups->erase(group);
}

struct Streams {
  int in = -1;   // the child's standard input, or -1 for /dev/null
  int out = -1;  // the child's standard output, or -1 for the output file
};

// Starts the program as the leader of a new process group; -1 on failure.
pid_t start_group(const lw::ProgramRun& run, const Streams& streams) {
  if (run.argv.empty() || run.argv[0].empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(run.argv.size() + 1);
  for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  const char* output = run.output.empty() ? "/dev/null" : run.output.c_str();
  posix_spawn_file_actions_addopen(&actions, 2, output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (streams.out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  if (!run.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> envp;
  if (run.environment) {
    envp.reserve(run.environment->size() + 1);
    for (const std::string& e : *run.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** env = run.environment ? envp.data() : environ;
  pid_t pid = -1;
  const bool search = run.argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env)
                        : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  remember_group(pid);
  return pid;
}

// Whether the leader has ended, without reaping it.
bool leader_ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;  // not ours any more: nothing to wait for
  }
  return info.si_pid == pid;
}

// Stops whatever is left of the group and reaps the leader (which has
// ended or is killed here). The group is killed before the leader is
// reaped, so its id cannot have been given to anyone else.
lw::RunResult finish_group(pid_t pid, bool timed_out) {
  kill(-pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  forget_group(pid);
  // The signal reaches the rest of the group at once, but a large program
  // takes a moment to end; wait (a bounded while) until no member of the
  // group is alive, collecting those that came to us as orphans. An orphan
  // that has ended and waits for process 1 to collect it is not waited for.
  const auto until = Clock::now() + kGroupEndTime;
  for (;;) {
    while (waitpid(-pid, nullptr, WNOHANG) > 0) {
    }
    if (kill(-pid, 0) != 0 || !lw::group_has_live_members(pid) || Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  lw::RunResult result;
  if (timed_out) {
    result.outcome = lw::RunOutcome::kTimedOut;
  } else if (r == pid && WIFEXITED(status)) {
    result.outcome = lw::RunOutcome::kExited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.outcome = lw::RunOutcome::kSignalled;
  }
  return result;
}

// Waits for the leader until the deadline. True when it ended.
bool wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    if (leader_ended(pid)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - Clock::now()));
  }
}

}  // namespace

namespace lw {

bool group_has_live_members(pid_t group) {
  DIR* proc = opendir("/proc");
  if (!proc) return kill(-group, 0) == 0;
  bool live = false;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (id <= 0 || !end || *end != '\0') continue;
    // /proc/<pid>/stat: pid (name) state ppid pgrp ...; the name may hold
    // blanks and parentheses, so the fields are read after its last ')'.
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

std::vector<RunResult> run_programs(const std::vector<ProgramRun>& runs, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<pid_t> pids;
  pids.reserve(runs.size());
  for (const ProgramRun& run : runs) pids.push_back(start_group(run, {}));
  std::vector<RunResult> results(runs.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    if (pids[i] < 0) continue;  // kFailedToStart
    const bool ended = wait_until(pids[i], deadline);
    results[i] = finish_group(pids[i], !ended);
  }
  return results;
}

RunResult run_program(const ProgramRun& run, std::chrono::milliseconds limit) {
  return run_programs({run}, limit)[0];
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const ProgramRun& run, bool pipes) {
  if (pid_ > 0) return false;
  result_ = {};
  int in_pair[2] = {-1, -1};
  int out_pair[2] = {-1, -1};
  Streams streams;
  if (pipes) {
    // Sockets rather than pipes, so a write to a helper that has gone can
    // use MSG_NOSIGNAL instead of raising SIGPIPE in this process.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out_pair) != 0) {
      close(in_pair[0]);
      close(in_pair[1]);
      return false;
    }
    streams.in = in_pair[1];
    streams.out = out_pair[1];
  }
  pid_ = start_group(run, streams);
  if (pipes) {
    close(in_pair[1]);
    close(out_pair[1]);
    if (pid_ > 0) {
      stdin_fd_ = in_pair[0];
      stdout_fd_ = out_pair[0];
      shutdown(stdin_fd_, SHUT_RD);
      shutdown(stdout_fd_, SHUT_WR);
    } else {
      close(in_pair[0]);
      close(out_pair[0]);
    }
  }
  return pid_ > 0;
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

void ChildProcess::release_pipes() {
  close_stdin();
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  if (!leader_ended(pid_)) return true;
  result_ = finish_group(pid_, false);
  pid_ = -1;
  return false;
}

RunResult ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return result_;
  if (!wait_until(pid_, Clock::now() + limit)) {
    RunResult pending;
    pending.outcome = RunOutcome::kTimedOut;
    return pending;
  }
  result_ = finish_group(pid_, false);
  pid_ = -1;
  return result_;
}

void ChildProcess::stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    const bool ended = wait_until(pid_, Clock::now() + kGrace);
    result_ = finish_group(pid_, false);
    if (!ended) result_.outcome = RunOutcome::kTimedOut;
    pid_ = -1;
  }
  release_pipes();
}

}  // namespace lw
