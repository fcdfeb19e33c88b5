/*
 * Drives the global g_waitDialog and the cWaitDlgThread sessions it starts without showing a
 * dialog. A presenter callback collects each session, and the tests then call Tick, Stop and
 * RequestClose on it by hand. StartWait opens a session, SetFinished and SetResult record how the
 * work ended, and StopWait lets the session go and signals its completion event. The launcher and
 * the progress text are shared by the whole process, so the fixture sets both before each test and
 * ends any open session after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/core/progress.h"

namespace {

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a delay of 0, StopWait does not pause before it signals. The earlier value is kept so
    // that TearDown can put it back.
    previousDelay_ = g_waitDialog.SetStopWaitDelay(0);
    g_waitDialog.SetPresenter([this](std::shared_ptr<cWaitDlgThread> t) { presented_.push_back(t); });
    SetProgressText("");
  }
  void TearDown() override {
    // Ends a session that a test left open, so that the next one starts without a thread. The
    // presenter holds this, so it must be cleared before the fixture is destroyed.
    g_waitDialog.StopWait();
    g_waitDialog.SetPresenter(nullptr);
    g_waitDialog.SetStopWaitDelay(previousDelay_);
  }
  std::vector<std::shared_ptr<cWaitDlgThread>> presented_;
  DWORD previousDelay_ = 0;
};

TEST_F(Progress, StartWaitPresentsOneSession) {
  EXPECT_FALSE(g_waitDialog.HasThread());
  g_waitDialog.StartWait();
  ASSERT_EQ(presented_.size(), 1u);
  EXPECT_EQ(g_waitDialog.Thread(), presented_[0]);
  EXPECT_EQ(presented_[0]->m_pOwner, &g_waitDialog);
  EXPECT_FALSE(presented_[0]->CompletionSignalled());
  g_waitDialog.StopWait();
  EXPECT_FALSE(g_waitDialog.HasThread());
  // The session outlives the launcher's hold on it, its event signalled.
  EXPECT_TRUE(presented_[0]->CompletionSignalled());
}

TEST_F(Progress, TicksFollowTheTextAndAnimateTheBar) {
  g_waitDialog.StartWait();
  // at(0) throws when nothing was presented, which fails the test instead of reading past the end.
  auto session = presented_.at(0);
  SetProgressText("Converting... page 1 of 3.");
  ProgressTickView view = session->Tick(kProgressTimerId);
  EXPECT_EQ(view.status, "Converting... page 1 of 3.");
  EXPECT_EQ(view.barPosition, 1);
  EXPECT_TRUE(view.barVisible);
  EXPECT_FALSE(view.close);
  // Tick 1 was made above, so this ends at tick 250: two full rounds of 100 and then 50 more
  // steps.
  for (int i = 2; i <= 250; ++i) view = session->Tick(kProgressTimerId);
  EXPECT_EQ(view.barPosition, 50);
  // The positions run 1..100 and start again at 1.
  auto fresh = std::make_shared<cWaitDlgThread>();
  std::vector<int> positions;
  for (int i = 0; i < 101; ++i) positions.push_back(fresh->Tick(kProgressTimerId).barPosition);
  EXPECT_EQ(positions[0], 1);
  EXPECT_EQ(positions[99], 100);
  EXPECT_EQ(positions[100], 1);
  // Another timer shows the text without moving the bar.
  EXPECT_EQ(fresh->Tick(7).barPosition, 1);
}

TEST_F(Progress, SuccessShowsCompletionAndClose) {
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  SetProgressText("Save the output data.");
  session->SetFinished();
  session->SetResult("/out/main.swf", true);
  const ProgressTickView view = session->Tick(kProgressTimerId);
  EXPECT_EQ(view.status, kConvertCompletely);
  EXPECT_EQ(view.barPosition, 100);
  EXPECT_FALSE(view.barVisible);
  EXPECT_EQ(session->ButtonCaption(), kCloseCaption);
  EXPECT_FALSE(view.close);
  // A finished session stays on display until StopWait; only a tick after that asks for the close.
  g_waitDialog.StopWait();
  EXPECT_TRUE(session->Tick(kProgressTimerId).close);
}

TEST_F(Progress, FailureNeverShowsTheSuccessText) {
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  SetProgressText("Converting... page 2 of 4.");
  session->SetFinished();
  // A failed result leaves the last progress text and the Stop caption in place.
  session->SetResult("", false);
  const ProgressTickView view = session->Tick(kProgressTimerId);
  EXPECT_EQ(view.status, "Converting... page 2 of 4.");
  EXPECT_EQ(session->ButtonCaption(), kStopCaption);
}

TEST_F(Progress, StopDuringConversionSetsTheFlagOnly) {
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  EXPECT_FALSE(session->RequestClose());  // Esc and close ignored while converting
  EXPECT_FALSE(session->StopRequested());
  // While converting, Stop only records the request. The launcher keeps the session and the event
  // stays unsignalled until StopWait.
  session->Stop();
  EXPECT_TRUE(session->StopRequested());
  EXPECT_TRUE(session->StopPressed());
  EXPECT_TRUE(g_waitDialog.HasThread());
  EXPECT_FALSE(session->CompletionSignalled());
  // The driver ends: no completion text after Stop, the caption stays.
  session->SetFinished();
  session->SetResult("/out/main.swf", true);
  EXPECT_EQ(session->ButtonCaption(), kStopCaption);
  EXPECT_NE(session->Tick(kProgressTimerId).status, kConvertCompletely);
  g_waitDialog.StopWait();
  EXPECT_TRUE(session->CompletionSignalled());
}

TEST_F(Progress, CloseAfterCompletionEndsTheDisplay) {
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  session->SetFinished();
  session->SetResult("/out/main.swf", true);
  session->Stop();  // Close
  EXPECT_FALSE(g_waitDialog.HasThread());
  EXPECT_TRUE(session->Tick(kProgressTimerId).close);
  // The driver's own StopWait afterwards finds nothing to do.
  g_waitDialog.StopWait();
  EXPECT_TRUE(session->CompletionSignalled());
}

TEST_F(Progress, EscAfterCompletionCloses) {
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  session->SetFinished();
  // SetFinished alone is enough for the close to be accepted; no result has been set here.
  EXPECT_TRUE(session->RequestClose());
  EXPECT_TRUE(session->CompletionSignalled());
}

TEST_F(Progress, StopWaitFromBothThreadsSignalsOnce) {
  for (int round = 0; round < 50; ++round) {
    g_waitDialog.StartWait();
    auto session = presented_.back();
    session->SetFinished();
    std::atomic<int> go{0};
    std::thread worker([&] {
      // The worker spins until go is set, so that its StopWait and the Stop on this thread start
      // at nearly the same moment.
      while (!go.load()) {
      }
      g_waitDialog.StopWait();
    });
    go.store(1);
    session->Stop();
    worker.join();
    EXPECT_FALSE(g_waitDialog.HasThread());
    EXPECT_TRUE(session->CompletionSignalled());
  }
  EXPECT_EQ(presented_.size(), 50u);
}

TEST_F(Progress, StopWaitWaitsBeforeItSignals) {
  g_waitDialog.SetStopWaitDelay(120);
  g_waitDialog.StartWait();
  auto session = presented_.at(0);
  const DWORD start = GetTickCount();
  g_waitDialog.StopWait();
  // The bound is 10 ms under the delay to allow for the steps of the tick counter. The unsigned
  // difference also holds when the counter wraps.
  EXPECT_GE(GetTickCount() - start, 110u);
  EXPECT_TRUE(session->CompletionSignalled());
  // Without a session it only waits.
  g_waitDialog.StopWait();
}

}  // namespace
