// The progress dialog over a progress session: the status follows the
// progress text on the timer, the bar moves, Esc and the close box do
// nothing while converting, Stop sets the stop flag, and once the
// conversion is complete the status, the caption and Close end it.
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/progress.h"
#include "app/gui/images.h"
#include "app/gui/progress_dlg.h"
#include "app/gui/resource.h"
#include "app/gui/templates.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::test::ScopedResources;

// How long a check waits for the dialog's timer to show a state; a loaded
// machine may take many of its 50 ms ticks.
constexpr int kDeadlineMs = 10000;

class ProgressDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDelay_ = g_waitDialog.SetStopWaitDelay(0);
    g_waitDialog.SetPresenter([this](std::shared_ptr<cWaitDlgThread> t) { session_ = t; });
    g_waitDialog.StartWait();
    SetProgressText("Converting... page 1 of 2.");
  }
  void TearDown() override {
    g_waitDialog.StopWait();
    g_waitDialog.SetPresenter(nullptr);
    g_waitDialog.SetStopWaitDelay(previousDelay_);
  }
  std::string Text(CWnd& wnd, int id) {
    CString text;
    wnd.GetDlgItemText(id, text);
    return text.str();
  }

  ScopedResources images_{leafwright::GuiImages()};
  ScopedResources dialogs_{leafwright::GuiDialogs()};
  std::shared_ptr<cWaitDlgThread> session_;
  DWORD previousDelay_ = 0;
};

TEST_F(ProgressDialog, FollowsTheConversionAndClosesWhenItEnds) {
  ASSERT_NE(session_, nullptr);
  CProgressDlg dlg(session_);
  const INT_PTR result = lw::ui::RunModal(
      dlg, {[&] {
              // The timer copies the text and moves the bar; wait for both.
              EXPECT_TRUE(QTest::qWaitFor(
                  [&] { return Text(dlg, IDC_STATUS) == "Converting... page 1 of 2." && dlg.m_progress.m_nPos > 0; },
                  kDeadlineMs));
              EXPECT_EQ(Text(dlg, IDC_STATUS), "Converting... page 1 of 2.");
              EXPECT_GT(dlg.m_progress.m_nPos, 0);
              EXPECT_TRUE(IsWindowVisible(dlg.GetDlgItemHandle(IDC_PROGRESS_BAR)));
              // Esc and the close box do nothing while converting.
              lw::ui::test::PressKey(dlg.m_hWnd, Qt::Key_Escape);
              dlg.SendMessage(WM_CLOSE);
            },
            [&] {
              EXPECT_TRUE(IsWindow(dlg.m_hWnd));
              EXPECT_FALSE(session_->StopRequested());
              SetProgressText("Save the output data.");
              EXPECT_TRUE(QTest::qWaitFor([&] { return Text(dlg, IDC_STATUS) == "Save the output data."; }, kDeadlineMs));
              session_->SetFinished();
              session_->SetResult("/out/main.swf", true);
              EXPECT_TRUE(QTest::qWaitFor([&] { return Text(dlg, IDC_STATUS) == "Convert completely."; }, kDeadlineMs));
              EXPECT_EQ(Text(dlg, IDC_STOP), "Close");
              EXPECT_FALSE(IsWindowVisible(dlg.GetDlgItemHandle(IDC_PROGRESS_BAR)));
              SendMessageA(dlg.GetDlgItemHandle(IDC_STOP), BM_CLICK, 0, 0);
              QTest::qWait(120);
            }});
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(g_waitDialog.HasThread());
}

TEST_F(ProgressDialog, StopDuringTheConversion) {
  CProgressDlg dlg(session_);
  const INT_PTR result = lw::ui::RunModal(dlg, {[&] {
                                                  SendMessageA(dlg.GetDlgItemHandle(IDC_STOP), BM_CLICK, 0, 0);
                                                  EXPECT_TRUE(session_->StopRequested());
                                                  QTest::qWait(120);
                                                  // It keeps the last text and its caption.
                                                  EXPECT_EQ(Text(dlg, IDC_STOP), "Stop");
                                                  EXPECT_TRUE(IsWindow(dlg.m_hWnd));
                                                  // The driver ends.
                                                  session_->SetFinished();
                                                  session_->SetResult("", false);
                                                  g_waitDialog.StopWait();
                                                  QTest::qWait(120);
                                                }});
  EXPECT_EQ(result, IDOK);
}

}  // namespace
