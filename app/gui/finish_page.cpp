/*
 * Gives the wizard's last page its looks and turns clicks on it into shell commands. The message
 * map routes four control ids to handlers, and the data exchange ties the three labels to their
 * controls before OnInitDialog styles them. View It and Open Folder both work from m_strMainMovie,
 * which is set from outside the page; while it is empty, both do nothing.
 */
#include "app/gui/finish_page.h"

#include "app/core/contact_mail.h"
#include "app/core/output_paths.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/core/process.h"

namespace {

// A COLORREF holds blue in its high byte (0xBBGGRR), so this is pure blue, not red.
constexpr COLORREF kLinkBlue = 0xFF0000;

}  // namespace

CFinishPage::CFinishPage(CWnd* parent) : CWizardPage(IDD_FINISH_PAGE, parent) {}

const lw::ui::MessageMap& CFinishPage::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CWizardPage::ClassMessageMap(), {
                                                                    lw::ui::OnCommand(IDC_CONTACT, &CFinishPage::OnContact),
                                                                    lw::ui::OnCommand(IDC_LINK_NOTE, &CFinishPage::OnLinkNote),
                                                                    lw::ui::OnCommand(IDC_VIEW_IT, &CFinishPage::OnViewIt),
                                                                    lw::ui::OnCommand(IDC_OPEN_FOLDER, &CFinishPage::OnOpenFolder),
                                                                });
  return map;
}

void CFinishPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_PAGE_TITLE, m_title);
  DDX_Control(dx, IDC_CONTACT, m_contact);
  DDX_Control(dx, IDC_LINK_NOTE, m_note);
}

BOOL CFinishPage::OnInitDialog() {
  // The base class goes first: as in MFC, that is the step that runs DoDataExchange, and the
  // labels must be attached before the styling below can reach their controls.
  CWizardPage::OnInitDialog();
  HCURSOR cursor = ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDC_LINK_CURSOR));
  m_contact.SetLinkMode(TRUE, TRUE).SetTextColour(kLinkBlue).SetUnderline(TRUE).SetHoverCursor(cursor);
  m_note.SetLinkMode(TRUE, TRUE).SetTextColour(kLinkBlue).SetUnderline(FALSE).SetHoverCursor(cursor);
  m_title.SetBold(TRUE).SetPointSize(12);
  return TRUE;
}

void CFinishPage::OnViewIt() {
  // Nothing to view before a conversion has made the main movie.
  if (m_strMainMovie.IsEmpty()) return;
  const CString program = GetProgramFolder() + "Vitrine.exe";
  CString parameters;
  // The background goes over as one decimal number: the default 0x888888 becomes "/c 8947848".
  parameters.Format("/c %u /f %s", static_cast<unsigned>(m_crBackground), m_strMainMovie.GetString());
  ShellExecuteA(nullptr, "open", program.GetString(), parameters.GetString(), nullptr, SW_SHOWNORMAL);
}

void CFinishPage::OnOpenFolder() {
  if (m_strMainMovie.IsEmpty()) return;
  const CString folder = FolderOf(m_strMainMovie);
  ShellExecuteA(m_hWnd, "explore", folder.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CFinishPage::OnContact() {
  // The cast is unchecked, so this page must stay a direct child of the main wizard dialog. The
  // document's path is taken from the input page, as this page keeps no copy.
  auto* main = static_cast<CMainWizardDlg*>(GetParent());
  SendContactMail(m_hWnd, main->m_inputPage.m_strInputFile);
}
