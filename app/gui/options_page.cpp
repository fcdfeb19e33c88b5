/*
 * Keeps the reader options in fields and mirrors them in the controls. The constructor loads saved
 * values, OnInitDialog sets the choices and check boxes, and the first OnSetActive writes out the
 * texts. After that, click handlers update their fields at once, while typed texts and the colour
 * reach the fields only through UpdateData or CollectOptions. OnWizardNext has the main dialog run
 * the conversion, which calls CollectOptions itself, and OnDestroy saves the lasting choices. The
 * reading page's 3D choice decides through EnableFlipOptions which controls can be used.
 */
#include "app/gui/options_page.h"

#include "app/core/converter_settings.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "platform/core/process.h"
#include "platform/ui/choosers.h"

namespace {

// Switched as one group by EnableFlipOptions. Enable skips an id that has no control on the page.
constexpr int kFlipOnlyControls[] = {IDC_RIGHT_TO_LEFT, IDC_LTR_PICTURE, IDC_LOGO_BLANK,   IDC_LOGO_TEXT_CHOICE,
                                     IDC_LOGO_TEXT,     IDC_LOGO_PICTURE_CHOICE, IDC_LOGO_PICTURE, IDC_BROWSE_LOGO,
                                     IDC_MUSIC,         IDC_BROWSE_MUSIC, IDC_ABOUT_BUTTON, IDC_TITLE,
                                     IDC_AUTHOR,        IDC_THUMBNAILS,   IDC_SHARE,        IDC_PRINT};
// A zero-based position in the language list, compared with what GetCurSel returns, so it means
// the tenth entry. Reordering the list requires changing this value too.
constexpr int kArabic = 9;
// The picker's "Automatic" entry.
constexpr COLORREF kAutomaticColour = 0xFF000000;

}  // namespace

// Background, title, author, link and packaging are not taken from the settings and start from the
// header's defaults.
COptionsPage::COptionsPage(CWnd* parent) : CWizardPage(IDD_OPTIONS_PAGE, parent) {
  OptionsSettings settings;
  settings.Load();
  m_nLanguage = settings.language;
  m_nLogoSet = settings.logoSet;
  m_strLogoText = settings.logoText;
  m_strLogoPicture = settings.logoPicture;
  m_strMusic = settings.music;
  m_bRightToLeft = settings.rightToLeft;
  m_bPrint = settings.print;
  m_bShare = settings.share;
  m_bThumbnails = settings.thumbnails;
  m_bAbout = settings.about;
}

const lw::ui::MessageMap& COptionsPage::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CWizardPage::ClassMessageMap(),
                              {
                                  On<WM_DESTROY>(&COptionsPage::OnDestroy),
                                  lw::ui::OnCommand(IDC_LOGO_BLANK, &COptionsPage::OnLogoBlank),
                                  lw::ui::OnCommand(IDC_LOGO_TEXT_CHOICE, &COptionsPage::OnLogoText),
                                  lw::ui::OnCommand(IDC_LOGO_PICTURE_CHOICE, &COptionsPage::OnLogoPicture),
                                  lw::ui::OnCommand(IDC_BROWSE_LOGO, &COptionsPage::OnBrowseLogo),
                                  lw::ui::OnCommand(IDC_BROWSE_MUSIC, &COptionsPage::OnBrowseMusic),
                                  lw::ui::OnCommand(IDC_RIGHT_TO_LEFT, &COptionsPage::OnRightToLeft),
                                  lw::ui::OnControl(CBN_SELENDOK, IDC_LANGUAGE, &COptionsPage::OnLanguageChange),
                                  lw::ui::OnCommand(IDC_ABOUT_BUTTON, &COptionsPage::OnToggleAbout),
                                  lw::ui::OnCommand(IDC_THUMBNAILS, &COptionsPage::OnToggleThumbnails),
                                  lw::ui::OnCommand(IDC_SHARE, &COptionsPage::OnToggleShare),
                                  lw::ui::OnCommand(IDC_PRINT, &COptionsPage::OnTogglePrint),
                                  lw::ui::OnCommand(IDC_PACKAGE_EXE, &COptionsPage::OnTogglePackage),
                                  lw::ui::OnCommand(IDC_CHECK_URL, &COptionsPage::OnCheckUrl),
                              });
  return map;
}

