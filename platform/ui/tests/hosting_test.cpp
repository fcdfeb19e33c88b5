// A modeless dialog from a template with an embedded control made by a
// registered factory, driven by a dialog procedure and a message loop with
// a filter: what the viewer is built on.
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

// The same string is the class name in the template item and the key of the factory registration,
// so the two must match for the control to be made.
constexpr const char* kClsid = "{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr int kViewer = 900;
constexpr int kMissing = 901;

constexpr DialogItem kItems[] = {
    {ItemKind::kControl, 1001, "", 0, 0, 332, 202, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {}, 0, kClsid},
};
constexpr DialogItem kMissingItems[] = {
    {ItemKind::kControl, 1001, "", 0, 0, 50, 50, WS_CHILD | WS_VISIBLE, 0, {}, 0, "{00000000-0000-0000-0000-000000000001}"},
};
constexpr DialogTemplate kTemplates[] = {
    {kViewer, WS_OVERLAPPEDWINDOW, 0, 0, 0, 332, 202, "Powered by", "MS Sans Serif", 8, kItems},
    {kMissing, WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100, "Missing", "MS Sans Serif", 8, kMissingItems},
};
// At namespace scope, the module and the arrays it is built from outlive the scoped registration
// made in the test.
const lw::ui::ResourceModule kModule{kTemplates};

// Shared state lives in a global because the dialog procedure is a plain function pointer and
// cannot capture the test's locals.
struct ViewerState {
  HWND dialog = nullptr;
  int sizes = 0;
  bool destroyed = false;
};
ViewerState g_state;

INT_PTR ViewerProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_SIZE:
      ++g_state.sizes;
      // The control is looked up on each WM_SIZE and may not exist yet, hence the null check.
      // lParam packs the new client width in its low word and the height in its high word.
      if (HWND control = GetDlgItem(wnd, 1001)) MoveWindow(control, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) {
        DestroyWindow(wnd);
        // The dialog is modeless, so it is destroyed directly and the quit message ends the loop.
        // The 2 comes back as the result of Run.
        PostQuitMessage(2);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK) return TRUE;  // Enter does not close the window
      return FALSE;
    case WM_DESTROY: g_state.destroyed = true; return TRUE;
    default: return FALSE;
  }
}

class DialogKeys : public CMessageFilter {
 public:
  // IsDialogMessageA turns Enter and Escape into WM_COMMAND with IDOK and IDCANCEL. A TRUE result
  // tells the loop the message is used up.
  BOOL PreTranslateMessage(MSG* msg) override { return IsDialogMessageA(g_state.dialog, msg); }
};

TEST(HostingTest, ModelessDialogHostsAControlMadeByItsFactory) {
  ScopedResources resources(kModule);
  auto object = std::make_shared<int>(42);
  // The lambda captures object by reference, so the registration must not be used once this test's
  // locals are gone; the test unregisters it near its end.
  lw::ui::RegisterControlClass(kClsid, [&](QWidget* parent, HWND) {
    auto* label = new QLabel("control", parent);
    label->setObjectName("hosted");
    return lw::ui::ControlInstance{label, object};
  });
  g_state = ViewerState{};
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kViewer), nullptr, &ViewerProc, 0);
  ASSERT_NE(dialog, nullptr);
  g_state.dialog = dialog;
  // The template's style has no WS_VISIBLE, so the dialog stays hidden until ShowWindow.
  EXPECT_FALSE(IsWindowVisible(dialog));
  HWND control = GetDlgItem(dialog, 1001);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(lw::ui::ControlObject(control), object);
  EXPECT_NE(lw::ui::WidgetOf(control)->findChild<QLabel*>("hosted"), nullptr);

  CMessageLoop loop;
  DialogKeys keys;
  loop.AddMessageFilter(&keys);
  ShowWindow(dialog, SW_SHOWMAXIMIZED);
  QTimer::singleShot(10, [&] {
    // The control follows the client area.
    lw::ui::WidgetOf(dialog)->resize(400, 300);
  });
  // Both timers fire inside loop.Run. The later one checks the geometry after the resize at 10 ms,
  // then closes the dialog with Escape, without which Run would not return.
  QTimer::singleShot(40, [&] {
    RECT client{}, rc{};
    GetClientRect(dialog, &client);
    GetClientRect(control, &rc);
    EXPECT_EQ(rc.right, client.right);
    EXPECT_EQ(rc.bottom, client.bottom);
    SetFocus(control);
    PressKey(dialog, Qt::Key_Return);
    EXPECT_TRUE(IsWindow(dialog));
    PressKey(dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(loop.Run(), 2);
  EXPECT_TRUE(g_state.destroyed);
  EXPECT_GT(g_state.sizes, 0);
  EXPECT_FALSE(IsWindow(dialog));
  loop.RemoveMessageFilter(&keys);

  // A template naming a control class nobody registered makes no dialog.
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kMissing), nullptr, &ViewerProc, 0), nullptr);
  lw::ui::UnregisterControlClass(kClsid);
  // The template that worked above now fails, which shows that the factory is looked up at
  // creation.
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kViewer), nullptr, &ViewerProc, 0), nullptr);
  lw::ui::FlushDeferredDeletes();
}

}  // namespace
