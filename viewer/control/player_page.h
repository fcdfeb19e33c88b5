// The player page's two helpers: the object the page reaches through the web
// channel, and the page that decides where navigations may go.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace viewer {

class PlayerView;

// Published to the page as "host". The page tells it when it is ready and
// how far the movie has loaded, and passes the movie's FSCommand calls on;
// it tells the page which movie to load and how.
class PlayerBridge : public QObject {
  Q_OBJECT

 public:
  explicit PlayerBridge(PlayerView* view);

  Q_INVOKABLE void pageReady();
  Q_INVOKABLE void fsCommand(const QString& command, const QString& args);
  Q_INVOKABLE void reportState(int state);
  Q_INVOKABLE void reportError(const QString& message);

 signals:
  // config: the player's settings and the movie's address; an empty url
  // shows no movie.
  void loadMovie(const QVariantMap& config);

 private:
  PlayerView* view_;
};

// Lets the page load itself and nothing else: a navigation elsewhere is a
// link, which the view routes; new windows are caught the same way.
class PlayerPage : public QWebEnginePage {
  Q_OBJECT

 public:
  PlayerPage(QWebEngineProfile* profile, PlayerView* view, QUrl home);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  PlayerView* view_;
  QUrl home_;
};

// Whether the page may fetch an address: one of the view's own server
// (http, 127.0.0.1, its port, a path under its token, which `base` ends
// with), or a data or blob address of the page's own making.
bool IsPlayerAddress(const QUrl& url, const QUrl& base);

// Refuses every request of the view's pages to an address that is not the
// view's own server's (remote sounds, pictures, movies and XML a movie asks
// for); navigations never reach it, as the page routes or refuses them first.
class PlayerRequestFilter : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  PlayerRequestFilter(QUrl base, QObject* parent);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 signals:
  void Refused(const QUrl& url);

 private:
  QUrl base_;
};

// A page that exists only to catch the address a new window would open.
class LinkCatcherPage : public QWebEnginePage {
  Q_OBJECT

 public:
  LinkCatcherPage(QWebEngineProfile* profile, PlayerView* view);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  QPointer<PlayerView> view_;
};

}  // namespace viewer
