// The window table, creation and destruction, the procedure chain, message
// sending and posting, and the translation of toolkit events into messages.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/core/kernel.h"
#include "platform/core/object_table.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/widgets.h"
#include "platform/ui/window_internal.h"

namespace lw::ui::detail {

// Keeps the table that maps window handles to records and moves messages between Qt and the window
// procedures. A Qt event enters DispatchEvent, which turns it into a message and sends it through
// CallProcedure to the attached CWnd object, the dialog procedure or DefaultProcedure. While that
// message runs, its EventContext lies on t_events, so that DefaultProcedure can give the original
// event back to the widget. Posted messages arrive instead as events of the MessagePump object.
// Creation registers the record before it sends its first message, and destruction sends
// WM_DESTROY from the top down, then WM_NCDESTROY from the bottom up. Handlers may destroy their
// own window, so handles are looked up again after many of the calls.
void DetachObject(CWnd* wnd);  // cwnd.cpp
void QuitInnermostLoop(int code);  // message_loop.cpp

namespace {

std::set<HWND>& LiveWindows() {
  static std::set<HWND> windows;
  return windows;
}

// Held for registering, unregistering and the lookup in CreateWindowRecord. It is not recursive,
// so a factory must not be called while it is held.
std::mutex g_factory_mutex;
std::map<std::string, ControlFactory>& Factories() {
  static std::map<std::string, ControlFactory> factories;
  return factories;
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for the negative values that a plain
  // char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The message being handled for a toolkit event, so the class default can
// run the toolkit's own handling of that event.
struct EventContext {
  HWND hwnd;
  UINT msg;
  QEvent* event;
  WindowWidgetBase* base;
  QWidget* widget;
  // False when the default must not reach the toolkit. WM_ERASEBKGND and WM_SETCURSOR are sent
  // this way, because the same Qt event still has its main handling ahead of it.
  bool qt_default;
  // Set once the event went to BaseEvent, so a handler that calls the default twice does not run
  // the toolkit's handling twice. DispatchEvent also reads it to learn whether the handler kept
  // the message for itself.
  bool default_done = false;
  bool default_result = false;
};
// Holds pointers to contexts on the stack of SendForEvent. Nested events push on top and pop in
// reverse order, so back() is the innermost event.
thread_local std::vector<EventContext*> t_events;

// Ties a running paint event to its window, so that CurrentPaint can find its context. The entry
// lives on the stack of DispatchEvent and must leave t_paints before that call returns.
struct PaintEntry {
  HWND hwnd;
  PaintContext context;
};
thread_local std::vector<PaintEntry*> t_paints;

// Widgets that are handling an event: deleting one of them (or an
// ancestor) waits until the event is over.
thread_local std::vector<QPointer<QWidget>> t_busy_widgets;

// A widget counts as busy when it, or a descendant, is handling an event: deleting an ancestor
// deletes its children, and the running handler would return into a dead object. Entries whose
// widget is already gone are null and skipped.
bool IsBusy(QWidget* w) {
  for (const auto& busy : t_busy_widgets)
    if (busy && (busy == w || w->isAncestorOf(busy))) return true;
  return false;
}

// Posted messages and the other tasks of the GUI thread.
class MessagePump : public QObject {
 public:
  static constexpr QEvent::Type kPosted = static_cast<QEvent::Type>(QEvent::User + 0x4C57);
  static constexpr QEvent::Type kQuit = static_cast<QEvent::Type>(QEvent::User + 0x4C58);
  // Carries the message by value, since the poster's stack is gone by the time of delivery. Qt
  // owns the event once it is posted.
  struct PostedEvent : QEvent {
    PostedEvent(QEvent::Type t, const MSG& m) : QEvent(t), msg(m) {}
    MSG msg;
  };

  bool event(QEvent* e) override {
    if (e->type() == kPosted) {
      MSG msg = static_cast<PostedEvent*>(e)->msg;
      // The window may have been destroyed between posting and delivery; its messages are then
      // dropped. A message with a null window passes this test, goes to PreTranslate and ends
      // there.
      if (msg.hwnd && !Find(msg.hwnd)) return true;
      if (!PreTranslate(&msg) && msg.hwnd) CallProcedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      return true;
    }
    if (e->type() == kQuit) {
      QuitInnermostLoop(static_cast<int>(static_cast<PostedEvent*>(e)->msg.wParam));
      return true;
    }
    return QObject::event(e);
  }
};

MessagePump* Pump() {
  // The QPointer turns null when the application object deletes its child, so a later application
  // gets a new pump instead of a dangling one.
  static QPointer<MessagePump> pump;
  if (!pump && QCoreApplication::instance()) {
    pump = new MessagePump;
    // Qt requires parent and child to live in the same thread, so the move must come before
    // setParent.
    pump->moveToThread(QCoreApplication::instance()->thread());
    pump->setParent(QCoreApplication::instance());
  }
  return pump;
}

QPoint ClientOrigin(const WindowRecord& rec) { return QPoint(rec.client_edge, rec.client_edge); }

LPARAM PointParam(const WindowRecord& rec, const QPointF& pos) {
  const QPoint p = pos.toPoint() - ClientOrigin(rec);
  // With an edge of 2, widget position (12, 7) becomes client (10, 5). During a mouse grab
  // positions can be negative; the SHORT casts keep the sign in each 16-bit half, so -1 travels as
  // 0xFFFF.
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(p.x())), static_cast<WORD>(static_cast<SHORT>(p.y())));
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (mods & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// Sends a message made from a toolkit event; the class default of that
// message runs the toolkit's handling of the event (when qt_default).
LRESULT SendForEvent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, QEvent* e, WindowWidgetBase* base, QWidget* widget,
                     bool qt_default, EventContext* out = nullptr) {
  EventContext ctx{hwnd, msg, e, base, widget, qt_default};
  t_events.push_back(&ctx);
  LRESULT r = CallProcedure(hwnd, msg, wp, lp);
  t_events.pop_back();
  // The context lies on this stack frame, so a caller that needs default_done or default_result
  // gets a copy.
  if (out) *out = ctx;
  return r;
}

// Set just while a WM_SETCURSOR made from a Qt event is being handled. SetCursor changes this
// widget's cursor; at other times it merely records the handle.
QWidget* g_cursor_target = nullptr;
HCURSOR g_current_cursor = nullptr;

}  // namespace

// The destructor pops the last entry, not a particular one, so scopes must end in the reverse
// order of their creation, as local variables do.
BusyScope::BusyScope(QWidget* widget) { t_busy_widgets.emplace_back(widget); }
BusyScope::~BusyScope() { t_busy_widgets.pop_back(); }

// ---------------------------------------------------------------------------
// Table

std::shared_ptr<WindowRecord> Find(HWND wnd) {
  if (!wnd) return nullptr;
  // The shared pointer keeps the record alive for the caller even if the handle is erased
  // meanwhile. The widget inside can still be gone, so its pointer needs its own test.
  return ObjectTable::instance().get<WindowRecord>(wnd, ObjectKind::kWindow);
}

HWND CreateWindowRecord(WindowClass cls, const std::string& class_name, DWORD ex_style, const char* text,
                        DWORD style, int x, int y, int width, int height, HWND parent, UINT id, CWnd* attach) {
  if (!QApplication::instance()) return nullptr;
  EnsureKeyTranslation();
  auto parent_rec = Find(parent);
  if (parent && !parent_rec) return nullptr;
  const bool child = (style & WS_CHILD) != 0;
  // A child needs a live parent. A window without WS_CHILD may have none; if it has one, that
  // window becomes its owner.
  if (child && !parent_rec) return nullptr;
  QWidget* parent_widget = parent_rec ? parent_rec->widget.data() : nullptr;

  auto rec = std::make_shared<WindowRecord>();
  rec->cls = cls;
  rec->class_name = class_name;
  rec->style = style;
  rec->ex_style = ex_style;
  rec->text = text ? text : "";
  rec->parent = parent_rec ? parent : nullptr;
  // For a window that is not a child the caller's value is a menu, not an id, so it is not kept.
  rec->id = child ? id : 0;

  ControlFactory factory;
  if (cls == WindowClass::kHosted) {
    std::lock_guard lock(g_factory_mutex);
    auto it = Factories().find(Upper(class_name));
    // An unknown hosted class fails here, before a widget or a table entry exists that would need
    // undoing. The factory is copied out and called later without the lock, so it may itself
    // register classes or create hosted windows.
    if (it == Factories().end()) return nullptr;
    factory = it->second;
  }
  QWidget* widget = MakeWidget(cls, class_name, style, ex_style, parent_widget, !child);
  rec->widget = widget;
  const HWND hwnd = reinterpret_cast<HWND>(ObjectTable::instance().insert(ObjectKind::kWindow, rec));
  rec->hwnd = hwnd;
  // From here on events of the widget can find the record through DispatchEvent; before this they
  // fall through to the toolkit.
  if (auto* base = dynamic_cast<WindowWidgetBase*>(widget)) base->hwnd = hwnd;
  LiveWindows().insert(hwnd);
  if (parent_rec) (child ? parent_rec->children : parent_rec->owned).push_back(hwnd);
  // The object is attached before WM_NCCREATE, so it sees the creation messages too. Mouse
  // tracking is needed for moves without a pressed button, which Qt otherwise does not report.
  if (attach) {
    attach->m_hWnd = hwnd;
    rec->cwnd = attach;
    widget->setMouseTracking(true);
  }

  if (cls == WindowClass::kHosted) {
    const ControlInstance control = factory(widget, hwnd);
    if (!control.widget) {
      // The handle is already in the table and in the parent's list, so failing from here on has
      // to go through DestroyWindow rather than a plain return.
      DestroyWindow(hwnd);
      return nullptr;
    }
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control.widget);
    rec->control_object = control.object;
  }

