// Vitrine's dialog and start: with the recording control, the puts, the
// movie it chooses, its geometry, its sink, its keys and exit codes; with
// the real control, a movie seen and its FSCommand reaching the dialog, in
// the dialog, through wWinMain and as a program of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/run_program.h"
#include "platform/core/utf.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "viewer/control/engine_messages.h"
#include "viewer/control/flash_control.h"
#include "viewer/control/recording_control.h"
#include "viewer/testing/movie_stage.h"
#include "viewer/tests/test_movies.h"
#include "viewer/vitrine/main_dlg.h"
#include "viewer/vitrine/resources.h"
#include "viewer/vitrine/vitrine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using viewer::RecordingControl;
using viewer::testing::RunUntil;
using vitrine::CMainDlg;
using Put = RecordingControl::Put;

constexpr char kFolder[] = "viewer/vitrine";

std::u16string U16(const std::string& s) { return lw::utf8_to_utf16(s); }

int Distance(QRgb pixel, RGBA colour) {
  return std::max({std::abs(qRed(pixel) - colour.r), std::abs(qGreen(pixel) - colour.g),
                   std::abs(qBlue(pixel) - colour.b)});
}

// A 200 x 150 movie: a red square at (60, 40) on a green stage, and an
// FSCommand in its first frame.
fs::path RedSquareMovie() {
  viewertest::MovieBuilder movie(200, 150);
  movie.Background(viewertest::kGreen);
  movie.Rect(60, 40, 50, 50, viewertest::kRed);
  movie.Actions(action_Stop(viewertest::FSCommandAction(nullptr, "shown", "red square")));
  movie.ShowFrame();
  return movie.Save(kFolder, "red_square");
}

// The top-level window of the viewer, once it is shown.
QWidget* ViewerWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Powered by Tamsel")) return w;
  return nullptr;
}

// Runs wWinMain with a line; `step` is called from its message loop, again
// and again until it returns true, and may end the program.
int RunViewer(const std::u16string& line, const std::function<bool()>& step) {
  QTimer ticker;
  bool done = false;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!done) done = step();
  });
  ticker.start(20);
  std::u16string copy = line;
  return wWinMain(nullptr, nullptr, copy.data(), SW_SHOWNORMAL);
}

// A key pressed and released in the widget that has the focus inside w.
void PressKey(QWidget* w, int key) {
  QWidget* target = QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget())
                        ? QApplication::focusWidget()
                        : w;
  const QPointer<QWidget> alive(target);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (!alive) return;  // the key closed the window
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// The dialog with the recording control as control 1001.
class VitrineDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    lw::ui::ApplyTestLook();
    lw::ui::AddResourceModule(vitrine::Resources());
    lw::ui::RegisterControlClass(vitrine::kShockwaveFlashClass, [this](QWidget* parent, HWND) {
      CComPtr<RecordingControl> control = RecordingControl::Create(parent);
      controls_.push_back(control);
      IUnknown* unknown = static_cast<IShockwaveFlash*>(control.p);
      unknown->AddRef();
      return lw::ui::ControlInstance{control->Window(),
                                     std::shared_ptr<void>(unknown, [](void* p) { static_cast<IUnknown*>(p)->Release(); })};
    });
    vitrine::g_module.Init(nullptr, nullptr);
    vitrine::g_module.AddMessageLoop(&loop_);
    char dir[] = "/tmp/leafwright-vitrine-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
  }
  void TearDown() override {
    vitrine::g_module.RemoveMessageLoop();
    lw::ui::UnregisterControlClass(vitrine::kShockwaveFlashClass);
    lw::ui::RemoveResourceModule(vitrine::Resources());
    lw::SetProgramFolder("");
    lw::ui::PumpMessages();
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  CMessageLoop loop_;
  std::vector<CComPtr<RecordingControl>> controls_;
  fs::path work_;
};

