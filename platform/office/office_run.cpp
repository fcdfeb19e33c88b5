#include "platform/office/office_run.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/run_program.h"
#include "platform/core/temp_folder.h"
#include "platform/core/whole_file.h"

namespace lw::office {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxManifestBytes = size_t{64} << 20;
// The helper gets a little less time without progress than we give the
// office, so it can still say why before the office's group is stopped.
constexpr std::chrono::seconds kHelperMargin{5};
constexpr const char* kWorkFolderPrefix = "word-";
// How long the office may take to start and run the helper. An office that
// never runs it (refused by a setting outside our profile) fails here
// rather than at the whole limit.
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::milliseconds kStartPoll{25};

// The helper's exit statuses and the files it reads and writes in the
// run's folder. The job file gives the helper all of them (it finds the
// job itself through the office's environment), so they are named here
// only.
constexpr int kHelperDone = 0;
constexpr int kHelperFailed = 1;
constexpr int kHelperUnloadable = 2;
constexpr const char* kJobName = "job.txt";
constexpr const char* kJobVariable = "LW_OFFICE_JOB";
constexpr const char* kStartedName = "started";
constexpr const char* kFinishedName = "finished";
constexpr const char* kProgressName = "progress";
constexpr const char* kPdfName = "document.pdf";
// The most of the helper's reason for a failure that is told.
constexpr size_t kMaxReason = 200;
constexpr const char* kHelperUrl = "vnd.sun.star.script:word_helper.py$main?language=Python&location=user";

// The profile's settings: no first-start dialogs, no recovery or autosave,
// macros at the highest security level (the helper switches them off
// altogether before it touches the document; it cannot be done here, as
// the office would then refuse to run the helper itself), and nothing
// outside the document is ever fetched or read while it is laid out: a
// document's links to other files or addresses (linked pictures, sections,
// included text, OLE links) are blocked, links and fields are never
// updated, so the document shows what it holds for them.
constexpr const char* kProfileSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
    "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Field\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Chart\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Recovery/AutoSave\"><prop oor:name=\"Enabled\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Recovery/RecoveryInfo\"><prop oor:name=\"Enabled\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

// The build id the office keeps in its version file ("buildid=...").
std::string ReadBuildId(const fs::path& office_folder) {
  std::ifstream in(office_folder / "versionrc");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("buildid=", 0) == 0) return line.substr(8);
  }
  return {};
}

// A link no document can already hold, to mark the body's floats with.
std::string UniqueMarker() {
  std::random_device device;
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%08x%08x", device(), device());
  return std::string("leafwright-float-") + hex + ":";
}

bool WriteWholeFile(const fs::path& path, const std::string& text) {
  return lw::write_whole_file(path.string(), text.data(), text.size());
}

