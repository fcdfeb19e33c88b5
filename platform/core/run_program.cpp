#include "platform/core/run_program.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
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

// The program's path: argv[0] as given when it names a folder, else the
// first executable file of that name in PATH.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return lw::find_on_path(name);
}

// The file system's barrier: the kernel's access rights (Landlock) by
// the version that brought them; the kernel tells which version it has.
constexpr uint64_t kRun = uint64_t{1} << 0;
constexpr uint64_t kWriteFile = uint64_t{1} << 1;
constexpr uint64_t kReadFile = uint64_t{1} << 2;
constexpr uint64_t kReadFolder = uint64_t{1} << 3;
constexpr uint64_t kRemoveFile = uint64_t{1} << 5;
constexpr uint64_t kMakeSocket = uint64_t{1} << 9;
constexpr uint64_t kFirstVersion = (uint64_t{1} << 13) - 1;  // run ... make symbolic links
constexpr uint64_t kRefer = uint64_t{1} << 13;               // from the second
constexpr uint64_t kTruncate = uint64_t{1} << 14;            // from the third
// What a rule on a single file can allow.
constexpr uint64_t kFileRights = kRun | kWriteFile | kReadFile | kTruncate;

uint64_t rights_of(lw::ProgramBarrier::Reach reach, uint64_t handled) {
  using Reach = lw::ProgramBarrier::Reach;
  switch (reach) {
    case Reach::kRead: return kRun | kReadFile | kReadFolder;
    case Reach::kReadWrite: return (kRun | kReadFile | kReadFolder | kWriteFile | kTruncate) & handled;
    case Reach::kAll: return handled;
    case Reach::kSockets: return kMakeSocket | kRemoveFile;
  }
  return 0;
}

// The rules of the file system's barrier, made before the fork so the child
// has only to take them on; -1 where files are not limited or the kernel
// has no such barrier.
int make_file_barrier(const lw::ProgramBarrier& barrier) {
  if (!barrier.limit_files) return -1;
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) return -1;
  uint64_t handled = kFirstVersion;
  if (version >= 2) handled |= kRefer;
  if (version >= 3) handled |= kTruncate;
  const landlock_ruleset_attr attributes{handled};
  const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (rules < 0) return -1;
  if (fcntl(rules, F_SETFD, FD_CLOEXEC) != 0) {
    close(rules);
    return -1;
  }
  for (const auto& [path, reach] : barrier.reachable) {
    const int place = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (place < 0) continue;  // not there: nothing to reach
    uint64_t rights = rights_of(reach, handled);
    struct stat st {};
    if (fstat(place, &st) != 0 || !S_ISDIR(st.st_mode)) rights &= kFileRights;
    if (rights != 0) {
      const landlock_path_beneath_attr rule{rights, place};
      syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    close(place);
  }
  return rules;
}

// Everything the child needs between fork and exec, made beforehand: the
// child may call only what is safe after a fork in a threaded process (no
// allocation, no locks).
struct Launch {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* output = nullptr;
  const char* folder = nullptr;  // or null
  int in = -1;
  int out = -1;
  pid_t parent = -1;  // with the parent-death signal; -1: without
  int report = -1;    // the child writes its errno here when it cannot go on
  bool no_network = false;
  const char* uid_map = nullptr;  // our ids inside the network's user namespace
  const char* gid_map = nullptr;
  int file_rules = -1;  // the file system's barrier, or -1
};

void write_text(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t written;
  do {
    written = write(fd, text, strlen(text));
  } while (written < 0 && errno == EINTR);
  close(fd);
}

// A network namespace of its own, in which no interface is up. A privileged
// user makes it directly; anyone else inside a user namespace of its own,
// where it keeps its user and group ids (a program that names files or
// pipes by its id finds the same ones). Refused: the program goes without.
void leave_the_network(const Launch& l) {
  if (unshare(CLONE_NEWNET) == 0) return;
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return;
  write_text("/proc/self/setgroups", "deny");
  write_text("/proc/self/uid_map", l.uid_map);
  write_text("/proc/self/gid_map", l.gid_map);
}

