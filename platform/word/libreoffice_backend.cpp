#include "platform/word/libreoffice_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/run_program.h"
#include "platform/core/temp_folder.h"
#include "platform/word/manifest.h"

namespace lw::word {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kProbeLimit{20};
constexpr size_t kMaxManifestBytes = size_t{64} << 20;
// The helper gets a little less time than we give it, so it can still stop
// its office and say why before its group is stopped.
constexpr std::chrono::seconds kHelperMargin{5};

// Helper exit statuses (see the script).
constexpr int kHelperUnloadable = 2;
constexpr int kHelperOfficeFailed = 3;

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string p = path;
  for (size_t start = 0; start <= p.size();) {
    const size_t colon = std::min(p.find(':', start), p.size());
    std::string dir = p.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}

std::string ProgramFolder() {
  char buffer[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  if (n == 0 || n >= sizeof(buffer)) return {};
  return fs::path(std::string(buffer, n)).parent_path().string();
}

bool ImportsUno(const std::string& python) {
  return run_program({{python, "-c", "import uno"}, "", ""}, kProbeLimit).ok();
}

// A python that has the uno module, probed once per interpreter path.
std::string FindUnoPython() {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, bool>> probed;
  std::vector<std::string> candidates;
  const std::string on_path = FindOnPath("python3");
  if (!on_path.empty()) candidates.push_back(on_path);
  candidates.push_back("/usr/bin/python3");
  for (const std::string& python : candidates) {
    if (access(python.c_str(), X_OK) != 0) continue;
    std::lock_guard<std::mutex> lock(mutex);
    bool known = false, works = false;
    for (const auto& [path, ok] : probed)
      if (path == python) known = true, works = ok;
    if (!known) {
      works = ImportsUno(python);
      probed.emplace_back(python, works);
    }
    if (works) return python;
  }
  return {};
}

std::string UniqueTag() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  return std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(device() & 0xFFFFFF);
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return out->size() <= limit;
}

}  // namespace

bool FindOfficeTools(OfficeTools* tools, const std::string& helper_folder) {
  OfficeTools found;
  found.soffice = FindOnPath("soffice");
  if (found.soffice.empty()) return false;
  const std::string folder = helper_folder.empty() ? ProgramFolder() : helper_folder;
  found.helper = folder + "/" + kHelperScriptName;
  if (folder.empty() || access(found.helper.c_str(), R_OK) != 0) return false;
  found.python = FindUnoPython();
  if (found.python.empty()) return false;
  *tools = std::move(found);
  return true;
}

LibreOfficeBackend::LibreOfficeBackend(OfficeTools tools, std::chrono::seconds limit)
    : tools_(std::move(tools)), limit_(limit) {}

LibreOfficeBackend::~LibreOfficeBackend() { Close(); }

bool LibreOfficeBackend::Open(const std::string& document, PageModel* model, std::string* error) {
  Close();
  model->pages.clear();
  std::error_code ec;
  const fs::path input = fs::absolute(document, ec);
  if (ec || !fs::is_regular_file(input, ec) || access(input.c_str(), R_OK) != 0) {
    *error = "the document cannot be read";
    return false;
  }
  char temp[1024];
  const DWORD n = GetTempPathA(sizeof(temp), temp);
  if (n == 0 || n >= sizeof(temp)) {
    *error = "no private temporary folder";
    return false;
  }
  const std::string tag = UniqueTag();
  const std::string folder = std::string(temp, n) + "word-" + tag;
  if (mkdir(folder.c_str(), 0700) != 0) {
    *error = "cannot make the work folder";
    return false;
  }
  folder_ = folder;

  const auto helper_seconds = std::max<std::chrono::seconds::rep>(1, (limit_ - kHelperMargin).count());
  ProgramRun run;
  run.argv = {tools_.python,
              tools_.helper,
              "--document=" + input.string(),
              "--out=" + folder,
              "--pipe=leafwright_" + tag,
              "--soffice=" + tools_.soffice,
              "--seconds=" + std::to_string(helper_seconds)};
  run.output = folder + "/helper.log";
  const RunResult result = run_program(run, limit_);
  if (result.outcome == RunOutcome::kTimedOut) {
    *error = "the office did not finish in time";
    return false;
  }
  if (result.outcome != RunOutcome::kExited) {
    *error = "the office helper did not run";
    return false;
  }
  if (result.exit_code == kHelperUnloadable) {
    *error = "the office cannot open the document";
    return false;
  }
  if (result.exit_code == kHelperOfficeFailed) {
    *error = "the office could not be started";
    return false;
  }
  if (result.exit_code != 0) {
    *error = "the office could not lay the document out";
    return false;
  }
  std::vector<uint8_t> manifest;
  if (!ReadWholeFile(folder + "/" + kManifestName, kMaxManifestBytes, &manifest)) {
    *error = "the office wrote no page list";
    return false;
  }
  std::string why;
  if (!ReadManifest(manifest.data(), manifest.size(), folder + "/", model, &why)) {
    *error = "the page list is damaged: " + why;
    return false;
  }
  return true;
}

void LibreOfficeBackend::Close() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  folder_.clear();
}

}  // namespace lw::word