// A file URL for an absolute path, every byte outside the unreserved ones
// escaped.
std::string FileUrl(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// A fresh profile for one office: our settings, the helper as a script of
// the profile, and the office's build id where the office looks for it, so
// the office takes the profile as its own and does not start itself a
// second time to set it up.
bool MakeProfile(const fs::path& profile, const OfficeTools& tools) {
  std::error_code ec;
  const fs::path user = profile / "user";
  const fs::path scripts = user / "Scripts" / "python";
  fs::create_directories(scripts, ec);
  if (ec) return false;
  for (fs::path p = scripts; p != profile.parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all, ec);
  if (!WriteWholeFile(user / "registrymodifications.xcu", kProfileSettings)) return false;
  if (!tools.build_id.empty()) {
    fs::create_directories(user / "extensions", ec);
    if (ec || !WriteWholeFile(user / "extensions" / "buildid", tools.build_id)) return false;
  }
  fs::copy_file(tools.helper, scripts / kHelperScriptName, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// Removes folders on a thread of its own: an office profile holds about a
// hundred small files, and on some file systems deleting them takes a good
// part of a second that no conversion needs to wait for. A folder is first
// renamed out of the way, so it is gone from its place at once. When the
// program ends, what is queued is removed before it exits; a folder given
// after that is removed at once. The sweeper itself is never destroyed, so
// a backend closed by another object's destructor at exit still finds it.
class FolderSweeper {
 public:
  static FolderSweeper& Get() {
    static FolderSweeper* sweeper = [] {
      auto* created = new FolderSweeper;
      std::atexit([] { Get().Finish(); });
      return created;
    }();
    return *sweeper;
  }

  void Remove(const std::string& folder) {
    std::error_code ec;
    std::string target = folder + ".gone";
    fs::rename(folder, target, ec);
    if (ec) target = folder;
    std::unique_lock lock(mutex_);
    if (finishing_) {
      lock.unlock();
      fs::remove_all(target, ec);
      return;
    }
    queue_.push_back(target);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

 private:
  FolderSweeper() = default;

  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const std::string folder = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::error_code ec;
      fs::remove_all(folder, ec);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool finishing_ = false;
  std::thread thread_;
};

enum class OfficeEnd { kFinished, kNotStarted, kEndedEarly, kStartTimedOut, kDied, kStalled, kCancelled };

// How often a running office's progress is looked at, and whether its
// layout is still wanted.
constexpr std::chrono::milliseconds kCancelPoll{50};

// The office's environment: the system's folders on PATH, its temporary
// files in the run's folder, the helper's job file, and of ours only what
// says who the user is and
// how texts and fonts are to be, so that nothing a user's shell sets up
// (another Python, library paths) reaches it.
std::vector<std::string> OfficeEnvironment(const std::string& temp, const std::string& job) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin",
                                  "TMPDIR=" + temp, std::string(kJobVariable) + "=" + job};
  static const char* const kKept[] = {"HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ",
                                      "FONTCONFIG_FILE", "FONTCONFIG_PATH"};
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool kept = std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept) ||
                      (name.rfind("LC_", 0) == 0 && entry.find('=') != std::string::npos);
    if (kept) env.push_back(entry);
  }
  return env;
}

// What an office may reach while it lays out a document that came from
// outside: no network at all (a linked picture of a Word 97 document is
// looked up on the network while the document is read, before any setting
// can stop it), and of the files only the system's (programs, libraries,
// settings, fonts), the office's own, the user's fonts, its run folder and
// the document itself, so a picture, text or section the document links to
// elsewhere is never read (an RTF document's linked picture is read while
// the document is). The office's single-instance pipe is made in /tmp.
ProgramBarrier OfficeBarrier(const OfficeTools& tools, const std::string& folder, const std::string& document) {
  using Reach = ProgramBarrier::Reach;
  ProgramBarrier barrier;
  barrier.no_network = true;
  barrier.limit_files = true;
  for (const char* system : {"/usr", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin", "/opt", "/proc",
                             "/sys", "/var/lib/libreoffice", "/var/spool/libreoffice", "/var/cache/fontconfig"})
    barrier.reachable.emplace_back(system, Reach::kRead);
  // The office's program where it was found, and where it really lies.
  barrier.reachable.emplace_back(fs::path(tools.soffice).parent_path().string(), Reach::kRead);
  char real[PATH_MAX];
  if (realpath(tools.soffice.c_str(), real)) barrier.reachable.emplace_back(fs::path(real).parent_path().string(), Reach::kRead);
  // Of the devices only those every program may use.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"})
    barrier.reachable.emplace_back(device, Reach::kReadWrite);
  // The user's own fonts and font settings, where fontconfig looks for them.
  const char* home_value = std::getenv("HOME");
  const std::string home = home_value && home_value[0] == '/' ? home_value : "";
  const auto user_folder = [&home](const char* variable, const char* below_home, const char* name) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::string(value) + name;
    return home.empty() ? std::string() : home + below_home + name;
  };
  std::vector<std::string> fonts = {home.empty() ? std::string() : home + "/.fonts",
                                    user_folder("XDG_DATA_HOME", "/.local/share", "/fonts"),
                                    user_folder("XDG_CONFIG_HOME", "/.config", "/fontconfig"),
                                    user_folder("XDG_CACHE_HOME", "/.cache", "/fontconfig")};
  if (const char* file = std::getenv("FONTCONFIG_FILE")) fonts.emplace_back(file);
  if (const char* path = std::getenv("FONTCONFIG_PATH")) {
    const std::string folders = path;
    for (size_t start = 0; start <= folders.size();) {
      const size_t colon = std::min(folders.find(':', start), folders.size());
      fonts.push_back(folders.substr(start, colon - start));
      start = colon + 1;
    }
  }
  for (const std::string& place : fonts)
    if (!place.empty() && place[0] == '/') barrier.reachable.emplace_back(place, Reach::kRead);
  barrier.reachable.emplace_back(document, Reach::kRead);
  barrier.reachable.emplace_back(folder, Reach::kAll);
  barrier.reachable.emplace_back("/tmp", Reach::kSockets);
  return barrier;
}

