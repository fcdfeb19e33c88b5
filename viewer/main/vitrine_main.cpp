// Vitrine's process entry: the toolkit's application (it sees the program's
// name only, never the command line), then wWinMain with the parameter
// string (the arguments after the program, joined by blanks) as UTF-16.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/core/utf.h"
#include "platform/ui/app.h"
#include "viewer/control/player_view.h"
#include "viewer/vitrine/vitrine.h"

int main(int argc, char** argv) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "Vitrine: no display to show the window on (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n");
    return 0;
  }
  viewer::PrepareWebEngine();
  static std::string program = argc > 0 && argv[0] ? argv[0] : "Vitrine";
  static char* qt_argv[] = {program.data(), nullptr};
  static int qt_argc = 1;
  QApplication application(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(false);
  lw::ui::InstallUiServices();

  std::u16string line = lw::utf8_to_utf16(lw::command_line_parameters());
  const int result = wWinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOWDEFAULT);

  lw::ui::RemoveUiServices();
  return result;
}