// UpdateData(TRUE) runs this to copy the controls into the fields, UpdateData(FALSE) the other way
// round. Each call moves all of the texts below, not just one.
void COptionsPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_TOOLBAR_TITLE, m_toolbarTitle);
  DDX_Control(dx, IDC_PAGE_TITLE, m_title);
  DDX_Control(dx, IDC_BACKGROUND, m_colourPicker);
  DDX_Control(dx, IDC_LANGUAGE, m_language);
  DDX_Text(dx, IDC_AUTHOR, m_strAuthor);
  DDX_Text(dx, IDC_LOGO_TEXT, m_strLogoText);
  DDX_Text(dx, IDC_LOGO_PICTURE, m_strLogoPicture);
  DDX_Text(dx, IDC_MUSIC, m_strMusic);
  DDX_Text(dx, IDC_TITLE, m_strTitle);
  DDX_Text(dx, IDC_URL, m_strUrl);
}

BOOL COptionsPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_language.SetCurSel(m_nLanguage);
  // Any logo value other than picture or company name is shown as the blank choice.
  if (m_nLogoSet == kLogoPicture) {
    m_bLogoIsPicture = TRUE;
    CheckDlgButton(IDC_LOGO_PICTURE_CHOICE, BST_CHECKED);
  } else {
    m_bLogoIsPicture = FALSE;
    CheckDlgButton(m_nLogoSet == kLogoCompanyName ? IDC_LOGO_TEXT_CHOICE : IDC_LOGO_BLANK, BST_CHECKED);
  }
  EnableLogoControls();
  ApplyLanguageDirection();
  CheckDlgButton(IDC_RIGHT_TO_LEFT, m_bRightToLeft ? BST_CHECKED : BST_UNCHECKED);
  ShowDirectionPicture();
  m_title.SetBold(TRUE);
  m_toolbarTitle.SetBold(TRUE);
  m_colourPicker.SetColour(m_crBackground);
  // The handlers of these four boxes flip the field without reading the box. Box and field must
  // therefore start out equal, or they would stay opposite after every click.
  CheckDlgButton(IDC_ABOUT_BUTTON, m_bAbout ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_THUMBNAILS, m_bThumbnails ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_SHARE, m_bShare ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_PRINT, m_bPrint ? BST_CHECKED : BST_UNCHECKED);
  // Matches the TRUE that m_bPackageExe starts with, since OnTogglePackage flips that field in the
  // same way.
  CheckDlgButton(IDC_PACKAGE_EXE, BST_CHECKED);
  // The cast is unchecked: this page can only be used as a child of CMainWizardDlg.
  auto* main = static_cast<CMainWizardDlg*>(GetParent());
  EnableFlipOptions(main->m_readingPage.m_b3dFlip);
  return TRUE;
}

