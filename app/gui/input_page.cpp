/*
 * Collects the document and the output folder and passes them to the main dialog on Next. The two
 * path members mirror the edit fields: UpdateData(TRUE) reads the fields into them and
 * UpdateData(FALSE) writes them back, so handlers read first and write last. Accepting the page
 * also starts the layout of the document in the background.
 */
#include "app/gui/input_page.h"

#include "app/core/output_paths.h"
#include "app/core/word_session.h"
#include "app/gui/folder_dialog.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "platform/core/message_box.h"
#include "platform/ui/choosers.h"

namespace {

// The position in this list is the label's index in m_labels. Its length is repeated in the loops
// below and must match the array.
constexpr int kLabelIds[10] = {1018, 1017, 1016, 1015, 1014, 1013, 1011, 1012, 1010, 1009};
constexpr int kBoldLabels[] = {1009, 1012, 1010};
// Together with the bold list this names each of the ten labels once.
constexpr int kGreyLabels[] = {1011, 1013, 1014, 1015, 1016, 1017, 1018};
constexpr COLORREF kGrey = 0x8C8C8C;
constexpr const char* kMissingPaths = "The input Word file or output folder does not exist.";

}  // namespace

CInputPage::CInputPage(CWnd* parent) : CWizardPage(IDD_INPUT_PAGE, parent) {}

const lw::ui::MessageMap& CInputPage::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CWizardPage::ClassMessageMap(), {
                                                                   lw::ui::OnCommand(IDC_BROWSE_INPUT, &CInputPage::OnBrowseInput),
                                                                   lw::ui::OnCommand(IDC_BROWSE_OUTPUT, &CInputPage::OnBrowseOutput),
                                                               });
  return map;
}

void CInputPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  for (int i = 0; i < 10; ++i) DDX_Control(dx, kLabelIds[i], m_labels[i]);
  DDX_Text(dx, IDC_INPUT_FILE, m_strInputFile);
  DDX_Text(dx, IDC_OUTPUT_FOLDER, m_strOutputFolder);
}

BOOL CInputPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  auto label = [this](int id) -> CStyledLabel& {
    for (int i = 0; i < 10; ++i)
      if (kLabelIds[i] == id) return m_labels[i];
    // An id missing from the list falls back to the first label, so a mistyped one restyles that
    // label without any error.
    return m_labels[0];
  };
  for (const int id : kBoldLabels) label(id).SetBold(TRUE);
  for (const int id : kGreyLabels) label(id).SetTextColour(kGrey);
  // The application sets the flag and the path before the dialog runs; only the output folder is
  // still to be derived, and then both are shown.
  if (m_bInputFromCommandLine) {
    OutputFolderForInput(m_strInputFile, &m_strOutputFolder);
    UpdateData(FALSE);
  }
  return TRUE;
}

void CInputPage::OnBrowseInput() {
  UpdateData(TRUE);
  CFileDialog dialog(TRUE, "*.DOC", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||", nullptr);
  if (dialog.DoModal() != IDOK) return;
  m_strInputFile = dialog.GetPathName();
  OutputFolderForInput(m_strInputFile, &m_strOutputFolder);
  UpdateData(FALSE);
}

void CInputPage::OnBrowseOutput() {
  // Without this read, an input path typed by hand would be lost, since the write at the end
  // refreshes both fields from the members.
  UpdateData(TRUE);
  CFolderDialog dialog("Select a folder you want convert to:", m_strOutputFolder.GetString(), this,
                       BIF_RETURNONLYFSDIRS);
  if (dialog.DoModal() != IDOK) return;
  // The chosen folder is kept as chosen: blanks are part of a POSIX name.
  m_strOutputFolder = FolderWithSeparator(dialog.GetChosenPath());
  UpdateData(FALSE);
}

int CInputPage::OnWizardNext() {
  UpdateData(TRUE);
  // Only empty fields are turned away here; the paths are not looked up on disk.
  if (!m_strInputFile.IsEmpty() && !m_strOutputFolder.IsEmpty()) {
    auto* main = static_cast<CMainWizardDlg*>(GetParent());
    // The main dialog gets its own copies, so later edits on this page reach it only through
    // another Next.
    main->m_strInputFile = m_strInputFile;
    main->m_strOutputFolder = m_strOutputFolder;
    main->ShowFinish(FALSE);
    // The office starts on the document while the person chooses the
    // options, so that Convert finds it laid out.
    StartBackgroundLayout(m_strInputFile);
    return 0;
  }
  AfxMessageBox(kMissingPaths, MB_OK);
  // As with MFC's wizard pages, -1 keeps the person on this page and 0 lets the wizard move on.
  return -1;
}

BOOL CInputPage::PreTranslateMessage(MSG* msg) {
  // Enter is swallowed for the whole page, whichever control has the focus, so it cannot set off a
  // default button; other keys go on to the base class.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  return CWizardPage::PreTranslateMessage(msg);
}
