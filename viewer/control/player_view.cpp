/*
 * Hosts a movie player in a web view. A loopback server hands out the page and its files, an
 * injected script ties the page to the widget through a web channel, and PushMovie sends the page
 * a configuration map for the current movie. Load and OnPageReady may come in either order: both
 * lead to PushMovie, which does nothing until the page is ready. OnState filters state changes,
 * OnFSCommand passes calls on and starts printing, and RouteLink sends links to an opener or the
 * desktop. Printing runs the event loop, so it guards against re-entry and against the widget's
 * own destruction.
 */
#include "viewer/control/player_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/process.h"
#include "viewer/control/engine_messages.h"
#include "viewer/control/page_printer.h"
#include "viewer/control/player_page.h"
#include "viewer/control/player_server.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

namespace {

// The page the player lives on. Its script arrives with the web channel's
// (injected when the document is ready).
constexpr char kPageHtml[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Player</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
#player { display: block; width: 100%; height: 100%; border: 0; }
</style>
<script src="player/ruffle.js"></script>
</head><body></body></html>
)";

// Connects the page to the host: makes the player, hands FSCommand calls
// and load progress to the host, and loads what the host asks for.
constexpr char kPageScript[] = R"(
(function () {
  'use strict';
  new QWebChannel(qt.webChannelTransport, function (channel) {
    const host = channel.objects.host;
    let player = null;
    let generation = 0;
    // Calls done once the player has drawn a frame on its canvas (its
    // pixels are no longer transparent) and two more frames have passed,
    // so the picture has reached the screen.
    function whenDrawn(made, done) {
      let tries = 0;
      function check() {
        if (made !== player) return;
        const canvas = made.shadowRoot ? made.shadowRoot.querySelector('canvas') : null;
        let drawn = false;
        if (canvas && canvas.width > 0 && canvas.height > 0) {
          try {
            const context = canvas.getContext('2d');
            drawn = !context || context.getImageData(0, 0, 1, 1).data[3] !== 0;
          } catch (e) {
            drawn = true;
          }
        }
        if (drawn || ++tries > 600) {
          requestAnimationFrame(function () { requestAnimationFrame(done); });
          return;
        }
        requestAnimationFrame(check);
      }
      requestAnimationFrame(check);
    }
    function makePlayer() {
      const made = window.RufflePlayer.newest().createPlayer();
      made.id = 'player';
      const api = made.ruffle();
      api.addFSCommandHandler(function (command, args) {
        host.fsCommand(String(command), String(args === undefined ? '' : args));
      });
      made.addEventListener('loadedmetadata', function () {
        if (made === player) host.reportState(3);
      });
      made.addEventListener('loadeddata', function () {
        const mine = generation;
        whenDrawn(made, function () {
          if (made === player && mine === generation) host.reportState(4);
        });
      });
      document.body.appendChild(made);
      return made;
    }
    host.loadMovie.connect(function (config) {
      generation++;
      document.body.style.background = config.pageColor;
      if (!config.url) {
        if (player) { player.remove(); player = null; }
        return;
      }
      const options = Object.assign({}, config);
      delete options.pageColor;
      if (!(options.frameRate > 0)) delete options.frameRate;
      if (options.backgroundColor === '') options.backgroundColor = null;
      if (!player) player = makePlayer();
      player.ruffle().load(options).catch(function (e) { host.reportError(String(e)); });
    });
    host.pageReady();
  });
})();
)";

// What the page may load and run: the server's own files only; the
// player's WebAssembly; the styles the page and the player put inline.
// The page's script arrives as an injected script, outside the policy.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; font-src 'self' data:; "
    "worker-src 'self' blob:; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// Both ways end in a folder without a trailing slash, so callers append "/name". canonicalPath()
// gives the directory part of the link's target, not the program file itself.
QString ProgramFolder() {
  const std::string folder = lw::program_folder();
  if (folder.empty()) return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  return QDir::cleanPath(QString::fromStdString(folder));
}

