/*
 * Shows a progress session by polling it. A timer set in OnInitDialog calls Tick on the shared
 * session, ShowTick puts the returned view on screen, and the dialog ends itself once a view asks
 * for it. The buttons only pass requests to the session, so closing takes effect through a later
 * tick.
 */
#include "app/gui/progress_dlg.h"

#include "app/gui/resource.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"

namespace {

// A COLORREF is laid out as 0x00BBGGRR, so 0xFF0000 is pure blue and 0x606000 below is a dark teal
// with no red.
constexpr COLORREF kLinkBlue = 0xFF0000;
constexpr COLORREF kBarBackground = 0x606000;
constexpr int kBarSpacing = 20;

}  // namespace

// The text is read from session before the pointer is moved away. This relies on m_strText being
// declared before m_pThread, because members are initialised in the order of their declaration.
CProgressDlg::CProgressDlg(std::shared_ptr<cWaitDlgThread> session, CWnd* parent)
    : CDialog(IDD_PROGRESS, parent), m_strText(session->m_strText), m_pThread(std::move(session)) {}

const lw::ui::MessageMap& CProgressDlg::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CDialog::ClassMessageMap(), {
                                                               On<WM_TIMER>(&CProgressDlg::OnTimer),
                                                               lw::ui::OnCommand(IDC_STOP, &CProgressDlg::OnStop),
                                                               lw::ui::OnCommand(IDC_LINK_NOTE, &CProgressDlg::OnInfo),
                                                           });
  return map;
}

void CProgressDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LINK_NOTE, m_lnkInfo);
  DDX_Text(dx, IDC_STATUS, m_strText);
}

BOOL CProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_lnkInfo.SetFace("Arial", 1)
      .SetLinkMode(TRUE, TRUE)
      .SetTextColour(kLinkBlue)
      .SetUnderline(FALSE)
      .SetHoverCursor(::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDC_LINK_CURSOR)));
  m_progress.Create(IDC_PROGRESS_BAR, this, IDI_PROGRESS_STEP, kBarSpacing, kBarBackground, 0);
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  // Started last, when the link and the bar that the ticks work beside are set up.
  SetTimer(kProgressTimerId, kProgressTimerPeriodMs, nullptr);
  return TRUE;
}

void CProgressDlg::ShowTick(const ProgressTickView& view) {
  SetDlgItemText(IDC_STATUS, view.status.GetString());
  m_progress.SetPos(view.barPosition);
  // The bar is only ever hidden here; a later view with barVisible set does not bring it back.
  if (!view.barVisible) {
    if (CWnd* bar = GetDlgItem(IDC_PROGRESS_BAR)) bar->ShowWindow(SW_HIDE);
  }
  SetDlgItemText(IDC_STOP, m_pThread->ButtonCaption().GetString());
}

void CProgressDlg::OnTimer(UINT_PTR id) {
  const ProgressTickView view = m_pThread->Tick(static_cast<UINT>(id));
  ShowTick(view);
  if (view.close) {
    // Stopped before the dialog ends, so that no further tick is requested for a finished session.
    KillTimer(kProgressTimerId);
    EndDialog(IDOK);
  }
}

void CProgressDlg::OnStop() { m_pThread->Stop(); }

// Enter, Esc and the close box: nothing until the conversion has finished,
// then the same as Close.
void CProgressDlg::OnOK() { m_pThread->RequestClose(); }
void CProgressDlg::OnCancel() { m_pThread->RequestClose(); }
