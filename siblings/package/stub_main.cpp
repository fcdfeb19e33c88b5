// The package stub: the program at the front of a packaged publication. It
// reads the archive appended to its own file, extracts it into a fresh
// private folder and shows main.swf with Vitrine (where an install put it,
// else in the program folder that made the package, else on the PATH) or,
// where there is none, in the person's web browser, from a loopback server
// of its own, telling the person the address to open should no browser
// window come. Where nothing can show it, it says so. The extracted copy is
// removed when the viewer or the browser session ends.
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

#include "platform/core/run_program.h"
#include "platform/core/temp_folder.h"
#include "siblings/package/archive/package_archive.h"
#include "siblings/package/stub/viewer_search.h"
#include "siblings/package/stub/web_session.h"

extern char** environ;

namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kNotifier = "notify-send";
constexpr auto kNotifierDeadline = std::chrono::seconds(10);
constexpr const char* kNothingShowsIt =
    "This publication cannot be shown here: there is no Vitrine (install Leafwright) and no web browser "
    "could be opened.";

constexpr const char* kShownInTheBrowser =
    "Showing the publication in your web browser. If no browser window opens, open this address in a web browser "
    "on this computer while this program runs: ";

volatile sig_atomic_t g_child_group = 0;
volatile sig_atomic_t g_stop = 0;

void ForwardSignal(int sig) {
  if (g_child_group > 0) ::kill(-g_child_group, sig);
}

void NoteStop(int) { g_stop = 1; }

void OnSignals(void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// The message a person sees: on standard error, and as a desktop
// notification where one can be sent.
void TellThePerson(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  const char* path = std::getenv("PATH");
  const std::string notifier = package::FindOnPath(kNotifier, path ? path : "");
  if (notifier.empty()) return;
  lw::ProgramRun run;
  run.argv = {notifier, "--app-name=" + title, "--", title, text};
  lw::run_program(run, kNotifierDeadline);
}

// The package's own name without ".exe", for the page's title.
std::string PackageTitle() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string name = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("Publication");
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name.empty() ? std::string("Publication") : name;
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
  const std::string title = PackageTitle();

  std::string viewer = package::FindViewer(package::ViewerPlacesFromEnvironment(listing.programFolder));
  if (!viewer.empty()) {
    // Vitrine takes the background as a Windows colour value (0x00BBGGRR).
    uint32_t rgb = listing.trailer.background;
    uint32_t colorref = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    std::string parameters = "/c " + std::to_string(colorref) + " /f " + movie;
    OnSignals(ForwardSignal);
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

  // No viewer: the person's web browser, when the package carries the
  // player's web files.
  package::SessionEnd end = package::SessionEnd::kNotOpened;
  const std::string playerFolder = folder + "/" + std::string(package::kPlayerFolder);
  if (::access((playerFolder + "ruffle.js").c_str(), R_OK) == 0) {
    package::WebSession session;
    session.publicationFolder = folder;
    session.playerFolder = playerFolder;
    session.title = title;
    session.background = listing.trailer.background;
    const char* path = std::getenv("PATH");
    OnSignals(NoteStop);
    end = package::RunWebSession(
        session, package::FindOnPath(kOpener, path ? path : ""), [] { return g_stop != 0; },
        [&title](const std::string& address) { TellThePerson(title, kShownInTheBrowser + address); });
  }
  std::filesystem::remove_all(folder, ec);
  switch (end) {
    case package::SessionEnd::kShown:
      return 0;
    case package::SessionEnd::kInterrupted:
      return 1;
    case package::SessionEnd::kNoServer:
    case package::SessionEnd::kNotOpened:
      break;
  }
  TellThePerson(title, kNothingShowsIt);
  return 1;
}
