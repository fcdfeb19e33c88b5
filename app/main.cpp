// Leafwright: turns a Word document into a page-flip publication.
//   Leafwright [document]
#include "app/gui/converter_app.h"
#include "platform/ui/app.h"

// The one application object; its constructor makes no toolkit object.
CConverterApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
