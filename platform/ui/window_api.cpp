// The state, geometry, painting and input calls of windows.
#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "platform/ui/paint_internal.h"
#include "platform/ui/widgets.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace {

// Implements the window-handle calls on top of Qt widgets: a handle is looked up with Find, and
// the record's widget does the moving, showing, painting or focusing. Window text and button
// checks travel as messages through SendMessageA, so a window's own procedure can answer them,
// while style bits, ids and user data are read and written in the record itself. Client
// coordinates start inside a border of client_edge pixels, which the helpers below add or remove.
// BeginPaint and EndPaint must be paired, because the painter opened by the first travels to the
// second inside the PAINTSTRUCT.
QRect ClientRectOf(const WindowRecord& rec) {
  const QWidget* w = rec.widget;
  const int e = rec.client_edge;
  // A widget of 100 by 50 with an edge of 2 gives a client area of 96 by 46. The clamp gives size
  // zero, not a negative one, when the widget is smaller than its own edges.
  return QRect(0, 0, std::max(0, w->width() - 2 * e), std::max(0, w->height() - 2 * e));
}

// Shifts the point from client to widget coordinates before mapping it; GlobalToClient undoes the
// two steps in reverse order. With an edge of 2, client (0, 0) is widget (2, 2). Both need a
// record whose widget still exists, which their callers test first.
QPoint ClientToGlobal(const WindowRecord& rec, QPoint p) {
  return rec.widget->mapToGlobal(p + QPoint(rec.client_edge, rec.client_edge));
}

QPoint GlobalToClient(const WindowRecord& rec, QPoint p) {
  return rec.widget->mapFromGlobal(p) - QPoint(rec.client_edge, rec.client_edge);
}

// Makes a shown top-level window the active one now (the platform's own
// activation arrives later, and keys go to the active window's focus).
void Activate(QWidget* top) {
  top->activateWindow();
  QApplication::setActiveWindow(top);
}

}  // namespace

// ---------------------------------------------------------------------------
// Relations

HWND GetParent(HWND wnd) {
  return OnGui([&]() -> HWND {
    auto rec = Find(wnd);
    return rec ? rec->parent : nullptr;
  });
}

HWND GetDlgItem(HWND dialog, int id) {
  return OnGui([&]() -> HWND {
    auto rec = Find(dialog);
    if (!rec) return nullptr;
    for (HWND child : rec->children) {
      auto c = Find(child);
      // Ids are compared by their low 16 bits, so -1 and 65535 are the same id (0xFFFF). Direct
      // children are searched in list order and the first match wins when ids repeat.
      if (c && static_cast<int>(static_cast<WORD>(c->id)) == static_cast<int>(static_cast<WORD>(id))) return child;
    }
    return nullptr;
  });
}

int GetDlgCtrlID(HWND wnd) {
  return OnGui([&]() -> int {
    auto rec = Find(wnd);
    return rec ? static_cast<int>(rec->id) : 0;
  });
}

HWND GetDesktopWindow() { return nullptr; }

HWND WindowFromPoint(POINT pt) {
  return OnGui([&]() -> HWND {
    QWidget* w = QApplication::widgetAt(QPoint(pt.x, pt.y));
    return w ? lw::ui::WindowOf(w) : nullptr;
  });
}

// Climbs the parent links from wnd while the window has WS_CHILD. An owned popup also stores its
// owner in parent, but lacks that bit, so the climb ends there and an owner is not taken for a
// parent. A window is not its own child.
BOOL IsChild(HWND parent, HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    while (rec && (rec->style & WS_CHILD)) {
      if (rec->parent == parent) return TRUE;
      rec = Find(rec->parent);
    }
    return FALSE;
  });
}

// ---------------------------------------------------------------------------
// State

BOOL EnableWindow(HWND wnd, BOOL enable) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec) return FALSE;
    const BOOL was_disabled = (rec->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) rec->style &= ~WS_DISABLED;
    else rec->style |= WS_DISABLED;
    if (rec->widget) rec->widget->setEnabled(enable != 0);
    // The message goes out on a real change: either the window was disabled and is being enabled,
    // or it was enabled and is being disabled. Enabling an enabled window compares FALSE with TRUE
    // and sends nothing.
    if (was_disabled == (enable ? TRUE : FALSE)) SendMessageA(wnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
  });
}

BOOL IsWindowEnabled(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    return rec && !(rec->style & WS_DISABLED) ? TRUE : FALSE;
  });
}

