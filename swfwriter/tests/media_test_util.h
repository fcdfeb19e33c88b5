// Helpers for the font, bitmap, PNG and gfx tests: a diagnostics catcher and
// the folder the tests write their files to.
#ifndef LEAFWRIGHT_SWFWRITER_TESTS_MEDIA_TEST_UTIL_H
#define LEAFWRIGHT_SWFWRITER_TESTS_MEDIA_TEST_UTIL_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "swfwriter/tags/mem.h"

namespace media_test {

// Collects every diagnostic (plain and log) while it lives.
class DiagCatcher {
 public:
  DiagCatcher() { old_ = swf_SetDiagSink(&DiagCatcher::sink, this, &oldContext_); }
  ~DiagCatcher() { swf_SetDiagSink(old_, oldContext_, nullptr); }
  DiagCatcher(const DiagCatcher&) = delete;
  DiagCatcher& operator=(const DiagCatcher&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }
  std::string all() const {
    std::string s;
    for (const auto& m : messages_) s += m;
    return s;
  }
  bool contains(const std::string& text) const {
    for (const auto& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void sink(int, const char* message, void* context) {
    static_cast<DiagCatcher*>(context)->messages_.push_back(message);
  }
  swf_diag_sink old_ = nullptr;
  void* oldContext_ = nullptr;
  std::vector<std::string> messages_;
};

// <test output>/<subfolder>, created on demand.
inline std::filesystem::path OutputDir(const std::string& subfolder) {
  const char* env = std::getenv("LW_TEST_OUTPUT");
  std::filesystem::path base = env && *env ? env : LW_TEST_OUTPUT_DIR;
  std::filesystem::path dir = base / subfolder;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace media_test

#endif
