// A folder of its own for the running test, emptied before the test uses it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/swf_reader.h"

namespace lwtest {

// <test output>/<group>/<suite>.<test>, made empty; a parameterised name's
// '/' becomes '_'.
inline std::filesystem::path FreshTestFolder(const std::string& group) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = lwtest::TestOutputDir(group) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace lwtest
