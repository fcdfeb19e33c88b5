// The program's main window: the wizard with its four pages, the Help
// button with its menu, the conversion options block and the paths of the
// last conversion. RunConversion runs the driver on a worker thread.
#pragma once

#include "app/core/conversion.h"
#include "app/gui/finish_page.h"
#include "app/gui/image_menu_button.h"
#include "app/gui/input_page.h"
#include "app/gui/options_page.h"
#include "app/gui/reading_page.h"
#include "app/gui/wizard.h"
#include "platform/core/cstring.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

class CMainWizardDlg : public CWizardDlg {
 public:
  explicit CMainWizardDlg(CWnd* parent = nullptr);
  ~CMainWizardDlg() override;

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  // Esc, Cancel and the close box: ignored while a conversion runs.
  void OnCancel() override;

  // Runs the conversion to its end: 1 when the publication was written,
  // 0 otherwise. The options are taken from the pages here, the driver runs
  // on a worker thread while this thread shows the progress and keeps the
  // wizard's buttons and close blocked, and the results are applied here
  // after the worker has ended.
  int RunConversion();
  bool IsConverting() const { return m_bConverting; }
  // The options of the pages as the conversion reads them.
  ConversionOptions CollectConversionOptions();

  CInputPage m_inputPage;
  CReadingPage m_readingPage;
  COptionsPage m_optionsPage;
  CFinishPage m_finishPage;
  CImageMenuButton m_btnHelp;
  BOOL m_bRightToLeft = FALSE;
  BOOL m_bPaperFold = FALSE;
  BOOL m_bPrint = FALSE;
  BOOL m_bShare = FALSE;
  BOOL m_bAbout = FALSE;
  BOOL m_bThumbnails = FALSE;
  BOOL m_bContinuous = FALSE;
  BOOL m_b3dFlip = TRUE;
  COLORREF m_crBackground = kDefaultBackground;
  int m_nLanguage = 0;
  CString m_strMainMovie;
  CString m_strBaseName;
  CString m_strOutputDir;
  CString m_strInputFile;
  CString m_strOutputFolder;
  HICON m_hIcon = nullptr;

 protected:
  void OnHelp();
  void OnAbout();
  void OnSysCommand(UINT id, LPARAM param);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDestroy();

 private:
  void BlockDuringConversion(bool block);
  void ApplyResult(const ConversionResult& result);

  bool m_bConverting = false;
  // The buttons' enabled states before a conversion blocked them.
  BOOL m_buttonsEnabled[5] = {};
};
