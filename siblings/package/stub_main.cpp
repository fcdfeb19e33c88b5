// The package stub: the program at the front of a packaged publication. It
// reads the archive appended to its own file, extracts it into a fresh
// private folder and shows main.swf with Vitrine (found on the PATH) or,
// without it, with the desktop's opener.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/temp_folder.h"
#include "siblings/package/archive/package_archive.h"

extern char** environ;

namespace {

constexpr const char* kViewer = "Vitrine";
constexpr const char* kOpener = "xdg-open";
constexpr auto kOpenerDeadline = std::chrono::seconds(30);

volatile sig_atomic_t g_child_group = 0;

void ForwardSignal(int sig) {
  if (g_child_group > 0) ::kill(-g_child_group, sig);
}

// A program on the PATH (absolute folders only), or empty.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    if (colon == std::string::npos) colon = all.size();
    std::string dir = all.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

// Starts a program in a process group of its own; the pid or -1.
pid_t Start(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }

// Waits for a process; past the deadline its group is stopped.
int WaitWithDeadline(pid_t pid, std::chrono::steady_clock::duration deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return ExitCode(status);
    if (r < 0 && errno != EINTR) return 1;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(-pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int WaitUntilEnd(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return ExitCode(status);
}

// The whole executable, mapped read-only.
struct MappedFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit MappedFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data = static_cast<const uint8_t*>(p);
        size = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data) ::munmap(const_cast<uint8_t*>(data), size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

}  // namespace

int main() {
  MappedFile self("/proc/self/exe");
  package::Listing listing;
  std::string error;
  if (!package::ReadPackage(self.data, self.size, &listing, &error)) {
    std::fprintf(stderr, "PackageStub: %s\n", error.c_str());
    return 1;
  }

  char temp[4096];
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) {
    std::fprintf(stderr, "PackageStub: no private temporary folder\n");
    return 1;
  }
  std::string pattern = std::string(temp) + "package-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) {
    std::fprintf(stderr, "PackageStub: the folder could not be made\n");
    return 1;
  }
  std::string folder = name.data();
  std::error_code ec;
  if (!package::ExtractPackage(self.data, self.size, folder, &error)) {
    std::fprintf(stderr, "PackageStub: %s\n", error.c_str());
    std::filesystem::remove_all(folder, ec);
    return 1;
  }
  std::string movie = folder + "/main.swf";

  std::string viewer = FindOnPath(kViewer);
  if (!viewer.empty()) {
    // Vitrine takes the background as a Windows colour value (0x00BBGGRR).
    uint32_t rgb = listing.trailer.background;
    uint32_t colorref = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    std::string parameters = "/c " + std::to_string(colorref) + " /f " + movie;
    struct sigaction sa{};
    sa.sa_handler = ForwardSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    pid_t pid = Start(viewer, {viewer, parameters});
    if (pid < 0) {
      std::filesystem::remove_all(folder, ec);
      return 1;
    }
    g_child_group = pid;
    // The viewer is the reader's window: it runs until the reader closes it,
    // then the extracted publication is removed.
    int code = WaitUntilEnd(pid);
    std::filesystem::remove_all(folder, ec);
    return code;
  }

  std::string opener = FindOnPath(kOpener);
  if (opener.empty()) {
    std::fprintf(stderr, "PackageStub: neither %s nor %s found; the publication is in %s\n", kViewer, kOpener,
                 folder.c_str());
    return 1;
  }
  // The opener hands the file to another program and returns; the
  // publication stays where that program can read it.
  pid_t pid = Start(opener, {opener, movie});
  if (pid < 0) return 1;
  return WaitWithDeadline(pid, kOpenerDeadline);
}