TEST_F(VitrineDialog, PutsSixPropertiesInOrderAndChoosesTheMovie) {
  const fs::path movie = work_ / "book folder" / "main.swf";
  fs::create_directories(movie.parent_path());
  std::ofstream(movie) << "movie";
  const fs::path program = work_ / "program";
  const std::string longFolder = (work_ / std::string(1100, 'x')).string();  // beyond 1024 characters
  lw::SetProgramFolder(program.string());

  struct Case {
    std::u16string movie;
    DWORD colour;
    std::string folder;  // the program's folder for the case
    std::u16string expected;
  };
  const Case cases[] = {
      {U16(movie.string()), 0x0000FF, program.string(), U16(movie.string())},
      {U16(movie.parent_path().string()), 0, program.string(), U16(movie.parent_path().string())},  // a folder exists
      {u"", 0x999999, program.string(), U16(program.string() + "/main.swf")},
      {U16((work_ / "missing.swf").string()), 0xFF0000, program.string(), U16(program.string() + "/main.swf")},
      {U16(movie.string() + " "), 0, program.string(), U16(program.string() + "/main.swf")},  // a trailing blank
      {u"", 0, longFolder, U16(longFolder + "/main.swf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lw::utf16_to_utf8(c.movie));
    lw::SetProgramFolder(c.folder);
    controls_.clear();
    CMainDlg dlg;
    dlg.m_strMovie = c.movie;
    dlg.m_bgColor = c.colour;
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(controls_.size(), 1u);
    const std::vector<Put> expected = {
        {"AllowFullScreen", u"TRUE"}, {"AlignMode", u"5"},
        {"SAlign", u"TL"},            {"Scale", u"noscale"},
        {"BackgroundColor", U16(std::to_string(c.colour))},
        {"Movie", c.expected},
    };
    EXPECT_EQ(controls_[0]->Puts(), expected);
    EXPECT_NE(dlg.m_wndFlash, nullptr);
    EXPECT_TRUE(dlg.m_spFlash);
    dlg.DestroyWindow();
  }
}

TEST_F(VitrineDialog, TheControlCoversTheClientAreaAsTheWindowChanges) {
  CMainDlg dlg;
  dlg.OnSize(SIZE_RESTORED, 300, 200);  // before the dialog exists: nothing to move
  EXPECT_EQ(dlg.m_wndFlash, nullptr);
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOWNORMAL);
  for (const QSize size : {QSize(640, 480), QSize(301, 177), QSize(1024, 700)}) {
    dlg.MoveWindow(10, 10, size.width(), size.height());
    lw::ui::PumpMessages();
    RECT client{}, control{};
    dlg.GetClientRect(&client);
    ::GetClientRect(dlg.m_wndFlash, &control);
    POINT origin{0, 0};
    ::MapWindowPoints(dlg.m_wndFlash, dlg.m_hWnd, &origin, 1);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(control.right, client.right) << size.width();
    EXPECT_EQ(control.bottom, client.bottom) << size.height();
    EXPECT_EQ(controls_[0]->Window()->size(), QSize(client.right, client.bottom));
  }
  dlg.ShowWindow(SW_SHOWMAXIMIZED);
  lw::ui::PumpMessages();
  RECT client{};
  dlg.GetClientRect(&client);
  EXPECT_EQ(controls_[0]->Window()->size(), QSize(client.right, client.bottom));
  dlg.DestroyWindow();
}

TEST_F(VitrineDialog, TheSinkTakesFSCommandUntilTheDialogIsDestroyed) {
  CMainDlg dlg;
  ASSERT_TRUE(dlg.Create());
  ASSERT_EQ(controls_.size(), 1u);
  CComPtr<RecordingControl> control = controls_[0];
  EXPECT_EQ(control->SinkCount(), 1u);
  control->FireFSCommand(u"flip", u"3");
  control->FireFSCommand(u"quit", u"");
  EXPECT_EQ(dlg.FSCommandCount(), 2u);
  dlg.DestroyWindow();
  EXPECT_EQ(control->SinkCount(), 0u);
  control->FireFSCommand(u"late", u"");  // arrives after the dialog: reaches nobody
  EXPECT_EQ(dlg.FSCommandCount(), 2u);
}

TEST_F(VitrineDialog, RegistersWithTheLoopWhileItLives) {
  {
    CMainDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(loop_.RemoveMessageFilter(nullptr));
    // Registered: removing it succeeds once (and is put back for the dialog).
    EXPECT_TRUE(loop_.RemoveMessageFilter(&dlg));
    loop_.AddMessageFilter(&dlg);
    EXPECT_TRUE(loop_.RemoveIdleHandler(&dlg));
    loop_.AddIdleHandler(&dlg);
    EXPECT_FALSE(dlg.OnIdle());
    dlg.DestroyWindow();
    EXPECT_FALSE(loop_.RemoveMessageFilter(&dlg));
    EXPECT_FALSE(loop_.RemoveIdleHandler(&dlg));
  }
}

// The program's start with the recording control.
class VitrineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    lw::ui::ApplyTestLook();
    vitrine::SetControlMaker([this](QWidget* parent, HWND) {
      if (!available_) return lw::ui::ControlInstance{};
      control_ = RecordingControl::Create(parent);
      IUnknown* unknown = static_cast<IShockwaveFlash*>(control_.p);
      unknown->AddRef();
      return lw::ui::ControlInstance{control_->Window(),
                                     std::shared_ptr<void>(unknown, [](void* p) { static_cast<IUnknown*>(p)->Release(); })};
    });
  }
  void TearDown() override {
    vitrine::SetControlMaker(nullptr);
    lw::ui::PumpMessages();
  }

  bool available_ = true;
  CComPtr<RecordingControl> control_;
};

