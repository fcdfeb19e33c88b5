// The wizard's first page: the Word document to convert and the output
// folder, with a file chooser and a folder chooser. On Next both paths go
// to the main dialog.
#pragma once

#include "app/gui/styled_label.h"
#include "app/gui/wizard.h"
#include "platform/core/cstring.h"

class CInputPage : public CWizardPage {
 public:
  explicit CInputPage(CWnd* parent = nullptr);

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  int OnWizardNext() override;
  // Enter never triggers a button of the page.
  BOOL PreTranslateMessage(MSG* msg) override;

  CString m_strInputFile;
  CString m_strOutputFolder;
  BOOL m_bInputFromCommandLine = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBrowseInput();
  void OnBrowseOutput();

  // Labels 1018, 1017, 1016, 1015, 1014, 1013, 1011, 1012, 1010, 1009.
  CStyledLabel m_labels[10];
};