// Only works out the path, with the environment variable taking precedence over Qt's own folder;
// PlayerAvailable checks that the program is there.
QString EngineHelperProgram() {
  const QByteArray env = qgetenv("QTWEBENGINEPROCESS_PATH");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

// Printed pages are drawn at 144 pixels an inch, no side above 4000.
constexpr double kPrintPixelsPerPoint = 2.0;
constexpr int kMaxPrintPixels = 4000;

// The mask drops the top byte and the padding keeps six digits: 0xFF gives "#0000ff". Callers must
// sort out negative values first, because -1 would come out as "#ffffff".
QString ColourText(int32_t rgb) {
  return QStringLiteral("#%1").arg(static_cast<uint32_t>(rgb) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

}  // namespace

QByteArray WithEngineProcessFlags(const QByteArray& flags) {
  // The audio service stays in the browser process, and WebAssembly is compiled by V8's quick
  // baseline compiler alone, without the optimizing tier.
  const QByteArray own =
      "--disable-features=AudioServiceOutOfProcess --no-unsandboxed-zygote --js-flags=--liftoff-only";
  if (flags.trimmed().isEmpty()) return own;
  if (flags.startsWith(own + ' ')) return flags;  // given already
  return own + ' ' + flags;
}

// Call before the application object is made and before the engine starts: the engine reads these
// variables at its start.
void PrepareWebEngine() {
  QuietEngineMessages();
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithEngineProcessFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  // Chromium refuses to start as root with its sandbox on, so the variable is set for that user; a
  // value already present is kept.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Qt WebEngine needs shared contexts, and Qt honours this attribute only when it is set before
  // the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString PlayerFilesFolder() { return ProgramFolder() + QStringLiteral("/ruffle"); }

// Looks at files only and starts nothing. The helper is checked first, so when both parts are
// missing the reason names the helper. On success the reason is left untouched; it may be null.
bool PlayerAvailable(QString* why) {
  const QString helper = EngineHelperProgram();
  if (!QFileInfo(helper).isExecutable()) {
    if (why) *why = QStringLiteral("the web engine's helper program %1 is missing").arg(helper);
    return false;
  }
  // The script must have its exact name, while one .wasm file of whatever name is enough.
  const QDir folder(PlayerFilesFolder());
  if (!QFileInfo(folder.filePath(QStringLiteral("ruffle.js"))).isFile() ||
      folder.entryList({QStringLiteral("*.wasm")}, QDir::Files).isEmpty()) {
    if (why) *why = QStringLiteral("the player's files are missing from %1").arg(folder.path());
    return false;
  }
  return true;
}

// ---- PlayerView

PlayerView::PlayerView(QWidget* parent) : QWidget(parent), readyState_(kReadyStateUninitialized) {
  // The server comes first because the request filter and the page are both built from its
  // address, and the port in that address is known only after Listen.
  server_ = new PlayerServer(this);
  server_->SetPage(kPageHtml, kPagePolicy);
  server_->SetPlayerFolder(PlayerFilesFolder());
  const bool serving = server_->Listen();
  if (!serving) qWarning("player: no loopback port for the player's server");

  // Off the record: nothing is written to disk. (This engine keeps no code
  // it compiled on disk, for any profile: a disk cache would spare only the
  // loopback fetch of the player's files, not the compiling of its
  // WebAssembly.)
  profile_ = new QWebEngineProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  connect(profile_, &QWebEngineProfile::downloadRequested, this,
          [](QWebEngineDownloadRequest* download) { download->cancel(); });
  auto* filter = new PlayerRequestFilter(QUrl(server_->BaseUrl()), this);
  connect(filter, &PlayerRequestFilter::Refused, this, &PlayerView::RequestRefused);
  profile_->setUrlRequestInterceptor(filter);

  // Set on the profile rather than on one page, so each page made with this profile starts from
  // the same settings.
  QWebEngineSettings* s = profile_->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);  // caught by createWindow
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  // Goes with the "canvas" renderer that PushMovie asks for; change the two together.
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);  // the flip sound and the music
  // Addresses of schemes the engine does not know itself (mailto) pass
  // through acceptNavigationRequest too, which routes or refuses them; the
  // engine's own opener is never reached.
  s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);

  const QUrl home(server_->PageUrl());
  page_ = new PlayerPage(profile_, this, home);
  page_->setBackgroundColor(Qt::white);
  connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
    // Only entering is checked. Leaving is accepted even when full screen has since been
    // disallowed, so the window cannot get stuck.
    if (request.toggleOn() && !settings_.allowFullScreen) {
      request.reject();
      return;
    }
    request.accept();
    ToggleFullScreen(request.toggleOn());
  });
  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
  connect(page_, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            if (status == QWebEnginePage::NormalTerminationStatus) return;
            qWarning("player: the page's process ended (status %d, code %d)", static_cast<int>(status), code);
            // The script's side of the channel died with the process, so PushMovie must hold back
            // until OnPageReady runs again.
            pageReady_ = false;
            OnState(kReadyStateUninitialized);
          });

  channel_ = new QWebChannel(this);
  bridge_ = new PlayerBridge(this);
  // The name must match channel.objects.host in the page's script.
  channel_->registerObject(QStringLiteral("host"), bridge_);
  page_->setWebChannel(channel_);

  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QByteArray source;
  if (channelScript.open(QIODevice::ReadOnly)) source = channelScript.readAll();
  if (source.isEmpty()) qWarning("player: the web channel's script is missing");
  QWebEngineScript script;
  script.setName(QStringLiteral("player-host"));
  // The library goes first because the page's script constructs a QWebChannel as soon as it runs.
  // Without the library that fails, the page never reports ready and no movie is pushed.
  script.setSourceCode(QString::fromUtf8(source + '\n' + kPageScript));
  // By this point the document has a body to append the player to, and the player's script from
  // the head has run.
  script.setInjectionPoint(QWebEngineScript::DocumentReady);
  // The main world is where the page's own scripts live; from an isolated world
  // window.RufflePlayer would not be visible.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_->scripts().insert(script);

  view_ = new QWebEngineView(this);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  // Focus given to this widget goes on to the view, so key presses reach the movie.
  setFocusProxy(view_);

  // Comes last so that the channel and the injected script are in place before the document loads.
  if (serving) page_->load(home);
}

