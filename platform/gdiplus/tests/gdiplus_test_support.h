// Shared fixture: GDI+ started for the test and stopped after it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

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
