// The reader movie played in the real control (the independent player in
// the web engine): a three-page publication made by the page converter is
// shown, turned, followed through a page link and browsed by its
// thumbnails, as a reader would, at 1280 x 800.
//
// The reader tells what it shows through fscommand("reader", ...); the
// pictures say that the pages' content is really on the screen. Where to
// click comes from the reader's own layout rules (its layout constants are
// read from its program) and from where the fixture draws on its pages; a
// picture check first makes sure a control is where the rules put it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "siblings/tests/played/reader_on_stage.h"
#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"
#include "viewer/control/player_view.h"
#include "viewer/testing/movie_stage.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using viewer::testing::MovieStage;
using viewer::testing::RunUntil;
using siblingstest::Centre;
using siblingstest::Dark;
using siblingstest::ReaderLayout;
using siblingstest::Share;
using siblingstest::ShareNear;
using siblingstest::White;

const auto* const kPlayer = ::testing::AddGlobalTestEnvironment(new viewer::testing::PlayerEnvironment);

const QSize kStage(1280, 800);
constexpr uint32_t kBackground = 0x888888;  // grey either way round

// The fixture's publication on a stage of kStage's size.
siblingstest::ReaderShape ShapeOf(const siblingstest::PublicationSpec& spec) {
  return {.stage = kStage,
          .pageWidth = siblingstest::kPageWidth,
          .pageHeight = siblingstest::kPageHeight,
          .pages = spec.pages,
          .flipping = spec.flipping,
          .thumbnails = spec.thumbnails};
}

// Maps a rectangle of a page (points) to the stage with a point mapper.
template <typename Map>
QRectF OnStage(const siblingstest::PageRect& r, Map map) {
  return QRectF(map(r.x, r.y), map(r.x + r.w, r.y + r.h));
}

// What page n shows where a page of it is drawn: its band in its colour
// (away from the title), "Page n" in white on the band, the dark line of
// text, white paper under it. `map` takes page points to the stage.
template <typename Map>
void ExpectPage(const QImage& picture, int n, Map map) {
  SCOPED_TRACE("page " + std::to_string(n));
  const siblingstest::PageRect band = siblingstest::BandRect();
  // The band's right part holds no letters.
  const siblingstest::PageRect plain = {band.x + band.w * 0.7, band.y + band.h * 0.1, band.w * 0.25, band.h * 0.8};
  EXPECT_GT(ShareNear(picture, OnStage(plain, map), siblingstest::BandColour(n), 12), 0.95);
  const siblingstest::PageRect title = {band.x, band.y, band.w * 0.6, band.h};
  EXPECT_GT(Share(picture, OnStage(title, map), White), 0.05);
  const siblingstest::PageRect line = siblingstest::TextLineRect(n);
  EXPECT_GT(Share(picture, OnStage(line, map), Dark), 0.03);
  const siblingstest::PageRect below = {line.x, line.y + 3 * line.h, line.w, line.h};
  EXPECT_GT(Share(picture, OnStage(below, map), White), 0.99);
}

// Where thumbnail n shows a part of a page (points from the page's top
// left).
QRectF InThumb(const ReaderLayout& layout, int n, const siblingstest::PageRect& r) {
  const QRectF t = layout.Thumb(n);
  const double k = t.width() / siblingstest::kPageWidth;
  return {t.x() + r.x * k, t.y() + r.y * k, r.w * k, r.h * k};
}

// The plain middle of page n's band in its thumbnail.
QRectF ThumbBand(const ReaderLayout& layout, int n) {
  const siblingstest::PageRect band = siblingstest::BandRect();
  return InThumb(layout, n, {band.x + band.w * 0.7, band.y + band.h * 0.3, band.w * 0.2, band.h * 0.4});
}

// Whether every thumbnail shows its page's band (the pictures arrive a
// while after the strip opens).
bool ThumbnailsShown(const QImage& picture, const ReaderLayout& layout, int pages) {
  for (int n = 1; n <= pages; ++n)
    if (ShareNear(picture, ThumbBand(layout, n), siblingstest::BandColour(n), 24) < 0.8) return false;
  return true;
}

// Each thumbnail is its own page's picture: the band in the page's colour
// and the line of text under it.
void ExpectThumbnails(const QImage& strip, const ReaderLayout& layout, int pages) {
  for (int n = 1; n <= pages; ++n) {
    SCOPED_TRACE("thumbnail " + std::to_string(n));
    EXPECT_GT(ShareNear(strip, ThumbBand(layout, n), siblingstest::BandColour(n), 24), 0.8);
    siblingstest::PageRect line = siblingstest::TextLineRect(n);
    line.h += 1;
    // The line's glyphs are drawn at their em, which fills less of the text
    // cell than the whole cell height: a few dark pixels in the small strip.
    EXPECT_GT(Share(strip, InThumb(layout, n, line), [](QRgb p) { return qGray(p) < 200; }), 0.02);
  }
}

