/*
 * Connects C++ window objects to native window records and routes messages between them.
 * WindowProc records the message on a per-thread stack, offers it to OnWndMsg, which searches the
 * message maps, and falls back to DefWindowProc; Default uses the same stack to resume a message
 * from inside a handler. A window record holds at most one permanent object, set by creation or
 * Attach, and may also own a temporary wrapper made by FromHandle. Dialog data exchange sits on
 * top, using a private exception to leave DoDataExchange when a control is missing or input is
 * bad.
 */
#include "platform/ui/cwnd.h"

#include <QWidget>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/machine_profile.h"
#include "platform/core/message_box.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

// ---------------------------------------------------------------------------
// Run-time classes

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // The walk starts at this class itself, so a class counts as derived from itself. A null base
  // gives false, because the loop ends before c could equal it.
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CObject::ThisClass() {
  // Classes are compared by address, so there must be a single static instance per class. The null
  // base ends the walk in IsDerivedFrom.
  static const CRuntimeClass cls{"CObject", nullptr};
  return &cls;
}
// Building a class record calls ThisClass of its base first, so the chain is complete whichever
// class is asked for first.
const CRuntimeClass* CCmdTarget::ThisClass() { return lw::ui::RuntimeClassOf<CCmdTarget, CObject>("CCmdTarget"); }
const CRuntimeClass* CWnd::ThisClass() { return lw::ui::RuntimeClassOf<CWnd, CCmdTarget>("CWnd"); }
const CRuntimeClass* CButton::ThisClass() { return lw::ui::RuntimeClassOf<CButton, CWnd>("CButton"); }
const CRuntimeClass* CStatic::ThisClass() { return lw::ui::RuntimeClassOf<CStatic, CWnd>("CStatic"); }
const CRuntimeClass* CEdit::ThisClass() { return lw::ui::RuntimeClassOf<CEdit, CWnd>("CEdit"); }
const CRuntimeClass* CComboBox::ThisClass() { return lw::ui::RuntimeClassOf<CComboBox, CWnd>("CComboBox"); }

// ---------------------------------------------------------------------------
// Command targets

const lw::ui::MessageMap& CCmdTarget::ClassMessageMap() {
  // The empty root map has no base, which ends the search in FindEntry.
  static const lw::ui::MessageMap map(nullptr, {});
  return map;
}

const lw::ui::MessageEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  // Going from the most derived map to its bases lets a derived class override a handler. Within
  // one map the earlier entry wins.
  for (const lw::ui::MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const lw::ui::MessageEntry& e : map->entries) {
      if (e.message != message) continue;
      if (message == WM_COMMAND || message == WM_NOTIFY) {
        // Only commands and notifications are narrowed by code and by an inclusive ID range: an
        // entry for IDs 100 to 105 takes 105 but not 106. Other messages match by number alone, so
        // OnWndMsg passes zeros for both.
        if (e.code != code || id < e.first_id || id > e.last_id) continue;
      }
      return &e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code) {
  const lw::ui::MessageEntry* e = FindEntry(WM_COMMAND, static_cast<UINT>(code), id);
  if (!e) return FALSE;
  // The ID and code are packed again as WM_COMMAND carries them, but lp is 0, so a handler reached
  // this way does not receive the control's handle.
  e->call(this, MAKEWPARAM(id, code), 0);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Windows

namespace lw::ui::detail {

// The message each window procedure is handling (for Default).
struct CurrentMessage {
  CWnd* wnd;
  UINT message;
  WPARAM wp;
  LPARAM lp;
};
// A stack is needed because a handler can send further messages before it returns. It is kept per
// thread so that nested handling on one thread does not disturb another.
thread_local std::vector<CurrentMessage> t_messages;

void MainWindowDestroyed(CWnd* wnd);  // app.cpp

// Clears only the object's side of the link; the window record is left as it is.
void DetachObject(CWnd* wnd) {
  if (wnd) wnd->m_hWnd = nullptr;
}

CWnd* WndFromHandle(HWND wnd) { return CWnd::FromHandle(wnd); }
CDC* DcFromHandle(HDC dc) { return CDC::FromHandle(dc); }

}  // namespace lw::ui::detail

struct CWndAccess {
  static void MarkTemporary(CWnd* w) { w->temporary_ = true; }
};

const lw::ui::MessageMap& CWnd::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CCmdTarget::ClassMessageMap(),
                                      {lw::ui::On<WM_NCDESTROY>(&CWnd::OnNcDestroy)});
  return map;
}