BOOL ShowWindow(HWND wnd, int cmd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return FALSE;
    QWidget* w = rec->widget;
    // isHidden tells whether this widget itself was hidden, whatever its ancestors do. A child
    // inside a hidden dialog can therefore count as shown here, while IsWindowVisible, which needs
    // the ancestors visible too, reports FALSE for it.
    const BOOL was_visible = w->isHidden() ? FALSE : TRUE;
    switch (cmd) {
      case SW_HIDE: w->hide(); break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE: w->showMinimized(); break;
      case SW_SHOWMAXIMIZED: w->showMaximized(); break;
      case SW_RESTORE:
      case SW_SHOWNORMAL: w->isWindow() ? w->showNormal() : w->show(); break;
      default: w->show(); break;
    }
    if (w->isWindow() && cmd != SW_HIDE && cmd != SW_SHOWNOACTIVATE && cmd != SW_MINIMIZE) Activate(w);
    // Hiding a hidden window or showing a shown one sends no message. The return value is the
    // earlier state, so FALSE after a successful first show is normal.
    if (was_visible != (cmd != SW_HIDE)) SendMessageA(wnd, WM_SHOWWINDOW, cmd != SW_HIDE, 0);
    return was_visible;
  });
}

BOOL IsWindowVisible(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    return rec && rec->widget && rec->widget->isVisible() ? TRUE : FALSE;
  });
}

BOOL IsIconic(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    return rec && rec->widget && rec->widget->isWindow() && rec->widget->isMinimized() ? TRUE : FALSE;
  });
}

BOOL SetWindowTextA(HWND wnd, LPCSTR text) {
  // A null text becomes an empty string here, so the procedure that receives WM_SETTEXT gets a
  // valid pointer. A stale handle yields 0, since no procedure runs.
  return static_cast<BOOL>(SendMessageA(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND wnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Terminates the buffer before asking, so the caller has a valid empty string even if the window
  // is gone or its procedure ignores the message.
  buffer[0] = '\0';
  return static_cast<int>(SendMessageA(wnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND wnd) { return static_cast<int>(SendMessageA(wnd, WM_GETTEXTLENGTH, 0, 0)); }

LONG_PTR GetWindowLongPtrA(HWND wnd, int index) {
  return OnGui([&]() -> LONG_PTR {
    auto rec = Find(wnd);
    if (!rec) return 0;
    switch (index) {
      case GWL_STYLE: {
        // Visibility is read from the widget, because show and hide change the widget without
        // touching the stored bit. The disabled bit is the one kept by EnableWindow and is copied
        // back from the record.
        DWORD style = rec->style & ~(WS_VISIBLE | WS_DISABLED);
        if (rec->widget && !rec->widget->isHidden()) style |= WS_VISIBLE;
        if (rec->style & WS_DISABLED) style |= WS_DISABLED;
        return static_cast<LONG_PTR>(static_cast<LONG>(style));
      }
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(rec->ex_style));
      case GWL_ID: return static_cast<LONG_PTR>(rec->id);
      case GWLP_USERDATA: return rec->user_data;
      case 0: return rec->dialog_result;  // DWLP_MSGRESULT
      default: return 0;
    }
  });
}

LONG_PTR SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) {
  return OnGui([&]() -> LONG_PTR {
    auto rec = Find(wnd);
    if (!rec) return 0;
    // Read before the switch changes the record, so the caller gets the former value. For
    // GWL_STYLE this includes the visibility computed from the widget. A result of 0 can mean a
    // former value of 0 as well as a failure.
    const LONG_PTR old = GetWindowLongPtrA(wnd, index);
    switch (index) {
      case GWL_STYLE: {
        const DWORD style = static_cast<DWORD>(value);
        rec->style = style;
        if (rec->widget) {
          if ((style & WS_VISIBLE) && rec->widget->isHidden()) rec->widget->show();
          if (!(style & WS_VISIBLE) && !rec->widget->isHidden()) rec->widget->hide();
        }
        ApplyStyle(*rec);
        break;
      }
      case GWL_EXSTYLE:
        rec->ex_style = static_cast<DWORD>(value);
        ApplyStyle(*rec);
        break;
      case GWL_ID: rec->id = static_cast<UINT>(value); break;
      case GWLP_USERDATA: rec->user_data = value; break;
      case 0: rec->dialog_result = value; break;
      default: return 0;
    }
    return old;
  });
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // A control that does not exist still leaves an empty string, so callers that ignore the
    // result do not read an unset buffer.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(dialog);
    if (!rec) return FALSE;
    // Works on a copy of the child list, because a procedure run by BM_SETCHECK may create or
    // destroy siblings and so change the original. For first 10, last 12 and check 11, the buttons
    // 10 and 12 are cleared and 11 is set; other ids are left alone.
    for (HWND child : std::vector<HWND>(rec->children)) {
      const int id = GetDlgCtrlID(child);
      if (id >= first && id <= last) SendMessageA(child, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
  });
}

// ---------------------------------------------------------------------------
// Geometry

BOOL GetClientRect(HWND wnd, LPRECT rect) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget || !rect) return FALSE;
    const QRect r = ClientRectOf(*rec);
    *rect = RECT{0, 0, r.width(), r.height()};
    return TRUE;
  });
}

