#include "app/gui/converter_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/core/command_line.h"
#include "app/gui/images.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "app/gui/templates.h"
#include "platform/com/unknown.h"
#include "platform/core/process.h"
#include "platform/ui/testing.h"
#include "platform/office/manifest.h"
#include "platform/word/word_application.h"

namespace {

// For tests only: with this variable naming a file, the wizard, once shown,
// writes what its input page holds into that file and closes, so a test
// that has another program start Leafwright can see what it was given.
constexpr const char* kInputPageReportVariable = "LW_TEST_INPUT_PAGE_REPORT";

// One "name<TAB>value" a line, written whole or not at all.
void WriteInputPageReport(CMainWizardDlg& dialog, const std::string& path) {
  CString shown;
  dialog.m_inputPage.GetDlgItemText(IDC_INPUT_FILE, shown);
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << "pid\t" << getpid() << "\n"
        << "m_bInputFromCommandLine\t" << (dialog.m_inputPage.m_bInputFromCommandLine ? 1 : 0) << "\n"
        << "m_strInputFile\t" << lw::office::EscapeText(dialog.m_inputPage.m_strInputFile.str()) << "\n"
        << "input field\t" << lw::office::EscapeText(shown.str()) << "\n";
    if (!out) return;
  }
  std::rename(part.c_str(), path.c_str());
}

}  // namespace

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
  const char* report = std::getenv(kInputPageReportVariable);
  if (report && *report) {
    const std::string path = report;
    lw::ui::RunModal(dialog, {[&] { WriteInputPageReport(dialog, path); }});
  } else {
    dialog.DoModal();
  }
  m_pMainWnd = nullptr;
  return FALSE;
}

int CConverterApp::ExitInstance() {
  m_gdiplus.Shutdown();
  return CWinApp::ExitInstance();
}
