// The class library's window classes over the window layer: CObject with
// run-time class names, CCmdTarget with message maps, CWnd and the standard
// controls, and dialog data exchange.
//
// A CWnd attached to a window (by creating it, Attach, or subclassing a
// dialog control) is the window's permanent object: every message of the
// window reaches its WindowProc. FromHandle gives the permanent object, or
// a wrapper owned by the window (of the control's class: CButton, CStatic,
// CEdit or CComboBox) that lives as long as the window.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/ui/geometry.h"
#include "platform/ui/message_map.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"

// ---------------------------------------------------------------------------
// Run-time classes

struct CRuntimeClass {
  const char* m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  virtual ~CObject() = default;
  static const CRuntimeClass* ThisClass();
  virtual const CRuntimeClass* GetRuntimeClass() const { return ThisClass(); }
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

namespace lw::ui {
// The run-time class of T, named `name`, derived from Base's:
//   static const CRuntimeClass* ThisClass() { return lw::ui::RuntimeClassOf<CFolderDialog, CCommonDialog>("CFolderDialog"); }
template <typename T, typename Base>
const CRuntimeClass* RuntimeClassOf(const char* name) {
  static const CRuntimeClass cls{name, Base::ThisClass()};
  return &cls;
}
}  // namespace lw::ui

template <typename T>
const CRuntimeClass* RUNTIME_CLASS_OF() {
  return T::ThisClass();
}

// ---------------------------------------------------------------------------
// Command targets

class CCmdTarget : public CObject {
 public:
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  virtual const lw::ui::MessageMap* GetMessageMap() const { return &ClassMessageMap(); }
  // Routes a command (WM_COMMAND with its notification code) through the
  // message maps; TRUE when a handler took it.
  virtual BOOL OnCmdMsg(UINT id, int code);

 protected:
  // The first entry of the maps (derived first) that matches.
  const lw::ui::MessageEntry* FindEntry(UINT message, UINT code, UINT id) const;
};

// ---------------------------------------------------------------------------
// Windows

class CMenu;
class CDataExchange;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  static CWnd* FromHandle(HWND wnd);
  // The permanent object of a window, or null.
  static CWnd* FromHandlePermanent(HWND wnd);

  // Creation and attachment
  virtual BOOL Create(LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  virtual BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
  BOOL Attach(HWND wnd);
  HWND Detach();
  // Takes over an existing window: its messages reach this object from now on.
  BOOL SubclassWindow(HWND wnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  virtual BOOL DestroyWindow();

  // Messages
  // Every message of the window: the message maps, then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
  virtual BOOL PreTranslateMessage(MSG* msg);
  LRESULT SendMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageA(m_hWnd, message, wp, lp); }
  BOOL PostMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageA(m_hWnd, message, wp, lp); }
  void SendMessageToDescendants(UINT message, WPARAM wp = 0, LPARAM lp = 0, BOOL deep = TRUE) const;
  // The class default for the message being handled.
  LRESULT Default();

  // Relations
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  HWND GetDlgItemHandle(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetTopLevelParent() const;
  static CWnd* GetFocus();
  CWnd* SetFocus();
  static CWnd* WindowFromPoint(POINT pt);
  static CWnd* GetCapture();
  CWnd* SetCapture();

  // State
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowText(LPSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;
  // Qt windows have no system menu the program can change: null.
  CMenu* GetSystemMenu(BOOL revert) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse_ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // Dialog controls
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
  int GetDlgItemText(int id, CString& text) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendDlgItemMessageA(m_hWnd, id, message, wp, lp);
  }

  // Geometry
  void GetClientRect(LPRECT rc) const { ::GetClientRect(m_hWnd, rc); }
  void GetWindowRect(LPRECT rc) const { ::GetWindowRect(m_hWnd, rc); }
  void ClientToScreen(LPPOINT pt) const { ::ClientToScreen(m_hWnd, pt); }
  void ClientToScreen(LPRECT rc) const;
  void ScreenToClient(LPPOINT pt) const { ::ScreenToClient(m_hWnd, pt); }
  void ScreenToClient(LPRECT rc) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(const RECT* rc, BOOL repaint = TRUE) {
    MoveWindow(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insert_after ? insert_after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void CenterWindow(CWnd* alternate_owner = nullptr);

  // Painting
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* rc, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rc, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* rc = nullptr, HRGN region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rc, region, flags);
  }

  // Dialog data exchange: fills the controls from the members (FALSE) or
  // saves the controls into the members (TRUE).
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx);

 protected:
  virtual BOOL OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp);
  virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
  virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
  // A message a control sends its parent about itself (WM_DRAWITEM), given
  // to the control's own object first.
  virtual BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
  virtual void PreSubclassWindow() {}
  // After the last message of the window (the object may delete itself).
  virtual void PostNcDestroy() {}

  // Handlers with the class default behaviour.
  void OnPaint() { Default(); }
  void OnDestroy() { Default(); }
  void OnNcDestroy();
  void OnClose() { Default(); }
  void OnTimer(UINT_PTR) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
  BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  void OnSysColorChange() { Default(); }
  void OnSysCommand(UINT, LPARAM) { Default(); }
  int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  void OnSize(UINT, int, int) { Default(); }

 private:
  friend struct CWndAccess;
  bool temporary_ = false;
};

// ---------------------------------------------------------------------------
// Controls

class CButton : public CWnd {
 public:
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Draws an owner-drawn button (BS_OWNERDRAW); the parent hands its
  // WM_DRAWITEM for the button here.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override;
};

class CStatic : public CWnd {
 public:
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
};

class CEdit : public CWnd {
 public:
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  void SetSel(int start, int end, BOOL no_scroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    (void)no_scroll;
  }
  void LimitText(int max) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
};

class CComboBox : public CWnd {
 public:
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  int AddString(LPCSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  void GetLBText(int index, CString& text) const;
};

// ---------------------------------------------------------------------------
// Dialog data exchange

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save_and_validate) : m_pDlgWnd(dialog), m_bSaveAndValidate(save_and_validate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  // The control with that ID (a missing control is a program fault: the
  // exchange fails).
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Ends the exchange as failed (UpdateData returns FALSE).
  [[noreturn]] void Fail();
};

// Text of a control and a string or a number (a number that does not read
// shows a message and fails the exchange).
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
// Subclasses the control into the object the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