TEST_F(VitrineRun, EscapeEndsWithTwoAndEnterDoesNothing) {
  int phase = 0;
  const int code = RunViewer(u"/c 255 /f /nonexistent/main.swf", [&] {
    QWidget* window = ViewerWindow();
    if (!window) return false;
    if (phase == 0) {
      EXPECT_TRUE(window->isMaximized());
      PressKey(window, Qt::Key_Return);
      phase = 1;
      return false;
    }
    EXPECT_TRUE(window->isVisible());  // Enter left it open
    PressKey(window, Qt::Key_Escape);
    return true;
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(ViewerWindow(), nullptr);
  ASSERT_TRUE(control_);
  ASSERT_EQ(control_->Puts().size(), 6u);
  EXPECT_EQ(control_->Puts()[4], (Put{"BackgroundColor", u"16711680"}));
}

TEST_F(VitrineRun, TheCloseBoxEndsWithTwo) {
  const int code = RunViewer(u"", [&] {
    QWidget* window = ViewerWindow();
    if (!window) return false;
    window->close();
    return true;
  });
  EXPECT_EQ(code, 2);
  ASSERT_TRUE(control_);
  EXPECT_EQ(control_->Puts()[4], (Put{"BackgroundColor", u"10066329"}));  // the empty line's grey
}

TEST_F(VitrineRun, NoControlEndsWithZeroAndNoWindow) {
  available_ = false;
  bool shown = false;
  const size_t windows = lw::ui::LiveWindowCount();
  const int code = RunViewer(u"/c 255", [&] {
    shown = shown || ViewerWindow();
    return false;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(shown);
  EXPECT_EQ(lw::ui::LiveWindowCount(), windows);
}

// The real control in the dialog and in the whole program.
class VitrineE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
    lw::ui::ApplyTestLook();
  }
};

TEST_F(VitrineE2e, TheDialogShowsTheMovieAndTakesItsFSCommand) {
  const fs::path movie = RedSquareMovie();
  lw::ui::AddResourceModule(vitrine::Resources());
  lw::ui::RegisterControlClass(vitrine::kShockwaveFlashClass, vitrine::MakeRealControl);
  CMessageLoop loop;
  vitrine::g_module.AddMessageLoop(&loop);
  {
    CMainDlg dlg;
    dlg.m_strMovie = U16(movie.string());
    dlg.m_bgColor = 0x0000FF;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOWNORMAL);
    dlg.MoveWindow(0, 0, 400, 300);
    EXPECT_TRUE(RunUntil([&] { return dlg.FSCommandCount() >= 1; }, milliseconds(30000)));
    QWidget* control = lw::ui::WidgetOf(dlg.m_wndFlash);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Distance(control->grab().toImage().pixel(85, 65), viewertest::kRed) <= 8; },
                         milliseconds(10000)));
    const QImage picture = viewer::testing::GrabSettled(control);
    // Unscaled at the top left; the control's colour in place of the
    // movie's own around it.
    EXPECT_LE(Distance(picture.pixel(62, 42), viewertest::kRed), 8);
    EXPECT_LE(Distance(picture.pixel(107, 87), viewertest::kRed), 8);
    for (const QPoint p : {QPoint(2, 2), QPoint(57, 65), QPoint(113, 65), QPoint(300, 200)})
      EXPECT_LE(Distance(picture.pixel(p), viewertest::kBlue), 8) << p.x() << "," << p.y();
    dlg.DestroyWindow();
  }
  vitrine::g_module.RemoveMessageLoop();
  lw::ui::UnregisterControlClass(vitrine::kShockwaveFlashClass);
  lw::ui::RemoveResourceModule(vitrine::Resources());
}