void COptionsPage::Enable(int id, BOOL enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

void COptionsPage::EnableLogoControls() {
  // Follows m_nLogoSet, so a handler has to set that field before calling this. A value outside
  // the three cases leaves the controls as they are.
  switch (m_nLogoSet) {
    case kLogoBlank:
      for (const int id : {IDC_LOGO_TEXT, IDC_LOGO_PICTURE, IDC_BROWSE_LOGO, IDC_URL, IDC_CHECK_URL}) Enable(id, FALSE);
      break;
    case kLogoCompanyName:
      for (const int id : {IDC_LOGO_TEXT, IDC_URL, IDC_CHECK_URL}) Enable(id, TRUE);
      for (const int id : {IDC_LOGO_PICTURE, IDC_BROWSE_LOGO}) Enable(id, FALSE);
      break;
    case kLogoPicture:
      for (const int id : {IDC_LOGO_PICTURE, IDC_BROWSE_LOGO, IDC_URL, IDC_CHECK_URL}) Enable(id, TRUE);
      Enable(IDC_LOGO_TEXT, FALSE);
      break;
    default:
      break;
  }
}

// Only one of the two pictures is visible at a time, chosen by m_bRightToLeft, so every change of
// that field is followed by a call here.
void COptionsPage::ShowDirectionPicture() {
  if (CWnd* rtl = GetDlgItem(IDC_RTL_PICTURE)) rtl->ShowWindow(m_bRightToLeft ? SW_SHOW : SW_HIDE);
  if (CWnd* ltr = GetDlgItem(IDC_LTR_PICTURE)) ltr->ShowWindow(m_bRightToLeft ? SW_HIDE : SW_SHOW);
}

// Sets the direction anew from the language: index 9 gives right to left, another index left to
// right, replacing a direction ticked by hand. The field is set before ShowDirectionPicture
// because the picture is chosen from it.
void COptionsPage::ApplyLanguageDirection() {
  if (m_nLanguage == kArabic) {
    m_bRightToLeft = TRUE;
    CheckDlgButton(IDC_RIGHT_TO_LEFT, BST_CHECKED);
    ShowDirectionPicture();
    Enable(IDC_LTR_PICTURE, TRUE);
    Enable(IDC_RIGHT_TO_LEFT, TRUE);
  } else {
    m_bRightToLeft = FALSE;
    CheckDlgButton(IDC_RIGHT_TO_LEFT, BST_UNCHECKED);
    ShowDirectionPicture();
  }
}

void COptionsPage::EnableFlipOptions(BOOL enable) {
  for (const int id : kFlipOnlyControls) Enable(id, enable);
}

void COptionsPage::OnLogoBlank() {
  m_bLogoIsPicture = FALSE;
  m_nLogoSet = kLogoBlank;
  EnableLogoControls();
}

void COptionsPage::OnLogoText() {
  m_bLogoIsPicture = FALSE;
  m_nLogoSet = kLogoCompanyName;
  EnableLogoControls();
}

void COptionsPage::OnLogoPicture() {
  m_bLogoIsPicture = TRUE;
  m_nLogoSet = kLogoPicture;
  EnableLogoControls();
}

void COptionsPage::OnBrowseLogo() {
  // Takes in what the user has typed so far. The UpdateData(FALSE) after the chooser rewrites all
  // the text controls from the fields and would otherwise wipe unsaved typing, for example in the
  // title.
  UpdateData(TRUE);
  CFileDialog dialog(TRUE, "*.jpg", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "jpeg/PNG files (*.JPG;*.PNG)|*.JPG;*.PNG||", nullptr);
  if (dialog.DoModal() != IDOK) return;
  m_strLogoPicture = dialog.GetPathName();
  UpdateData(FALSE);
}

void COptionsPage::OnBrowseMusic() {
  // Needed for the same reason as in OnBrowseLogo: the later UpdateData(FALSE) rewrites the other
  // text controls as well.
  UpdateData(TRUE);
  CFileDialog dialog(TRUE, "*.mp3", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "MP3 files (*.mp3)|*.mp3||",
                     nullptr);
  if (dialog.DoModal() != IDOK) return;
  m_strMusic = dialog.GetPathName();
  UpdateData(FALSE);
}

void COptionsPage::OnRightToLeft() {
  m_bRightToLeft = !m_bRightToLeft;
  ShowDirectionPicture();
}

void COptionsPage::OnLanguageChange() {
  m_nLanguage = m_language.GetCurSel();
  auto* main = static_cast<CMainWizardDlg*>(GetParent());
  // While scrolling is chosen on the reading page, a new language leaves the direction unchanged.
  if (main->m_readingPage.m_b3dFlip) ApplyLanguageDirection();
}

void COptionsPage::OnCheckUrl() {
  // Fetches the link as it stands in the control now, not as it was at the last exchange.
  UpdateData(TRUE);
  ShellExecuteA(nullptr, "open", m_strUrl.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
}

void COptionsPage::OnSetActive() {
  CWizardPage::OnSetActive();
  // The fields are written to the controls on the first visit only, so returning to the page keeps
  // the texts typed earlier. The reading page also checks this flag before it calls
  // EnableFlipOptions.
  if (!m_bInitialised) {
    UpdateData(FALSE);
    m_bInitialised = TRUE;
  }
}

void COptionsPage::CollectOptions() {
  UpdateData(TRUE);
  const COLORREF colour = m_colourPicker.GetColour();
  // A plain RGB value has a zero top byte, so the automatic marker cannot be mistaken for a picked
  // colour: 0x00FFFFFF is kept as white, while 0xFF000000 turns into the grey 0x888888.
  m_crBackground = colour == kAutomaticColour ? 0x888888 : colour;
}

int COptionsPage::OnWizardNext() {
  auto* main = static_cast<CMainWizardDlg*>(GetParent());
  // A conversion that did not write the publication keeps the wizard here.
  if (main->RunConversion() != 1) return -1;
  main->ShowLastPage();
  return 0;
}

int COptionsPage::OnWizardBack() {
  // Undoes the "Convert" caption that the reading page set on the way here.
  if (m_pWizard) m_pWizard->SetNextText("Next");
  return 0;
}

void COptionsPage::OnDestroy() {
  // Has to run while the child controls still exist, which holds during WM_DESTROY. Texts typed
  // since the last exchange would otherwise be missing from the saved settings.
  UpdateData(TRUE);
  OptionsSettings settings;
  settings.language = m_nLanguage;
  settings.logoSet = m_nLogoSet;
  settings.logoText = m_strLogoText;
  settings.logoPicture = m_strLogoPicture;
  settings.music = m_strMusic;
  settings.rightToLeft = m_bRightToLeft;
  settings.print = m_bPrint;
  settings.share = m_bShare;
  settings.thumbnails = m_bThumbnails;
  settings.about = m_bAbout;
  settings.Save();
  CWizardPage::OnDestroy();
}

BOOL COptionsPage::PreTranslateMessage(MSG* msg) {
  // Returning TRUE marks the key press as handled, so Enter cannot press a default button and
  // start the conversion.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  return CWizardPage::PreTranslateMessage(msg);
}
