// Message maps: each class lists the messages, commands and notifications
// it handles; a window looks a message up in its class's map first and then
// in the maps of its bases. An entry is made by a template helper that knows
// how the message's parameters reach the handler:
//
//   const lw::ui::MessageMap& CWizardDlg::ClassMessageMap() {
//     using namespace lw::ui;
//     static const MessageMap map(&CDialog::ClassMessageMap(), {
//         On<WM_DESTROY>(&CWizardDlg::OnDestroy),
//         OnCommand(ID_WIZFINISH, &CWizardDlg::OnWizardFinish),
//         OnCommand(IDCANCEL, &CWizardDlg::OnCancel),  // virtual: reaches the override
//         On<WM_PAINT>(&CWizardDlg::OnPaint),
//     });
//     return map;
//   }
//
// A class with a map declares
//   static const lw::ui::MessageMap& ClassMessageMap();
//   const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/ui_types.h"

class CCmdTarget;
class CWnd;
class CDC;

namespace lw::ui {

struct MessageEntry {
  UINT message = 0;  // WM_COMMAND and WM_NOTIFY entries match code and ID
  UINT code = 0;
  UINT first_id = 0;
  UINT last_id = 0;
  std::function<LRESULT(CCmdTarget*, WPARAM, LPARAM)> call;
};

class MessageMap {
 public:
  MessageMap(const MessageMap* base, std::initializer_list<MessageEntry> entries) : base(base), entries(entries) {}
  const MessageMap* base;
  std::vector<MessageEntry> entries;
};

namespace detail {
CWnd* WndFromHandle(HWND wnd);
CDC* DcFromHandle(HDC dc);

template <typename T>
struct ClassOf;
template <typename C, typename R, typename... A>
struct ClassOf<R (C::*)(A...)> {
  using type = C;
};

template <typename F>
using ClassOfT = typename ClassOf<F>::type;
}  // namespace detail

// How each window message's parameters reach its handler.
template <UINT Msg>
struct Cracker;

// Messages whose handler takes nothing.
struct VoidCracker {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(), WPARAM, LPARAM) {
    (obj->*f)();
    return 0;
  }
};
template <>
struct Cracker<WM_PAINT> : VoidCracker {};
template <>
struct Cracker<WM_DESTROY> : VoidCracker {};
template <>
struct Cracker<WM_NCDESTROY> : VoidCracker {};
template <>
struct Cracker<WM_CLOSE> : VoidCracker {};
template <>
struct Cracker<WM_SYSCOLORCHANGE> : VoidCracker {};

// Mouse messages: key state and the point in client coordinates.
struct MouseCracker {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(UINT, CPoint), WPARAM wp, LPARAM lp) {
    (obj->*f)(static_cast<UINT>(wp), CPoint(lp));
    return 0;
  }
};
template <>
struct Cracker<WM_MOUSEMOVE> : MouseCracker {};
template <>
struct Cracker<WM_LBUTTONDOWN> : MouseCracker {};
template <>
struct Cracker<WM_LBUTTONUP> : MouseCracker {};
template <>
struct Cracker<WM_LBUTTONDBLCLK> : MouseCracker {};
template <>
struct Cracker<WM_RBUTTONDOWN> : MouseCracker {};
template <>
struct Cracker<WM_RBUTTONUP> : MouseCracker {};

