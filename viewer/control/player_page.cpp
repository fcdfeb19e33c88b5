/*
 * Connects the web page to PlayerView: calls from the page come in through PlayerBridge, its
 * requests pass PlayerRequestFilter and its navigations PlayerPage. A navigation that does not
 * lead to the home page goes to RouteLink and is refused in the page itself; one for a new window
 * takes the same way through a short-lived LinkCatcherPage.
 */
#include "viewer/control/player_page.h"

#include <QWebEngineUrlRequestInfo>

#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

// ---- PlayerBridge

PlayerBridge::PlayerBridge(PlayerView* view) : QObject(view), view_(view) {}

void PlayerBridge::pageReady() { view_->OnPageReady(); }

void PlayerBridge::fsCommand(const QString& command, const QString& args) { view_->OnFSCommand(command, args); }

void PlayerBridge::reportState(int state) {
  // Other numbers from the page are dropped; a failure comes in through reportError instead.
  if (state == kReadyStateInteractive || state == kReadyStateComplete) view_->OnState(state);
}

void PlayerBridge::reportError(const QString& message) {
  qWarning("player: %s", qUtf8Printable(message));
  view_->OnState(kReadyStateUninitialized);
}

// ---- the request filter

bool IsPlayerAddress(const QUrl& url, const QUrl& base) {
  // For the server's own addresses the path must start with base's: under /ab12/,
  // /ab12/movie/a.swf passes and /ab1/a.swf does not.
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("data")) return true;
  if (scheme == QLatin1String("blob")) {
    // blob:<origin>/<id>: made by a page of the server's origin.
    const QUrl origin(url.path(QUrl::FullyEncoded));
    return origin.scheme() == base.scheme() && origin.host() == base.host() && origin.port() == base.port() &&
           origin.userInfo().isEmpty();
  }
  if (scheme != base.scheme() || url.host() != base.host() || url.port() != base.port() ||
      !url.userInfo().isEmpty())
    return false;
  // The path as sent, so an escaped '/' or '.' cannot slip past the token;
  // the server decodes and checks the rest itself.
  return url.path(QUrl::FullyEncoded).startsWith(base.path(QUrl::FullyEncoded));
}

PlayerRequestFilter::PlayerRequestFilter(QUrl base, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), base_(std::move(base)) {}

void PlayerRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (IsPlayerAddress(info.requestUrl(), base_)) return;
  info.block(true);
  emit Refused(info.requestUrl());
}

// ---- PlayerPage

PlayerPage::PlayerPage(QWebEngineProfile* profile, PlayerView* view, QUrl home)
    : QWebEnginePage(profile, view), view_(view), home_(std::move(home)) {}

bool PlayerPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // The fragment is set aside, so home_ must hold none. Navigations of inner frames are refused
  // even to the home page.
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
  // The engine is still inside a call on this page, so deletion waits for the event loop. A window
  // that never navigates leaves its page to the view, its parent.
  deleteLater();
  return false;
}

}  // namespace viewer