  ApplyStyle(*rec);
  if (child) {
    widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
  } else {
    widget->resize(std::max(1, width), std::max(1, height));
    widget->move(x, y);
  }
  ApplyText(*rec);
  CREATESTRUCTA cs{};
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = text;
  cs.lpszClass = class_name.c_str();
  cs.dwExStyle = ex_style;
  // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. The structure and its strings
  // live on this stack frame or belong to the caller, so handlers must copy what they want to
  // keep.
  if (CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A creation handler may have destroyed the window and still returned success. This test must
  // precede show, which would otherwise use a deleted widget.
  if (!Find(hwnd)) return nullptr;
  if (style & WS_VISIBLE) widget->show();
  return hwnd;
}

// Gives a handle to a widget made elsewhere. No creation messages are sent, and the window is not
// entered in its owner's list, so destroying the owner does not release it. Each adopted handle
// needs a ReleaseAdopted.
HWND AdoptWidget(QWidget* widget, WindowClass cls, HWND owner) {
  auto rec = std::make_shared<WindowRecord>();
  rec->cls = cls;
  rec->widget = widget;
  rec->parent = Find(owner) ? owner : nullptr;
  rec->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const HWND hwnd = reinterpret_cast<HWND>(ObjectTable::instance().insert(ObjectKind::kWindow, rec));
  rec->hwnd = hwnd;
  LiveWindows().insert(hwnd);
  return hwnd;
}

// Drops the handle without WM_DESTROY and leaves the widget alone, whose lifetime stays with the
// code that made it.
void ReleaseAdopted(HWND wnd) {
  LiveWindows().erase(wnd);
  ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(wnd), ObjectKind::kWindow);
}

