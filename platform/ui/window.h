// Windows of the user interface: every window is a Qt widget with a handle
// in the process-wide object table (kind kWindow). A handle goes stale when
// its window is destroyed, so a late call fails cleanly. Messages reach a
// window's procedure (its CWnd, its dialog procedure, or the class's
// default behaviour); events of the toolkit become the messages the system
// expects (painting, mouse, focus, cursor, closing), and the class default
// of an event is the toolkit's own handling of it.
//
// Every call here may be made from any thread: made off the GUI thread, it
// runs on the GUI thread as a blocking call, as a cross-thread message is
// served by the window's thread. The GUI thread never waits for another.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/cstring.h"
#include "platform/ui/ui_types.h"

class QWidget;

// ---------------------------------------------------------------------------
// Creating and destroying

// Classes: "BUTTON", "STATIC", "EDIT", "COMBOBOX" (compared without regard
// to case), a control class registered by its CLSID text ("{...}", see
// RegisterControlClass), or any other name for a plain window that paints
// nothing of its own. A child window is placed in its parent's client area;
// a window without WS_CHILD is a top-level window owned by `parent`.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU id_or_menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window and then to each of its descendants (and
// owned windows) while all of them still exist, then WM_NCDESTROY from the
// innermost out; the handles go stale and the widgets are deleted.
BOOL DestroyWindow(HWND wnd);
BOOL IsWindow(HWND wnd);

// ---------------------------------------------------------------------------
// Messages

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
inline LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return SendMessageA(wnd, msg, wp, lp); }
// Queued for the GUI thread; delivered after the current handler returns,
// through the pre-translation of the message loop.
BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
inline BOOL PostMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return PostMessageA(wnd, msg, wp, lp); }
// Ends the innermost running message loop with the code.
void PostQuitMessage(int exit_code);
// The class's default behaviour for a message.
LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
inline LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(wnd, msg, wp, lp); }
LRESULT DefDlgProcA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
// Keyboard handling of a dialog: Esc sends IDCANCEL, Enter the command of
// the focused push button or of the default button (IDOK when there is
// none) to the dialog. Other messages are left to the toolkit (FALSE), which
// moves the focus with Tab and the arrows itself.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
inline BOOL IsDialogMessage(HWND dialog, LPMSG msg) { return IsDialogMessageA(dialog, msg); }
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);

// ---------------------------------------------------------------------------
// Relations

HWND GetParent(HWND wnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND wnd);
HWND GetDesktopWindow();
// The window under a screen point (the innermost one with a handle).
HWND WindowFromPoint(POINT pt);
BOOL IsChild(HWND parent, HWND wnd);

// ---------------------------------------------------------------------------
// State

BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);
BOOL ShowWindow(HWND wnd, int cmd);
BOOL IsWindowVisible(HWND wnd);
BOOL IsIconic(HWND wnd);
BOOL SetWindowTextA(HWND wnd, LPCSTR text);
inline BOOL SetWindowText(HWND wnd, LPCSTR text) { return SetWindowTextA(wnd, text); }
int GetWindowTextA(HWND wnd, LPSTR buffer, int size);
inline int GetWindowText(HWND wnd, LPSTR buffer, int size) { return GetWindowTextA(wnd, buffer, size); }
int GetWindowTextLengthA(HWND wnd);
LONG_PTR GetWindowLongPtrA(HWND wnd, int index);
LONG_PTR SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value);
inline LONG GetWindowLongA(HWND wnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(wnd, index)); }
inline LONG SetWindowLongA(HWND wnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrA(wnd, index, value)); }
inline LONG GetWindowLong(HWND wnd, int index) { return GetWindowLongA(wnd, index); }
inline LONG SetWindowLong(HWND wnd, int index, LONG value) { return SetWindowLongA(wnd, index, value); }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
inline BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) { return SetDlgItemTextA(dialog, id, text); }
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other buttons from first to last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// ---------------------------------------------------------------------------
// Geometry (client coordinates have their origin at the client area's
// top-left corner; window rectangles are in screen coordinates)

BOOL GetClientRect(HWND wnd, LPRECT rect);
BOOL GetWindowRect(HWND wnd, LPRECT rect);
BOOL ClientToScreen(HWND wnd, LPPOINT pt);
BOOL ScreenToClient(HWND wnd, LPPOINT pt);
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
BOOL SetWindowPos(HWND wnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND wnd);

// ---------------------------------------------------------------------------
// Painting and input

BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND wnd);
BOOL RedrawWindow(HWND wnd, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND wnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps);
// A device context on the client area: outside painting it measures and
// holds state, but draws nothing (the toolkit paints only while painting).
HDC GetClientDC(HWND wnd);
HWND SetFocus(HWND wnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetCapture(HWND wnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(LPPOINT pt);
HCURSOR SetCursor(HCURSOR cursor);
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND wnd, UINT_PTR id);
// Qt windows have no system menu the program can change.
HMENU GetSystemMenu(HWND wnd, BOOL revert);

namespace lw::ui {

// The procedure of a window that has no CWnd: called for every message
// before the class default (a dialog procedure's contract: nonzero means
// handled, with the result in the window's message result).
void SetDialogProcedure(HWND wnd, DLGPROC proc, LPARAM param);

// Embedded controls: a factory makes the widget of a control class named by
// its CLSID text ("{D27CDB6E-...}", compared without regard to case). The
// widget fills the control's window; `object` is whatever the control
// offers its host (its interface), kept with the window.
struct ControlInstance {
  QWidget* widget = nullptr;
  std::shared_ptr<void> object;
};
using ControlFactory = std::function<ControlInstance(QWidget* parent, HWND wnd)>;
void RegisterControlClass(const std::string& clsid, ControlFactory factory);
void UnregisterControlClass(const std::string& clsid);
// What the factory gave for an embedded control's window (null otherwise).
std::shared_ptr<void> ControlObject(HWND wnd);

// The widget of a window (null for a stale handle), and the window a widget
// belongs to (the nearest enclosing widget with a handle).
QWidget* WidgetOf(HWND wnd);
HWND WindowOf(const QWidget* widget);

// True on the thread that runs the toolkit (or when no toolkit runs yet).
bool IsGuiThread();
// Runs a task on the GUI thread and returns when it has run.
void InvokeOnGuiThread(const std::function<void()>& task);

// Processes pending events and posted messages (tests and modal loops).
void PumpMessages();
// Deletes widgets whose deletion was deferred because an event of theirs
// was being handled; for the end of tests.
void FlushDeferredDeletes();

// Number of live windows (tests check that a dialog left nothing behind).
size_t LiveWindowCount();

}  // namespace lw::ui
