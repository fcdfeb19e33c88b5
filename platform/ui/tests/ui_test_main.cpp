// The main of every test program of dialogs: the offscreen platform is chosen
// before the QApplication exists, since test discovery runs the program too.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/ui/testing.h"
#include "platform/ui/window.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  lw::ui::PrepareTestEnvironment();
  static char program[] = "ui-tests";
  static char* qt_argv[] = {program, nullptr};
  int qt_argc = 1;
  QApplication app(qt_argc, qt_argv);
  lw::ui::ApplyTestLook();
  const int result = RUN_ALL_TESTS();
  lw::ui::FlushDeferredDeletes();
  return result;
}
