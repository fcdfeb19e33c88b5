// The application: starts the services the converter needs, reads the
// document named on the command line and runs the main wizard modally.
#pragma once

#include "platform/ui/app.h"
#include "pageconv/util/gdiplus_startup.h"
#include "platform/core/cstring.h"

class CConverterApp : public CWinApp {
 public:
  CConverterApp();

  BOOL InitInstance() override;
  int ExitInstance() override;
  // The document named after the program's ".EXE" (see command_line.h).
  BOOL GetCommandLineDocument(CString& document);

  CGdiplusStartup m_gdiplus;
};
