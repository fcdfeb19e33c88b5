// The wizard's last page, shown after a conversion: View It starts the
// viewer on the publication's main movie, Open Folder opens the output
// folder, and a link sends the maker a problem report with the document
// attached.
#pragma once

#include "app/gui/styled_label.h"
#include "app/gui/wizard.h"
#include "platform/core/cstring.h"

class CFinishPage : public CWizardPage {
 public:
  explicit CFinishPage(CWnd* parent = nullptr);

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;

  CString m_strMainMovie;
  COLORREF m_crBackground = 0x888888;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnContact();
  void OnLinkNote() {}
  void OnViewIt();
  void OnOpenFolder();

  CStyledLabel m_title;    // 1009
  CStyledLabel m_contact;  // 1014
  CStyledLabel m_note;     // 1056
};
