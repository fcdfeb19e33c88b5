/*
 * Moves a wizard dialog from page to page. Back and Next ask the active page where to go;
 * ActivatePage then makes the target's window if needed, has DeactivatePage hide the old page and
 * shows the new one, and only after that do the two handlers adjust the buttons. The pages'
 * m_bCreated and m_bActive flags carry the state between calls, and the order of m_pages decides
 * what first, last, previous and next mean. Finish and Cancel poll the pages that have a window,
 * and WM_DESTROY takes the pages down.
 */
#include "app/gui/wizard.h"

#include <algorithm>

const CRuntimeClass* CWizardDlg::ThisClass() { return lw::ui::RuntimeClassOf<CWizardDlg, CDialog>("CWizardDlg"); }
const CRuntimeClass* CWizardPage::ThisClass() { return lw::ui::RuntimeClassOf<CWizardPage, CDialog>("CWizardPage"); }

const lw::ui::MessageMap& CWizardDlg::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(), {
                                                               lw::ui::On<WM_DESTROY>(&CWizardDlg::OnDestroy),
                                                               lw::ui::OnCommand(ID_WIZFINISH, &CWizardDlg::OnWizardFinish),
                                                               lw::ui::OnCommand(ID_WIZBACK, &CWizardDlg::OnWizardBack),
                                                               lw::ui::OnCommand(ID_WIZNEXT, &CWizardDlg::OnWizardNext),
                                                               // The virtual: a derived dialog's override is reached.
                                                               lw::ui::OnCommand(IDCANCEL, &CWizardDlg::OnCancel),
                                                               lw::ui::On<WM_PAINT>(&CWizardDlg::OnPaint),
                                                           });
  return map;
}

CWizardDlg::CWizardDlg(UINT template_id, CWnd* parent) : CDialog(template_id, parent) {}

// The id serves twice: FindPageById matches on it, and ActivatePage passes it to Create as the
// dialog template, so it has to name the page's own template. Pages are kept by pointer and must
// outlive the wizard's window.
void CWizardDlg::AddPage(CWizardPage* page, UINT id) {
  if (!page) return;
  m_pages.push_back(page);
  page->m_nPageId = id;
}

CWizardPage* CWizardDlg::GetFirstPage() const { return m_pages.empty() ? nullptr : m_pages.front(); }
CWizardPage* CWizardDlg::GetLastPage() const { return m_pages.empty() ? nullptr : m_pages.back(); }

CWizardPage* CWizardDlg::GetActivePage() const {
  for (CWizardPage* page : m_pages)
    if (page->m_bActive) return page;
  return nullptr;
}

CWizardPage* CWizardDlg::FindPageById(UINT id) const {
  for (CWizardPage* page : m_pages)
    if (page->m_nPageId == id) return page;
  return nullptr;
}

bool CWizardDlg::PlaceholderRect(RECT* rc) const {
  CWnd* placeholder = GetDlgItem(static_cast<int>(m_nPlaceholderId));
  if (!placeholder) return false;
  placeholder->GetWindowRect(rc);
  ScreenToClient(rc);
  return true;
}

