// Helpers shared by the COM layer's tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/registry.h"
#include "platform/core/tests/core_test_util.h"

namespace lw::test {

// Gives a test hives of its own: LW_REGISTRY_DIR points at a fresh folder
// while the object lives.
class ScopedHives {
 public:
  ScopedHives() : dir_("hives", "platform_com_tests") {
    const char* before = std::getenv("LW_REGISTRY_DIR");
    if (before) saved_ = before;
    had_ = before != nullptr;
    setenv("LW_REGISTRY_DIR", dir_.path().c_str(), 1);
    unsetenv("LW_REGISTRY_READONLY");
    lw::registry::ResetRegistryState();
  }
  ~ScopedHives() {
    if (had_) {
      setenv("LW_REGISTRY_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("LW_REGISTRY_DIR");
    }
    unsetenv("LW_REGISTRY_READONLY");
    lw::registry::ResetRegistryState();
  }
  const std::string& folder() const { return dir_.path(); }
  std::string machine() const { return lw::registry::HivePath(lw::registry::Hive::kMachine); }
  std::string user() const { return lw::registry::HivePath(lw::registry::Hive::kUser); }

 private:
  TempDir dir_;
  std::string saved_;
  bool had_ = false;
};

// The test program's own folder (the program folder, where the test
// libraries are built).
inline std::string program_folder() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace lw::test
