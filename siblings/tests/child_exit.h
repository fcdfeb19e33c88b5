// Waiting for a test's child program, bounded.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace siblingstest {

// Waits at most `seconds` for the program's exit status; -2 when it did not
// exit normally, -3 (and the program stopped) past that.
inline int WaitForExit(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 10; ++waited) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -3;
}

}  // namespace siblingstest
