// The web engine's own start-up talk is told from the viewer's messages and
// from warnings that may be real trouble.
#include <gtest/gtest.h>

#include <QString>

#include "viewer/control/engine_messages.h"

namespace {

TEST(EngineMessages, TheEnginesTalkIsNoiseAndEverythingElseShows) {
  struct Case {
    QtMsgType type;
    const char* category;
    const char* message;
    bool noise;
  };
  const Case cases[] = {
      {QtWarningMsg, "default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
      {QtInfoMsg, "default", "Sandboxing disabled by user.", true},
      {QtWarningMsg, "default",
       "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed.", true},
      {QtWarningMsg, "default", "No suitable graphics backend found", true},
      {QtInfoMsg, "qt.webenginecontext", "\n\nGL Type: disabled\nInit Parameters:\n *  no-sandbox", true},
      {QtWarningMsg, "qt.webengine.compositor", "anything", true},
      // The viewer's own messages.
      {QtWarningMsg, "default", "player: the page's process ended (status 2, code 9)", false},
      {QtWarningMsg, "default", "player: no loopback port for the player's server", false},
      // Trouble the person needs to hear of, even from the engine.
      {QtCriticalMsg, "qt.webenginecontext", "the engine could not start", false},
      {QtFatalMsg, "default", "QStandardPaths: impossible", false},
      {QtWarningMsg, "qt.qpa.xcb", "could not connect to display :9", false},
      {QtWarningMsg, "default", "a warning nobody knows", false},
      {QtDebugMsg, "default", "Sandboxing disabled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(viewer::IsEngineNoise(c.type, c.category, QString::fromUtf8(c.message)), c.noise);
  }
  EXPECT_FALSE(viewer::IsEngineNoise(QtWarningMsg, nullptr, QStringLiteral("player: x")));
}

}  // namespace