CWnd::~CWnd() {
  // A temporary wrapper belongs to the window record, so its end must not destroy the window. A
  // detached object has no handle and also stops here.
  if (!m_hWnd || temporary_) return;
  HWND wnd = m_hWnd;
  // The object goes first; the window then ends with the class default.
  OnGui([&] {
    // Unlinking before DestroyWindow keeps the closing messages away from an object whose derived
    // parts are already gone.
    if (auto rec = Find(wnd); rec && rec->cwnd == this) rec->cwnd = nullptr;
  });
  m_hWnd = nullptr;
  ::DestroyWindow(wnd);
}

CWnd* CWnd::FromHandlePermanent(HWND wnd) {
  return OnGui([&]() -> CWnd* {
    auto rec = Find(wnd);
    return rec ? rec->cwnd : nullptr;
  });
}

CWnd* CWnd::FromHandle(HWND wnd) {
  return OnGui([&]() -> CWnd* {
    auto rec = Find(wnd);
    if (!rec) return nullptr;
    if (rec->cwnd) return rec->cwnd;
    // The wrapper is made once and kept in the record, so repeated calls give the same pointer.
    // rec->cwnd stays null, so FromHandlePermanent still reports no object and Attach can still
    // succeed.
    if (!rec->temporary) {
      std::unique_ptr<CWnd> w;
      switch (rec->cls) {
        case WindowClass::kButton: w = std::make_unique<CButton>(); break;
        case WindowClass::kStatic: w = std::make_unique<CStatic>(); break;
        case WindowClass::kEdit: w = std::make_unique<CEdit>(); break;
        case WindowClass::kComboBox: w = std::make_unique<CComboBox>(); break;
        default: w = std::make_unique<CWnd>(); break;
      }
      CWndAccess::MarkTemporary(w.get());
      w->m_hWnd = wnd;
      rec->temporary = std::move(w);
    }
    return rec->temporary.get();
  });
}

BOOL CWnd::Create(LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, class_name, text, style, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id) {
  return OnGui([&]() -> BOOL {
    // A class given as an atom instead of a string becomes an empty name and so ends up as
    // kGeneric.
    const std::string name = class_name && !IS_INTRESOURCE(class_name) ? class_name : "";
    std::string upper = name;
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 may have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WindowClass cls = WindowClass::kGeneric;
    if (upper == "BUTTON") cls = WindowClass::kButton;
    else if (upper == "STATIC") cls = WindowClass::kStatic;
    else if (upper == "EDIT") cls = WindowClass::kEdit;
    else if (upper == "COMBOBOX") cls = WindowClass::kComboBox;
    else if (!upper.empty() && upper.front() == '{') cls = WindowClass::kHosted;
    // The rectangle's edges become a position and a size: left 10, top 20, right 110, bottom 45
    // gives a window 100 wide and 25 high at (10, 20).
    HWND wnd = CreateWindowRecord(cls, name, ex_style, text, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id, this);
    // A failed creation must leave no handle behind, or the destructor would try to destroy it.
    if (!wnd) m_hWnd = nullptr;
    return wnd ? TRUE : FALSE;
  });
}

BOOL CWnd::Attach(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    // A window takes one permanent object only, so a second Attach fails, even for the same
    // object. An existing temporary wrapper is no obstacle.
    if (!rec || rec->cwnd) return FALSE;
    rec->cwnd = this;
    m_hWnd = wnd;
    // Without tracking, Qt reports mouse moves to a widget only while a button is held.
    if (rec->widget) rec->widget->setMouseTracking(true);
    return TRUE;
  });
}

HWND CWnd::Detach() {
  return OnGui([&]() -> HWND {
    HWND wnd = m_hWnd;
    // The record is cleared only if it still points here, so a temporary wrapper cannot unlink
    // another object. The window itself lives on and its handle is returned.
    if (auto rec = Find(wnd); rec && rec->cwnd == this) rec->cwnd = nullptr;
    m_hWnd = nullptr;
    return wnd;
  });
}

BOOL CWnd::SubclassWindow(HWND wnd) {
  if (!Attach(wnd)) return FALSE;
  // Runs after Attach, so overrides can already use m_hWnd.
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
  t_messages.push_back(CurrentMessage{this, message, wp, lp});
  LRESULT result = 0;
  // After WM_NCDESTROY the object may have deleted itself in PostNcDestroy. Its handler makes
  // OnWndMsg return TRUE, so from here on only the local result and the thread's stack are
  // touched; keep member access out of the lines below.
  if (!OnWndMsg(message, wp, lp, &result)) result = DefWindowProc(message, wp, lp);
  t_messages.pop_back();
  return result;
}

