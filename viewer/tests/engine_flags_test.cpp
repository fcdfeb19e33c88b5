// The flags the viewer gives the web engine go before the person's own.
#include <gtest/gtest.h>

#include <QByteArray>

#include "viewer/control/player_view.h"

namespace {

TEST(EngineFlags, OursComeFirstSoThePersonsOwnStillWin) {
  const QByteArray own =
      "--disable-features=AudioServiceOutOfProcess --no-unsandboxed-zygote --js-flags=--liftoff-only";
  struct Case {
    QByteArray given;
    QByteArray expected;
  };
  const Case cases[] = {
      {"", own},
      {"  ", own},
      {"--log-level=3", own + " --log-level=3"},
      {"--log-level=3 --disable-features=Foo", own + " --log-level=3 --disable-features=Foo"},
      {own + " --log-level=3", own + " --log-level=3"},  // a second preparation
      {"--js-flags=--no-liftoff", own + " --js-flags=--no-liftoff"},  // the engine takes the last
  };
  for (const Case& c : cases) EXPECT_EQ(viewer::WithEngineProcessFlags(c.given), c.expected) << c.given.constData();
}

}  // namespace
