// Helpers shared by the core platform tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lw::test {

// A fresh folder below the test output folder, removed with the object.
class TempDir {
 public:
  // The folder is <test output>/<group>/<tag>-XXXXXX.
  explicit TempDir(const std::string& tag = "core", const std::string& group = "platform_core_tests") {
    const char* base = std::getenv("LW_TEST_OUTPUT");
    std::string root = base && *base ? base : "/tmp";
    root += "/" + group;
    std::filesystem::create_directories(root);
    std::string templ = root + "/" + tag + "-XXXXXX";
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Give back write permission so read-only leftovers can go.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      if (!e.is_symlink()) chmod(e.path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lw::test
