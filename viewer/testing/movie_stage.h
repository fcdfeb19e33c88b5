// Playing a movie in the real player for a test: show it at a given size,
// take pictures of it, drive it with clicks and key presses, and collect the
// FSCommand calls and links it makes.
//
// A test program that uses it registers the player's environment once, at
// namespace scope of one of its files:
//
//   const auto* const kPlayer =
//       ::testing::AddGlobalTestEnvironment(new viewer::testing::PlayerEnvironment);
//
// The environment creates the one QApplication of the process (offscreen
// unless QT_QPA_PLATFORM says otherwise) before the first test and, after
// the last, deletes it and makes sure nothing it started outlives it: the
// web engine's helpers still there a while after the application has gone
// are stopped, and any other process left behind is stopped and fails the
// run.
//
//   viewer::testing::MovieStage stage({.size = {595, 842}, .frameRate = 24});
//   ASSERT_TRUE(stage.Show("out/main.swf"));
//   QImage first = stage.GrabSettled();
//   stage.Click({560, 420});
//   ASSERT_TRUE(stage.WaitForFSCommand("turned"));  // wait for a state, not a time
//   QImage turned = stage.GrabSettled();
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "viewer/control/page_printer.h"
#include "viewer/control/player_view.h"

class QApplication;

namespace viewer::testing {

using std::chrono::milliseconds;

class PlayerEnvironment : public ::testing::Environment {
 public:
  PlayerEnvironment();
  ~PlayerEnvironment() override;
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<QApplication> app_;
};

// The processes below this one (the web engine's helpers); whether one is
// a helper of the engine, or one of its zygotes; stopping processes by id
// (their names come back, for a message); collecting the exit of every
// child that has ended.
std::vector<pid_t> DescendantProcesses();
bool IsEngineHelper(pid_t pid);
bool IsEngineZygote(pid_t pid);
std::string StopProcesses(const std::vector<pid_t>& pids);
void ReapChildren();

// Runs the event loop until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, milliseconds timeout);
// A picture of the widget once two taken one interval apart are the same
// (or the last one at the timeout).
QImage GrabSettled(QWidget* widget, milliseconds interval = milliseconds(150),
                   milliseconds timeout = milliseconds(5000));

// Keeps what the control would print instead of printing it.
class RecordingPrintTarget : public PrintTarget {
 public:
  bool Begin(QWidget*, int pageCount) override {
    ++begun;
    announced = pageCount;
    return true;
  }
  void AddPage(const PrintedPage& page) override { pages.push_back(page); }
  bool End() override {
    ++ended;
    return true;
  }

  std::vector<PrintedPage> pages;
  int begun = 0, ended = 0, announced = 0;
};

struct StageOptions {
  QSize size{800, 600};
  int32_t background = -1;  // 0x00RRGGBB; -1: the movie's own
  double frameRate = 0;     // above 0: replaces the movie's frame rate
  QString scale = QStringLiteral("noScale");
  QString salign = QStringLiteral("TL");
  bool allowFullScreen = false;
};

struct FSCommandCall {
  QString command;
  QString args;
  bool operator==(const FSCommandCall&) const = default;
};

class MovieStage {
 public:
  explicit MovieStage(const StageOptions& options = {});
  ~MovieStage();
  MovieStage(const MovieStage&) = delete;
  MovieStage& operator=(const MovieStage&) = delete;

  // Loads the movie and waits until its first frame is on the screen.
  // False when that does not happen within the timeout.
  bool Show(const QString& moviePath, milliseconds timeout = milliseconds(120000));

  // A picture of the stage now, of the stage's size.
  QImage Grab();
  // A picture once two taken one interval apart are the same (or the last
  // one at the timeout).
  QImage GrabSettled(milliseconds interval = milliseconds(150), milliseconds timeout = milliseconds(5000));
  // A picture for which `shown` holds and that is also still (what a movie
  // loads arrives a while after it asks, and is drawn over some frames), or
  // the last one taken when the time is up.
  QImage GrabWhenShown(const std::function<bool(const QImage&)>& shown, milliseconds timeout = milliseconds(30000));

  // Runs the event loop for a while: for pacing input as a hand would,
  // never to wait for something to happen (wait for its state instead).
  void Wait(milliseconds time);
  // Runs the event loop until the movie has sent this command (any count
  // of it so far beyond `seen`); false at the timeout.
  bool WaitForFSCommand(const QString& command, milliseconds timeout = milliseconds(30000), size_t seen = 0);

  // Input as a person gives it, at a point of the stage.
  void MoveMouse(QPoint at);
  void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton);
  void PressKey(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  // The stage's top-level window.
  QWidget* Window() const { return window_.get(); }

  const std::vector<FSCommandCall>& FSCommands() const { return commands_; }
  size_t FSCommandCount(const QString& command) const;
  // Links the movie opened (they go nowhere) and navigations it was refused.
  const std::vector<QUrl>& Links() const { return links_; }
  const std::vector<QUrl>& Refused() const { return refused_; }

  PlayerView& View() { return *view_; }

 private:
  QWidget* InputTarget() const;

  std::unique_ptr<QWidget> window_;
  PlayerView* view_ = nullptr;
  std::vector<FSCommandCall> commands_;
  std::vector<QUrl> links_;
  std::vector<QUrl> refused_;
};

}  // namespace viewer::testing