// Whether a process still listens on a local socket. The kernel's table of
// bound sockets cannot tell: it lists only those of our own network, and an
// office has one of its own. A socket nobody listens on refuses at once.
bool SocketIsListenedTo(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return true;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return true;
  const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       (errno == ECONNREFUSED || errno == ENOENT);
  close(probe);
  return !refused;
}

// Removes the single-instance sockets an office of ours left in /tmp when
// it was ended without shutting down (stopped, killed, or by its helper):
// a socket file of ours by the office's name that no process listens on.
void RemoveStaleOfficePipes() {
  const std::string prefix = "OSL_PIPE_" + std::to_string(geteuid()) + "_SingleOfficeIPC_";
  std::vector<std::string> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
      candidates.push_back(entry.path().string());
  }
  for (const std::string& path : candidates)
    if (!SocketIsListenedTo(path)) fs::remove(path, ec);
}

// The time the file was last changed; the epoch when it is missing.
fs::file_time_type ChangedAt(const std::string& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  return ec ? fs::file_time_type::min() : t;
}

// Runs one office on the profile until the helper has finished (the
// helper ends the office), the office ends, or the helper shows no
// progress for the limit, or the layout is no longer wanted.
OfficeEnd RunOffice(const OfficeTools& tools, const std::string& document, const std::string& folder,
                    const std::string& profile, std::chrono::seconds stall_limit, const std::atomic<bool>& cancelled,
                    int* status, std::string* reason) {
  std::error_code ec;
  const std::string temp = folder + "/tmp";
  if (mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) return OfficeEnd::kNotStarted;
  ProgramRun run;
  run.argv = {tools.soffice, "-env:UserInstallation=" + FileUrl(profile), "--headless", "--invisible", "--nologo",
              "--norestore", "--nodefault", "--nolockcheck", kHelperUrl};
  run.output = folder + "/office.log";
  run.folder = folder;
  run.environment = OfficeEnvironment(temp, folder + "/" + kJobName);
  run.barrier = OfficeBarrier(tools, folder, document);
  ChildProcess office;
  if (!office.start(run)) return OfficeEnd::kNotStarted;
  const auto start_deadline = Clock::now() + kStartLimit;
  const std::string started = folder + "/" + kStartedName;
  const std::string progress = folder + "/" + kProgressName;
  // Progress is the helper's mark file changing; the clocks compared are
  // the file system's.
  auto last_change = fs::file_time_type::min();
  auto last_progress = Clock::now();
  RunResult result;
  for (;;) {
    if (cancelled) {
      office.stop();
      return OfficeEnd::kCancelled;
    }
    const auto now = Clock::now();
    const bool running = fs::exists(started, ec);
    if (!running && now >= start_deadline) {
      office.stop();
      return OfficeEnd::kStartTimedOut;
    }
    if (running) {
      const auto changed = std::max(ChangedAt(progress), ChangedAt(started));
      if (changed != last_change) {
        last_change = changed;
        last_progress = now;
      } else if (now - last_progress >= stall_limit) {
        office.stop();
        return OfficeEnd::kStalled;
      }
    }
    result = office.wait(running ? kCancelPoll : kStartPoll);
    if (result.outcome != RunOutcome::kTimedOut) break;
  }
  std::ifstream finished(folder + "/" + kFinishedName);
  if (finished && (finished >> *status)) {
    // The helper's reason for a failure, on the next line: shown as plain
    // text and no longer than a message needs.
    std::string line;
    std::getline(finished >> std::ws, line);
    for (const char c : line.substr(0, kMaxReason)) *reason += (c >= ' ' && c <= '~') ? c : '?';
    return OfficeEnd::kFinished;
  }
  return fs::exists(started, ec) ? OfficeEnd::kDied : OfficeEnd::kEndedEarly;
}

}  // namespace