// ---------------------------------------------------------------------------
// Procedures

LRESULT CallProcedure(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto rec = Find(wnd);
  if (!rec) return 0;
  // An attached object takes precedence over a dialog procedure and decides itself whether the
  // defaults run. The local shared pointer keeps the record valid even if the call destroys the
  // window.
  if (rec->cwnd) return rec->cwnd->WindowProc(msg, wp, lp);
  if (rec->dlgproc) {
    const INT_PTR handled = rec->dlgproc(wnd, msg, wp, lp);
    if (handled) {
      // For these two messages the return value is the result itself. For others nonzero merely
      // means handled, and the result is what the procedure stored with SetWindowLongPtrA at index
      // 0.
      if (msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON) return handled;
      auto again = Find(wnd);
      return again ? again->dialog_result : 0;
    }
    // Unhandled messages go on to the default, unless the procedure destroyed the window first.
    if (!Find(wnd)) return 0;
  }
  return DefaultProcedure(wnd, msg, wp, lp);
}

namespace {

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
  if (!buffer || size == 0) return 0;
  // Leaves room for the terminator: "hello" with size 4 copies "hel" plus the zero byte and
  // returns 3, the length without the terminator.
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(reinterpret_cast<char*>(buffer), text.data(), n);
  reinterpret_cast<char*>(buffer)[n] = '\0';
  return static_cast<LRESULT>(n);
}

// The default of a mouse message sent without a toolkit event: the toolkit
// handles an event made from it.
void SynthesizeMouse(WindowRecord& rec, UINT msg, WPARAM wp, LPARAM lp) {
  auto* base = dynamic_cast<WindowWidgetBase*>(rec.widget.data());
  if (!base) return;
  QEvent::Type type;
  Qt::MouseButton button = Qt::NoButton;
  switch (msg) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    default: type = QEvent::MouseMove; break;
  }
  // The message holds client coordinates and the Qt event needs widget coordinates, the reverse of
  // PointParam.
  const QPointF local(GET_X_LPARAM(lp) + rec.client_edge, GET_Y_LPARAM(lp) + rec.client_edge);
  Qt::MouseButtons buttons;
  if (wp & MK_LBUTTON) buttons |= Qt::LeftButton;
  if (wp & MK_RBUTTON) buttons |= Qt::RightButton;
  // In Qt a release event lists the buttons that remain down, so the released one is taken out
  // even if the sender left its flag in wp.
  if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
  QMouseEvent event(type, local, rec.widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
  // A click can run a handler that destroys this window. Marked busy, the widget is then deleted
  // later and not beneath BaseEvent.
  BusyScope busy(rec.widget);
  base->BaseEvent(&event);
}

HWND FirstDefaultButton(const WindowRecord& rec) {
  for (HWND child : rec.children) {
    auto c = Find(child);
    if (c && c->cls == WindowClass::kButton && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return child;
  }
  return nullptr;
}

}  // namespace

