/*
 * Sets up an offscreen toolkit for dialog tests and drives a modal dialog through a list of steps.
 * The environment must be prepared before the application is created, while ApplyTestLook does
 * nothing until it exists.
 */
#include "platform/ui/testing.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/window_internal.h"

namespace lw::ui {

void PrepareTestEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The toolkit wants a private runtime folder; the test's temporary one.
  const char* tmp = std::getenv("TMPDIR");
  std::string runtime = std::string(tmp && *tmp ? tmp : "/tmp") + "/qt-runtime-" + std::to_string(getuid());
  // The error code overloads keep a failure here from throwing.
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

void ApplyTestLook() {
  if (!qApp) return;
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  ApplySystemPalette();
  detail::EnsureKeyTranslation();
  // The calling thread is registered as the GUI thread, so call this on the application's own
  // thread.
  lw::SetGuiThreadInvoker([](const std::function<void()>& task) { InvokeOnGuiThread(task); },
                          std::this_thread::get_id());
}

INT_PTR RunModal(CDialog& dialog, std::vector<ModalStep> script, int timeout_ms) {
  std::vector<int> running;  // modal depth at the start of each step that is running
  size_t next = 0;
  bool timed_out = false;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!dialog.m_hWnd || !::IsWindowVisible(dialog.m_hWnd)) return;
    // A running step holds back the next one unless it has opened a modal loop: started at depth
    // 1, it lets another step in once the depth is 2.
    if (!running.empty() && detail::g_modal_depth <= running.back()) return;
    if (next >= script.size()) {
      if (running.empty()) {
        ticker.stop();
        dialog.EndDialog(static_cast<int>(kScriptLeftOpen));
      }
      return;
    }
    // The index moves on before the step runs, because ticks inside the step's own loop re-enter
    // this handler.
    ModalStep step = script[next++];
    running.push_back(detail::g_modal_depth);
    step();
    running.pop_back();
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timed_out = true;
    ticker.stop();
    dialog.EndDialog(static_cast<int>(kScriptTimedOut));
  });
  ticker.start();
  watchdog.start(timeout_ms);
  const INT_PTR result = dialog.DoModal();
  ticker.stop();
  watchdog.stop();
  return timed_out ? kScriptTimedOut : result;
}

}  // namespace lw::ui
