#include "app/gui/converter_app.h"

#include "app/core/command_line.h"
#include "app/gui/images.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/templates.h"
#include "platform/com/unknown.h"
#include "platform/core/process.h"
#include "platform/word/word_application.h"

CConverterApp::CConverterApp() = default;

BOOL CConverterApp::GetCommandLineDocument(CString& document) {
  return ExtractCommandLineDocument(GetCommandLineA(), &document);
}

BOOL CConverterApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();
  // The class library's OLE start-up; its result is not tested.
  CoInitialize(nullptr);
  // "Word.Application": LibreOffice, when soffice, python3-uno and the
  // helper are there (otherwise the driver says there is no word processor).
  lw::word::RegisterLibreOfficeWord();
  if (!m_gdiplus.Startup()) return FALSE;
  lw::ui::AddResourceModule(leafwright::GuiImages());
  lw::ui::AddResourceModule(leafwright::GuiDialogs());
  CMainWizardDlg dialog(nullptr);
  CString document;
  if (GetCommandLineDocument(document)) {
    dialog.m_inputPage.m_bInputFromCommandLine = TRUE;
    dialog.m_inputPage.m_strInputFile = document;
  }
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CConverterApp::ExitInstance() {
  m_gdiplus.Shutdown();
  return CWinApp::ExitInstance();
}
