/*
 * Draws a static control's text through a memory bitmap, using a font, text colour and background
 * brush that the label holds itself. Subclassing copies the control's existing font into
 * m_logFont; the font setters then edit that record, rebuild m_fontText from it and repaint at
 * once. The setters belong after the control is attached, because attaching overwrites the font
 * record and link mode changes the style of an existing window only. Mouse messages supply the
 * link behaviour: a cursor of its own and a notification to the parent.
 */
#include "app/gui/styled_label.h"

#include <cstring>

const CRuntimeClass* CStyledLabel::ThisClass() { return lw::ui::RuntimeClassOf<CStyledLabel, CStatic>("CStyledLabel"); }

const lw::ui::MessageMap& CStyledLabel::ClassMessageMap() {
  // Chained to CStatic's map, so messages not listed here keep their standard handling.
  static const lw::ui::MessageMap map(&CStatic::ClassMessageMap(),
                                      {
                                          lw::ui::On<WM_PAINT>(&CStyledLabel::OnPaint),
                                          lw::ui::On<WM_ERASEBKGND>(&CStyledLabel::OnEraseBkgnd),
                                          lw::ui::On<WM_SETCURSOR>(&CStyledLabel::OnSetCursor),
                                          lw::ui::On<WM_LBUTTONDOWN>(&CStyledLabel::OnLButtonDown),
                                          lw::ui::On<WM_SYSCOLORCHANGE>(&CStyledLabel::OnSysColorChange),
                                      });
  return map;
}

CStyledLabel::CStyledLabel()
    : m_clrText(GetSysColor(COLOR_WINDOWTEXT)), m_hbrBack(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {}

CStyledLabel::~CStyledLabel() {
  if (m_hbrBack) DeleteObject(m_hbrBack);
}

void CStyledLabel::PreSubclassWindow() {
  CFont* font = GetFont();
  HGDIOBJ handle = font ? font->m_hObject : GetStockObject(SYSTEM_FONT);
  // Until this runs m_logFont is all zeros, and whatever a setter stored in it earlier is replaced
  // here.
  GetObjectA(handle, sizeof m_logFont, &m_logFont);
  RebuildFont();
}

void CStyledLabel::RebuildFont() {
  // A CFont holds one handle, so the old font is released before the new one is created.
  m_fontText.DeleteObject();
  m_fontText.CreateFontIndirect(&m_logFont);
}

void CStyledLabel::Redraw() {
  // Before a window is attached the setters only store their values.
  if (!m_hWnd) return;
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  if (CWnd* parent = GetParent()) {
    RECT rc;
    GetWindowRect(&rc);
    // GetWindowRect gives screen coordinates, while InvalidateRect expects the parent's client
    // coordinates.
    parent->ScreenToClient(&rc);
    parent->InvalidateRect(&rc, TRUE);
    parent->UpdateWindow();
  }
}

CStyledLabel& CStyledLabel::SetTextColour(COLORREF colour) {
  m_clrText = colour;
  Redraw();
  return *this;
}

CStyledLabel& CStyledLabel::SetBold(BOOL bold) {
  m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  RebuildFont();
  Redraw();
  return *this;
}

CStyledLabel& CStyledLabel::SetFace(LPCSTR face, BYTE charset) {
  std::memset(m_logFont.lfFaceName, 0, sizeof m_logFont.lfFaceName);
  // Copies at most 31 characters of the 32 in the field; the cleared last byte ends the string. A
  // null face leaves the name empty.
  if (face) std::strncpy(m_logFont.lfFaceName, face, LF_FACESIZE - 1);
  m_logFont.lfCharSet = charset;
  RebuildFont();
  Redraw();
  return *this;
}

CStyledLabel& CStyledLabel::SetUnderline(BOOL underline) {
  m_logFont.lfUnderline = underline ? 1 : 0;
  RebuildFont();
  Redraw();
  return *this;
}

CStyledLabel& CStyledLabel::SetPointSize(int points) {
  // The height and width of a point-size font on the screen.
  CFont sized;
  // CreatePointFont counts in tenths of a point, so 12 points is passed as 120. Only the resulting
  // height and width are taken over, which keeps weight, underline and character set.
  sized.CreatePointFont(points * 10, m_logFont.lfFaceName);
  LOGFONTA lf{};
  sized.GetLogFont(&lf);
  m_logFont.lfHeight = lf.lfHeight;
  m_logFont.lfWidth = lf.lfWidth;
  RebuildFont();
  Redraw();
  return *this;
}

CStyledLabel& CStyledLabel::SetLinkMode(BOOL link, BOOL notify_parent) {
  m_bIsLink = link;
  m_bNotify = notify_parent;
  if (m_hWnd) {
    if (link)
      ModifyStyle(0, SS_NOTIFY);
    else
      ModifyStyle(SS_NOTIFY, 0);
  }
  return *this;
}

CStyledLabel& CStyledLabel::SetHoverCursor(HCURSOR cursor) {
  // The label never destroys this cursor, so its owner must keep it alive as long as the label.
  m_hCursorLink = cursor;
  return *this;
}

void CStyledLabel::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  CString text;
  GetWindowText(text);

  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  // Made compatible with the paint DC, because a new memory DC holds a monochrome bitmap and would
  // yield another one.
  bitmap.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
  CBitmap* old_bitmap = mem.SelectObject(&bitmap);
  const int old_mode = mem.SetBkMode(TRANSPARENT);
  const COLORREF old_colour = mem.SetTextColor(m_clrText);
  CFont* old_font = mem.SelectObject(&m_fontText);

  mem.FillRect(&rc, CBrush::FromHandle(m_hbrBack));
  const DWORD style = GetStyle();
  UINT format;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format = DT_LEFT; break;
    default: format = DT_LEFT | DT_WORDBREAK; break;
  }
  if (text.Find('\t') != -1) format |= DT_EXPANDTABS;
  // Centring replaces the format built so far, alignment and tab expansion included. DT_VCENTER
  // works only with DT_SINGLELINE, so text with a line break is centred horizontally but starts at
  // the top.
  if (style & SS_CENTERIMAGE) {
    format = DT_CENTER;
    if (text.Find("\r\n") == -1) format |= DT_VCENTER | DT_SINGLELINE;
  }
  mem.DrawText(text, &rc, format);

  mem.SetBkMode(old_mode);
  mem.SetTextColor(old_colour);
  mem.SelectObject(old_font);
  dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap is deselected only after the copy, and before its destructor runs, since a bitmap
  // still selected into a DC cannot be deleted.
  mem.SelectObject(old_bitmap);
}

// Reports the background as done; OnPaint fills the whole client area, so erasing first would only
// flicker.
BOOL CStyledLabel::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CStyledLabel::OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) {
  if (m_hCursorLink) {
    ::SetCursor(m_hCursorLink);
    return TRUE;
  }
  return CStatic::OnSetCursor(wnd, hit_test, message);
}

void CStyledLabel::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bNotify) {
    NMHDR nm{};
    nm.hwndFrom = m_hWnd;
    nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.code = kStyledLabelClicked;
    // SendMessage returns after the parent has handled the notification, so the header may live on
    // the stack.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
  }
  CStatic::OnLButtonDown(flags, point);
}

void CStyledLabel::OnSysColorChange() {
  CStatic::OnSysColorChange();
  if (m_hbrBack) DeleteObject(m_hbrBack);
  m_hbrBack = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  Redraw();
}
