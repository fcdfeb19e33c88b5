// Inside the window layer: the record behind each window handle, the widget
// classes and the translation of toolkit events into messages.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/window.h"

class CWnd;

namespace lw::ui::detail {

enum class WindowClass { kGeneric, kDialog, kButton, kStatic, kEdit, kComboBox, kHosted, kBrowse };

struct WindowRecord {
  HWND hwnd = nullptr;
  WindowClass cls = WindowClass::kGeneric;
  std::string class_name;
  QPointer<QWidget> widget;
  HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
  std::vector<HWND> children;  // child windows in creation (tab) order
  std::vector<HWND> owned;     // top-level windows it owns
  UINT id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string text;
  HFONT font = nullptr;
  HFONT own_font = nullptr;  // made for a dialog from its template; deleted with it
  std::vector<HGDIOBJ> owned_objects;  // pictures of template controls; deleted with the window
  SIZE base_units{0, 0};  // a dialog's base units (dialog units to pixels)
  CWnd* cwnd = nullptr;                 // the permanent object the window belongs to
  std::unique_ptr<CWnd> temporary;      // the object FromHandle gives otherwise
  DLGPROC dlgproc = nullptr;
  LPARAM dlgparam = 0;
  LRESULT dialog_result = 0;  // DWLP_MSGRESULT
  LONG_PTR user_data = 0;
  int default_id = 0;  // DM_SETDEFID; 0 = the first default push button
  HICON icon_big = nullptr;
  HICON icon_small = nullptr;
  HANDLE image = nullptr;  // picture of a static control (bitmap or icon)
  std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
  std::shared_ptr<void> control_object;  // embedded control
  int client_edge = 0;  // non-client border width around the client area
  bool destroy_started = false;
  // Browse dialogs: the selection asked for by BFFM_SETSELECTION.
  std::string selection;
};

std::shared_ptr<WindowRecord> Find(HWND wnd);
// The GUI-thread form of a call: runs f there and returns its result.
template <typename F>
auto OnGui(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (IsGuiThread()) return f();
  if constexpr (std::is_void_v<R>) {
    InvokeOnGuiThread([&] { f(); });
  } else {
    std::optional<R> result;
    InvokeOnGuiThread([&] { result.emplace(f()); });
    return std::move(*result);
  }
}

// The procedure chain of a window: its CWnd, its dialog procedure, or the
// class default.
LRESULT CallProcedure(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
// The class default (DefWindowProc / DefDlgProc by class).
LRESULT DefaultProcedure(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

// What every widget of a window offers the dispatcher: the toolkit's own
// handling of an event, bypassing the translation into messages.
class WindowWidgetBase {
 public:
  virtual ~WindowWidgetBase() = default;
  virtual bool BaseEvent(QEvent* e) = 0;
  HWND hwnd = nullptr;
};

// Translates an event of the window's widget into messages; returns true
// when the event was handled (the toolkit's own handling then either ran as
// the class default or was left out).
bool DispatchEvent(WindowWidgetBase* self, QWidget* widget, QEvent* e, bool* result);

// Marks a widget as handling an event while the object lives: a window
// destroyed meanwhile has its widget (or an ancestor of this one) deleted
// once the event is over, never under the code that handles it.
class BusyScope {
 public:
  explicit BusyScope(QWidget* widget);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

template <class Base>
class WindowWidget : public Base, public WindowWidgetBase {
 public:
  using Base::Base;
  bool BaseEvent(QEvent* e) override { return Base::event(e); }

 protected:
  bool event(QEvent* e) override {
    BusyScope busy(this);
    bool result = false;
    if (hwnd && DispatchEvent(this, this, e, &result)) return result;
    return Base::event(e);
  }
};

// Creates the widget of a window class (with no handle yet).
QWidget* MakeWidget(WindowClass cls, const std::string& class_name, DWORD style, DWORD ex_style,
                    QWidget* parent_widget, bool top_level);
// Applies the style bits the widget shows (enabled, read-only, alignment...).
void ApplyStyle(WindowRecord& rec);
// Shows the window text in the widget.
void ApplyText(WindowRecord& rec);

// Creates a window record around a widget the layer did not make (a
// browse dialog); the record goes when the returned handle is released.
HWND AdoptWidget(QWidget* widget, WindowClass cls, HWND owner);
void ReleaseAdopted(HWND wnd);

// Sends a command notification from a control to its parent.
void NotifyParent(HWND control, UINT code);

// The paint event being handled for a window, if any (BeginPaint uses it).
struct PaintContext {
  QWidget* widget = nullptr;
  QEvent* event = nullptr;
  bool painter_open = false;
};
PaintContext* CurrentPaint(HWND wnd);

// Dialog creation needs the record of a window made for it.
HWND CreateWindowRecord(WindowClass cls, const std::string& class_name, DWORD ex_style, const char* text,
                        DWORD style, int x, int y, int width, int height, HWND parent, UINT id, CWnd* attach);
// Sets a widget's font from a font handle.
void ApplyFont(WindowRecord& rec);

// Installs the application-wide translation of keys (done with the first
// window).
void EnsureKeyTranslation();

// The pre-translation of the message loop: the CWnd chain from the target
// outwards, then the message filters of the running message loop.
bool PreTranslate(MSG* msg);
// Registered by the message-loop module.
using FilterHook = bool (*)(MSG* msg);
void SetLoopFilterHook(FilterHook hook);

// Modal loops (dialogs, message boxes, choosers) running on the GUI thread.
extern int g_modal_depth;

// Radio buttons: the buttons of the group a button belongs to (the span
// between WS_GROUP controls among its siblings).
std::vector<HWND> RadioGroupOf(HWND button);

}  // namespace lw::ui::detail