// First checks whether the message stands for the running Qt event, then handles messages common
// to all classes, and last those of the window's class. What no case knows returns 0.
LRESULT DefaultProcedure(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto rec = Find(wnd);
  if (!rec) return 0;
  // The message stands for a toolkit event: the toolkit's own handling.
  if (!t_events.empty()) {
    EventContext& ctx = *t_events.back();
    // Both handle and message must match the innermost event. Another message sent by a handler
    // during that event, such as WM_GETTEXT, thus goes to the ordinary cases below.
    if (ctx.hwnd == wnd && ctx.msg == msg) {
      if (!ctx.qt_default || ctx.default_done) return 0;
      ctx.default_done = true;
      ctx.default_result = ctx.base->BaseEvent(ctx.event);
      if (msg == WM_SETCURSOR) return FALSE;
      return 0;
    }
  }
  QWidget* w = rec->widget;
  switch (msg) {
    case WM_SETTEXT:
      rec->text = lp ? reinterpret_cast<const char*>(lp) : "";
      ApplyText(*rec);
      return TRUE;
    case WM_GETTEXT: return CopyText(rec->text, wp, lp);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(rec->text.size());
    case WM_SETFONT:
      rec->font = reinterpret_cast<HFONT>(wp);
      ApplyFont(*rec);
      if (LOWORD(static_cast<DWORD_PTR>(lp)) && w) w->update();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(rec->font);
    case WM_SETICON: {
      HICON& slot = wp == ICON_BIG ? rec->icon_big : rec->icon_small;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lp);
      if (w) {
        QIcon icon;
        // The icon is rebuilt from both slots, so setting one size does not lose the other.
        for (HICON h : {rec->icon_big, rec->icon_small})
          if (auto data = FindIcon(h)) icon.addPixmap(QPixmap::fromImage(data->image));
        w->setWindowIcon(icon);
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wp == ICON_BIG ? rec->icon_big : rec->icon_small);
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system, so they are masked off:
      // 0xF063 is treated as SC_CLOSE, 0xF060.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: return SendMessageA(wnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE: if (w) w->showMinimized(); return 0;
        case SC_MAXIMIZE: if (w) w->showMaximized(); return 0;
        case SC_RESTORE: if (w) w->showNormal(); return 0;
        default: return 0;
      }
    case WM_CLOSE:
      // A dialog is not destroyed here. It receives the command of its Cancel button, so its own
      // handler ends it; the control handle is null when there is no such button.
      if (rec->cls == WindowClass::kDialog) {
        SendMessageA(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(wnd, IDCANCEL)));
      } else {
        DestroyWindow(wnd);
      }
      return 0;
    case WM_ERASEBKGND: return TRUE;
    case WM_NCCREATE: return TRUE;
    case WM_SETCURSOR:
      if (w) w->unsetCursor();
      return FALSE;
    case WM_TIMER:
      // Serves timer messages that carry a callback in lp. Timers made by SetTimer call their
      // callback directly and send lp as 0.
      if (lp) reinterpret_cast<TIMERPROC>(lp)(wnd, WM_TIMER, wp, GetTickCount());
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      SynthesizeMouse(*rec, msg, wp, lp);
      return 0;
    case WM_GETDLGCODE:
      switch (rec->cls) {
        case WindowClass::kButton: {
          const UINT type = rec->style & BS_TYPEMASK;
          if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
          if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
          if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
          return DLGC_BUTTON;
        }
        case WindowClass::kEdit: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WindowClass::kStatic: return DLGC_STATIC;
        case WindowClass::kComboBox: return DLGC_WANTCHARS | DLGC_WANTARROWS;
        default: return 0;
      }
    default: break;
  }

  switch (rec->cls) {
    case WindowClass::kButton: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      switch (msg) {
        case BM_GETCHECK:
          if (auto* check = qobject_cast<QCheckBox*>(w)) {
            return check->checkState() == Qt::Checked ? BST_CHECKED
                   : check->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                 : BST_UNCHECKED;
          }
          if (auto* radio = qobject_cast<QRadioButton*>(w)) return radio->isChecked() ? BST_CHECKED : BST_UNCHECKED;
          return BST_UNCHECKED;
        case BM_SETCHECK:
          if (auto* check = qobject_cast<QCheckBox*>(w)) {
            // The mixed state is honoured just for a tristate box; on a plain check box
            // BST_INDETERMINATE clears the mark.
            check->setCheckState(wp == BST_CHECKED ? Qt::Checked
                                 : wp == BST_INDETERMINATE && check->isTristate() ? Qt::PartiallyChecked
                                                                                   : Qt::Unchecked);
          } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            radio->setChecked(wp == BST_CHECKED);
          }
          return 0;
        case BM_GETSTATE: {
          // Sent as a message rather than read from the widget, so a procedure that answers
          // BM_GETCHECK itself also decides the check part of the state.
          LRESULT state = SendMessageA(wnd, BM_GETCHECK, 0, 0);
          if (button && button->isDown()) state |= BST_PUSHED;
          if (w && w->hasFocus()) state |= BST_FOCUS;
          return state;
        }
        case BM_SETSTATE:
          if (button) button->setDown(wp != 0);
          return 0;
        case BM_SETSTYLE:
          // Button styles fill the low word, window styles such as WS_CHILD the high one.
          // Replacing the low word alone turns 0x50010000 with wp 1 into 0x50010001.
          rec->style = (rec->style & 0xFFFF0000u) | LOWORD(wp);
          ApplyStyle(*rec);
          return 0;
        case BM_CLICK:
          if (button && button->isEnabled()) button->click();
          return 0;
        default: return 0;
      }
    }
    case WindowClass::kStatic:
      switch (msg) {
        case STM_SETIMAGE:
        case STM_SETICON: {
          HANDLE old = rec->image;
          rec->image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp);
          if (w) w->update();
          return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON: return reinterpret_cast<LRESULT>(rec->image);
        default: return 0;
      }
    case WindowClass::kEdit: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      if (!edit) return 0;
      switch (msg) {
        case EM_SETSEL: {
          const int len = static_cast<int>(edit->text().size());
          int start = static_cast<int>(static_cast<INT_PTR>(wp));
          int end = static_cast<int>(lp);
          if (start < 0) {
            edit->deselect();
            return 0;
          }
          // A negative or too large end means the end of the text. For "hello", start 2 and end -1
          // select 3 characters from position 2, and 0 with -1 selects the whole text.
          if (end < 0 || end > len) end = len;
          start = std::min(start, len);
          edit->setSelection(start, end - start);
          return 0;
        }
        case EM_LIMITTEXT: edit->setMaxLength(wp ? static_cast<int>(wp) : 32767); return 0;
        default: return 0;
      }
    }
    case WindowClass::kComboBox: {
      auto* combo = qobject_cast<QComboBox*>(w);
      if (!combo) return 0;
      // Counted before the switch, so in the insert cases zero means that the list was empty
      // before the new item.
      const int count = combo->count();
      switch (msg) {
        case CB_ADDSTRING: {
          const QString item = QString::fromUtf8(reinterpret_cast<const char*>(lp));
          int at = count;
          // Finds the first item that sorts after the new one, ignoring case, so equal texts keep
          // their order of insertion. Adding "banana" to "apple" and "Pear" gives position 1.
          if (rec->style & CBS_SORT) {
            at = 0;
            while (at < count && QString::compare(combo->itemText(at), item, Qt::CaseInsensitive) <= 0) ++at;
          }
          combo->insertItem(at, item);
          // Qt selects the first item put into an empty box. The selection is cleared again,
          // because adding a string must not choose it.
          if (combo->currentIndex() >= 0 && count == 0) combo->setCurrentIndex(-1);
          return at;
        }
        case CB_INSERTSTRING: {
          int at = static_cast<int>(static_cast<INT_PTR>(wp));
          if (at < 0 || at > count) at = count;
          combo->insertItem(at, QString::fromUtf8(reinterpret_cast<const char*>(lp)));
          if (count == 0) combo->setCurrentIndex(-1);
          return at;
        }
        case CB_DELETESTRING:
          // The comparison is unsigned, so a negative index, which becomes a huge wp, is refused
          // as well.
          if (wp >= static_cast<WPARAM>(count)) return CB_ERR;
          combo->removeItem(static_cast<int>(wp));
          return combo->count();
        case CB_RESETCONTENT: combo->clear(); return 0;
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
        case CB_SETCURSEL: {
          const int index = static_cast<int>(static_cast<INT_PTR>(wp));
          // An index of -1 is the usual way to clear the selection. It does so and still returns
          // CB_ERR.
          if (index < 0 || index >= count) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
          }
          combo->setCurrentIndex(index);
          return index;
        }
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN: {
          if (wp >= static_cast<WPARAM>(count)) return CB_ERR;
          const std::string text = combo->itemText(static_cast<int>(wp)).toStdString();
          if (msg == CB_GETLBTEXTLEN) return static_cast<LRESULT>(text.size());
          // The terminator is copied too and no size is passed, so the caller's buffer must hold
          // one byte more than CB_GETLBTEXTLEN returns.
          if (lp) std::memcpy(reinterpret_cast<char*>(lp), text.c_str(), text.size() + 1);
          return static_cast<LRESULT>(text.size());
        }
        default: return 0;
      }
    }
    case WindowClass::kDialog:
      switch (msg) {
        case DM_GETDEFID: {
          int id = rec->default_id;
          // Without an id set by DM_SETDEFID, the first child with the default button style
          // decides. The high word DC_HASDEFID lets callers tell a found id from the plain 0
          // returned for none.
          if (!id) {
            if (HWND def = FirstDefaultButton(*rec)) id = static_cast<int>(Find(def)->id);
          }
          return id ? MAKELONG(id, DC_HASDEFID) : 0;
        }
        case DM_SETDEFID: {
          const int old = rec->default_id ? rec->default_id : (FirstDefaultButton(*rec) ? Find(FirstDefaultButton(*rec))->id : 0);
          // The old default loses its style before the new one gains it. Just BS_DEFPUSHBUTTON and
          // BS_PUSHBUTTON are swapped, so an owner-drawn button keeps its type, though its id is
          // still recorded as the default.
          if (HWND old_button = GetDlgItem(wnd, old); old_button && old != static_cast<int>(wp)) {
            auto b = Find(old_button);
            if ((b->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) SendMessageA(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
          }
          if (HWND new_button = GetDlgItem(wnd, static_cast<int>(wp))) {
            auto b = Find(new_button);
            if ((b->style & BS_TYPEMASK) == BS_PUSHBUTTON) SendMessageA(new_button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
          }
          rec->default_id = static_cast<int>(wp);
          return TRUE;
        }
        default: return 0;
      }
    case WindowClass::kBrowse:
      // BFFM_SETSELECTIONA (WM_USER + 102): the folder to show selected.
      if (msg == WM_USER + 102 && wp && lp) {
        rec->selection = reinterpret_cast<const char*>(lp);
        // The selection is remembered even if it names no existing folder; the browser moves only
        // to a real directory.
        if (auto* browser = qobject_cast<QFileDialog*>(w); browser && QFileInfo(QString::fromStdString(rec->selection)).isDir())
          browser->setDirectory(QString::fromStdString(rec->selection));
      }
      return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Events

bool DispatchEvent(WindowWidgetBase* self, QWidget* widget, QEvent* e, bool* result) {
  const HWND hwnd = self->hwnd;
  auto rec = Find(hwnd);
  if (!rec) return false;
  // Without an object or a dialog procedure there is nobody to ask, so most events return false
  // and the toolkit handles them. When true is returned, *result is the answer to give for the
  // event.
  const bool has_proc = rec->cwnd || rec->dlgproc;
  switch (e->type()) {
    case QEvent::Paint: {
      if (!has_proc) return false;
      PaintEntry entry{hwnd, PaintContext{widget, e}};
      t_paints.push_back(&entry);
      {
        // Erasing uses a painter of its own in an inner scope. It must be closed before WM_PAINT,
        // since BeginPaint or the toolkit then opens another on the same widget.
        QPainter painter(widget);
        const QRect client = widget->rect().adjusted(rec->client_edge, rec->client_edge, -rec->client_edge,
                                                     -rec->client_edge);
        HDC dc = CreatePainterDC(&painter, client.topLeft(), client);
        SendForEvent(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, e, self, widget, false);
        DeleteUiDC(dc);
      }
      EventContext ctx{};
      if (Find(hwnd)) SendForEvent(hwnd, WM_PAINT, 0, 0, e, self, widget, true, &ctx);
      t_paints.pop_back();
      auto again = Find(hwnd);
      // If the default ran, the toolkit painted the widget itself. Otherwise the handler painted
      // the client area alone, so the sunken border is added here, thin for an edge of 1 and
      // thicker for wider ones.
      if (again && again->client_edge > 0 && !ctx.default_done) {
        QPainter painter(widget);
        PaintEdge(painter, RECT{0, 0, widget->width(), widget->height()},
                  again->client_edge == 1 ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
      }
      *result = true;
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      if (!has_proc) return false;
      auto* me = static_cast<QMouseEvent*>(e);
      UINT msg = WM_MOUSEMOVE;
      if (e->type() != QEvent::MouseMove) {
        const bool left = me->button() == Qt::LeftButton;
        const bool right = me->button() == Qt::RightButton;
        // Middle and extra buttons have no message here and stay with the toolkit.
        if (!left && !right) return false;
        if (e->type() == QEvent::MouseButtonRelease) msg = left ? WM_LBUTTONUP : WM_RBUTTONUP;
        else if (e->type() == QEvent::MouseButtonDblClick && rec->cls == WindowClass::kGeneric)
          msg = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDOWN;
        else msg = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
      } else {
        g_cursor_target = widget;
        // The cursor is asked for before the move is reported, and SetCursor finds its widget
        // through g_cursor_target. The handler may have destroyed the window, hence the lookup
        // that follows.
        SendForEvent(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), e, self,
                     widget, false);
        g_cursor_target = nullptr;
        if (!Find(hwnd)) return true;
      }
      EventContext ctx{};
      SendForEvent(hwnd, msg, MouseKeys(me->buttons(), me->modifiers()), PointParam(*rec, me->position()), e, self,
                   widget, true, &ctx);
      *result = ctx.default_done ? ctx.default_result : true;
      // Accepting stops Qt from offering a mouse event that the handler consumed to the parent
      // widget as well.
      if (!ctx.default_done) e->accept();
      return true;
    }
    case QEvent::Enter: {
      if (!has_proc) return false;
      g_cursor_target = widget;
      SendForEvent(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), e, self,
                   widget, false);
      g_cursor_target = nullptr;
      // Only the cursor was set; the toolkit still needs the event for its own hover state.
      return false;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      if (!has_proc) return false;
      EventContext ctx{};
      SendForEvent(hwnd, e->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0, e, self, widget, true, &ctx);
      *result = ctx.default_done ? ctx.default_result : true;
      return true;
    }
    case QEvent::Resize: {
      if (!has_proc) return false;
      *result = self->BaseEvent(e);
      if (Find(hwnd)) {
        const QSize s = widget->size() - QSize(2 * rec->client_edge, 2 * rec->client_edge);
        SendMessageA(hwnd, WM_SIZE, widget->isMinimized() ? SIZE_MINIMIZED : widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(s.width(), s.height()));
      }
      return true;
    }
    case QEvent::Close: {
      if (!widget->isWindow()) return false;
      // Refusing the event keeps Qt from closing the window by itself. The request becomes
      // SC_CLOSE and then WM_CLOSE, which a handler can turn down.
      e->ignore();
      SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      *result = true;
      return true;
    }
    case QEvent::ApplicationPaletteChange: {
      *result = self->BaseEvent(e);
      if (has_proc) SendMessageA(hwnd, WM_SYSCOLORCHANGE, 0, 0);
      return true;
    }
    default: return false;
  }
}

PaintContext* CurrentPaint(HWND wnd) {
  // Searched from the newest entry, so with nested paints of one window the innermost context is
  // found.
  for (auto it = t_paints.rbegin(); it != t_paints.rend(); ++it)
    if ((*it)->hwnd == wnd) return &(*it)->context;
  return nullptr;
}

void NotifyParent(HWND control, UINT code) {
  auto rec = Find(control);
  if (!rec || !rec->parent) return;
  SendMessageA(rec->parent, WM_COMMAND, MAKEWPARAM(rec->id, code), reinterpret_cast<LPARAM>(control));
}

void ApplyFont(WindowRecord& rec) {
  if (!rec.widget) return;
  if (rec.font) rec.widget->setFont(QtFont(rec.font));
}

// Lists the radio buttons that share a group with the given one. With siblings A (WS_GROUP), B, C
// and D (WS_GROUP), asking for C steps back to A, collects A, B and C and stops at D. Other
// controls inside the group are passed over without ending it.
std::vector<HWND> RadioGroupOf(HWND button) {
  std::vector<HWND> group;
  auto rec = Find(button);
  if (!rec) return group;
  auto parent = Find(rec->parent);
  if (!parent) return {button};
  const auto& siblings = parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), button);
  if (it == siblings.end()) return {button};
  size_t begin = static_cast<size_t>(it - siblings.begin());
  // If no window up to the first has WS_GROUP, the group starts at index 0.
  while (begin > 0) {
    auto s = Find(siblings[begin]);
    if (s && (s->style & WS_GROUP)) break;
    --begin;
  }
  for (size_t i = begin; i < siblings.size(); ++i) {
    auto s = Find(siblings[i]);
    if (!s) continue;
    if (i > begin && (s->style & WS_GROUP)) break;
    const UINT type = s->style & BS_TYPEMASK;
    if (s->cls == WindowClass::kButton && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
      group.push_back(siblings[i]);
  }
  return group;
}

}  // namespace lw::ui::detail

