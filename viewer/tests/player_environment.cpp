// The one QApplication of the viewer's test program, and the check that the
// web engine leaves no process behind.
#include "viewer/testing/movie_stage.h"

namespace {
const auto* const kPlayer = ::testing::AddGlobalTestEnvironment(new viewer::testing::PlayerEnvironment);
}  // namespace