TEST_F(VitrineE2e, WinMainShowsTheMovieUntilEscape) {
  const fs::path movie = RedSquareMovie();
  bool seen = false;
  const int code = RunViewer(u"/c 16711680 /f " + U16(movie.string()), [&] {
    QWidget* window = ViewerWindow();
    if (!window) return false;
    const QImage picture = window->grab().toImage();
    // The client area's top left is the stage's.
    if (!seen && Distance(picture.pixel(85, 65), viewertest::kRed) <= 8) {
      seen = Distance(picture.pixel(20, 20), viewertest::kBlue) <= 8;
      return false;
    }
    if (!seen) return false;
    PressKey(window, Qt::Key_Escape);
    return true;
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(code, 2);
}

// The program itself: without the engine it says so and ends with 0; with
// it, it shows the movie until it is stopped, and leaves nothing behind.
TEST(VitrineProgramE2e, RunsAsAProgram) {
  const std::string program = lw::program_folder() + "Vitrine";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
  const fs::path movie = RedSquareMovie();
  const fs::path log = lwtest::TestOutputDir(kFolder) / "vitrine.log";
  const std::string line = "/c 16711680 /f " + movie.string();

  setenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess", 1);
  lw::RunResult r = lw::run_program({{program, line}, log.string(), {}}, milliseconds(30000));
  unsetenv("QTWEBENGINEPROCESS_PATH");
  EXPECT_EQ(r.outcome, lw::RunOutcome::kExited);
  EXPECT_EQ(r.exit_code, 0);
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(said.find("Vitrine: no Flash player"), std::string::npos) << said;

  // Helpers of this process's own engine (from other tests) are not the
  // program's.
  const std::vector<pid_t> before = viewer::testing::DescendantProcesses();
  r = lw::run_program({{program, line}, log.string(), {}}, milliseconds(6000));
  EXPECT_EQ(r.outcome, lw::RunOutcome::kTimedOut);  // still showing the movie: stopped
  std::vector<pid_t> left;
  RunUntil(
      [&] {
        left.clear();
        for (const pid_t pid : viewer::testing::DescendantProcesses())
          if (std::find(before.begin(), before.end(), pid) == before.end()) left.push_back(pid);
        for (const pid_t pid : left) waitpid(pid, nullptr, WNOHANG);
        return left.empty();
      },
      milliseconds(5000));
  EXPECT_TRUE(left.empty()) << "left behind, stopped now:" << viewer::testing::StopProcesses(left);
}

// What a file holds now.
std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Whether a process runs a renderer of the web engine: the engine's zygote
// forks them, so they carry its command line under a zygote of their own.
bool IsRenderer(pid_t pid) {
  const auto commandLine = [](pid_t p) {
    std::string text = FileText("/proc/" + std::to_string(p) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
  };
  const std::string self = commandLine(pid);
  if (self.find("--type=renderer") != std::string::npos) return true;
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || self.find("--type=zygote") == std::string::npos) return false;
  const pid_t parent = std::atoi(stat.c_str() + close + 4);  // after ") S "
  return commandLine(parent).find("--type=zygote") != std::string::npos;
}

// The engine's own talk at every start stays out of the terminal unless
// the person asks for it; the viewer's own errors still show.
TEST(VitrineProgramE2e, KeepsTheEnginesTalkOutOfTheTerminalButNotItsErrors) {
  const std::string program = lw::program_folder() + "Vitrine";
  const fs::path movie = RedSquareMovie();
  const fs::path log = lwtest::TestOutputDir(kFolder) / "vitrine-talk.log";
  const std::string line = "/c 16711680 /f " + movie.string();
  // Without a runtime folder, where the toolkit says so at every start.
  std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "XDG_RUNTIME_DIR" && name != "VITRINE_ENGINE_LOG" && name != "QTWEBENGINE_CHROMIUM_FLAGS" &&
        name != "QT_QPA_PLATFORM")
      environment.push_back(entry);
  }
  const std::vector<pid_t> before = viewer::testing::DescendantProcesses();

  // A renderer of the program's engine ends as a crash would end it.
  lw::ChildProcess quiet;
  ASSERT_TRUE(quiet.start({{program, line}, log.string(), {}, environment}));
  pid_t renderer = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        for (const pid_t pid : viewer::testing::DescendantProcesses())
          if (std::find(before.begin(), before.end(), pid) == before.end() && IsRenderer(pid)) renderer = pid;
        return renderer != 0;
      },
      milliseconds(30000)));
  kill(renderer, SIGKILL);
  const char kEnded[] = "player: the page's process ended";
  EXPECT_TRUE(RunUntil([&] { return FileText(log).find(kEnded) != std::string::npos; }, milliseconds(30000)));
  quiet.stop();
  std::string said = FileText(log);
  EXPECT_NE(said.find(kEnded), std::string::npos) << said;
  for (const char* talk : {"XDG_RUNTIME_DIR", "Sandboxing disabled", "qt.webenginecontext", "Init Parameters"})
    EXPECT_EQ(said.find(talk), std::string::npos) << talk << " in:\n" << said;

  // Asked for, the talk shows.
  environment.push_back(std::string(viewer::kEngineLogVariable) + "=1");
  const fs::path asked = lwtest::TestOutputDir(kFolder) / "vitrine-talk-asked.log";
  lw::ChildProcess talking;
  ASSERT_TRUE(talking.start({{program, line}, asked.string(), {}, environment}));
  EXPECT_TRUE(RunUntil(
      [&] {
        said = FileText(asked);
        return said.find("XDG_RUNTIME_DIR") != std::string::npos &&
               said.find("Sandboxing disabled") != std::string::npos;
      },
      milliseconds(30000)))
      << said;
  talking.stop();
}

}  // namespace