class ReaderPlayedE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!viewer::PlayerAvailable(&why)) GTEST_SKIP() << "the player is not installed: " << why.toStdString();
  }

  bool Make(const std::string& name, const siblingstest::PublicationSpec& spec) {
    folder_ = lwtest::TestOutputDir("siblings/played") / name;
    std::string error;
    bool made = siblingstest::MakePublication(folder_, spec, &error);
    EXPECT_TRUE(made) << error;
    return made;
  }

  // Waits until the reader has said `what` (after what it said before the
  // last wait).
  bool WaitForReader(MovieStage& stage, const QString& what, milliseconds timeout = milliseconds(10000)) {
    return siblingstest::WaitForReader(stage, &heard_, what, timeout);
  }

  // Takes pictures until `shown` holds for one (the page movies and the
  // thumbnails arrive a while after the reader asked for them), then one
  // more once the picture is still; it is kept in the test output.
  QImage WaitForPicture(MovieStage& stage, const std::string& name, const std::function<bool(const QImage&)>& shown,
                        milliseconds timeout = milliseconds(10000)) {
    RunUntil([&] { return shown(stage.Grab()); }, timeout);
    QImage picture = stage.GrabSettled();
    picture.save(QString::fromStdString((folder_ / (name + ".png")).string()));
    return picture;
  }

  fs::path folder_;
  size_t heard_ = 0;
};

TEST_F(ReaderPlayedE2e, FlippingBookTurnsFollowsItsLinkAndShowsThumbnails) {
  siblingstest::PublicationSpec spec;
  spec.background = kBackground;
  ASSERT_TRUE(Make("flipping", spec));
  const ReaderLayout layout(ShapeOf(spec));
  const auto left = [&](double x, double y) { return layout.FlipPoint(-1, x, y); };
  const auto right = [&](double x, double y) { return layout.FlipPoint(1, x, y); };
  const siblingstest::PageRect band = siblingstest::BandRect();
  const auto bandShows = [&](auto map, int n) {
    return [&, map, n](const QImage& p) {
      return ShareNear(p, OnStage({band.x + band.w * 0.7, band.y + 10, 20, 20}, map), siblingstest::BandColour(n),
                       12) > 0.9;
    };
  };

  MovieStage stage({.size = kStage});
  ASSERT_TRUE(stage.Show(QString::fromStdString((folder_ / "main.swf").string())));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 0 1")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("ready")));

  // The cover alone, right of the spine; nothing on the left.
  QImage cover = WaitForPicture(stage, "flipping-1-cover", bandShows(right, 1));
  ExpectPage(cover, 1, right);
  EXPECT_GT(ShareNear(cover, OnStage({0, 0, siblingstest::kPageWidth, siblingstest::kPageHeight}, left),
                      kBackground, 4),
            0.99);

  // The arrow key turns the page over: during the turn page 3 comes out
  // from under the turning page bit by bit (a picture shows part of its
  // band), where a jump would show all of it at once.
  stage.Click(Centre(QRectF(kStage.width() - 100, 4, 80, 30)));  // the top strip, away from the logo: focus
  stage.PressKey(Qt::Key_Right);
  const QRectF rightBand = OnStage(band, right);
  std::vector<double> uncovered;
  const size_t before = stage.FSCommands().size();
  RunUntil(
      [&] {
        uncovered.push_back(ShareNear(stage.Grab(), rightBand, siblingstest::BandColour(3), 12));
        return stage.FSCommands().size() > before;
      },
      milliseconds(5000));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 1 2 3")));
  QImage spread = WaitForPicture(stage, "flipping-2-spread", [&](const QImage& p) {
    return bandShows(left, 2)(p) && bandShows(right, 3)(p);
  });
  ExpectPage(spread, 2, left);
  ExpectPage(spread, 3, right);
  const double whole = ShareNear(spread, rightBand, siblingstest::BandColour(3), 12);
  EXPECT_TRUE(std::any_of(uncovered.begin(), uncovered.end(), [&](double share) {
    return share > 0.05 && share < 0.85 * whole;
  })) << "no picture of page 3 coming out during the turn among " << uncovered.size();

  // The link on page 3 goes to page 1.
  const QPoint link = Centre(OnStage(siblingstest::LinkRect(3, 0, spec), right));
  stage.Click(link);
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 0 1")));
  ExpectPage(WaitForPicture(stage, "flipping-3-linked", bandShows(right, 1)), 1, right);

  // The bar's next button turns again; the picture first says the button is
  // where the layout puts it.
  const QRectF next = layout.BarItem("next");
  QImage bar = stage.Grab();
  EXPECT_GT(ShareNear(bar, next.adjusted(2, 2, -2, -2), siblingstest::kBarButtonColour, 24), 0.5);
  stage.Click(Centre(next));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 1 2 3")));

  // The thumbnails: three, each its page's picture; a click on one goes to
  // its page.
  stage.Click(Centre(layout.BarItem("thumbs")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("thumbnails 3")));
  ExpectThumbnails(WaitForPicture(stage, "flipping-4-thumbnails",
                                  [&](const QImage& p) { return ThumbnailsShown(p, layout, spec.pages); }),
                   layout, spec.pages);
  stage.Click(Centre(layout.Thumb(1)));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 0 1")));
  EXPECT_TRUE(stage.Links().empty());
  EXPECT_TRUE(stage.Refused().empty());
}

