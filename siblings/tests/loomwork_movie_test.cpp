// The reader movie as libLoomwork.so writes it.
#include <gtest/gtest.h>

#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"

namespace fs = std::filesystem;

TEST(LoomworkMovie, ThreePagePublication) {
  fs::path folder = lwtest::TestOutputDir("siblings") / "three-pages";
  std::string error;
  ASSERT_TRUE(siblingstest::MakePublication(folder, {}, &error)) << error;
  lwtest::SwfMovie movie;
  ASSERT_TRUE(lwtest::ReadSwfFile(folder / "main.swf", &movie, &error)) << error;
}