bool FindOfficeTools(OfficeTools* tools, const std::string& helper_folder) {
  OfficeTools found;
  found.soffice = lw::find_on_path("soffice");
  if (found.soffice.empty()) return false;
  // The office's program folder, where its python script support lives.
  char real[PATH_MAX];
  if (!realpath(found.soffice.c_str(), real)) return false;
  const fs::path office_folder = fs::path(real).parent_path();
  if (access((office_folder / "pythonscript.py").c_str(), R_OK) != 0) return false;
  found.build_id = ReadBuildId(office_folder);
  const std::string folder =
      helper_folder.empty() ? fs::path(lw::program_folder()).parent_path().string() : helper_folder;
  found.helper = folder + "/" + kHelperScriptName;
  if (folder.empty() || access(found.helper.c_str(), R_OK) != 0) return false;
  *tools = std::move(found);
  return true;
}

OfficeRun::OfficeRun(OfficeTools tools, std::chrono::seconds limit) : tools_(std::move(tools)), limit_(limit) {}

OfficeRun::~OfficeRun() { Close(); }

bool OfficeRun::Lay(const std::string& document, Layout* layout, std::string* error) {
  Close();
  *layout = Layout();
  std::error_code ec;
  const fs::path input = fs::absolute(document, ec);
  if (ec || !fs::is_regular_file(input, ec) || access(input.c_str(), R_OK) != 0) {
    *error = "the document cannot be read";
    return false;
  }
  // Work folders of programs that ended without removing theirs go first.
  lw::remove_abandoned_work_folders(lw::private_temp_folder(), kWorkFolderPrefix);
  char temp[1024];
  const DWORD n = GetTempPathA(sizeof(temp), temp);
  if (n == 0 || n >= sizeof(temp)) {
    *error = "no private temporary folder";
    return false;
  }
  if (!work_.create(std::string(temp, n), kWorkFolderPrefix)) {
    *error = "cannot make the work folder";
    return false;
  }
  folder_ = work_.path();
  folder_.pop_back();
  const std::string& folder = folder_;

  const auto helper_seconds = std::max<std::chrono::seconds::rep>(1, (limit_ - kHelperMargin).count());
  std::string job = "document\t" + EscapeText(input.string()) + "\nseconds\t" + std::to_string(helper_seconds) +
                    "\nmarker\t" + EscapeText(UniqueMarker()) + "\nparent\t" + std::to_string(getpid()) + "\n";
  for (const auto& [name, file] : {std::pair{"started", kStartedName}, std::pair{"progress", kProgressName},
                                   std::pair{"finished", kFinishedName}, std::pair{"manifest", kManifestName},
                                   std::pair{"pdf", kPdfName}})
    job += std::string("file-") + name + "\t" + file + "\n";
  for (const auto& [name, value] : {std::pair{"ok", kHelperDone}, std::pair{"failed", kHelperFailed},
                                    std::pair{"unloadable", kHelperUnloadable}})
    job += std::string("status-") + name + "\t" + std::to_string(value) + "\n";
  if (std::getenv("LW_HELPER_TIMES")) job += "times\t1\n";

  // One office per document; one more only when the first died under the
  // helper (an office can crash on a document it otherwise converts). Each
  // runs in a folder of its own, so the second finds nothing of the first
  // (its lock, its partial PDF).
  OfficeEnd end = OfficeEnd::kNotStarted;
  int status = -1;
  std::string reason;
  std::string run_folder;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    run_folder = folder + "/run" + std::to_string(attempt);
    const std::string profile = run_folder + "/profile";
    if (mkdir(run_folder.c_str(), 0700) != 0 || !WriteWholeFile(run_folder + "/" + kJobName, job)) {
      *error = "cannot write into the work folder";
      return false;
    }
    if (!MakeProfile(profile, tools_)) {
      *error = "cannot make the office's profile";
      return false;
    }
    reason.clear();
    end = RunOffice(tools_, input.string(), run_folder, profile, limit_, cancelled_, &status, &reason);
    RemoveStaleOfficePipes();
    if (end != OfficeEnd::kDied) break;
    FolderSweeper::Get().Remove(run_folder);
  }
  switch (end) {
    case OfficeEnd::kFinished: break;
    case OfficeEnd::kCancelled: *error = "the layout was cancelled"; return false;
    case OfficeEnd::kNotStarted: *error = "the office could not be started"; return false;
    case OfficeEnd::kEndedEarly: *error = "the office ended before it began its work"; return false;
    case OfficeEnd::kStartTimedOut: *error = "the office did not begin its work in time"; return false;
    case OfficeEnd::kDied: *error = "the office ended while laying the document out"; return false;
    case OfficeEnd::kStalled:
      *error = "the office made no progress for " + std::to_string(limit_.count()) + " seconds";
      return false;
  }
  if (status == kHelperUnloadable) {
    // What reaches the office has passed the input check as a Word
    // document by its content; one the office still cannot load is damaged.
    *error = "it is damaged and cannot be read";
    return false;
  }
  if (status != kHelperDone) {
    *error = "the office could not lay the document out";
    if (!reason.empty()) *error += ": " + reason;
    return false;
  }
  std::vector<uint8_t> manifest;
  if (!lw::read_whole_file(run_folder + "/" + kManifestName, &manifest, kMaxManifestBytes)) {
    *error = "the office wrote no page list";
    return false;
  }
  std::string why;
  if (!ReadManifest(manifest.data(), manifest.size(), run_folder + "/", layout, &why)) {
    *error = "the page list is damaged: " + why;
    return false;
  }
  run_folder_ = run_folder;
  return true;
}


void OfficeRun::Cancel() { cancelled_ = true; }

void OfficeRun::Close() {
  if (folder_.empty()) return;
  // The office's folder (its profile, the PDF and every page's pictures)
  // goes in the background: deleting it can take a good part of a second
  // that no conversion needs to wait for. One inside a conversion's own
  // work folder is first moved out beside that folder, into the private
  // temporary folder, so the conversion's folder goes at once; where it
  // cannot be moved, it goes now.
  const std::string shared = lw::private_temp_folder();
  std::string folder = folder_;
  if (!shared.empty() && folder.compare(0, shared.size(), shared) == 0 &&
      folder.find('/', shared.size()) != std::string::npos) {
    const std::string beside = shared + fs::path(folder).filename().string();
    std::error_code ec;
    fs::rename(folder, beside, ec);
    if (!ec) folder = beside;
  }
  if (!shared.empty() && folder.compare(0, shared.size(), shared) == 0 &&
      folder.find('/', shared.size()) == std::string::npos) {
    work_.release();
    FolderSweeper::Get().Remove(folder);
  } else {
    work_.remove();
  }
  folder_.clear();
  run_folder_.clear();
}

}  // namespace lw::office
