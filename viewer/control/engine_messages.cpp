#include "viewer/control/engine_messages.h"

#include <QByteArray>
#include <QLatin1String>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace viewer {

namespace {

// What the toolkit says for the engine as it starts: the runtime folder it
// falls back to, a graphics context it could not make, the sandbox it was
// told to do without.
constexpr const char* kEngineWarnings[] = {
    "QStandardPaths: ",
    "WebEngineContext used before QtWebEngineCore::initialize()",
    "No suitable graphics backend found",
    "Sandboxing disabled by user.",
};

QtMessageHandler g_next = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsEngineNoise(type, context.category, message)) return;
  if (g_next) {
    g_next(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

bool IsEngineNoise(QtMsgType type, const char* category, const QString& message) {
  // The engine's reports of its set-up (the parameters it started with).
  if (category && std::strncmp(category, "qt.webengine", 12) == 0) return type != QtCriticalMsg && type != QtFatalMsg;
  if (type == QtCriticalMsg || type == QtFatalMsg) return false;
  for (const char* known : kEngineWarnings)
    if (message.startsWith(QLatin1String(known))) return true;
  return false;
}

void QuietEngineMessages() {
  static bool done = false;
  if (done) return;
  done = true;
  const QByteArray asked = qgetenv(kEngineLogVariable);
  if (!asked.isEmpty() && asked != "0") return;
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray("--log-level=3") : "--log-level=3 " + flags);
  g_next = qInstallMessageHandler(Filter);
}

}  // namespace viewer