LRESULT CWnd::Default() {
  // The newest entry for this object is the message it is handling now; entries of other windows
  // above it are skipped. The parameters are those first received, even if the handler changed its
  // copies. Outside any message the result is 0.
  for (auto it = t_messages.rbegin(); it != t_messages.rend(); ++it)
    if (it->wnd == this) return DefWindowProc(it->message, it->wp, it->lp);
  return 0;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
  return OnGui([&]() -> LRESULT { return DefaultProcedure(m_hWnd, message, wp, lp); });
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  *result = 0;
  if (message == WM_COMMAND) return OnCommand(wp, lp);
  if (message == WM_NOTIFY) return OnNotify(wp, lp, result);
  // A map entry for WM_DRAWITEM wins over the forwarding below, so a parent that handles it itself
  // keeps the drawing from the control's object.
  if (const lw::ui::MessageEntry* e = FindEntry(message, 0, 0)) {
    *result = e->call(this, wp, lp);
    return TRUE;
  }
  if (message == WM_DRAWITEM && lp) {
    // Owner drawing goes to the control's own object.
    auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
    // Only permanent objects are asked, since a wrapper has no drawing code of its own. Without
    // one the message goes on to DefWindowProc.
    if (CWnd* child = FromHandlePermanent(dis->hwndItem)) return child->OnChildNotify(message, wp, lp, result);
  }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
  // The low word is the ID and the high word the code: wp 0x00010005 means ID 5 with code 1.
  const UINT id = LOWORD(wp);
  const int code = HIWORD(wp);
  // A control's notification goes to the control's own object first.
  if (lp) {
    CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lp));
    LRESULT result = 0;
    // When the control's object returns TRUE, the parent's message maps do not see the command.
    // The test against this stops a window from notifying itself.
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wp, lp, &result)) return TRUE;
  }
  return OnCmdMsg(id, code);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lp, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lp);
  if (!nm) return FALSE;
  // Both the code and the ID come from the NMHDR, not from wp.
  const lw::ui::MessageEntry* e = FindEntry(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom));
  if (!e) return FALSE;
  *result = e->call(this, 0, lp);
  return TRUE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::OnNcDestroy() {
  MainWindowDestroyed(this);
  // The default must run while m_hWnd is still set, because DefWindowProc passes it on.
  Default();
  HWND wnd = m_hWnd;
  if (auto rec = Find(wnd); rec && rec->cwnd == this) rec->cwnd = nullptr;
  m_hWnd = nullptr;
  // Must stay last, as an override may delete the object. m_hWnd is already null, so the
  // destructor will not destroy the window again.
  PostNcDestroy();
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wp, LPARAM lp, BOOL deep) const {
  OnGui([&] {
    auto rec = Find(m_hWnd);
    if (!rec) return;
    // Works on a copy of the list, because a handler may create or destroy children during the
    // loop.
    for (HWND child : std::vector<HWND>(rec->children)) {
      ::SendMessageA(child, message, wp, lp);
      if (deep) {
        // The child is looked up after the message was sent, and may be gone by then. FromHandle
        // also gives a wrapper to children without an object, so the descent passes through them.
        if (CWnd* c = FromHandle(child)) c->SendMessageToDescendants(message, wp, lp, TRUE);
      }
    }
  });
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

CWnd* CWnd::GetTopLevelParent() const {
  // Starts with the window itself, so one without WS_CHILD is its own result. The climb stops
  // there and does not go on to an owner.
  HWND top = m_hWnd;
  while (top && (::GetWindowLongPtrA(top, GWL_STYLE) & WS_CHILD)) top = ::GetParent(top);
  return FromHandle(top);
}

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::WindowFromPoint(POINT pt) { return FromHandle(::WindowFromPoint(pt)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }

void CWnd::GetWindowText(CString& text) const {
  const int n = GetWindowTextLength();
  // One byte more than the length, for the terminating null. The resize below trims to what was
  // really copied and turns a negative count into an empty text.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  const int got = ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
  buffer.resize(static_cast<size_t>(std::max(0, got)));
  text = CString(buffer);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return text.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetStyle();
  // Removal comes before adding, so a bit in both masks ends up set: style 6, remove 2, add 3
  // gives 7.
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<LONG>(changed)));
  // The added flags hold size, place, stacking order and activation still, so the call only
  // carries out what the caller's flags ask for, such as a frame change. With zero flags it is
  // skipped.
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetExStyle();
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(static_cast<LONG>(changed)));
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  return font ? CFont::FromHandle(font) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL));
}

