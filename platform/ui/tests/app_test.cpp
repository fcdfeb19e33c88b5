// The application's entry, its threads, the message loop with filters and
// idle handlers, and the message-box handler behind the platform's seam.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/message_box.h"
#include "platform/core/process.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

// Streams the whole file into memory. A file that can't be opened gives an empty string, so a
// report that was not written shows up as failed searches in the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AppTest, EntryGivesTheToolkitOnlyTheProgramNameAndKeepsNumbersInTheCLocale) {
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const std::string probe = folder + "/platform_ui_app_probe";
  ASSERT_TRUE(std::filesystem::exists(probe));
  const std::string report = std::filesystem::temp_directory_path().string() + "/probe-report.txt";
  setenv("LW_PROBE_REPORT", report.c_str(), 1);
  // Only the spawned probe should see this locale: LC_ALL is unset again straight after the spawn,
  // before the tests that follow in this process.
  setenv("LC_ALL", "C.UTF-8", 1);
  // Options of the toolkit on the command line stay the program's own text.
  const pid_t pid = lw::spawn_process(probe, {probe, "-platform", "xcb", "/tmp/a report.docx"}, {}, false);
  unsetenv("LC_ALL");
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // WNOHANG returns 0 while the probe still runs, so the loop can watch the deadline. After a kill
  // the blocking waitpid reaps the child. An error (-1) also ends the loop, but leaves status at
  // 0, and the check for exit code 7 then fails.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the probe did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);  // ExitInstance's code after InitInstance returned FALSE
  const std::string text = ReadFile(report);
  // The trailing newline makes the match exact: "1" followed by a line end can't be found in "12".
  // The failed text is printed so that the whole report can be read.
  EXPECT_NE(text.find("toolkit arguments: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("numeric locale: C\n"), std::string::npos) << text;
  EXPECT_NE(text.find("strtod: 1.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-platform xcb /tmp/a report.docx"), std::string::npos) << text;
  EXPECT_NE(text.find("app name: platform_ui_app_probe\n"), std::string::npos) << text;
  EXPECT_NE(text.find("box: Probe / Convert now?\n"), std::string::npos) << text;
  EXPECT_NE(text.find("answer: 6\n"), std::string::npos) << text;  // IDYES
}

TEST(AppTest, ToolkitMessageBoxShowsTheRequestAndAnswersWithTheButtonChosen) {
  // The handler is process-wide state, so the old one is kept and put back at the end for the
  // other tests.
  auto previous = lw::SetMessageBoxHandler(&lw::ui::ShowToolkitMessageBox);
  struct Case {
    UINT type;
    QMessageBox::StandardButton press;
    int answer;
    QMessageBox::Icon icon;
  };
  // The button to press must be one that the type asks for, because the timer uses the pointer
  // from button() without a null check.
  const Case cases[] = {
      {MB_OK, QMessageBox::Ok, IDOK, QMessageBox::NoIcon},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, QMessageBox::Question},
      {MB_OKCANCEL | MB_ICONSTOP, QMessageBox::Cancel, IDCANCEL, QMessageBox::Critical},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, QMessageBox::Yes, IDYES, QMessageBox::Warning},
  };
  for (const Case& c : cases) {
    // Zero means that no answer has come yet. The loop below relies on every expected answer being
    // nonzero.
    int answer = 0;
    bool seen = false;
    // Repeats until it finds the box, since the first ticks may come before the worker's request
    // is shown. It lives for one case only, so it can't fire with references to an earlier case's
    // variables.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      EXPECT_EQ(box->windowTitle(), "Caption");
      EXPECT_EQ(box->text(), "The input Word file or output folder does not exist.");
      EXPECT_EQ(box->icon(), c.icon);
      box->button(c.press)->click();
    });
    closer.start(5);
    // Asked for by a worker: shown on the GUI thread, the worker waits.
    std::thread worker([&] {
      answer = MessageBoxA(nullptr, "The input Word file or output folder does not exist.", "Caption", c.type);
    });
    while (answer == 0) QTest::qWait(5);
    // Joined only once the answer is in. Joining earlier would block the GUI thread, which has to
    // process events for the box the worker is waiting on.
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, c.answer) << c.type;
  }
  lw::SetMessageBoxHandler(previous);
}