// Left to Qt, children are deleted in the order they were added, which would take the profile
// before the page made from it.
PlayerView::~PlayerView() {
  // The page goes before its profile, the view before its page.
  delete view_;
  delete page_;
  qDeleteAll(findChildren<LinkCatcherPage*>(Qt::FindDirectChildrenOnly));
  delete profile_;
}

bool PlayerView::IsServing() const { return server_->IsListening(); }

// Only the background shows at once. Scale, alignment and frame rate are read by PushMovie, so
// they take effect at the next push; the full-screen permission is also read at each request.
void PlayerView::SetSettings(const PlayerSettings& settings) {
  settings_ = settings;
  SetPageColour(settings.background);
}

// A negative colour means none was chosen and gives white. QColor ignores the alpha byte here, so
// 0x00FF0000 is opaque red.
void PlayerView::SetPageColour(int32_t colour) {
  page_->setBackgroundColor(colour >= 0 ? QColor(QRgb(static_cast<uint32_t>(colour))) : QColor(Qt::white));
}

// The path is kept even when the page is not ready, for OnPageReady to push later. A missing file
// is pushed too, since that is what clears the previous movie from the page.
void PlayerView::Load(const QString& moviePath) {
  moviePath_ = moviePath;
  const QFileInfo movie(moviePath);
  OnState(movie.isFile() ? kReadyStateLoading : kReadyStateUninitialized);
  PushMovie();
}

void PlayerView::OnPageReady() {
  pageReady_ = true;
  if (!moviePath_.isEmpty()) PushMovie();
}

void PlayerView::OnFSCommand(const QString& command, const QString& args) {
  emit FSCommand(command, args);
  // Printed once the page's call has returned: printing runs the event
  // loop while the pages are drawn.
  if (command == QLatin1String("print")) QTimer::singleShot(0, this, [this, args] { PrintPages(args); });
}

// Movie names are resolved against the current movie's folder. Printed carries the number of pages
// handed over, or 0 when there was nothing to print or the target failed.
void PlayerView::PrintPages(const QString& args) {
  // Rendering runs the event loop, so a second print command can arrive midway; it is dropped
  // without a Printed signal.
  if (printing_ || moviePath_.isEmpty()) return;
  const QStringList movies = PrintRequestMovies(args, QFileInfo(moviePath_).absolutePath());
  if (movies.isEmpty()) {
    emit Printed(0);
    return;
  }
  // A target set from outside is only borrowed; the printer made here lives until the function
  // returns.
  std::unique_ptr<PrintTarget> own;
  PrintTarget* target = printTarget_;
  if (!target) {
    own = std::make_unique<PrinterTarget>(std::make_unique<QPrinter>(QPrinter::HighResolution), true);
    target = own.get();
  }
  // The widget may be destroyed while the event loop runs inside Begin or Render. After each, a
  // null pointer means returning without touching a member.
  QPointer<PlayerView> self(this);
  printing_ = true;
  int printed = 0;
  const bool begun = target->Begin(window(), static_cast<int>(movies.size()));
  if (!self) return;
  if (begun) {
    MovieRenderer renderer;
    for (const QString& movie : movies) {
      QSizeF size;
      // A movie without a readable frame size is skipped and not counted, so with three movies and
      // one skipped, Begin hears 3 and Printed says 2.
      if (!MovieFrameSize(movie, &size)) continue;
      // A frame of 612 by 792 points becomes 1224 by 1584 pixels; a side of 2500 points would need
      // 5000 and gets 4000. Each side is limited by itself, and the page still carries the true
      // size in points.
      const QSize pixels(std::clamp(qRound(size.width() * kPrintPixelsPerPoint), 1, kMaxPrintPixels),
                         std::clamp(qRound(size.height() * kPrintPixelsPerPoint), 1, kMaxPrintPixels));
      const PrintedPage page{movie, size, renderer.Render(movie, pixels)};
      if (!self) return;
      target->AddPage(page);
      ++printed;
    }
    if (!target->End()) printed = 0;
  }
  printing_ = false;
  emit Printed(printed);
}

