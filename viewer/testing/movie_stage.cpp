#include "viewer/testing/movie_stage.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "viewer/control/shockwave_flash.h"

namespace viewer::testing {

namespace {

// How long the engine's helpers get to end after the application is gone.
constexpr auto kHelperExitTime = std::chrono::seconds(10);

}  // namespace

void ReapChildren() {
  int status = 0;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

bool RunUntil(const std::function<bool()>& done, milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeout.count()) return done();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

QImage GrabSettled(QWidget* widget, milliseconds interval, milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  const auto grab = [widget] {
    QApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  QImage last = grab();
  for (;;) {
    RunUntil([] { return false; }, interval);
    QImage next = grab();
    if (next == last || clock.elapsed() >= timeout.count()) return next;
    last = std::move(next);
  }
}

std::vector<pid_t> DescendantProcesses() {
  std::map<pid_t, pid_t> parents;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2) continue;
    parents[pid] = static_cast<pid_t>(fields[1].toInt());
  }
  std::vector<pid_t> found;
  const pid_t self = getpid();
  for (const auto& [pid, parent] : parents) {
    for (pid_t p = parent; p > 1;) {
      if (p == self) {
        found.push_back(pid);
        break;
      }
      const auto it = parents.find(p);
      if (it == parents.end()) break;
      p = it->second;
    }
  }
  return found;
}

PlayerEnvironment::PlayerEnvironment() = default;
PlayerEnvironment::~PlayerEnvironment() = default;

void PlayerEnvironment::SetUp() {
  // Helpers orphaned on the way out come back to this process, so none can
  // slip away unseen.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  PrepareWebEngine();
  static int argc = 1;
  static char name[] = "viewer-test";
  static char* argv[] = {name, nullptr};
  app_ = std::make_unique<QApplication>(argc, argv);
}

void PlayerEnvironment::TearDown() {
  app_.reset();
  // The engine's zygotes end with this process (their socket to it closes),
  // the rest of its helpers with the application; a page process the engine
  // was still starting when its view went can linger until this process
  // ends. Helpers still there after a while are stopped here, so that none
  // outlives the test program whatever happens next; anything else this
  // process started and left behind fails the run.
  const auto end = std::chrono::steady_clock::now() + kHelperExitTime;
  std::vector<pid_t> left;
  for (;;) {
    ReapChildren();
    left.clear();
    for (const pid_t pid : DescendantProcesses())
      if (!IsEngineZygote(pid)) left.push_back(pid);
    if (left.empty() || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<pid_t> strangers;
  for (const pid_t pid : left)
    if (!IsEngineHelper(pid)) strangers.push_back(pid);
  const std::string stopped = strangers.empty() ? std::string() : StopProcesses(strangers);
  const std::vector<pid_t> helpers = DescendantProcesses();
  if (!helpers.empty()) StopProcesses(helpers);
  if (!strangers.empty()) ADD_FAILURE() << "processes left behind, stopped now:" << stopped;
}

std::string StopProcesses(const std::vector<pid_t>& pids) {
  std::string names;
  for (const pid_t pid : pids) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    names += ' ' + std::to_string(pid) + ' ' +
             (comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed().toStdString() : std::string("?"));
    kill(pid, SIGKILL);
  }
  // Each is gone once it has been collected (ours) or has left the process
  // table (a helper of another parent).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    ReapChildren();
    const bool gone = std::all_of(pids.begin(), pids.end(), [](pid_t pid) { return kill(pid, 0) != 0; });
    if (gone || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return names;
}

namespace {

QList<QByteArray> Arguments(pid_t pid) {
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!cmdline.open(QIODevice::ReadOnly)) return {};
  return cmdline.readAll().split('\0');
}

}  // namespace

bool IsEngineHelper(pid_t pid) {
  if (Arguments(pid).value(0).endsWith("QtWebEngineProcess")) return true;
  // A helper on its way out (or ended and not yet collected by its parent)
  // shows no command line any more; its name still says what it is, cut
  // to the kernel's fifteen characters.
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QtWebEngineProc";
}

bool IsEngineZygote(pid_t pid) {
  const QList<QByteArray> args = Arguments(pid);
  return args.value(0).endsWith("QtWebEngineProcess") && args.contains("--type=zygote");
}

MovieStage::MovieStage(const StageOptions& options) {
  auto view = std::make_unique<PlayerView>();
  view_ = view.get();
  window_ = std::move(view);
  PlayerSettings settings;
  settings.background = options.background;
  settings.frameRate = options.frameRate;
  settings.scale = options.scale;
  settings.salign = options.salign;
  settings.allowFullScreen = options.allowFullScreen;
  view_->SetSettings(settings);
  view_->SetLinkOpener([this](const QUrl& url) { links_.push_back(url); });
  QObject::connect(view_, &PlayerView::FSCommand, view_,
                   [this](const QString& command, const QString& args) { commands_.push_back({command, args}); });
  QObject::connect(view_, &PlayerView::NavigationRefused, view_, [this](const QUrl& url) { refused_.push_back(url); });
  window_->resize(options.size);
  window_->show();
  window_->activateWindow();
}

MovieStage::~MovieStage() = default;

bool MovieStage::Show(const QString& moviePath, milliseconds timeout) {
  view_->Load(moviePath);
  // Complete comes once the player has drawn; the picture reaches the view
  // a moment later: it is there when it is still.
  if (!RunUntil([this] { return view_->ReadyState() == kReadyStateComplete; }, timeout)) return false;
  GrabSettled(milliseconds(50), std::min(timeout, milliseconds(5000)));
  return true;
}

QImage MovieStage::Grab() {
  QApplication::processEvents();
  return view_->WebView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage MovieStage::GrabSettled(milliseconds interval, milliseconds timeout) {
  return testing::GrabSettled(view_->WebView(), interval, timeout);
}

QImage MovieStage::GrabWhenShown(const std::function<bool(const QImage&)>& shown, milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    RunUntil([&] { return shown(Grab()); }, std::max(left, milliseconds(0)));
    QImage picture = GrabSettled();
    if (shown(picture) || std::chrono::steady_clock::now() >= end) return picture;
  }
}

void MovieStage::Wait(milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(time.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

bool MovieStage::WaitForFSCommand(const QString& command, milliseconds timeout, size_t seen) {
  return RunUntil([&] { return FSCommandCount(command) > seen; }, timeout);
}

size_t MovieStage::FSCommandCount(const QString& command) const {
  size_t n = 0;
  for (const FSCommandCall& call : commands_) n += call.command == command;
  return n;
}

// The widget that takes the page's input (the engine puts one inside the
// view once the page is shown).
QWidget* MovieStage::InputTarget() const {
  QWidget* view = view_->WebView();
  return view->focusProxy() ? view->focusProxy() : view;
}

void MovieStage::MoveMouse(QPoint at) { QTest::mouseMove(InputTarget(), at); }

void MovieStage::Click(QPoint at, Qt::MouseButton button) {
  QWidget* target = InputTarget();
  QTest::mouseMove(target, at);
  Wait(milliseconds(30));
  QTest::mousePress(target, button, Qt::NoModifier, at);
  Wait(milliseconds(30));
  QTest::mouseRelease(target, button, Qt::NoModifier, at);
}

void MovieStage::PressKey(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QWidget* target = InputTarget();
  target->setFocus();
  QTest::sendKeyEvent(QTest::Press, target, key, text, modifiers);
  Wait(milliseconds(30));
  QTest::sendKeyEvent(QTest::Release, target, key, text, modifiers);
}

}  // namespace viewer::testing