using namespace lw::ui::detail;

// ---------------------------------------------------------------------------
// Threads

namespace lw::ui {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no GUI thread to differ from, so the calling thread
  // counts as one.
  return !app || QThread::currentThread() == app->thread();
}

void InvokeOnGuiThread(const std::function<void()>& task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || IsGuiThread()) {
    task();
    return;
  }
  // Blocks until the GUI thread has run the task, which is why capturing it by reference works. It
  // would deadlock if the GUI thread were waiting for the caller at that moment.
  QMetaObject::invokeMethod(app, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

void PumpMessages() {
  if (!QCoreApplication::instance() || !IsGuiThread()) return;
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FlushDeferredDeletes() {
  if (!QCoreApplication::instance() || !IsGuiThread()) return;
  // Objects given to deleteLater normally wait for the event loop; this deletes them now. It must
  // not be called beneath a handler of such an object.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

size_t LiveWindowCount() {
  return OnGui([] { return LiveWindows().size(); });
}

void SetDialogProcedure(HWND wnd, DLGPROC proc, LPARAM param) {
  OnGui([&] {
    // Needs an existing record, so the procedure does not see the creation messages sent before
    // this call.
    if (auto rec = Find(wnd)) {
      rec->dlgproc = proc;
      rec->dlgparam = param;
    }
  });
}

void RegisterControlClass(const std::string& clsid, ControlFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  // Stored in upper case, as CreateWindowRecord looks names up, so the spelling of the identifier
  // does not matter. Registering a name again replaces its factory.
  Factories()[Upper(clsid)] = std::move(factory);
}

void UnregisterControlClass(const std::string& clsid) {
  std::lock_guard lock(g_factory_mutex);
  Factories().erase(Upper(clsid));
}

std::shared_ptr<void> ControlObject(HWND wnd) {
  auto rec = Find(wnd);
  return rec ? rec->control_object : nullptr;
}

QWidget* WidgetOf(HWND wnd) {
  auto rec = Find(wnd);
  return rec ? rec->widget.data() : nullptr;
}

// Climbs from the widget to the nearest ancestor with a live handle, so an inner part of a control
// maps to that control. Widgets of other types are recognised by the handle in their lw_hwnd
// property. Stale handles are skipped and the climb goes on.
HWND WindowOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* base = dynamic_cast<const WindowWidgetBase*>(w); base && base->hwnd && Find(base->hwnd))
      return base->hwnd;
    const QVariant adopted = w->property("lw_hwnd");
    if (adopted.isValid()) {
      HWND h = reinterpret_cast<HWND>(adopted.value<qulonglong>());
      if (Find(h)) return h;
    }
  }
  return nullptr;
}

}  // namespace lw::ui

