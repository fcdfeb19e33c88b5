// A host that does not link the platform: it loads a library (which brings
// the platform with it), has it start a program, unloads it while the
// program still runs, and waits for the program to end. The process must
// survive the program's end, and the program's exit must be collected.
//   com_unload_host <library> <program.exe> <parameters>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using Launch = intptr_t (*)(const char*, const char*);
  const auto launch = reinterpret_cast<Launch>(dlsym(library, "plugin_launch"));
  if (!launch || launch(argv[2], argv[3]) <= 32) return 3;
  dlclose(library);
  // The library is gone; the platform it brought stays.
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) return 7;
  if (!dlopen("libplatform_core.so", RTLD_NOW | RTLD_NOLOAD)) return 8;
  // The program ends while nothing of the library is loaded any more.
  // Its exit is looked at, never collected here (WNOWAIT).
  bool ended_uncollected = false;
  for (int i = 0; i < 60; ++i) {
    usleep(50 * 1000);
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == ECHILD) return 0;  // ended and collected
      return 6;
    }
    ended_uncollected = info.si_pid != 0;
  }
  return ended_uncollected ? 4 : 5;  // an exit nobody collected, or still running
}
