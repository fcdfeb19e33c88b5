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
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "siblings/tests/played/reader_on_stage.h"
#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"
#include "viewer/control/page_printer.h"
#include "viewer/control/player_server.h"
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

// Whether a picture shows page n drawn whole where `map` puts it, by the
// measures ExpectPage checks: what a test waits for before it looks (a
// page half drawn, or still turning, shows part of its band).
template <typename Map>
bool PageShown(const QImage& picture, int n, Map map) {
  const siblingstest::PageRect band = siblingstest::BandRect();
  const siblingstest::PageRect plain = {band.x + band.w * 0.7, band.y + band.h * 0.1, band.w * 0.25, band.h * 0.8};
  const siblingstest::PageRect title = {band.x, band.y, band.w * 0.6, band.h};
  const siblingstest::PageRect line = siblingstest::TextLineRect(n);
  const siblingstest::PageRect below = {line.x, line.y + 3 * line.h, line.w, line.h};
  return ShareNear(picture, OnStage(plain, map), siblingstest::BandColour(n), 12) > 0.95 &&
         Share(picture, OnStage(title, map), White) > 0.05 && Share(picture, OnStage(line, map), Dark) > 0.03 &&
         Share(picture, OnStage(below, map), White) > 0.99;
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

// Sends a turn of the mouse wheel (one notch; negative: towards the reader)
// to the stage at a point.
void Wheel(MovieStage& stage, QPoint at, int notches) {
  QWidget* view = stage.View().WebView();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}


// A zoom step of the reader (its ZOOMS list).
double ReaderZoom(int step) {
  const std::string script = loomwork::kReaderScript;
  const size_t at = script.find("var ZOOMS = [");
  if (at == std::string::npos) {
    ADD_FAILURE() << "the reader's program has no ZOOMS";
    return 1;
  }
  const char* p = script.c_str() + at + std::strlen("var ZOOMS = [");
  for (int i = 0; i < step; ++i) p = std::strchr(p, ',') + 1;
  return std::strtod(p, nullptr);
}

// The first row of a column (from the top of the picture) whose pixel is
// near a colour; -1 when there is none.
int FirstRowNear(const QImage& picture, int x, uint32_t rgb) {
  for (int y = 0; y < picture.height(); ++y)
    if (siblingstest::Distance(picture.pixel(x, y), rgb) <= 12) return y;
  return -1;
}

// The lines of ink in a rectangle of a picture: runs of rows with a dark
// pixel, each with the columns it inks (first, last, how many).
struct InkLine {
  int top = 0, bottom = 0, left = 0, right = 0, columns = 0;
};
std::vector<InkLine> InkLines(const QImage& picture, const QRect& area) {
  std::vector<InkLine> lines;
  const QRect r = area.intersected(picture.rect());
  bool inLine = false;
  for (int y = r.top(); y <= r.bottom() + 1; ++y) {
    bool ink = false;
    for (int x = r.left(); y <= r.bottom() && x <= r.right() && !ink; ++x) ink = qGray(picture.pixel(x, y)) < 150;
    if (ink && !inLine) lines.push_back({y, y, 0, 0, 0});
    if (ink) lines.back().bottom = y;
    inLine = ink;
  }
  for (InkLine& line : lines) {
    line.left = r.right();
    for (int x = r.left(); x <= r.right(); ++x) {
      bool ink = false;
      for (int y = line.top; y <= line.bottom && !ink; ++y) ink = qGray(picture.pixel(x, y)) < 150;
      if (!ink) continue;
      ++line.columns;
      line.left = std::min(line.left, x);
      line.right = std::max(line.right, x);
    }
  }
  return lines;
}

// A second of silence as MPEG-1 layer III: mono frames at 128 kbit/s and
// 44.1 kHz (417 bytes each) whose side information and data are zero.
std::vector<uint8_t> SilentMp3() {
  std::vector<uint8_t> out;
  for (int frame = 0; frame < 39; ++frame) {
    const size_t at = out.size();
    out.resize(at + 417, 0);
    out[at] = 0xFF;
    out[at + 1] = 0xFB;
    out[at + 2] = 0x90;
    out[at + 3] = 0xC0;
  }
  return out;
}

// A JPEG picture of one colour.
std::vector<uint8_t> JpegOf(QSize size, QColor colour) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", 95);
  return {bytes.begin(), bytes.end()};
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
  bool WaitForReader(MovieStage& stage, const QString& what, milliseconds timeout = milliseconds(30000)) {
    return siblingstest::WaitForReader(stage, &heard_, what, timeout);
  }

  // Takes pictures until `shown` holds for one that is also still (the
  // page movies and the thumbnails arrive a while after the reader asked
  // for them, and are drawn over some frames), or the time is up; the last
  // is kept in the test output.
  QImage WaitForPicture(MovieStage& stage, const std::string& name, const std::function<bool(const QImage&)>& shown,
                        milliseconds timeout = milliseconds(30000)) {
    const QImage picture = stage.GrabWhenShown(shown, timeout);
    picture.save(QString::fromStdString((folder_ / (name + ".png")).string()));
    return picture;
  }

  fs::path folder_;
  size_t heard_ = 0;
};

TEST_F(ReaderPlayedE2e, FlippingBookTurnsFollowsItsLinksAndShowsThumbnails) {
  siblingstest::PublicationSpec spec;
  spec.background = kBackground;
  spec.links = {{3, 1}, {1, 3}};
  ASSERT_TRUE(Make("flipping", spec));
  const ReaderLayout layout(ShapeOf(spec));
  const auto left = [&](double x, double y) { return layout.FlipPoint(-1, x, y); };
  const auto right = [&](double x, double y) { return layout.FlipPoint(1, x, y); };
  const siblingstest::PageRect band = siblingstest::BandRect();
  const auto bandShows = [](auto map, int n) {
    return [map, n](const QImage& p) { return PageShown(p, n, map); };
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
      milliseconds(15000));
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

  // The strip closed, the link on page 1 goes to page 3, on the right of
  // the second spread.
  stage.Click(Centre(layout.BarItem("thumbs")));
  stage.Click(Centre(OnStage(siblingstest::LinkRect(1, 0, spec), right)));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 1 2 3")));

  // Zoomed in, paginated reading still turns the page at a turn of the
  // wheel; zoomed out again, the spread is where it was.
  ExpectPage(WaitForPicture(stage, "flipping-5-linked-forward", bandShows(right, 3)), 3, right);
  // With the pointer near the top left of the book's area, the spread shows
  // from near its top left corner: page 2, bigger.
  const QImage unzoomed = stage.GrabSettled();
  stage.Click(Centre(layout.BarItem("zoomIn")));
  const double zoom = ReaderZoom(1);
  const QPointF pointer = layout.ViewArea(false).topLeft() + QPointF(40, 40);
  ASSERT_TRUE(RunUntil([&] { return stage.Grab() != unzoomed; }, milliseconds(10000))) << "the zoom was not drawn";
  stage.GrabSettled();
  // The pointer goes there as a hand moves it, in steps (one lost step
  // moves the spread by a few pixels only).
  for (int step = 6; step >= 0; --step) {
    stage.MoveMouse(pointer.toPoint() + QPoint(step * 8, step * 8));
    stage.Wait(milliseconds(40));
  }
  const auto panned = [&](double x, double y) { return layout.PannedPoint(zoom, pointer, -1, x, y); };
  ExpectPage(WaitForPicture(stage, "flipping-6-zoomed", bandShows(panned, 2)), 2, panned);
  Wheel(stage, Centre(layout.FlipPage(1)), 1);
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 0 1")));
  stage.Click(Centre(layout.BarItem("zoomOut")));
  ExpectPage(WaitForPicture(stage, "flipping-7-zoomed-out", bandShows(right, 1)), 1, right);

  // The company name as the logo, white on the dark grey background.
  EXPECT_GT(Share(stage.Grab(), layout.Logo(100), White), 0.05);
  EXPECT_TRUE(stage.Links().empty());
  EXPECT_TRUE(stage.Refused().empty());
}