CMenu* CWnd::GetSystemMenu(BOOL) const { return nullptr; }

void CWnd::ClientToScreen(LPRECT rc) const {
  POINT a{rc->left, rc->top}, b{rc->right, rc->bottom};
  ::ClientToScreen(m_hWnd, &a);
  ::ClientToScreen(m_hWnd, &b);
  *rc = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(LPRECT rc) const {
  POINT a{rc->left, rc->top}, b{rc->right, rc->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *rc = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::CenterWindow(CWnd* alternate_owner) {
  OnGui([&] {
    auto rec = Find(m_hWnd);
    if (!rec || !rec->widget) return;
    QWidget* w = rec->widget;
    QRect area;
    HWND owner = alternate_owner ? alternate_owner->m_hWnd : rec->parent;
    // A missing or hidden owner gives no useful area, so the screen size from the machine profile
    // is used instead.
    if (QWidget* o = lw::ui::WidgetOf(owner); o && o->isVisible()) {
      area = o->isWindow() ? o->frameGeometry() : QRect(o->mapToGlobal(QPoint(0, 0)), o->size());
    } else {
      const auto& profile = lw::GetMachineProfile();
      area = QRect(0, 0, profile.screen_width_px, profile.screen_height_px);
    }
    const QSize size = w->isWindow() ? w->frameGeometry().size() : w->size();
    // Worked in screen coordinates: on a 1920 by 1080 area QRect puts the centre at (959, 539), so
    // a 400 by 300 window goes to (759, 389).
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // Qt places a child widget relative to its parent, so the screen position has to be converted
    // before the move.
    if (!w->isWindow() && w->parentWidget()) at = w->parentWidget()->mapFromGlobal(at);
    w->move(at);
  });
}

void CWnd::DoDataExchange(CDataExchange*) {}

namespace {
// Thrown by Fail and caught in UpdateData; being local to this source, it cannot be confused with
// other exceptions, which pass through UpdateData.
struct DataExchangeFailure {};
}  // namespace

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  try {
    // A failure ends the exchange at once. Members saved before it keep their new values, and
    // later ones are not reached.
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!control) {
    std::fprintf(stderr, "dialog data exchange: no control %d\n", id);
    // Fail throws, so callers can rely on getting a non-null handle.
    Fail();
  }
  return control;
}

void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else {
    ::SetWindowTextA(control, value);
  }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CString text;
    CWnd::FromHandle(control)->GetWindowText(text);
    text.Trim();
    char* end = nullptr;
    const long v = std::strtol(text.GetString(), &end, 10);
    // Empty text would read as 0, so it is refused explicitly. "12x" fails because reading stops
    // at the x, and where long has 64 bits 3000000000 fails the range test; " 42 " passes after
    // trimming.
    if (text.IsEmpty() || (end && *end) || v < INT32_MIN || v > INT32_MAX) {
      AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
      ::SetFocus(control);
      // Leaves by exception before the assignment, so value keeps its old number while the focus
      // waits on the faulty control.
      dx->Fail();
    }
    value = static_cast<int>(v);
  } else {
    // The longest int, -2147483648, needs 11 characters and a null, so 16 is enough.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    ::SetWindowTextA(control, buffer);
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // DoDataExchange runs on every UpdateData, in both directions, so an object attached earlier has
  // to be accepted quietly.
  if (control.m_hWnd) return;
  HWND item = dx->PrepareCtrl(id);
  // Subclassing fails when another permanent object already holds the control, and that fails the
  // whole exchange.
  if (!control.SubclassWindow(item)) dx->Fail();
}

// ---------------------------------------------------------------------------
// Controls

BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("BUTTON", text, style, rect, parent, id);
}

// Draws nothing; an owner-drawn button gets its look from an override.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lp, LRESULT* result) {
  // Returning FALSE for other messages lets a click go on to the parent's message maps.
  if (message != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  *result = TRUE;
  return TRUE;
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("STATIC", text, style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  const LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  // The error value is negative, so it must be caught before n is used as a buffer size.
  if (n == CB_ERR) {
    text.Empty();
    return;
  }
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(n));
  text = CString(buffer);
}

// ---------------------------------------------------------------------------
// Device contexts of windows

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  // Detached first so that the base class no longer holds the handle when EndPaint ends the
  // painting.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetClientDC(m_hWnd)); }

CClientDC::~CClientDC() {
  // The handle is taken out of the base object before it is deleted here, leaving a single place
  // that frees it.
  HDC dc = Detach();
  if (dc) DeleteUiDC(dc);
}
