/*
 * Starts programs, opens documents and reports the process's own arguments, on top of posix_spawn
 * and /proc. ShellExecuteW converts its texts and hands over to ShellExecuteA, which picks a route
 * from the verb and the file text and ends in spawn_process. The opener name, the argument
 * override, the cached command line and the recorder's list are shared state under one mutex,
 * which is released before a process is spawned. GetCommandLineA and command_line_parameters both
 * build on process_arguments, so an override set there reaches both.
 */
#include "platform/core/process.h"

#include <errno.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/cstring.h"
#include "platform/core/files.h"
#include "platform/core/kernel.h"
#include "platform/core/path.h"
#include "platform/core/utf.h"

extern char** environ;

namespace {

// Not recursive: code that holds it must not call process_arguments or another function here that
// locks it.
std::mutex g_mutex;
std::string g_opener = "xdg-open";
// Unset means the real arguments are read. A set but empty vector still counts as an override,
// giving no arguments at all.
std::optional<std::vector<std::string>> g_args_override;
std::string g_command_line;  // storage behind GetCommandLineA, built once
bool g_command_line_built = false;
std::vector<lw::LaunchRecord>* g_launch_records = nullptr;  // while a recorder lives

bool ends_with_no_case(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    // The casts matter because tolower is undefined for negative char values, which UTF-8 bytes
    // can be.
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

bool equal_no_case(const char* a, const char* b) { return CString(a).CompareNoCase(b) == 0; }

// "scheme:" with a scheme of two or more letters (one letter is a drive).
bool is_address(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Joins with exactly one '/': "/a" and "b" give "/a/b", as do "/a/" and "b". An absolute path
// ignores the folder.
std::string resolve_in(const std::string& folder, const std::string& path) {
  if (path.empty() || path[0] == '/' || folder.empty()) return path;
  return folder + (folder.back() == '/' ? "" : "/") + path;
}

// The path made absolute against the current folder, so the file checked
// is the file started even when the child starts in another folder.
std::string absolute_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles and the call repeats. Any other failure
  // hands back the relative path unchanged.
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the padding after the terminator; otherwise back() would see a NUL and the joined path
  // would end at the folder.
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

HINSTANCE se_result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

// Chooses between the two "missing" codes after a failed stat. For "/a/b/x" it checks "/a/b/": if
// that is absent too the result is 3, otherwise 2. A path without a folder gives 2.
INT_PTR missing_code(const std::string& path) {
  const std::string folder(lw::path_folder(path));
  struct stat st {};
  if (!folder.empty() && stat(folder.c_str(), &st) != 0) return SE_ERR_PNF;
  return SE_ERR_FNF;
}

}  // namespace

namespace lw {

std::string map_program_name(std::string_view name) {
  if (ends_with_no_case(name, ".exe")) return std::string(name.substr(0, name.size() - 4));
  return std::string(name);
}

std::string map_library_name(std::string_view name) {
  if (!ends_with_no_case(name, ".dll")) return std::string(name);
  const std::string_view folder = path_folder(name);
  const std::string_view file = path_file_name(name);
  // The suffix holds no separator, so the file part has at least four characters and the
  // subtraction cannot wrap. "a/Foo.DLL" has a file part of 7, keeps 3 and becomes "a/libFoo.so".
  return std::string(folder) + "lib" + std::string(file.substr(0, file.size() - 4)) + ".so";
}

pid_t spawn_process(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                    bool reap) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers borrow from args, which outlives the spawn call; the closing null marks the end
  // of the vector.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child changes folder before the program is executed, so a relative program path containing
  // '/' is resolved from that folder, not from the caller's.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  // A name without a folder is looked up in PATH, as a launcher does.
  const bool search = program.find('/') == std::string::npos;
  // Both calls return the error number itself rather than setting errno, so rc is what gets
  // translated below.
  const int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(rc));
    return -1;
  }
  if (reap) {
    // The waiter runs in the platform core, which is never unloaded, so a
    // library that launched the program may go while it still runs.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return pid;
}

int wait_process(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A normal exit gives 0 to 255, so -1 stays distinct for a process ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SetOpenerProgram(const std::string& program) {
  std::lock_guard lock(g_mutex);
  g_opener = program;
}

std::vector<std::string> process_arguments() {
  {
    std::lock_guard lock(g_mutex);
    if (g_args_override) return *g_args_override;
  }
  std::vector<std::string> args;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string raw;
  lw::read_to_end(fd, &raw);
  close(fd);
  size_t start = 0;
  while (start < raw.size()) {
    // Each argument ends with a NUL, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

std::string command_line_parameters() {
  const std::vector<std::string> args = process_arguments();
  std::string line;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) line += ' ';
    line += args[i];
  }
  return line;
}

void SetProcessArguments(std::vector<std::string> argv) {
  std::lock_guard lock(g_mutex);
  g_args_override = std::move(argv);
  // Makes the next GetCommandLineA call rebuild its text from the new arguments.
  g_command_line_built = false;
}

LaunchRecorder::LaunchRecorder() {
  std::lock_guard lock(g_mutex);
  delete g_launch_records;
  g_launch_records = new std::vector<LaunchRecord>;
}

LaunchRecorder::~LaunchRecorder() {
  std::lock_guard lock(g_mutex);
  delete g_launch_records;
  g_launch_records = nullptr;
}

std::vector<LaunchRecord> LaunchRecorder::records() const {
  std::lock_guard lock(g_mutex);
  return g_launch_records ? *g_launch_records : std::vector<LaunchRecord>();
}

void LaunchRecorder::clear() {
  std::lock_guard lock(g_mutex);
  if (g_launch_records) g_launch_records->clear();
}

// Leaves the recorder's list alone, since that belongs to the LaunchRecorder's lifetime.
void ResetProcessState() {
  std::lock_guard lock(g_mutex);
  g_args_override.reset();
  g_opener = "xdg-open";
  g_command_line_built = false;
}

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  // Used when the affinity call fails; hardware_concurrency may return 0, hence the lower bound.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace lw

// The lock is taken in separate steps because process_arguments locks the same mutex. The result
// points into g_command_line, so callers must not keep it across SetProcessArguments or
// ResetProcessState.
LPSTR GetCommandLineA() {
  {
    std::lock_guard lock(g_mutex);
    if (g_command_line_built) return g_command_line.data();
  }
  const std::vector<std::string> args = lw::process_arguments();
  std::string program;
  {
    std::lock_guard lock(g_mutex);
    if (!g_args_override) {
      char exe[4096];
      // readlink writes no terminator, so the length comes from n. With an override in place this
      // is skipped and args[0] names the program.
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      if (n > 0) program.assign(exe, static_cast<size_t>(n));
    }
  }
  if (program.empty() && !args.empty()) program = args[0];
  std::string line = "\"" + program + ".exe\"";
  for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
  std::lock_guard lock(g_mutex);
  g_command_line = line;
  g_command_line_built = true;
  return g_command_line.data();
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
  {
    std::lock_guard lock(g_mutex);
    if (g_launch_records) {
      lw::LaunchRecord record;
      if (verb) record.verb = verb;
      record.file = file ? file : "";
      if (parameters) record.parameters = parameters;
      if (directory) record.folder = directory;
      record.show = show;
      g_launch_records->push_back(std::move(record));
      // Recording comes before every check, so even an unknown verb or a null file reports success
      // here.
      return se_result(33);
    }
  }
  const bool open_verb = !verb || !*verb || equal_no_case(verb, "open");
  const bool explore = verb && equal_no_case(verb, "explore");
  if (!open_verb && !explore) return se_result(SE_ERR_NOASSOC);
  if (!file || !*file) return se_result(SE_ERR_FNF);
  const std::string folder = directory ? directory : "";
  std::string opener;
  {
    std::lock_guard lock(g_mutex);
    opener = g_opener;
  }
  const std::string target(file);

  if (is_address(target)) {
    if (explore) return se_result(SE_ERR_NOASSOC);
    if (lw::spawn_process(opener, {opener, target}) < 0) return se_result(SE_ERR_NOASSOC);
    return se_result(33);
  }

  const std::string path = resolve_in(folder, target);
  struct stat st {};
  if (open_verb && ends_with_no_case(target, ".exe")) {
    // One file is checked and started: a bare name lives in the directory
    // given (else the current folder), never somewhere on PATH.
    const std::string program = absolute_path(lw::map_program_name(path));
    if (stat(program.c_str(), &st) != 0) return se_result(missing_code(program));
    // A folder can pass the X_OK test as well, so the regular file check is needed to refuse it.
    if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) return se_result(SE_ERR_ACCESSDENIED);
    std::vector<std::string> args = {program};
    if (parameters && *parameters) args.emplace_back(parameters);
    if (lw::spawn_process(program, args, folder) < 0) {
      // Relies on spawn_process having set the last error, with ENOENT reported as
      // ERROR_FILE_NOT_FOUND.
      return se_result(GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED);
    }
    return se_result(33);
  }

  if (stat(path.c_str(), &st) != 0) return se_result(missing_code(path));
  if (explore && !S_ISDIR(st.st_mode)) return se_result(SE_ERR_NOASSOC);
  // A name that begins with '-' must not read as an option of the opener.
  const std::string argument = path[0] == '-' ? "./" + path : path;
  // No folder is passed, so the opener starts in the current folder and a relative path means the
  // same file that stat just checked.
  if (lw::spawn_process(opener, {opener, argument}) < 0) return se_result(SE_ERR_NOASSOC);
  return se_result(33);
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
  // Keeps null apart from "", because a launch record leaves null texts unset.
  const auto narrow = [](LPCWSTR s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return lw::utf16_to_utf8(s);
  };
  const auto v = narrow(verb), f = narrow(file), p = narrow(parameters), d = narrow(directory);
  return ShellExecuteA(owner, v ? v->c_str() : nullptr, f ? f->c_str() : nullptr, p ? p->c_str() : nullptr,
                       d ? d->c_str() : nullptr, show);
}