BOOL CWizardDlg::ActivatePage(CWizardPage* page) {
  if (!page) return FALSE;
  // The new page is made before the old one is hidden, so when Create or OnPageCreate fails, a
  // page that is already active stays on screen.
  if (!page->m_bCreated) {
    if (!page->Create(page->m_nPageId, this)) return FALSE;
    page->m_bCreated = TRUE;
    page->m_pWizard = this;
    if (!page->OnPageCreate()) return FALSE;
  }
  if (!DeactivatePage()) return FALSE;
  RECT rc;
  // SWP_NOSIZE makes the two zeros meaningless: the page keeps its size and only its top left
  // corner moves to the placeholder's. Without a placeholder the page is still shown, just not
  // moved.
  if (PlaceholderRect(&rc))
    page->SetWindowPos(nullptr, rc.left, rc.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  page->EnableWindow(TRUE);
  page->ShowWindow(SW_SHOW);
  page->InvalidateRect(nullptr, TRUE);
  page->UpdateWindow();
  // OnSetActive runs while m_bActive is still FALSE, so GetActivePage returns nullptr when called
  // from inside it.
  page->OnSetActive();
  page->m_bActive = TRUE;
  return TRUE;
}

BOOL CWizardDlg::DeactivatePage() {
  CWizardPage* active = GetActivePage();
  if (!active) return TRUE;
  if (!active->OnKillActive()) return FALSE;
  active->ShowWindow(SW_HIDE);
  active->m_bActive = FALSE;
  return TRUE;
}

BOOL CWizardDlg::DestroyPage(CWizardPage* page) {
  if (!page) return TRUE;
  // A page that was never shown has no window: nothing is asked or destroyed and the result is
  // TRUE. Clearing m_bCreated below makes a later ActivatePage build the window anew.
  if (::IsWindow(page->m_hWnd)) {
    if (!page->OnKillActive()) return FALSE;
    page->OnPageDestroy();
    page->DestroyWindow();
    page->m_bCreated = FALSE;
  }
  return TRUE;
}

BOOL CWizardDlg::ShowFirstPage() {
  if (m_pages.empty()) return FALSE;
  // Leaving comes before the buttons change, so a veto leaves them matching the page that stays.
  if (!DeactivatePage()) return FALSE;
  EnableBack(FALSE);
  if (m_pages.size() > 1) {
    ShowFinish(FALSE);
    EnableNext(TRUE);
  } else {
    ShowFinish(TRUE);
    EnableNext(FALSE);
  }
  return ActivatePage(GetFirstPage());
}

BOOL CWizardDlg::ShowLastPage() {
  if (m_pages.empty() || !DeactivatePage()) return FALSE;
  EnableBack(TRUE);
  ShowFinish(TRUE);
  EnableNext(FALSE);
  return ActivatePage(GetLastPage());
}

void CWizardDlg::EnableBack(BOOL enable) {
  if (CWnd* back = GetDlgItem(ID_WIZBACK)) back->EnableWindow(enable);
}

void CWizardDlg::ShowFinish(BOOL show) {
  if (CWnd* finish = GetDlgItem(ID_WIZFINISH)) finish->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CWizardDlg::EnableNext(BOOL enable) {
  if (CWnd* next = GetDlgItem(ID_WIZNEXT)) {
    next->EnableWindow(enable);
    next->ShowWindow(enable ? SW_SHOW : SW_HIDE);
  }
}

void CWizardDlg::SetNextText(LPCSTR text) {
  if (CWnd* next = GetDlgItem(ID_WIZNEXT)) next->SetWindowText(text);
}

BOOL CWizardDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Lets Tab move into the controls of the page, which is a child window of its own inside the
  // dialog.
  ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  ShowFirstPage();
  return TRUE;
}

void CWizardDlg::OnWizardBack() {
  // With no active page (the first page's window failed, or its
  // OnPageCreate refused) there is nothing to leave.
  CWizardPage* active = GetActivePage();
  if (!active) return;
  const int r = active->OnWizardBack();
  if (r == -1) return;
  CWizardPage* target = nullptr;
  // With pages A, B and C and B active, 0 picks A; with A active there is no predecessor and
  // nothing happens.
  if (r == 0) {
    auto it = std::find(m_pages.begin(), m_pages.end(), active);
    if (it == m_pages.begin()) return;
    target = *(it - 1);
  } else {
    target = FindPageById(static_cast<UINT>(r));
  }
  if (!target || !ActivatePage(target)) return;
  if (target == GetFirstPage()) EnableBack(FALSE);
  ShowFinish(FALSE);
  EnableNext(TRUE);
}

void CWizardDlg::OnWizardNext() {
  CWizardPage* active = GetActivePage();
  if (!active) return;
  const int r = active->OnWizardNext();
  if (r == -1) return;
  CWizardPage* target = nullptr;
  if (r == 0) {
    auto it = std::find(m_pages.begin(), m_pages.end(), active);
    if (it == m_pages.end() || it + 1 == m_pages.end()) return;
    target = *(it + 1);
  } else {
    target = FindPageById(static_cast<UINT>(r));
  }
  if (!target || !ActivatePage(target)) return;
  if (target == GetLastPage()) {
    EnableNext(FALSE);
    ShowFinish(TRUE);
  }
  EnableBack(TRUE);
}

void CWizardDlg::OnWizardFinish() {
  CWizardPage* active = GetActivePage();
  // The active page is asked first, then the pages with a window in page order; the first refusal
  // leaves the dialog open. UpdateData has to precede EndDialog, while the controls still exist.
  if (!active || !active->OnKillActive()) return;
  for (CWizardPage* page : m_pages)
    if (::IsWindow(page->m_hWnd) && !page->OnWizardFinish()) return;
  UpdateData(TRUE);
  EndDialog(ID_WIZFINISH);
}

void CWizardDlg::OnCancel() {
  for (CWizardPage* page : m_pages)
    if (::IsWindow(page->m_hWnd) && !page->OnQueryCancel()) return;
  CDialog::OnCancel();
}

void CWizardDlg::OnDestroy() {
  for (CWizardPage* page : m_pages) DestroyPage(page);
  CDialog::OnDestroy();
}

void CWizardDlg::OnPaint() {
  // Made before the early return because CPaintDC runs BeginPaint and EndPaint; without them the
  // window would stay invalid and WM_PAINT would keep coming.
  CPaintDC dc(this);
  RECT r;
  if (!PlaceholderRect(&r)) return;
  // An etched line under the page area.
  CPen shadow(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
  CPen light(PS_SOLID, 1, RGB(0xFF, 0xFF, 0xFF));
  CPen* old = dc.SelectObject(&shadow);
  dc.MoveTo(r.left, r.bottom);
  // LineTo leaves out its end point: with left 10 and right 110 the grey line covers 10 to 108 and
  // the white one below it 10 to 109.
  dc.LineTo(r.right - 1, r.bottom);
  dc.SelectObject(&light);
  dc.MoveTo(r.left, r.bottom + 1);
  dc.LineTo(r.right, r.bottom + 1);
  dc.SelectObject(old);
}

// ---------------------------------------------------------------------------

CWizardPage::CWizardPage(UINT template_id, CWnd* parent) : CDialog(template_id, parent), m_nPageId(template_id) {}

void CWizardPage::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BOOL CWizardPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // Create runs this before ActivatePage has set m_pWizard for a new page, so the font is taken
  // from the parent window instead.
  if (CWnd* parent = GetParent()) SetFont(parent->GetFont(), TRUE);
  return TRUE;
}

void CWizardPage::OnSetActive() {
  OnPageActivated();
  if (m_pWizard) m_pWizard->InvalidateRect(nullptr, TRUE);
}
