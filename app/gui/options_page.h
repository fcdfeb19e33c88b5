// The wizard's third page: the reader's interface language, the top-left
// logo and its link, the background colour and music, the toolbar and
// context-menu features, reading right to left, and packaging into an
// executable. Next on this page starts the conversion.
#pragma once

#include "platform/ui/colour_picker.h"
#include "app/gui/styled_label.h"
#include "app/gui/wizard.h"
#include "platform/core/cstring.h"

class COptionsPage : public CWizardPage {
 public:
  explicit COptionsPage(CWnd* parent = nullptr);

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  void OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The controls into the fields, the background colour from the picker
  // ("Automatic" is 0x888888).
  void CollectOptions();
  // Enables or disables together the controls that only apply to 3D flipping.
  void EnableFlipOptions(BOOL enable);

  int m_nLanguage = 0;
  int m_nLogoSet = 0;
  CString m_strLogoText;
  CString m_strLogoPicture;
  CString m_strMusic;
  BOOL m_bRightToLeft = FALSE;
  BOOL m_bPrint = TRUE;
  BOOL m_bShare = TRUE;
  BOOL m_bThumbnails = TRUE;
  BOOL m_bAbout = TRUE;
  BOOL m_bLogoIsPicture = FALSE;
  COLORREF m_crBackground = 0x888888;
  BOOL m_bPackageExe = TRUE;
  CString m_strTitle;
  CString m_strAuthor;
  CString m_strUrl;
  BOOL m_bInitialised = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDestroy();
  void OnLogoBlank();
  void OnLogoText();
  void OnLogoPicture();
  void OnBrowseLogo();
  void OnBrowseMusic();
  void OnRightToLeft();
  void OnLanguageChange();
  void OnToggleAbout() { m_bAbout = !m_bAbout; }
  void OnToggleThumbnails() { m_bThumbnails = !m_bThumbnails; }
  void OnToggleShare() { m_bShare = !m_bShare; }
  void OnTogglePrint() { m_bPrint = !m_bPrint; }
  void OnTogglePackage() { m_bPackageExe = !m_bPackageExe; }
  void OnCheckUrl();
  void EnableLogoControls();
  void ApplyLanguageDirection();
  void ShowDirectionPicture();
  void Enable(int id, BOOL enable);

  CStyledLabel m_toolbarTitle;  // 1010
  CStyledLabel m_title;         // 1009
  CColourPicker m_colourPicker;
  CComboBox m_language;
};