// ---------------------------------------------------------------------------
// Creating and destroying

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU id_or_menu, HINSTANCE, LPVOID) {
  return OnGui([&]() -> HWND {
    // A class may be given as a small integer in place of a pointer. That must not be read as
    // text, so it becomes an empty name and a generic window.
    const std::string name = class_name && !IS_INTRESOURCE(class_name) ? class_name : "";
    const std::string upper = Upper(name);
    WindowClass cls = WindowClass::kGeneric;
    if (upper == "BUTTON") cls = WindowClass::kButton;
    else if (upper == "STATIC") cls = WindowClass::kStatic;
    else if (upper == "EDIT") cls = WindowClass::kEdit;
    else if (upper == "COMBOBOX") cls = WindowClass::kComboBox;
    else if (!upper.empty() && upper.front() == '{') cls = WindowClass::kHosted;
    const UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(id_or_menu));
    return CreateWindowRecord(cls, name, ex_style, text, style, x, y, width, height, parent, id, nullptr);
  });
}

namespace {

// Pre-order: the window, then its children and owned windows, each given
// WM_DESTROY while everything below it still exists.
void SendDestroy(HWND wnd) {
  auto rec = Find(wnd);
  if (!rec || rec->destroy_started) return;
  // Set before the handler runs: a DestroyWindow called from within WM_DESTROY then returns at
  // once instead of starting over.
  rec->destroy_started = true;
  if (rec->widget && rec->widget->isVisible()) rec->widget->hide();
  CallProcedure(wnd, WM_DESTROY, 0, 0);
  rec = Find(wnd);
  if (!rec) return;
  // Copied, because handlers may destroy siblings and change the lists during the walk. Handles
  // that vanish meanwhile are ignored by the recursive call.
  std::vector<HWND> below = rec->owned;
  below.insert(below.end(), rec->children.begin(), rec->children.end());
  for (HWND h : below) SendDestroy(h);
}

// Post-order: WM_NCDESTROY from the innermost out; the handles go stale.
void Finish(HWND wnd, std::vector<QPointer<QWidget>>* widgets) {
  auto rec = Find(wnd);
  if (!rec) return;
  std::vector<HWND> below = rec->owned;
  below.insert(below.end(), rec->children.begin(), rec->children.end());
  for (HWND h : below) Finish(h, widgets);
  // A timer may be firing right now (its window destroyed by its own tick).
  for (auto& [id, timer] : rec->timers) {
    timer->stop();
    // Ownership leaves the map, so that clearing it does not delete a timer whose callback is
    // still on the stack.
    timer.release()->deleteLater();
  }
  rec->timers.clear();
  // The handle must still be in the table here, or CallProcedure would find no window. It is the
  // last message the window gets.
  CallProcedure(wnd, WM_NCDESTROY, 0, 0);
  rec = Find(wnd);
  if (!rec) return;
  if (rec->cwnd) DetachObject(rec->cwnd);
  rec->cwnd = nullptr;
  if (rec->temporary) DetachObject(rec->temporary.get());
  // Cuts the widget off from the record; events that reach it before its deletion go to the
  // toolkit alone.
  if (auto* base = dynamic_cast<WindowWidgetBase*>(rec->widget.data())) base->hwnd = nullptr;
  if (auto parent = Find(rec->parent)) {
    auto& list = (rec->style & WS_CHILD) ? parent->children : parent->owned;
    // Changing the parent's list is possible during the walk, as the parent's own Finish loops
    // over a copy.
    list.erase(std::remove(list.begin(), list.end(), wnd), list.end());
  }
  if (rec->own_font) ::DeleteObject(rec->own_font);
  for (HGDIOBJ object : rec->owned_objects) ::DeleteObject(object);
  if (g_cursor_target == rec->widget) g_cursor_target = nullptr;
  widgets->push_back(rec->widget);
  LiveWindows().erase(wnd);
  lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(wnd), lw::ObjectKind::kWindow);
}

}  // namespace