// Repeats are swallowed, and the state is stored before the signal so that a handler reading it
// back sees the new value.
void PlayerView::OnState(int state) {
  if (readyState_ == state) return;
  readyState_ = state;
  emit ReadyStateChanged(state);
}

void PlayerView::PushMovie() {
  if (!pageReady_) return;
  const QFileInfo movie(moviePath_);
  QVariantMap config;
  // With no background chosen the text is empty: the page turns white, while the page's script
  // changes the empty backgroundColor to null, forcing no colour on the movie.
  const QString colour = settings_.background >= 0 ? ColourText(settings_.background) : QString();
  config[QStringLiteral("pageColor")] = colour.isEmpty() ? QStringLiteral("#ffffff") : colour;
  if (!movie.isFile()) {
    // An empty folder ends serving under movie/, and the empty address below makes the page remove
    // its player.
    server_->SetMovieFolder({});
    config[QStringLiteral("url")] = QString();
    emit bridge_->loadMovie(config);
    return;
  }
  server_->SetMovieFolder(movie.absolutePath());
  const QString folderUrl = server_->MovieFolderUrl();
  // Encoding keeps characters such as '#' or '?' from cutting the address short: "a b#1.swf"
  // becomes "a%20b%231.swf". The result is plain ASCII, so Latin-1 loses nothing.
  config[QStringLiteral("url")] = folderUrl + QString::fromLatin1(QUrl::toPercentEncoding(movie.fileName()));
  config[QStringLiteral("base")] = folderUrl;
  config[QStringLiteral("publicPath")] = server_->PlayerUrl();
  config[QStringLiteral("allowScriptAccess")] = true;  // without it the player drops FSCommand calls
  config[QStringLiteral("autoplay")] = QStringLiteral("on");
  config[QStringLiteral("splashScreen")] = false;
  config[QStringLiteral("unmuteOverlay")] = QStringLiteral("hidden");
  config[QStringLiteral("letterbox")] = QStringLiteral("off");
  config[QStringLiteral("preferredRenderer")] = QStringLiteral("canvas");
  config[QStringLiteral("polyfills")] = false;
  config[QStringLiteral("allowFullscreen")] = settings_.allowFullScreen;
  config[QStringLiteral("salign")] = settings_.salign;
  config[QStringLiteral("scale")] = settings_.scale.toLower();
  config[QStringLiteral("backgroundColor")] = colour;
  // Sent as it is; the page's script drops the option unless it is above zero.
  config[QStringLiteral("frameRate")] = settings_.frameRate;
  config[QStringLiteral("openUrlMode")] = QStringLiteral("allow");
  // The player's own device face has the Latin letters only: the movie's
  // texts in the device faces (_sans, _serif, _typewriter) take the first
  // face it needs instead; a text may name any of them.
  const std::vector<PlayerFont> fonts = PlayerFontsFor(FacesForMovie(moviePath_));
  QStringList files;
  QVariantList sources, names;
  for (const PlayerFont& font : fonts) {
    files.append(font.file);
    sources.append(server_->FontUrl(font.file));
    names.append(font.name);
  }
  // Must precede the signal below, because the page may ask for the fonts as soon as it gets the
  // configuration. It is called with an empty list too.
  server_->SetFontFiles(files);
  if (!sources.isEmpty()) {
    config[QStringLiteral("fontSources")] = sources;
    QVariantMap defaults;
    for (const char* name : {"sans", "serif", "typewriter"}) defaults[QString::fromLatin1(name)] = names;
    config[QStringLiteral("defaultFonts")] = defaults;
  }
  // The server's folders and fonts are set by now, so the page's first requests find them.
  emit bridge_->loadMovie(config);
}

// Only web and mail addresses leave the player; other schemes end in NavigationRefused. LinkOpened
// is emitted before the link is handed on, whether an opener is set or the desktop takes it.
void PlayerView::RouteLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
    emit NavigationRefused(url);
    return;
  }
  emit LinkOpened(url);
  if (opener_) {
    opener_(url);
    return;
  }
  // Held in a local so that the pointer stays valid throughout the call.
  const QByteArray address = url.toEncoded();
  ShellExecuteA(nullptr, "open", address.constData(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Acts on the top-level window, not on this widget.
void PlayerView::ToggleFullScreen(bool on) {
  QWidget* top = window();
  if (on) {
    // The full-screen bit is masked out so that restoring this state really leaves full screen; a
    // maximized window comes back maximized.
    windowStateBeforeFullScreen_ = top->windowState() & ~Qt::WindowFullScreen;
    top->setWindowState(top->windowState() | Qt::WindowFullScreen);
  } else {
    top->setWindowState(windowStateBeforeFullScreen_);
  }
}

}  // namespace viewer
