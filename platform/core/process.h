// Starting programs and opening documents. A program starts with an
// argument vector through posix_spawn, never through a shell: the
// parameter string the system passes becomes one argument, untouched. A
// program named "X.exe" starts the file "X" in the same folder; documents,
// folders and addresses open through the desktop's opener (xdg-open).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_NORMAL = 1;
inline constexpr INT SW_SHOWMINIMIZED = 2;
inline constexpr INT SW_SHOWMAXIMIZED = 3;
inline constexpr INT SW_MAXIMIZE = 3;
inline constexpr INT SW_SHOWNOACTIVATE = 4;
inline constexpr INT SW_SHOW = 5;
inline constexpr INT SW_MINIMIZE = 6;
inline constexpr INT SW_RESTORE = 9;
inline constexpr INT SW_SHOWDEFAULT = 10;

// Failure values of ShellExecute (success is a value above 32).
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_PNF = 3;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_OOM = 8;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

// Verbs: null, "" and "open" start an "X.exe" program (with the parameters
// as its one argument) or open a document, folder or address; "explore"
// opens a folder. Other verbs give SE_ERR_NOASSOC. A missing file gives
// SE_ERR_FNF (SE_ERR_PNF when its folder is missing too). Nothing waits
// for the started program (the platform core collects its exit).
// A program named without a folder ("X.exe") is looked for in one folder,
// the directory given (else the current folder), and started from that
// same file; PATH is never searched.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);

// The process command line in the platform's shape: the program's path
// with ".exe", in quotes, then the arguments, each after one blank, as
// they came. So the rule "everything after .EXE" finds the parameters.
LPSTR GetCommandLineA();

namespace lw {

// "dir/X.exe" -> "dir/X" (".exe" in any case); other names unchanged.
std::string map_program_name(std::string_view name);
// "dir/X.dll" -> "dir/libX.so" (".dll" in any case); other names unchanged.
std::string map_library_name(std::string_view name);

// Starts program with the arguments (argv[0] is the program), in the
// folder when one is given. Returns the process id, or -1 with the last
// error set. With reap, a background waiter collects the exit so no
// zombie stays; without, the caller waits (wait_process).
pid_t spawn_process(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder = {}, bool reap = true);
// The exit status of a process started without reap; -1 when it did not
// exit normally.
int wait_process(pid_t pid);

// The program used to open documents, folders and addresses ("xdg-open").
void SetOpenerProgram(const std::string& program);

// One ShellExecute request as the caller made it (null texts stay unset).
struct LaunchRecord {
  std::optional<std::string> verb;
  std::string file;
  std::optional<std::string> parameters;
  std::optional<std::string> folder;
  INT show = 0;
};

// A test seam: while a recorder lives, ShellExecuteA/W record every
// request, start nothing and return 33. Recorders do not nest.
class LaunchRecorder {
 public:
  LaunchRecorder();
  ~LaunchRecorder();
  LaunchRecorder(const LaunchRecorder&) = delete;
  LaunchRecorder& operator=(const LaunchRecorder&) = delete;
  std::vector<LaunchRecord> records() const;
  void clear();
};

// The process arguments, argv[0] first (from /proc/self/cmdline unless set).
std::vector<std::string> process_arguments();
// The parameter string: the arguments after the program joined by blanks.
std::string command_line_parameters();
// Test hooks: arguments to use in place of the real ones; reset.
void SetProcessArguments(std::vector<std::string> argv);
void ResetProcessState();

// The processors this process may run on: a program held to a few (taskset,
// a container's share) counts only those. At least 1.
int usable_processors();

}  // namespace lw
