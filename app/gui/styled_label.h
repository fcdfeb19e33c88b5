// A static text control that paints itself with its own colour and font and
// can act as a link: the headings, grey feature texts and link texts of the
// wizard's pages and of the progress dialog. It takes over a dialog's static
// control (data exchange); its setters chain.
#pragma once

#include "platform/ui/cwnd.h"

// The code of the WM_NOTIFY a link label sends its parent on a click.
inline constexpr UINT kStyledLabelClicked = 0x8200;

class CStyledLabel : public CStatic {
 public:
  CStyledLabel();
  ~CStyledLabel() override;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  virtual CStyledLabel& SetTextColour(COLORREF colour);
  virtual CStyledLabel& SetBold(BOOL bold);
  virtual CStyledLabel& SetFace(LPCSTR face, BYTE charset);
  virtual CStyledLabel& SetUnderline(BOOL underline);
  virtual CStyledLabel& SetPointSize(int points);
  // A link carries SS_NOTIFY (its clicks reach the parent as STN_CLICKED);
  // with notify, a click also sends the parent WM_NOTIFY code 0x8200.
  virtual CStyledLabel& SetLinkMode(BOOL link, BOOL notify_parent);
  virtual CStyledLabel& SetHoverCursor(HCURSOR cursor);

  COLORREF m_clrText;
  HBRUSH m_hbrBack;
  LOGFONTA m_logFont{};
  CFont m_fontText;
  BOOL m_bIsLink = FALSE;
  BOOL m_bNotify = FALSE;
  HCURSOR m_hCursorLink = nullptr;

 protected:
  // The control's current font (the system font when it has none) becomes
  // the label's.
  void PreSubclassWindow() override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnSysColorChange();

 private:
  void RebuildFont();
  // Repaints the label, then what lies behind it in its parent.
  void Redraw();
};
