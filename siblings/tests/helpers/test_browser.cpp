// A web browser for the package tests: the web engine's view (offscreen in
// the tests) opens the address it is handed, as the desktop's opener hands
// it to a browser, waits until the player on the page has read the movie,
// writes the movie's width, height and version to $LW_RECORD_FILE, then
// leaves the page as a person closing it would, and ends. Without the
// movie after a minute it writes "no movie" and ends with status 1.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr char kMetadata[] = R"(
(function () {
  const player = document.getElementById('player');
  const metadata = player && player.ruffle ? player.ruffle().metadata : null;
  return metadata ? metadata.width + ' ' + metadata.height + ' ' + metadata.swfVersion : '';
})()
)";

void Record(const QString& text) {
  const char* record = std::getenv("LW_RECORD_FILE");
  if (record) std::ofstream(record, std::ios::app) << text.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // As root the engine cannot start its sandbox.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1000, 800);
  view.show();
  view.load(QUrl(QString::fromUtf8(argv[1])));

  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    view.page()->runJavaScript(QString::fromLatin1(kMetadata), [&](const QVariant& result) {
      const QString text = result.toString();
      if (done || text.isEmpty()) return;
      done = true;
      Record(text);
      // Leaving the page is what closing its tab does for the page.
      view.load(QUrl(QStringLiteral("about:blank")));
      QTimer::singleShot(2000, &app, [&] { app.exit(0); });
    });
  });
  poll.start(250);
  QTimer::singleShot(60000, &app, [&] {
    if (done) return;
    Record(QStringLiteral("no movie"));
    app.exit(1);
  });
  return app.exec();
}