BOOL DestroyWindow(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec) return FALSE;
    if (rec->destroy_started) return TRUE;
    // A tracking pointer, because a handler of the destroy messages might delete the widget
    // itself; the test below then finds null.
    QPointer<QWidget> top = rec->widget;
    SendDestroy(wnd);
    std::vector<QPointer<QWidget>> widgets;
    Finish(wnd, &widgets);
    if (top) {
      // Closing from a button's click handler is the usual case: the widget is hidden at once and
      // deleted when control is back in the event loop.
      if (IsBusy(top)) {
        top->hide();
        top->deleteLater();
      } else {
        delete top.data();
      }
    }
    return TRUE;
  });
}

BOOL IsWindow(HWND wnd) { return Find(wnd) ? TRUE : FALSE; }

// ---------------------------------------------------------------------------
// Messages

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return OnGui([&]() -> LRESULT { return CallProcedure(wnd, msg, wp, lp); });
}

BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A null window is allowed, a stale one is refused. Success means queued, not delivered, since
  // the window can still vanish before its turn.
  if (wnd && !Find(wnd)) return FALSE;
  MessagePump* pump = nullptr;
  OnGui([&] { pump = Pump(); });
  if (!pump) return FALSE;
  MSG m{wnd, msg, wp, lp, GetTickCount(), POINT{0, 0}};
  QCoreApplication::postEvent(pump, new MessagePump::PostedEvent(MessagePump::kPosted, m));
  return TRUE;
}