BOOL GetWindowRect(HWND wnd, LPRECT rect) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget || !rect) return FALSE;
    QWidget* w = rec->widget;
    // A top-level window is measured with its frame, a child by its own area mapped to the screen.
    // The edges are then built as left plus width, since QRect::right() is one less: left 10 and
    // width 100 give 110, not 109.
    QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
  });
}

BOOL ClientToScreen(HWND wnd, LPPOINT pt) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget || !pt) return FALSE;
    const QPoint g = ClientToGlobal(*rec, QPoint(pt->x, pt->y));
    *pt = POINT{g.x(), g.y()};
    return TRUE;
  });
}

BOOL ScreenToClient(HWND wnd, LPPOINT pt) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget || !pt) return FALSE;
    const QPoint c = GlobalToClient(*rec, QPoint(pt->x, pt->y));
    *pt = POINT{c.x(), c.y()};
    return TRUE;
  });
}

// Both windows' client origins are taken in screen coordinates, and a null handle keeps (0, 0),
// which stands for the screen. With origins (100, 50) and (30, 20) the points move by (70, 30).
// The same shift is packed into the result, x in the low word.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  return OnGui([&]() -> int {
    POINT origin{0, 0};
    if (from) ClientToScreen(from, &origin);
    POINT target{0, 0};
    if (to) ClientToScreen(to, &target);
    const int dx = origin.x - target.x, dy = origin.y - target.y;
    for (UINT i = 0; i < count; ++i) {
      pts[i].x += dx;
      pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
  });
}

BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return FALSE;
    QWidget* w = rec->widget;
    if (w->isWindow()) {
      // The caller's size includes the frame, while resize sets the area inside it. If the frame
      // adds 8 by 30, a request for 300 by 200 resizes the widget to 292 by 170, and at least 1 by
      // 1 remains.
      const QSize frame = w->frameGeometry().size() - w->size();
      w->move(x, y);
      w->resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
    } else {
      w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    if (repaint) w->update();
    return TRUE;
  });
}

BOOL SetWindowPos(HWND wnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return FALSE;
    QWidget* w = rec->widget;
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
      if (w->isWindow()) {
        const QSize frame = w->frameGeometry().size() - w->size();
        w->resize(std::max(1, cx - frame.width()), std::max(1, cy - frame.height()));
      } else {
        w->resize(std::max(0, cx), std::max(0, cy));
      }
    }
    if (!(flags & SWP_NOZORDER)) {
      // The order is changed before the window is shown. With another window as insert_after, this
      // one goes directly beneath it; if that handle has no widget, the order stays as it was.
      if (insert_after == HWND_BOTTOM) w->lower();
      else if (insert_after == HWND_TOP) w->raise();
      else if (QWidget* below = lw::ui::WidgetOf(insert_after)) w->stackUnder(below);
    }
    // Goes through ShowWindow so that WM_SHOWWINDOW is sent on a change. SW_SHOWNOACTIVATE is the
    // command that ShowWindow shows without activating.
    if (flags & SWP_SHOWWINDOW) ShowWindow(wnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(wnd, SW_HIDE);
    return TRUE;
  });
}

BOOL BringWindowToTop(HWND wnd) { return SetWindowPos(wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---------------------------------------------------------------------------
// Painting

BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return FALSE;
    // The rectangle is in client coordinates and update takes widget coordinates, hence the shift
    // by the edge. Without a rectangle the border is repainted too.
    if (rect)
      rec->widget->update(QRect(rect->left + rec->client_edge, rect->top + rec->client_edge, rect->right - rect->left,
                                rect->bottom - rect->top));
    else
      rec->widget->update();
    return TRUE;
  });
}

BOOL UpdateWindow(HWND wnd) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return FALSE;
    // Pending updates are painted now (a window being painted is left alone).
    if (rec->widget->isVisible() && !CurrentPaint(wnd)) rec->widget->repaint();
    return TRUE;
  });
}