// Sends a turn of the mouse wheel (one notch; negative: towards the reader)
// to the stage at a point.
void Wheel(MovieStage& stage, QPoint at, int notches) {
  QWidget* view = stage.View().WebView();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

TEST_F(ReaderPlayedE2e, ScrollingColumnScrollsFollowsItsLinkAndShowsThumbnails) {
  siblingstest::PublicationSpec spec;
  spec.flipping = false;
  spec.background = kBackground;
  ASSERT_TRUE(Make("scrolling", spec));
  const ReaderLayout layout(ShapeOf(spec));
  const siblingstest::PageRect band = siblingstest::BandRect();
  const auto at = [&](int page, double scrollY, bool thumbsOpen = false) {
    return [&layout, page, scrollY, thumbsOpen](double x, double y) {
      return layout.ColumnPoint(page, x, y, scrollY, thumbsOpen);
    };
  };
  const auto bandShows = [&](int n, double scrollY, bool thumbsOpen = false) {
    return [&, n, scrollY, thumbsOpen](const QImage& p) {
      return ShareNear(p, OnStage({band.x + band.w * 0.7, band.y + 10, 20, 20}, at(n, scrollY, thumbsOpen)),
                       siblingstest::BandColour(n), 12) > 0.9;
    };
  };

  MovieStage stage({.size = kStage});
  ASSERT_TRUE(stage.Show(QString::fromStdString((folder_ / "main.swf").string())));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 1")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("ready")));
  ExpectPage(WaitForPicture(stage, "scrolling-1", bandShows(1, 0)), 1, at(1, 0));

  // The bar's next button scrolls to page 2, the wheel on to page 3.
  const QRectF next = layout.BarItem("next");
  EXPECT_GT(ShareNear(stage.Grab(), next.adjusted(2, 2, -2, -2), siblingstest::kBarButtonColour, 24), 0.5);
  stage.Click(Centre(next));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 2")));
  const double second = layout.ScrollFor(2);
  ExpectPage(WaitForPicture(stage, "scrolling-2", bandShows(2, second)), 2, at(2, second));

  Wheel(stage, Centre(QRectF(0, 0, kStage.width(), kStage.height())), -1);
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 3")));
  const double third = layout.ScrollFor(3);
  ExpectPage(WaitForPicture(stage, "scrolling-3", bandShows(3, third)), 3, at(3, third));

  // The link on page 3 scrolls back to page 1.
  stage.Click(Centre(OnStage(siblingstest::LinkRect(3, 0, spec), at(3, third))));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 1")));
  ExpectPage(WaitForPicture(stage, "scrolling-4-linked", bandShows(1, 0)), 1, at(1, 0));

  // The thumbnails: the column shrinks above the strip; a click on the
  // third scrolls to page 3.
  stage.Click(Centre(layout.BarItem("thumbs")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("thumbnails 3")));
  ExpectThumbnails(WaitForPicture(stage, "scrolling-5-thumbnails",
                                  [&](const QImage& p) { return ThumbnailsShown(p, layout, spec.pages); }),
                   layout, spec.pages);
  stage.Click(Centre(layout.Thumb(3)));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 3")));
  const double picked = layout.ScrollFor(3, true);
  ExpectPage(WaitForPicture(stage, "scrolling-6-thumbnail-picked", bandShows(3, picked, true)), 3,
             at(3, picked, true));
  EXPECT_TRUE(stage.Links().empty());
  EXPECT_TRUE(stage.Refused().empty());
}

}  // namespace
