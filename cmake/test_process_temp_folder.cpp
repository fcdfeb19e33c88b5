// Linked into every test program: the process works in a temporary folder
// of its own. The system writes fixed names into the user's private
// temporary folder (the renderer's picture, copies of document fonts), and
// test programs that ctest runs side by side would otherwise meet there.
// The registry's hives live there too, so no test reads or writes the
// user's own.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct ProcessTempFolder {
  std::string path;
  ProcessTempFolder() {
    const char* base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/leafwright-test-XXXXXX";
    if (!mkdtemp(folder.data())) return;
    path = folder;
    setenv("TMPDIR", path.c_str(), 1);
    setenv("LW_REGISTRY_DIR", (path + "/registry").c_str(), 1);
  }
  ~ProcessTempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

ProcessTempFolder folder;

}  // namespace