[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  ssize_t written;
  do {
    written = write(report, &error, sizeof error);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

bool move_fd(int from, int to) {
  if (from == to) return fcntl(to, F_SETFD, 0) == 0;  // kept across exec
  return dup2(from, to) == to;
}

// The child's side: its own process group, the network barrier, killed
// when the thread that started it ends (which, for the threads that start
// programs here, is no earlier than the program is meant to run), default
// signal handling, the standard streams, the folder, the file system's
// barrier; then the program.
[[noreturn]] void become_program(const Launch& l) {
  setpgid(0, 0);
  if (l.no_network) leave_the_network(l);
  if (l.parent > 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(l.report);
    // The parent may have ended before the signal was asked for.
    if (getppid() != l.parent) _exit(127);
  }

  // No handler of ours may run in the child; what we ignore stays ignored
  // for the program, but for these three, which it gets as a program would.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0) continue;
    const bool handled = (now.sa_flags & SA_SIGINFO) || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
    if (handled || sig == SIGPIPE || sig == SIGTERM || sig == SIGINT) {
      struct sigaction fresh {};
      fresh.sa_handler = SIG_DFL;
      sigemptyset(&fresh.sa_mask);
      sigaction(sig, &fresh, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (l.in >= 0) {
    if (!move_fd(l.in, 0)) fail_in_child(l.report);
  } else {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || !move_fd(null, 0)) fail_in_child(l.report);
    if (null != 0) close(null);
  }
  const int output = open(l.output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (output < 0 || !move_fd(output, 2)) fail_in_child(l.report);
  if (output != 2) close(output);
  if (!move_fd(l.out >= 0 ? l.out : 2, 1)) fail_in_child(l.report);
  if (l.folder && chdir(l.folder) != 0) fail_in_child(l.report);
  // The file system's barrier comes last (its output file is ours), for
  // good: nothing the program runs can gain rights again.
  if (l.file_rules >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
    syscall(SYS_landlock_restrict_self, l.file_rules, 0);
  execve(l.path, l.argv, l.envp);
  fail_in_child(l.report);
}

// Starts the program as the leader of a new process group; -1 on failure.
pid_t start_group(const lw::ProgramRun& run, const Streams& streams) {
  if (run.argv.empty() || run.argv[0].empty()) return -1;
  const std::string path = program_path(run.argv[0]);
  if (path.empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(run.argv.size() + 1);
  for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (run.environment) {
    envp.reserve(run.environment->size() + 1);
    for (const std::string& e : *run.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  const std::string uid_map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
  const std::string gid_map = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
  const int file_rules = run.barrier ? make_file_barrier(*run.barrier) : -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (file_rules >= 0) close(file_rules);
    return -1;
  }

  Launch launch;
  launch.path = path.c_str();
  launch.argv = argv.data();
  launch.envp = run.environment ? envp.data() : environ;
  launch.output = run.output.empty() ? "/dev/null" : run.output.c_str();
  launch.folder = run.folder.empty() ? nullptr : run.folder.c_str();
  launch.in = streams.in;
  launch.out = streams.out;
  launch.parent = run.ends_with_starter ? getpid() : -1;
  launch.report = report[1];
  launch.no_network = run.barrier && run.barrier->no_network;
  launch.uid_map = uid_map.c_str();
  launch.gid_map = gid_map.c_str();
  launch.file_rules = file_rules;

  // No signal handler of ours runs in the child before it has reset them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) become_program(launch);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (file_rules >= 0) close(file_rules);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  // The report's end closes at exec: nothing read means the program runs.
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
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

std::string find_on_path(const std::string& name) {
  const char* value = std::getenv("PATH");
  const std::string path = value ? value : "/bin:/usr/bin";
  for (size_t start = 0; start <= path.size();) {
    const size_t colon = std::min(path.find(':', start), path.size());
    // An empty entry is the working folder.
    const std::string candidate = (colon > start ? path.substr(start, colon - start) : std::string(".")) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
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
