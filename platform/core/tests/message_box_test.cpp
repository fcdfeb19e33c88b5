/*
 * Checks how message boxes are answered when no real window is there: by a recorder, by the
 * default button or by a handler on the GUI thread. The handler and the thread invoker are shared
 * by the whole process, so tests that depend on them reset them. FakeGuiLoop supplies a second
 * thread with a task queue, and a worker's request travels through it and back with the answer.
 */
#include "platform/core/message_box.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

TEST(MessageBoxTest, RecorderCapturesTextCaptionAndButtons) {
  lw::MessageBoxRecorder recorder({IDCANCEL});
  EXPECT_EQ(MessageBoxA(nullptr, "File type not supported:\n/x/a.xyz", nullptr, MB_OKCANCEL), IDCANCEL);
  // The recorder was given one answer and the first box used it, so this one falls back to its
  // default button.
  EXPECT_EQ(AfxMessageBox("Invalid input file."), IDOK);
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "File type not supported:\n/x/a.xyz");
  // A null caption becomes "Error", while AfxMessageBox uses the program's name.
  EXPECT_EQ(requests[0].caption, "Error");
  EXPECT_EQ(requests[0].type, MB_OKCANCEL);
  EXPECT_EQ(requests[1].text, "Invalid input file.");
  EXPECT_EQ(requests[1].caption, "Leafwright");
  EXPECT_EQ(requests[1].type, MB_OK);
}

TEST(MessageBoxTest, DefaultButtons) {
  struct Case {
    UINT type;
    int want;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_ICONSTOP, IDRETRY},
  };
  // The default flag picks by position among the buttons shown: the third of Yes, No and Cancel is
  // Cancel. Icon bits do not affect the choice.
  for (const auto& c : cases) EXPECT_EQ(lw::DefaultMessageBoxButton(c.type), c.want) << c.type;
  lw::ResetMessageSeam();
  EXPECT_EQ(MessageBoxA(nullptr, "no handler: printed", "Test", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

// A stand-in for the GUI's event loop: tasks posted from other threads run
// on this thread, and the poster waits for them.
class FakeGuiLoop {
 public:
  FakeGuiLoop() : thread_([this] { run(); }) {}
  ~FakeGuiLoop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }
  // Blocks until the task has run on the loop thread. Called from that thread itself it would wait
  // for ever, since nobody would be left to run the queue.
  void invoke(const std::function<void()>& task) {
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      // Capturing locals by reference works because this call does not return before the task has
      // finished with them.
      tasks_.push_back([&] {
        task();
        std::lock_guard l(done_mutex);
        done = true;
        // Notified while the mutex is held: the waiting caller owns done_cv on its stack and
        // cannot leave and destroy it until the lock is released.
        done_cv.notify_all();
      });
    }
    cv_.notify_all();
    std::unique_lock l(done_mutex);
    done_cv.wait(l, [&] { return done; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      // Stopping takes effect only once the queue is empty, so a task posted earlier still runs
      // and its poster is released.
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is dropped while the task runs so that other threads can post meanwhile.
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  // Declared last so that the mutex, the queue and the flag exist before the thread starts to use
  // them.
  std::thread thread_;
};

TEST(MessageBoxTest, WorkerRequestsAreShownOnTheGuiThread) {
  FakeGuiLoop gui;
  std::thread::id shown_on;
  lw::SetMessageBoxHandler([&](const lw::MessageBoxRequest& r) {
    shown_on = std::this_thread::get_id();
    return r.text == "stop?" ? IDNO : IDOK;
  });
  // The thread id lets the message code see that the worker is not the GUI thread and must go
  // through the invoker.
  lw::SetGuiThreadInvoker([&](const std::function<void()>& task) { gui.invoke(task); }, gui.id());
  int answer = 0;
  std::thread worker([&] { answer = MessageBoxA(nullptr, "stop?", "Leafwright", MB_YESNO); });
  worker.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(shown_on, gui.id());
  // The handlers refer to locals of this test, so they must be gone before it returns.
  lw::ResetMessageSeam();
}
