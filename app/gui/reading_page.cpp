/*
 * Holds the reading mode and its related effects as fields that the click handlers update at once,
 * so the main dialog can read them at any time without a data exchange. The constructor loads them
 * from the settings, OnInitDialog shows them, and OnDestroy saves them. The 3D choice also reaches
 * outside the page: it enables the dependent controls here and, through OnWizardNext, those of the
 * options page. The page sets the wizard's Next caption as the user moves on or back.
 */
#include "app/gui/reading_page.h"

#include <cstring>

#include "app/core/converter_settings.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"

namespace {

// Includes the text labels beside the choices, so that they are greyed together with the controls
// they describe.
constexpr int kReadingModeControls[] = {IDC_CONTINUOUS,      IDC_PAGINATION,     IDC_FLIP_SOUND, IDC_PAPER_FOLD,
                                        IDC_MAGNIFIED_TEXT, IDC_CONTINUOUS_TEXT, IDC_PAGINATION_TEXT};

}  // namespace

CReadingPage::CReadingPage(CWnd* parent) : CWizardPage(IDD_READING_PAGE, parent) {
  ReadingSettings settings;
  settings.Load();
  m_bContinuous = settings.continuous;
  m_b3dFlip = settings.flip3d;
  m_bFlipSound = settings.flipSound;
  m_bPaperFold = settings.paperFold;
}

const lw::ui::MessageMap& CReadingPage::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CWizardPage::ClassMessageMap(),
                              {
                                  lw::ui::OnCommand(IDC_SCROLLING, &CReadingPage::OnScrolling),
                                  lw::ui::OnCommand(IDC_FLIP3D, &CReadingPage::On3dFlipping),
                                  lw::ui::OnCommand(IDC_CONTINUOUS, &CReadingPage::OnContinuous),
                                  lw::ui::OnCommand(IDC_PAGINATION, &CReadingPage::OnPagination),
                                  lw::ui::OnCommand(IDC_FLIP_SOUND, &CReadingPage::OnFlipSound),
                                  lw::ui::OnCommand(IDC_PAPER_FOLD, &CReadingPage::OnPaperFold),
                                  On<WM_DESTROY>(&CReadingPage::OnDestroy),
                              });
  return map;
}

void CReadingPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_PAGE_TITLE, m_title);
}

BOOL CReadingPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  // One button of each pair is checked, according to the loaded field. The sound and folding boxes
  // must match their fields from the start, because their handlers flip the field without reading
  // the box.
  CheckDlgButton(m_b3dFlip ? IDC_FLIP3D : IDC_SCROLLING, BST_CHECKED);
  CheckDlgButton(m_bContinuous ? IDC_CONTINUOUS : IDC_PAGINATION, BST_CHECKED);
  CheckDlgButton(IDC_FLIP_SOUND, m_bFlipSound ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_PAPER_FOLD, m_bPaperFold ? BST_CHECKED : BST_UNCHECKED);
  m_title.SetBold(TRUE);
  EnableReadingModeControls();

  // The two main choices in bold: the face and height of their own font.
  if (CWnd* flip = GetDlgItem(IDC_FLIP3D); flip && flip->GetFont()) {
    LOGFONTA lf{};
    flip->GetFont()->GetLogFont(&lf);
    // Starts from zeros and takes over only the height and face, so the width and other details of
    // the old font are left for Windows to choose.
    LOGFONTA bold{};
    bold.lfHeight = lf.lfHeight;
    bold.lfWeight = FW_BOLD;
    bold.lfCharSet = DEFAULT_CHARSET;
    bold.lfPitchAndFamily = FF_SWISS;
    // Both arrays have the same type and size, so the whole name is copied together with its
    // terminating zero.
    std::memcpy(bold.lfFaceName, lf.lfFaceName, sizeof(bold.lfFaceName));
    // The font is kept in a member because the two controls go on using it after this function has
    // returned.
    m_boldFont.CreateFontIndirect(&bold);
    flip->SetFont(&m_boldFont, TRUE);
    if (CWnd* scrolling = GetDlgItem(IDC_SCROLLING)) scrolling->SetFont(&m_boldFont, TRUE);
  }
  if (m_pWizard) m_pWizard->SetNextText("Next");
  return TRUE;
}

// Only the enabled state changes. The continuous, sound and folding fields keep their values while
// scrolling is chosen and apply again when 3D flipping is selected.
void CReadingPage::EnableReadingModeControls() {
  for (const int id : kReadingModeControls)
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(m_b3dFlip);
}

void CReadingPage::OnScrolling() {
  m_b3dFlip = FALSE;
  EnableReadingModeControls();
  if (m_pWizard) m_pWizard->SetNextText("Next");
}

void CReadingPage::On3dFlipping() {
  m_b3dFlip = TRUE;
  EnableReadingModeControls();
  if (m_pWizard) m_pWizard->SetNextText("Next");
}

// These two set a fixed value because they form a choice of one, so a repeated click changes
// nothing. The two handlers after them flip their field on each click.
void CReadingPage::OnContinuous() { m_bContinuous = TRUE; }
void CReadingPage::OnPagination() { m_bContinuous = FALSE; }
void CReadingPage::OnFlipSound() { m_bFlipSound = !m_bFlipSound; }
void CReadingPage::OnPaperFold() { m_bPaperFold = !m_bPaperFold; }

int CReadingPage::OnWizardNext() {
  // On the options page Next starts the conversion.
  if (m_pWizard) m_pWizard->SetNextText("Convert");
  auto* main = static_cast<CMainWizardDlg*>(GetParent());
  // Passes a changed 3D choice to an options page that has already been shown. Before its first
  // visit the flag is not set and the call is skipped; that page's OnInitDialog applies the choice
  // by itself.
  if (main->m_optionsPage.m_bInitialised) main->m_optionsPage.EnableFlipOptions(m_b3dFlip);
  return 0;
}

int CReadingPage::OnWizardBack() {
  if (m_pWizard) m_pWizard->SetNextText("Next");
  return 0;
}

// The settings come from the fields alone, so unlike the options page this one needs no exchange
// with its controls before the base class runs.
void CReadingPage::OnDestroy() {
  CWizardPage::OnDestroy();
  ReadingSettings settings;
  settings.continuous = m_bContinuous;
  settings.flip3d = m_b3dFlip;
  settings.flipSound = m_bFlipSound;
  settings.paperFold = m_bPaperFold;
  settings.Save();
  m_boldFont.DeleteObject();
}

BOOL CReadingPage::PreTranslateMessage(MSG* msg) {
  // Enter is reported as handled, so it cannot trigger a default button and move the wizard on.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  return CWizardPage::PreTranslateMessage(msg);
}
