// Keys reach the program before the toolkit handles them: a key press
// becomes a WM_KEYDOWN for the window that has the focus, offered to
// PreTranslateMessage from that window outwards and then to the message
// filters of the running message loop; whatever takes it, the toolkit never
// sees.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "platform/core/kernel.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/widgets.h"
#include "platform/ui/window_internal.h"

namespace lw::ui::detail {

namespace {

FilterHook g_loop_filter = nullptr;

UINT VirtualKey(const QKeyEvent* e) {
  const int key = e->key();
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<UINT>(key);
  return 0;
}

class KeyTranslation : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(obj);
    if (!widget) return false;
    // A key event travels from the focus widget to its parents; translate it
    // once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != widget && widget->isAncestorOf(focus)) return false;
    // Keys of popups the toolkit runs itself (an open combo list, a menu)
    // stay with them.
    if ((widget->window()->windowFlags() & Qt::Popup) == Qt::Popup && !WindowOf(widget->window())) return false;
    const HWND hwnd = WindowOf(widget);
    if (!hwnd) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    const UINT vk = VirtualKey(ke);
    if (!vk) return false;
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = vk;
    msg.lParam = static_cast<LPARAM>(ke->isAutoRepeat() ? 0x40000001 : 1);
    msg.time = GetTickCount();
    BusyScope busy(widget);
    return PreTranslate(&msg);
  }
};

}  // namespace

void EnsureKeyTranslation() {
  static QPointer<KeyTranslation> filter;
  if (filter || !QApplication::instance()) return;
  filter = new KeyTranslation;
  filter->setParent(QApplication::instance());
  QApplication::instance()->installEventFilter(filter);
}

void SetLoopFilterHook(FilterHook hook) { g_loop_filter = hook; }

bool PreTranslate(MSG* msg) {
  // From the target outwards to its top-level window, as the class
  // library walks it: each permanent object may take the message.
  for (HWND h = msg->hwnd; h;) {
    auto rec = Find(h);
    if (!rec) break;
    if (CWnd* wnd = CWnd::FromHandlePermanent(h)) {
      if (wnd->PreTranslateMessage(msg)) return true;
    }
    rec = Find(h);
    if (!rec || !(rec->style & WS_CHILD)) break;
    h = rec->parent;
  }
  return g_loop_filter && g_loop_filter(msg);
}

}  // namespace lw::ui::detail

using namespace lw::ui::detail;

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  return OnGui([&]() -> BOOL {
    if (!msg || !Find(dialog) || msg->message != WM_KEYDOWN) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->wParam == VK_ESCAPE) {
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return TRUE;
    }
    if (msg->wParam == VK_RETURN) {
      // The focused push button, else the default button, else IDOK.
      if (auto focus = Find(msg->hwnd); focus && focus->cls == WindowClass::kButton) {
        const LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, 0, 0);
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
          if (IsWindowEnabled(msg->hwnd))
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(focus->id, BN_CLICKED), reinterpret_cast<LPARAM>(msg->hwnd));
          return TRUE;
        }
      }
      const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
      if (HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID) {
        const int id = LOWORD(static_cast<DWORD_PTR>(def));
        HWND button = GetDlgItem(dialog, id);
        if (!button || IsWindowEnabled(button))
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
      }
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return TRUE;
    }
    return FALSE;
  });
}