TEST_F(ReaderPlayedE2e, ScrollingColumnScrollsFollowsItsLinksAndShowsThumbnails) {
  siblingstest::PublicationSpec spec;
  spec.flipping = false;
  spec.background = kBackground;
  spec.links = {{3, 1}, {1, 3}};
  ASSERT_TRUE(Make("scrolling", spec));
  const ReaderLayout layout(ShapeOf(spec));
  const auto at = [&](int page, double scrollY, bool thumbsOpen = false) {
    return [&layout, page, scrollY, thumbsOpen](double x, double y) {
      return layout.ColumnPoint(page, x, y, scrollY, thumbsOpen);
    };
  };
  const auto bandShows = [&](int n, double scrollY, bool thumbsOpen = false) {
    return [&, n, scrollY, thumbsOpen](const QImage& p) { return PageShown(p, n, at(n, scrollY, thumbsOpen)); };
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

  // The link on page 1 scrolls to page 3 itself, not to the first page of
  // its spread.
  stage.Click(Centre(OnStage(siblingstest::LinkRect(1, 0, spec), at(1, 0))));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 3")));
  ExpectPage(WaitForPicture(stage, "scrolling-5-linked-forward", bandShows(3, third)), 3, at(3, third));

  // The thumbnails: the column shrinks above the strip; a click on the
  // second scrolls to page 2.
  stage.Click(Centre(layout.BarItem("thumbs")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("thumbnails 3")));
  ExpectThumbnails(WaitForPicture(stage, "scrolling-6-thumbnails",
                                  [&](const QImage& p) { return ThumbnailsShown(p, layout, spec.pages); }),
                   layout, spec.pages);
  stage.Click(Centre(layout.Thumb(2)));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 2")));
  const double picked = layout.ScrollFor(2, true);
  ExpectPage(WaitForPicture(stage, "scrolling-7-thumbnail-picked", bandShows(2, picked, true)), 2,
             at(2, picked, true));
  EXPECT_TRUE(stage.Links().empty());
  EXPECT_TRUE(stage.Refused().empty());
}

TEST_F(ReaderPlayedE2e, RightToLeftBookReadContinuouslyShowsItsLogoAndZoomsIntoAPage) {
  siblingstest::PublicationSpec spec;
  spec.background = kBackground;
  spec.rightToLeft = true;
  spec.continuous = true;
  spec.logo = "[logopic]";
  spec.logoPicture = JpegOf({120, 30}, QColor(0xF0, 0x90, 0x20));
  ASSERT_TRUE(Make("right-to-left", spec));
  siblingstest::ReaderShape shape = ShapeOf(spec);
  shape.rightToLeft = true;
  const ReaderLayout layout(shape);
  const auto left = [&](double x, double y) { return layout.FlipPoint(-1, x, y); };
  const auto right = [&](double x, double y) { return layout.FlipPoint(1, x, y); };
  const siblingstest::PageRect band = siblingstest::BandRect();
  const auto bandShows = [](auto map, int n) {
    return [map, n](const QImage& p) { return PageShown(p, n, map); };
  };

  MovieStage stage({.size = kStage});
  ASSERT_TRUE(stage.Show(QString::fromStdString((folder_ / "main.swf").string())));
  // Read from the right: the cover left of the spine.
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 1 0")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("ready")));
  QImage cover = WaitForPicture(stage, "right-to-left-1-cover", bandShows(left, 1));
  ExpectPage(cover, 1, left);
  EXPECT_GT(ShareNear(cover, OnStage({0, 0, siblingstest::kPageWidth, siblingstest::kPageHeight}, right),
                      kBackground, 4),
            0.99);
  // The logo picture in the top strip.
  EXPECT_GT(ShareNear(cover, layout.Logo(120).adjusted(4, 4, -4, -10), 0xF09020, 24), 0.9);

  // The left arrow key turns forward, with the flip sound: page 2 comes to
  // the right of the spine and page 3 to its left.
  bool audible = false;
  QObject::connect(stage.View().WebView()->page(), &QWebEnginePage::recentlyAudibleChanged,
                   [&](bool on) { audible = audible || on; });
  stage.Click(Centre(QRectF(kStage.width() - 100, 4, 80, 30)));
  stage.PressKey(Qt::Key_Left);
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 1 3 2")));
  QImage spread = WaitForPicture(stage, "right-to-left-2-spread",
                                 [&](const QImage& p) { return bandShows(left, 3)(p) && bandShows(right, 2)(p); });
  ExpectPage(spread, 3, left);
  ExpectPage(spread, 2, right);
  EXPECT_TRUE(RunUntil([&] { return audible; }, milliseconds(15000))) << "no flip sound";

  // The bar's arrows are the other way round: "previous" is right of the
  // page number and turns back.
  const QRectF previous = layout.BarItem("previous");
  EXPECT_GT(ShareNear(stage.Grab(), previous.adjusted(2, 2, -2, -2), siblingstest::kBarButtonColour, 24), 0.5);
  stage.Click(Centre(previous));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 0 1 0")));
  stage.Click(Centre(layout.BarItem("next")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("spread 1 3 2")));

  // Zoomed in, continuous reading shows the page on the pointer's side (the
  // zoom button is right of the spine: page 2) across the width from its
  // top; the wheel scrolls it rather than turning the page.
  const double zoom = ReaderZoom(1);
  const auto zoomed = [&](double scrollY) {
    return [&, scrollY](double x, double y) { return layout.ZoomedPoint(zoom, x, y, scrollY); };
  };
  stage.Click(Centre(layout.BarItem("zoomIn")));
  ExpectPage(WaitForPicture(stage, "right-to-left-3-zoomed", bandShows(zoomed(0), 2)), 2, zoomed(0));
  const int column = static_cast<int>(zoomed(0)(band.x + band.w * 0.8, 0).x());
  const int top = FirstRowNear(stage.Grab(), column, siblingstest::BandColour(2));
  const size_t said = stage.FSCommands().size();
  Wheel(stage, Centre(layout.FlipPage(1)), -1);
  EXPECT_TRUE(RunUntil([&] { return FirstRowNear(stage.Grab(), column, siblingstest::BandColour(2)) < top - 4; },
                       milliseconds(15000)))
      << "the page did not scroll";
  stage.GrabSettled(milliseconds(300));  // the scroll has come to rest (a turn would still be moving)
  for (size_t i = said; i < stage.FSCommands().size(); ++i)
    EXPECT_FALSE(stage.FSCommands()[i].args.startsWith(QLatin1String("spread"))) << "the wheel turned the page";

  // Zoomed out, the spread is back as it was.
  stage.Click(Centre(layout.BarItem("zoomOut")));
  spread = WaitForPicture(stage, "right-to-left-4-zoomed-out",
                          [&](const QImage& p) { return bandShows(left, 3)(p) && bandShows(right, 2)(p); });
  ExpectPage(spread, 3, left);
  ExpectPage(spread, 2, right);
  EXPECT_TRUE(stage.Refused().empty());
}

TEST_F(ReaderPlayedE2e, ColumnReadContinuouslyScrollsPlaysItsMusicAndPagesItsThumbnails) {
  // Ten pages on a narrow stage, so the strip of thumbnails has more pages
  // than room; a light background; music, silent.
  siblingstest::PublicationSpec spec;
  spec.pages = 10;
  spec.flipping = false;
  spec.continuous = true;
  spec.background = 0xFFFFFF;
  spec.music = "music.mp3";
  spec.musicBytes = SilentMp3();
  ASSERT_TRUE(Make("continuous-column", spec));
  siblingstest::ReaderShape shape = ShapeOf(spec);
  shape.stage = QSize(640, 600);
  shape.music = true;
  const ReaderLayout layout(shape);
  const siblingstest::PageRect band = siblingstest::BandRect();
  const auto at = [&](int page, double scrollY) {
    return [&layout, page, scrollY](double x, double y) { return layout.ColumnPoint(page, x, y, scrollY); };
  };

  MovieStage stage({.size = shape.stage});
  ASSERT_TRUE(stage.Show(QString::fromStdString((folder_ / "main.swf").string())));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("page 1")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("ready")));
  QImage first = WaitForPicture(stage, "continuous-1", [&](const QImage& p) { return PageShown(p, 1, at(1, 0)); });
  ExpectPage(first, 1, at(1, 0));
  // The company name reads on the light background: dark letters.
  EXPECT_GT(Share(first, layout.Logo(100), Dark), 0.05);

  // The music is fetched at the start; its button stops it (the button is
  // struck through) and starts it again (fetched anew).
  const viewer::PlayerServer& server = stage.View().Server();
  const auto fetched = [&] {
    return std::count(server.SentFiles().begin(), server.SentFiles().end(), QStringLiteral("movie/music.mp3"));
  };
  EXPECT_TRUE(RunUntil([&] { return fetched() == 1; }, milliseconds(15000)));
  const QRectF music = layout.BarItem("music");
  const auto struck = [&](const QImage& p) { return ShareNear(p, music, 0xFF6060, 40) > 0.02; };
  EXPECT_FALSE(struck(stage.Grab()));
  stage.Click(Centre(music));
  EXPECT_TRUE(RunUntil([&] { return struck(stage.Grab()); }, milliseconds(15000))) << "the music did not stop";
  stage.Click(Centre(music));
  EXPECT_TRUE(RunUntil([&] { return !struck(stage.Grab()) && fetched() == 2; }, milliseconds(15000)))
      << "the music did not start again";

  // Continuous reading: a turn of the wheel scrolls a little, not a page.
  const int column = static_cast<int>(at(1, 0)(band.x + band.w * 0.8, 0).x());
  const int top = FirstRowNear(stage.Grab(), column, siblingstest::BandColour(1));
  const size_t said = stage.FSCommands().size();
  Wheel(stage, Centre(OnStage({0, 0, siblingstest::kPageWidth, 300}, at(1, 0))), -1);
  EXPECT_TRUE(RunUntil([&] { return FirstRowNear(stage.Grab(), column, siblingstest::BandColour(1)) < top - 4; },
                       milliseconds(15000)))
      << "the column did not scroll";
  stage.GrabSettled(milliseconds(300));  // the scroll has come to rest
  for (size_t i = said; i < stage.FSCommands().size(); ++i)
    EXPECT_NE(stage.FSCommands()[i].args, QStringLiteral("page 2")) << "the wheel went a whole page";

  // The strip shows what fits; its arrows page through the rest.
  const int shown = layout.ThumbsShown();
  ASSERT_LT(shown, spec.pages);
  stage.Click(Centre(layout.BarItem("thumbs")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("thumbnails %1").arg(shown)));
  const auto slotShows = [&](int slot, int page, int firstShown) {
    const QRectF t = layout.Thumb(firstShown + slot - 1, firstShown);
    const double k = t.width() / siblingstest::kPageWidth;
    const QRectF plain(t.x() + (band.x + band.w * 0.7) * k, t.y() + (band.y + band.h * 0.3) * k, band.w * 0.2 * k,
                       band.h * 0.4 * k);
    return [=](const QImage& p) { return ShareNear(p, plain, siblingstest::BandColour(page), 24) > 0.8; };
  };
  const QImage strip = WaitForPicture(stage, "continuous-2-strip", [&](const QImage& p) {
    return slotShows(1, 1, 1)(p) && slotShows(shown, shown, 1)(p);
  });
  EXPECT_TRUE(slotShows(1, 1, 1)(strip));
  EXPECT_TRUE(slotShows(shown, shown, 1)(strip));
  // On by three, as far as the last page.
  const int last = spec.pages - shown + 1;
  const int on = std::min(4, last);
  stage.Click(Centre(layout.StripArrow(1)));
  QImage paged = WaitForPicture(stage, "continuous-3-strip-on", [&](const QImage& p) {
    return slotShows(1, on, on)(p) && slotShows(shown, on + shown - 1, on)(p);
  });
  EXPECT_TRUE(slotShows(1, on, on)(paged));
  EXPECT_TRUE(slotShows(shown, on + shown - 1, on)(paged));
  stage.Click(Centre(layout.StripArrow(-1)));
  paged = WaitForPicture(stage, "continuous-4-strip-back", slotShows(1, 1, 1));
  EXPECT_TRUE(slotShows(1, 1, 1)(paged));
  EXPECT_TRUE(stage.Refused().empty());
}

