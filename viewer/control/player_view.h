// The player: the independent Flash player (Ruffle) on a page of its own in
// a Qt WebEngine view. The page, the player's files and the movie's folder
// come from a loopback server of the view's own; the movie's FSCommand calls
// reach C++ through a web channel; links the movie opens (http, https,
// mailto) go to the desktop's opener and every other navigation, window,
// download and permission request is refused, as is every request to an
// address other than the server's (the page also carries a content security
// policy that allows only the server); a full-screen request from the movie
// toggles the top-level window; the page movies a movie asks to print
// (fscommand "print") are printed. The player is given only the faces the
// movie's texts need (player_fonts.h).
//
// The engine needs PrepareWebEngine() before the QApplication exists. Its
// helper processes are children of this process and end with the last view's
// profile.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "viewer/control/player_fonts.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace viewer {

class PlayerBridge;
class PlayerPage;
class LinkCatcherPage;
class PlayerServer;
class PrintTarget;

// Sets what the engine needs from the environment, before the QApplication
// is created: as root, the engine's sandbox cannot start, so it is turned
// off (QTWEBENGINE_DISABLE_SANDBOX=1; a --no-sandbox argument is not
// enough); the widgets share their OpenGL contexts; the engine starts with
// fewer helper processes (WithEngineProcessFlags); and the engine's own
// start-up talk is kept off standard error (engine_messages.h).
void PrepareWebEngine();

// The engine's flags (QTWEBENGINE_CHROMIUM_FLAGS) with ours put first (once),
// so a flag of the person's own still wins. Each helper process is a fresh start
// of the engine's large library (its loading and its own memory), so the
// engine is asked for two fewer: the audio service runs in the program's
// process (out of it, it runs without a sandbox all the same), and there is
// no zygote for unsandboxed helpers (the few that are needed are started
// directly). The player's WebAssembly is compiled once, by the engine's
// quick compiler, and not again by its optimising one in the background: that
// second compiling of the whole 14 MB module took a processor's second at
// every start, delayed the first page by a fifth of a second and held about
// 70 MiB, while the player's own work per frame is small beside the drawing.
QByteArray WithEngineProcessFlags(const QByteArray& flags);

// The folder of the player's files: "ruffle" in the program's folder.
QString PlayerFilesFolder();

// Whether the player can run: the engine's helper program and the player's
// files are present. When not, why says what is missing.
bool PlayerAvailable(QString* why = nullptr);

// How the player shows a movie. Read when a movie is loaded.
struct PlayerSettings {
  bool allowFullScreen = false;
  QString salign;                       // letters of T, B, L, R; empty: centred
  QString scale = QStringLiteral("showAll");  // showAll, noBorder, exactFit, noScale
  int32_t background = -1;              // 0x00RRGGBB; -1: the movie's own
  double frameRate = 0;                 // above 0: replaces the movie's frame rate
};

class PlayerView : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerView(QWidget* parent = nullptr);
  ~PlayerView() override;

  const PlayerSettings& Settings() const { return settings_; }
  void SetSettings(const PlayerSettings& settings);
  // The colour the view shows where nothing is drawn yet (0x00RRGGBB; -1:
  // white), at once.
  void SetPageColour(int32_t colour);

  // Shows the movie at path (relative paths from the current folder). A
  // missing file gives an empty player of the background colour.
  void Load(const QString& moviePath);
  const QString& MoviePath() const { return moviePath_; }

  // kReadyState* of shockwave_flash.h.
  int32_t ReadyState() const { return readyState_; }

  // Where links go; by default to the desktop's opener.
  using LinkOpener = std::function<void(const QUrl&)>;
  void SetLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }

  // Where the pages a movie asks its host to print (fscommand "print" with
  // the page movies) go; by default (null) the desktop's print dialog. The
  // target is not owned.
  void SetPrintTarget(PrintTarget* target) { printTarget_ = target; }

  QWebEngineView* WebView() const { return view_; }
  const PlayerServer& Server() const { return *server_; }
  // False when the loopback server could not start: nothing is shown.
  bool IsServing() const;

 signals:
  void FSCommand(const QString& command, const QString& args);
  void ReadyStateChanged(int state);
  // A navigation that was refused (neither the page nor a link to open).
  void NavigationRefused(const QUrl& url);
  // A request of the page that was refused: an address not of the view's
  // own server.
  void RequestRefused(const QUrl& url);
  void LinkOpened(const QUrl& url);
  // A print the movie asked for has ended; pages: how many were printed
  // (0 when it was cancelled or named no page movie).
  void Printed(int pages);

 private:
  friend class PlayerBridge;
  friend class PlayerPage;
  friend class LinkCatcherPage;

  void OnPageReady();
  void OnFSCommand(const QString& command, const QString& args);
  void PrintPages(const QString& args);
  void OnState(int state);
  void PushMovie();
  // A navigation away from the page: links of the kinds a movie may open
  // go to the opener; the rest is refused.
  void RouteLink(const QUrl& url);
  void ToggleFullScreen(bool on);

  PlayerSettings settings_;
  QString moviePath_;
  int32_t readyState_;
  bool pageReady_ = false;
  LinkOpener opener_;
  PrintTarget* printTarget_ = nullptr;
  bool printing_ = false;
  Qt::WindowStates windowStateBeforeFullScreen_;

  PlayerServer* server_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  PlayerPage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  PlayerBridge* bridge_ = nullptr;
};

}  // namespace viewer