BOOL RedrawWindow(HWND wnd, const RECT* rect, HRGN, UINT flags) {
  // Invalidating must come first, since a flag set may ask for both and the second step paints at
  // once.
  if (flags & RDW_INVALIDATE) InvalidateRect(wnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) return UpdateWindow(wnd);
  return IsWindow(wnd);
}

HDC BeginPaint(HWND wnd, LPPAINTSTRUCT ps) {
  return OnGui([&]() -> HDC {
    auto rec = Find(wnd);
    if (!rec || !ps) return nullptr;
    *ps = PAINTSTRUCT{};
    PaintContext* ctx = CurrentPaint(wnd);
    const QRect client = ClientRectOf(*rec);
    HDC dc;
    // A painter is opened on the widget when a paint event for this window is running and no
    // earlier BeginPaint still holds one, as Qt allows a single active painter per widget.
    // Otherwise the caller gets a window DC, and EndPaint has no painter to close.
    if (ctx && !ctx->painter_open) {
      auto* painter = new QPainter(ctx->widget);
      ctx->painter_open = true;
      dc = CreatePainterDC(painter, QPoint(rec->client_edge, rec->client_edge),
                           client.translated(rec->client_edge, rec->client_edge));
      ps->rgbReserved[0] = 1;  // this call opened the painter
      // The pointer is stored as bytes behind the marker in rgbReserved, so callers must hand the
      // same, unchanged structure to EndPaint.
      std::memcpy(ps->rgbReserved + 8, &painter, sizeof(painter));
    } else {
      dc = CreateWindowDC();
    }
    ps->hdc = dc;
    ps->fErase = FALSE;
    // Reports the whole client area, not just the invalid part.
    ps->rcPaint = RECT{0, 0, client.width(), client.height()};
    return dc;
  });
}

BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) {
  return OnGui([&]() -> BOOL {
    if (!ps) return FALSE;
    // The DC draws through the painter, so it goes first. Clearing painter_open afterwards lets a
    // later BeginPaint in the same paint event open a new one.
    DeleteUiDC(ps->hdc);
    if (ps->rgbReserved[0] == 1) {
      QPainter* painter = nullptr;
      std::memcpy(&painter, ps->rgbReserved + 8, sizeof(painter));
      delete painter;
      if (PaintContext* ctx = CurrentPaint(wnd)) ctx->painter_open = false;
    }
    return TRUE;
  });
}

HDC GetClientDC(HWND wnd) {
  return OnGui([&]() -> HDC { return Find(wnd) ? CreateWindowDC() : nullptr; });
}

// ---------------------------------------------------------------------------
// Input

HWND SetFocus(HWND wnd) {
  return OnGui([&]() -> HWND {
    HWND old = GetFocus();
    auto rec = Find(wnd);
    if (rec && rec->widget) {
      QWidget* top = rec->widget->window();
      // The window is activated first, because focus given inside an inactive window would not
      // receive keys yet. An invisible window just remembers the focus widget.
      if (top->isVisible() && QApplication::activeWindow() != top) Activate(top);
      rec->widget->setFocus(Qt::OtherFocusReason);
    }
    return old;
  });
}

HWND GetFocus() {
  return OnGui([]() -> HWND { return lw::ui::WindowOf(QApplication::focusWidget()); });
}

HWND GetActiveWindow() {
  return OnGui([]() -> HWND { return lw::ui::WindowOf(QApplication::activeWindow()); });
}

namespace {
// The handle given to SetCapture last. It is not cleared when the window is destroyed, so
// GetCapture and ReleaseCapture look it up again before using it.
HWND g_capture = nullptr;
}

HWND SetCapture(HWND wnd) {
  return OnGui([&]() -> HWND {
    HWND old = g_capture;
    auto rec = Find(wnd);
    if (!rec || !rec->widget) return old;
    // Only a visible widget grabs the mouse, but the handle is recorded either way, so GetCapture
    // reports the window even when no grab took place.
    if (rec->widget->isVisible()) rec->widget->grabMouse();
    g_capture = wnd;
    return old;
  });
}

BOOL ReleaseCapture() {
  return OnGui([]() -> BOOL {
    if (auto rec = Find(g_capture); rec && rec->widget) rec->widget->releaseMouse();
    // Also ends a grab held by another widget, which the recorded handle would not reveal.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    g_capture = nullptr;
    return TRUE;
  });
}

HWND GetCapture() {
  return OnGui([]() -> HWND { return Find(g_capture) ? g_capture : nullptr; });
}

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  return OnGui([&]() -> BOOL {
    const QPoint p = QCursor::pos();
    *pt = POINT{p.x(), p.y()};
    return TRUE;
  });
}

HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }
