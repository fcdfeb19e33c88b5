// Leafwright: turns a Word document into a page-flip publication.
//   Leafwright [document]
#include <cstdio>
#include <cstdlib>

#include "app/gui/converter_app.h"

int main(int argc, char** argv) {
  // A desktop program: without a display there is nothing to show.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(platform && *platform)) {
    std::fprintf(stderr, "Leafwright needs a display: no graphical session was found.\n");
    return 1;
  }
  CConverterApp app;
  return app.Run(argc, argv);
}
