#include "viewer/control/player_page.h"

#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

// ---- PlayerBridge

PlayerBridge::PlayerBridge(PlayerView* view) : QObject(view), view_(view) {}

void PlayerBridge::pageReady() { view_->OnPageReady(); }

void PlayerBridge::fsCommand(const QString& command, const QString& args) { emit view_->FSCommand(command, args); }

void PlayerBridge::reportState(int state) {
  if (state == kReadyStateInteractive || state == kReadyStateComplete) view_->OnState(state);
}

void PlayerBridge::reportError(const QString& message) {
  qWarning("player: %s", qUtf8Printable(message));
  view_->OnState(kReadyStateUninitialized);
}

// ---- PlayerPage

PlayerPage::PlayerPage(QWebEngineProfile* profile, PlayerView* view, QUrl home)
    : QWebEnginePage(profile, view), view_(view), home_(std::move(home)) {}

bool PlayerPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == home_) return true;
  view_->RouteLink(url);
  return false;
}

QWebEnginePage* PlayerPage::createWindow(WebWindowType) { return new LinkCatcherPage(profile(), view_); }

void PlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                          const QString&) {
  if (level == ErrorMessageLevel) qWarning("player: %s", qUtf8Printable(message));
}

LinkCatcherPage::LinkCatcherPage(QWebEngineProfile* profile, PlayerView* view)
    : QWebEnginePage(profile, view), view_(view) {}

bool LinkCatcherPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (view_) view_->RouteLink(url);
  deleteLater();
  return false;
}

}  // namespace viewer
