#include "pageconv/util/printer.h"

#include "platform/gdi/dc.h"

HDC GetDefaultPrinterDC(HWND) {
  // What the print dialog returns without showing itself: the default
  // printer's device context, when a printer is installed.
  const std::optional<std::string> name = lw::gdi::DefaultPrinterName();
  if (!name) return nullptr;
  return CreateDCA("WINSPOOL", name->c_str(), nullptr, nullptr);
}
