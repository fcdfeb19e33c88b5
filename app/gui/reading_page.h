// The wizard's second page: 3D page flipping or scrolling, continuous or
// paginated reading, the page-flip sound and the paper-folding effect. The
// choices persist in the settings file.
#pragma once

#include "app/gui/styled_label.h"
#include "app/gui/wizard.h"
#include "platform/ui/paint.h"

class CReadingPage : public CWizardPage {
 public:
  explicit CReadingPage(CWnd* parent = nullptr);

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  BOOL m_bContinuous = FALSE;
  BOOL m_b3dFlip = TRUE;
  BOOL m_bFlipSound = TRUE;
  BOOL m_bPaperFold = TRUE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnScrolling();
  void On3dFlipping();
  void OnContinuous();
  void OnPagination();
  void OnFlipSound();
  void OnPaperFold();
  void OnDestroy();
  void EnableReadingModeControls();

  CFont m_boldFont;
  CStyledLabel m_title;
};