TEST_F(ReaderPlayedE2e, PrintsSharesAndShowsItsAboutBoxInEveryLanguage) {
  siblingstest::PublicationSpec spec;
  spec.background = kBackground;
  spec.title = "X";
  spec.author = "Y";
  ASSERT_TRUE(Make("languages", spec));
  const ReaderLayout layout(ShapeOf(spec));

  viewer::testing::RecordingPrintTarget printer;
  MovieStage stage({.size = kStage});
  stage.View().SetPrintTarget(&printer);
  int printed = -1;
  QObject::connect(&stage.View(), &viewer::PlayerView::Printed, [&](int pages) { printed = pages; });
  const QString movie = QString::fromStdString((folder_ / "main.swf").string());
  ASSERT_TRUE(stage.Show(movie));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("ready")));
  ASSERT_TRUE(WaitForReader(stage, QStringLiteral("texts")));

  // Print: the player has no print job, so the reader asks the control,
  // which prints the cover as the player draws it, at the page's size.
  stage.Click(Centre(layout.BarItem("print")));
  const bool done = RunUntil([&] { return printed >= 0; }, milliseconds(60000));
  for (const auto& call : stage.FSCommands())
    fprintf(stderr, "said [%s] [%s]\n", qPrintable(call.command), qPrintable(call.args));
  ASSERT_TRUE(done);
  EXPECT_EQ(printed, 1);
  ASSERT_EQ(printer.pages.size(), 1u);
  const viewer::PrintedPage& page = printer.pages[0];
  EXPECT_EQ(page.size, QSizeF(siblingstest::kPageWidth, siblingstest::kPageHeight));
  EXPECT_EQ(fs::path(page.movie.toStdString()), fs::canonical(folder_ / "Files" / "1.swf"));
  ASSERT_FALSE(page.picture.isNull());
  page.picture.save(QString::fromStdString((folder_ / "printed-cover.png").string()));
  const double k = page.picture.width() / static_cast<double>(siblingstest::kPageWidth);
  ExpectPage(page.picture, 1, [k](double x, double y) { return QPointF(x * k, y * k); });

  // Share: a mail with the title and author, not the control's address.
  stage.Click(Centre(layout.BarItem("share")));
  ASSERT_TRUE(RunUntil([&] { return !stage.Links().empty(); }, milliseconds(15000)));
  const QString mail = QUrl::fromPercentEncoding(stage.Links().back().toString(QUrl::FullyEncoded).toLatin1());
  EXPECT_TRUE(mail.startsWith(QLatin1String("mailto:?subject=X&"))) << mail.toStdString();
  EXPECT_FALSE(mail.contains(QLatin1String("127.0.0.1"))) << mail.toStdString();
  EXPECT_TRUE(mail.contains(QLatin1String("Title: X")) && mail.contains(QLatin1String("Author: Y")))
      << mail.toStdString();

  // The about box in every language: its heading, the labels before the
  // title and the author (each line is wider than ": X" alone) and the
  // close button's label have ink; right-to-left texts keep to the right.
  const QRectF box((kStage.width() - 360) / 2, (kStage.height() - 170) / 2, 360, 170);
  std::vector<std::string> languages;
  for (const auto& entry : fs::directory_iterator(siblingstest::ProgramDir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("data", 0) == 0 && entry.path().extension() == ".xml" && name.find("2.xml") == std::string::npos)
      languages.push_back(name);
  }
  std::sort(languages.begin(), languages.end());
  EXPECT_EQ(languages.size(), 12u);
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    std::ifstream data(siblingstest::ProgramDir() / language);
    const std::string text((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    const bool rtl = text.find("direction=\"rtl\"") != std::string::npos;
    fs::copy_file(siblingstest::ProgramDir() / language, folder_ / "data.xml", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(stage.Show(movie));
    ASSERT_TRUE(WaitForReader(stage, QStringLiteral("texts")));
    stage.Click(Centre(layout.BarItem("about")));
    const QImage about = WaitForPicture(stage, "about-" + fs::path(language).stem().string(), [&](const QImage& p) {
      return Share(p, box.adjusted(4, 100, -100, -40), White) > 0.9 && Share(p, box.adjusted(16, 12, -16, -140), Dark) > 0.005;
    });
    EXPECT_GT(Share(about, box.adjusted(16, 12, -16, -140), Dark), 0.005) << "heading";
    const std::vector<InkLine> lines = InkLines(about, box.adjusted(16, 42, -16, -40).toAlignedRect());
    ASSERT_GE(lines.size(), 3u) << "title, author and the powered-by line";
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE(lines[i].columns, 18) << "line " << i + 1 << " has no label";
      if (rtl)
        EXPECT_GT(lines[i].right, box.right() - 40) << "line " << i + 1;
      else
        EXPECT_LT(lines[i].left, box.left() + 40) << "line " << i + 1;
    }
    const QRectF close(box.x() + 264, box.y() + 134, 80, 24);
    EXPECT_GT(Share(about, close.adjusted(4, 4, -4, -4), [](QRgb p) { return qGray(p) > 150; }), 0.01) << "close";
    EXPECT_GT(ShareNear(about, close.adjusted(1, 1, -1, -1), siblingstest::kBarButtonColour, 24), 0.5);
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("the about box in %zu languages: %.1f s\n", languages.size(), seconds);
}

}  // namespace
