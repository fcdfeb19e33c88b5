/*
 * Paints a picture button with an arrow zone and runs its mouse handling. Two flags steer both
 * halves: m_bMenuShown while the menu is open and m_bPressed while a plain press is held. The
 * mouse handlers change them and invalidate, and DrawItem reads them to choose frames and offsets.
 * With items in the menu, a click opens it; without any, the button behaves as an ordinary push
 * button.
 */
#include "app/gui/image_menu_button.h"

#include "platform/ui/app.h"
#include "platform/ui/resources.h"

const CRuntimeClass* CImageMenuButton::ThisClass() {
  return lw::ui::RuntimeClassOf<CImageMenuButton, CButton>("CImageMenuButton");
}

const lw::ui::MessageMap& CImageMenuButton::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CButton::ClassMessageMap(),
                                      {
                                          lw::ui::On<WM_LBUTTONDOWN>(&CImageMenuButton::OnLButtonDown),
                                          lw::ui::On<WM_LBUTTONUP>(&CImageMenuButton::OnLButtonUp),
                                          lw::ui::On<WM_MOUSEMOVE>(&CImageMenuButton::OnMouseMove),
                                          lw::ui::On<WM_SETFOCUS>(&CImageMenuButton::OnSetFocus),
                                          lw::ui::On<WM_KILLFOCUS>(&CImageMenuButton::OnKillFocus),
                                          lw::ui::On<WM_SYSCOLORCHANGE>(&CImageMenuButton::OnSysColorChange),
                                      });
  return map;
}

// The menu exists from construction on, so items can be added before the button has a window.
CImageMenuButton::CImageMenuButton() { m_menu.CreatePopupMenu(); }

CImageMenuButton::~CImageMenuButton() {
  // A raw handle owned by this object, unlike the wrapped bitmap and image list.
  if (m_hbmDisabled) DeleteObject(m_hbmDisabled);
}

BOOL CImageMenuButton::SetPicture(UINT bitmap_id, COLORREF mask) {
  m_bitmap.DeleteObject();
  // Cleared first, so that a failed load does not keep the old picture's size, which also places
  // the caption.
  m_bm = BITMAP{};
  if (m_bitmap.LoadBitmap(bitmap_id)) m_bitmap.GetBitmap(&m_bm);
  m_images.Create(bitmap_id, m_bm.bmWidth, 1, mask);
  m_bHasImage = TRUE;
  m_crMask = mask;
  // The disabled look: the picture with its transparent colour made white,
  // as a monochrome bitmap.
  if (m_hbmDisabled) DeleteObject(m_hbmDisabled);
  COLORMAP map{mask, RGB(255, 255, 255)};
  HBITMAP mapped = CreateMappedBitmap(AfxGetResourceHandle(), bitmap_id, 0, &map, 1);
  // LR_COPYDELETEORG frees the mapped bitmap during the copy, so only the monochrome one is left
  // to delete.
  m_hbmDisabled = mapped ? static_cast<HBITMAP>(CopyImage(mapped, IMAGE_BITMAP, m_bm.bmWidth, m_bm.bmHeight,
                                                          LR_MONOCHROME | LR_COPYDELETEORG))
                         : nullptr;
  return m_bHasImage;
}

void CImageMenuButton::AddMenuItem(UINT id, LPCSTR text, UINT flags) {
  // The first item added switches the button from pressing to dropping its menu.
  if (m_menu.AppendMenu(flags, id, text)) m_bHasMenu = TRUE;
}

void CImageMenuButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (dis->CtlType != ODT_BUTTON) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect rc(dis->rcItem);
  CBrush face(GetSysColor(COLOR_BTNFACE));
  dc->FillRect(&rc, &face);
  // An owner-drawn button's style has the default-button bit too
  // (BS_OWNERDRAW is 0xB), so this holds for every such button.
  const BOOL is_default = (GetStyle() & BS_DEFPUSHBUTTON) != 0;
  const BOOL disabled = (dis->itemState & ODS_DISABLED) != 0;
  // Leaves the outermost pixel free for the black frame drawn further down.
  if (is_default) rc.DeflateRect(1, 1);
  CRect focus = rc;
  focus.DeflateRect(4, 4);
  // The flag serves as the distance: 1 moves the content one pixel right and down while pressed, 0
  // leaves it. An open menu does not move it.
  if (!m_bMenuShown) focus.OffsetRect(m_bPressed, m_bPressed);
  focus.right -= kArrowWidth;

  // The raised frame is left out only for a plain press. With the menu open the button stays
  // raised and the arrow zone is sunk instead.
  if (!m_bPressed || m_bMenuShown) dc->DrawFrameControl(&rc, DFC_BUTTON, DFCS_BUTTONPUSH);
  if ((is_default || m_bPressed) && !disabled) {
    CBrush* black = CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    dc->FrameRect(&dis->rcItem, black);
    if (m_bPressed && !m_bMenuShown) dc->FrameRect(&rc, black);
  }
  if (((dis->itemState & ODS_FOCUS) || m_bPressed) && !m_bMenuShown) dc->DrawFocusRect(&focus);
  if ((dis->itemAction & ODA_FOCUS) && !m_bMenuShown) dc->DrawFocusRect(&focus);

  const int p = m_bPressed ? 1 : 0;
  if (m_bHasImage) {
    if (!disabled) {
      m_images.DrawIndirect(dc, 0, CPoint(kPictureX + p, kPictureY + p), CSize(m_bm.bmWidth, m_bm.bmHeight),
                            CPoint(0, 0), ILD_NORMAL, SRCCOPY, CLR_DEFAULT, CLR_DEFAULT);
    } else {
      dc->DrawState(CPoint(kPictureX + p, kDisabledPictureY + p), CSize(m_bm.bmWidth, m_bm.bmHeight), m_hbmDisabled,
                    DSS_DISABLED);
    }
  }

  // The caption, right of the picture.
  CGdiObject* old_font = dc->SelectStockObject(DEFAULT_GUI_FONT);
  // For an unpressed button 100 wide and a picture 16 wide: the button rectangle is 1 to 99, the
  // focus rectangle 5 to 79, and the caption runs from 23 to 79.
  CRect caption = focus;
  caption.left += m_bm.bmWidth + kCaptionGap;
  dc->SetBkMode(TRANSPARENT);
  dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
  CString text;
  GetWindowText(text);
  constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (!disabled) {
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc->DrawText(text, &caption, kFormat);
  } else {
    // The disabled caption looks engraved: a light copy one pixel down and right, then the grey
    // text. The grey must come second to lie on top.
    CRect embossed = caption;
    embossed.OffsetRect(1, 1);
    dc->SetTextColor(GetSysColor(COLOR_WINDOW));
    dc->DrawText(text, &embossed, kFormat);
    dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc->DrawText(text, &caption, kFormat);
  }
  if (old_font) dc->SelectObject(old_font->m_hObject);

  // The separator before the arrow zone.
  CRect rs = rc;
  // In the same example the separator's dark line falls at x 81 and its light one at 82, with the
  // arrow zone from 81 to 97.
  rs.DeflateRect(2, 2);
  rs.right -= kArrowWidth;
  CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen highlight(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen* old_pen = dc->SelectObject(&shadow);
  dc->MoveTo(rs.right, rs.top);
  dc->LineTo(rs.right, rs.bottom);
  dc->SelectObject(&highlight);
  dc->MoveTo(rs.right + 1, rs.top);
  dc->LineTo(rs.right + 1, rs.bottom);

  // The arrow: a black tip, then three rows widening upwards, each k pixels
  // either side of the tip.
  CRect arrow(rs.right, rs.top, rs.right + kArrowWidth, rs.bottom);
  CPoint tip = arrow.CenterPoint();
  tip.Offset(p, p);
  CPen arrow_pen(PS_SOLID, 1, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  dc->SelectObject(&arrow_pen);
  dc->SetPixel(tip, RGB(0, 0, 0));
  for (int k = 1; k <= 3; ++k) {
    // LineTo leaves out its end pixel, hence the extra 1: the rows are 3, 5 and 7 pixels wide.
    dc->MoveTo(tip.x - k, tip.y - k);
    dc->LineTo(tip.x + k + 1, tip.y - k);
  }
  if (m_bMenuShown && !disabled) {
    arrow.InflateRect(1, 1);
    dc->DrawEdge(&arrow, BDR_SUNKENOUTER, BF_RECT);
  }
  // The pens are locals, so the original must be back in the context before they are destroyed.
  dc->SelectObject(old_pen);
}

void CImageMenuButton::OnLButtonDown(UINT flags, CPoint point) {
  // A press that arrives while the menu counts as open only resets the flag; it neither opens the
  // menu again nor reaches the base class.
  if (m_bMenuShown) {
    m_bMenuShown = FALSE;
    Invalidate();
    return;
  }
  CPoint screen = point;
  ClientToScreen(&screen);
  CRect window;
  GetWindowRect(&window);
  if (m_bHasMenu && window.PtInRect(screen)) {
    m_bMenuShown = TRUE;
    Invalidate();
    // This call runs its own message loop until the menu closes. The flag is therefore set before
    // it, so that repaints meanwhile show the open state, and cleared right after. The chosen
    // command goes to m_pMenuTarget, which is borrowed and must still exist then.
    m_menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, window.left, window.bottom, m_pMenuTarget);
    m_bMenuShown = FALSE;
  } else {
    m_bPressed = TRUE;
  }
  Invalidate();
  CButton::OnLButtonDown(flags, point);
}

void CImageMenuButton::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bPressed) {
    m_bPressed = FALSE;
    ReleaseCapture();
    Invalidate();
  }
  CButton::OnLButtonUp(flags, point);
}

void CImageMenuButton::OnMouseMove(UINT flags, CPoint point) {
  if (m_bPressed) {
    CPoint screen = point;
    ClientToScreen(&screen);
    // Dragging off the button ends the press for good: moving back does not restore it, as only
    // OnLButtonDown sets the flag.
    if (CWnd::WindowFromPoint(screen) != this) {
      m_bPressed = FALSE;
      ReleaseCapture();
      Invalidate();
    }
  }
  CButton::OnMouseMove(flags, point);
}

void CImageMenuButton::OnSetFocus(CWnd* old) {
  CButton::OnSetFocus(old);
  // Asks for a full repaint once the base class has dealt with the focus.
  Invalidate();
}

void CImageMenuButton::OnKillFocus(CWnd* next) { CButton::OnKillFocus(next); }

void CImageMenuButton::OnSysColorChange() {
  CButton::OnSysColorChange();
  // DrawItem reads the system colours afresh at each drawing, so a repaint is enough to pick up
  // new ones.
  Invalidate();
}