template <>
struct Cracker<WM_CREATE> {
  template <typename C>
  static LRESULT Call(C* obj, int (C::*f)(LPCREATESTRUCT), WPARAM, LPARAM lp) {
    return (obj->*f)(reinterpret_cast<LPCREATESTRUCT>(lp));
  }
};
template <>
struct Cracker<WM_TIMER> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(UINT_PTR), WPARAM wp, LPARAM) {
    (obj->*f)(static_cast<UINT_PTR>(wp));
    return 0;
  }
};
template <>
struct Cracker<WM_SETFOCUS> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(CWnd*), WPARAM wp, LPARAM) {
    (obj->*f)(detail::WndFromHandle(reinterpret_cast<HWND>(wp)));
    return 0;
  }
};
template <>
struct Cracker<WM_KILLFOCUS> : Cracker<WM_SETFOCUS> {};
template <>
struct Cracker<WM_SETCURSOR> {
  template <typename C>
  static LRESULT Call(C* obj, BOOL (C::*f)(CWnd*, UINT, UINT), WPARAM wp, LPARAM lp) {
    return (obj->*f)(detail::WndFromHandle(reinterpret_cast<HWND>(wp)), LOWORD(static_cast<DWORD_PTR>(lp)),
                     HIWORD(static_cast<DWORD_PTR>(lp)));
  }
};
template <>
struct Cracker<WM_ERASEBKGND> {
  template <typename C>
  static LRESULT Call(C* obj, BOOL (C::*f)(CDC*), WPARAM wp, LPARAM) {
    return (obj->*f)(detail::DcFromHandle(reinterpret_cast<HDC>(wp)));
  }
};
template <>
struct Cracker<WM_SYSCOMMAND> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(UINT, LPARAM), WPARAM wp, LPARAM lp) {
    (obj->*f)(static_cast<UINT>(wp), lp);
    return 0;
  }
};
template <>
struct Cracker<WM_QUERYDRAGICON> {
  template <typename C>
  static LRESULT Call(C* obj, HCURSOR (C::*f)(), WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((obj->*f)());
  }
};
template <>
struct Cracker<WM_SIZE> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(UINT, int, int), WPARAM wp, LPARAM lp) {
    (obj->*f)(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
    return 0;
  }
};
template <>
struct Cracker<WM_DRAWITEM> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(int, LPDRAWITEMSTRUCT), WPARAM wp, LPARAM lp) {
    (obj->*f)(static_cast<int>(wp), reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    return TRUE;
  }
};
template <>
struct Cracker<WM_SHOWWINDOW> {
  template <typename C>
  static LRESULT Call(C* obj, void (C::*f)(BOOL, UINT), WPARAM wp, LPARAM lp) {
    (obj->*f)(static_cast<BOOL>(wp), static_cast<UINT>(lp));
    return 0;
  }
};

// A window message handled by a member whose parameters the message's
// cracker gives (ON_WM_PAINT, ON_WM_TIMER...).
template <UINT Msg, typename F>
MessageEntry On(F f) {
  using C = detail::ClassOfT<F>;
  MessageEntry e;
  e.message = Msg;
  e.call = [f](CCmdTarget* t, WPARAM wp, LPARAM lp) { return Cracker<Msg>::Call(static_cast<C*>(t), f, wp, lp); };
  return e;
}

// Any message, with its raw parameters (ON_MESSAGE).
template <typename C>
MessageEntry OnMessage(UINT msg, LRESULT (C::*f)(WPARAM, LPARAM)) {
  MessageEntry e;
  e.message = msg;
  e.call = [f](CCmdTarget* t, WPARAM wp, LPARAM lp) { return (static_cast<C*>(t)->*f)(wp, lp); };
  return e;
}

// A command (notification code 0: a button click or a menu item).
template <typename C>
MessageEntry OnCommand(UINT id, void (C::*f)()) {
  MessageEntry e;
  e.message = WM_COMMAND;
  e.code = 0;
  e.first_id = e.last_id = id;
  e.call = [f](CCmdTarget* t, WPARAM, LPARAM) {
    (static_cast<C*>(t)->*f)();
    return LRESULT(1);
  };
  return e;
}

// A control notification (BN_CLICKED, STN_CLICKED, CBN_SELENDOK...).
template <typename C>
MessageEntry OnControl(UINT code, UINT id, void (C::*f)()) {
  MessageEntry e = OnCommand(id, f);
  e.code = code;
  return e;
}

// Commands of a range of IDs, the handler given the ID.
template <typename C>
MessageEntry OnCommandRange(UINT first, UINT last, void (C::*f)(UINT)) {
  MessageEntry e;
  e.message = WM_COMMAND;
  e.first_id = first;
  e.last_id = last;
  e.call = [f](CCmdTarget* t, WPARAM wp, LPARAM) {
    (static_cast<C*>(t)->*f)(LOWORD(wp));
    return LRESULT(1);
  };
  return e;
}

// A WM_NOTIFY notification from a control.
template <typename C>
MessageEntry OnNotify(UINT code, UINT id, void (C::*f)(NMHDR*, LRESULT*)) {
  MessageEntry e;
  e.message = WM_NOTIFY;
  e.code = code;
  e.first_id = e.last_id = id;
  e.call = [f](CCmdTarget* t, WPARAM, LPARAM lp) {
    LRESULT result = 0;
    (static_cast<C*>(t)->*f)(reinterpret_cast<NMHDR*>(lp), &result);
    return result;
  };
  return e;
}

}  // namespace lw::ui