// Quitting goes through the same pump as posted messages with equal priority, so messages posted
// earlier are delivered before the loop ends.
void PostQuitMessage(int exit_code) {
  MessagePump* pump = nullptr;
  OnGui([&] { pump = Pump(); });
  if (!pump) return;
  MSG m{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0, GetTickCount(), POINT{0, 0}};
  QCoreApplication::postEvent(pump, new MessagePump::PostedEvent(MessagePump::kQuit, m));
}

LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return OnGui([&]() -> LRESULT { return DefaultProcedure(wnd, msg, wp, lp); });
}

LRESULT DefDlgProcA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(wnd, msg, wp, lp); }

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
  return OnGui([&]() -> LRESULT {
    HWND item = GetDlgItem(dialog, id);
    return item ? CallProcedure(item, msg, wp, lp) : 0;
  });
}

// ---------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  return OnGui([&]() -> UINT_PTR {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return 0;
    auto timer = std::make_unique<QTimer>();
    // An interval of 0 is raised to 1 millisecond, because a Qt timer with 0 would fire whenever
    // the event loop is idle.
    timer->setInterval(static_cast<int>(std::max<UINT>(elapse_ms, 1)));
    // Captures the handle and not the record, so a timer does not keep a destroyed window alive.
    // With a callback no message is sent; otherwise PreTranslate may take the tick before the
    // procedure does.
    QObject::connect(timer.get(), &QTimer::timeout, [wnd, id, proc] {
      if (!Find(wnd)) return;
      if (proc) {
        proc(wnd, WM_TIMER, id, GetTickCount());
        return;
      }
      MSG msg{wnd, WM_TIMER, id, 0, GetTickCount(), POINT{0, 0}};
      if (!PreTranslate(&msg)) CallProcedure(wnd, WM_TIMER, id, 0);
    });
    timer->start();
    rec->timers[id] = std::move(timer);
    return id ? id : 1;
  });
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec) return FALSE;
    auto it = rec->timers.find(id);
    if (it == rec->timers.end()) return FALSE;
    // The timer may be firing right now: let it finish.
    it->second->stop();
    it->second.release()->deleteLater();
    rec->timers.erase(it);
    return TRUE;
  });
}

// ---------------------------------------------------------------------------
// Cursor

HCURSOR SetCursor(HCURSOR cursor) {
  return OnGui([&]() -> HCURSOR {
    HCURSOR old = g_current_cursor;
    g_current_cursor = cursor;
    QWidget* target = g_cursor_target;
    // Outside of WM_SETCURSOR handling there is no widget to change, but the handle is remembered
    // and returned as the old cursor next time.
    if (!target) return old;
    if (auto data = FindIcon(cursor)) {
      // A shape of 0 or more is a standard Qt cursor; a negative one means the cursor has its own
      // image and hotspot.
      if (data->shape >= 0)
        target->setCursor(QCursor(static_cast<Qt::CursorShape>(data->shape)));
      else
        target->setCursor(QCursor(QPixmap::fromImage(data->image), data->hotspot.x(), data->hotspot.y()));
    } else {
      target->unsetCursor();
    }
    return old;
  });
}
