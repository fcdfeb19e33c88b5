// Shared fixture: GDI+ started for the test and stopped after it; the
// corpus folder and its files of one kind.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdiplus/startup.h"

class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusTestReset();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

  // A fresh file path in the test-output folder of this test file.
  static std::string OutputPath(const std::string& name) {
    const char* env = std::getenv("LW_TEST_OUTPUT");
    std::string dir = std::string(env && *env ? env : LW_TEST_OUTPUT_DIR) + "/gdiplus_tests";
    ::mkdir(dir.c_str(), 0777);
    return dir + "/" + name;
  }

  ULONG_PTR token_ = 0;
};

// The corpus folder: LW_CORPUS when set, else the source tree's.
inline std::string CorpusDir() {
  const char* env = std::getenv("LW_CORPUS");
  return env && *env ? env : LW_CORPUS_DIR;
}

// The files of dir whose names end in suffix (and are longer), sorted.
inline std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}