// A user-interface thread: runs on the GUI thread, from the event loop.
class UiThread : public CWinThread {
 public:
  // FALSE means there is no message loop to run for this thread: control goes on to ExitInstance,
  // which the test sees through the exited flag.
  BOOL InitInstance() override {
    ran_on_gui = lw::ui::IsGuiThread();
    return FALSE;
  }
  int ExitInstance() override {
    exited = true;
    return 0;
  }
  bool ran_on_gui = false;
  bool exited = false;
};

// Reports through param, which points to the test's own bool. The test must therefore wait for the
// thread to end before it reads the flag or lets it go out of scope.
UINT Work(LPVOID param) {
  *static_cast<bool*>(param) = !lw::ui::IsGuiThread();
  return 0;
}

TEST(AppTest, ThreadsRunWorkersOnTheirOwnAndInterfaceThreadsOnTheGuiThread) {
  bool off_gui = false;
  // Starting suspended leaves time to clear m_bAutoDelete. With the flag set, the object could
  // delete itself when the thread ends, and the wait on m_hThread and the delete below would use
  // freed memory.
  CWinThread* worker = AfxBeginThread(&Work, &off_gui, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  // Blocking the GUI thread is fine here because Work needs nothing from it.
  EXPECT_EQ(WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(off_gui);
  delete worker;

  auto* ui = new UiThread;
  ui->m_bAutoDelete = FALSE;
  AfxBeginThread(ui, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  EXPECT_FALSE(ui->exited);  // nothing runs before ResumeThread
  ui->ResumeThread();
  EXPECT_FALSE(ui->exited);  // the starter does not wait
  while (WaitForSingleObject(ui->m_hThread, 0) != WAIT_OBJECT_0) QTest::qWait(2);
  // The wait above polls with a timeout of 0 and pumps events in between. This thread's event loop
  // is what runs the interface thread, so one long blocking wait would keep it from ever
  // finishing.
  EXPECT_TRUE(ui->ran_on_gui);
  EXPECT_TRUE(ui->exited);
  delete ui;
}

class Filter : public CMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
      ++escapes;
      PostQuitMessage(2);
      // TRUE marks the key as handled, so the loop does not dispatch it to the window. Other
      // messages get FALSE and go on as usual.
      return TRUE;
    }
    return FALSE;
  }
  int escapes = 0;
};

class Idle : public CIdleHandler {
 public:
  BOOL OnIdle() override {
    ++calls;
    // FALSE says there is no more idle work until further messages have come.
    return FALSE;
  }
  int calls = 0;
};

TEST(AppTest, MessageLoopOffersKeysToItsFiltersAndRunsIdleHandlers) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "window", "loop", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0));
  window.SetFocus();
  CMessageLoop loop;
  CAppModule module;
  ASSERT_EQ(module.Init(nullptr, nullptr), S_OK);
  ASSERT_TRUE(module.AddMessageLoop(&loop));
  EXPECT_EQ(module.GetMessageLoop(), &loop);
  Filter filter;
  Idle idle;
  loop.AddMessageFilter(&filter);
  loop.AddIdleHandler(&idle);
  // Run blocks, so the key has to be scheduled beforehand and is pressed from inside the loop.
  QTimer::singleShot(20, [&] { QTest::keyClick(lw::ui::WidgetOf(window.m_hWnd), Qt::Key_Escape); });
  // The 2 is the code the filter posts on Escape, which proves that the key passed through the
  // filter before the loop ended.
  EXPECT_EQ(loop.Run(), 2);
  EXPECT_EQ(filter.escapes, 1);
  EXPECT_GT(idle.calls, 0);
  // The loop holds plain pointers to these two locals, so they are taken out before they go out of
  // scope.
  loop.RemoveMessageFilter(&filter);
  loop.RemoveIdleHandler(&idle);
  module.RemoveMessageLoop();
  module.Term();
  // A quit posted before a loop runs ends it at once.
  PostQuitMessage(5);
  // Pumping must not swallow the pending quit: the loop started next still has to find it and
  // return 5.
  lw::ui::PumpMessages();
  EXPECT_EQ(lw::ui::RunMessageLoop(), 5);
  window.DestroyWindow();
}

}  // namespace
