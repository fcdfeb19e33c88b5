// The whole chain as a person meets it: a Word document of several pages
// with a header on every page, converted by the converter with its default
// settings (3D flipping, thumbnails, the package) through the word
// processor, then the publication's main.swf played in the real control as
// Vitrine plays it (grey background, no scaling, aligned top left), read,
// turned and browsed by its thumbnails.
//
// The reader tells what it shows through fscommand("reader", ...); the
// pictures say that the document's own pages are on the screen: the
// header's line and the body's line where the document has them, on
// white paper, each page with its own text. The pictures stay in the test
// output.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "siblings/tests/played/reader_on_stage.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "viewer/testing/movie_stage.h"
#include "viewer/tests/visual/real_converter.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using siblingstest::Centre;
using siblingstest::ReaderLayout;
using siblingstest::Share;
using siblingstest::ShareNear;
using viewer::testing::MovieStage;
using viewer::testing::RunUntil;

// Six Letter pages, each with the header "Default (odd, primary) Header"
// and one line of body text ("First page.", "Second (even) page.", ...).
constexpr const char* kDocument = "docx/sct-first-page-hdrftr.docx";
constexpr int kPages = 6;

// A window of the size a person gives it; Vitrine's background is the
// converter's default colour (grey, the same either way round).
const QSize kStage(1280, 800);
constexpr uint32_t kBackground = 0x888888;

// A rectangle of a page, in points from its top left.
struct PageRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Where the document draws, in points from the page's top left: the
// header's line (grey: drawn at half opacity), the start of the body's
// line, and the body's line, which ends where each page's own words end;
// below them the page is empty.
constexpr PageRect kHeaderLine = {72, 36, 150, 16};
constexpr PageRect kBodyStart = {72, 72, 40, 16};
constexpr PageRect kBodyLine = {72, 72, 200, 16};
constexpr PageRect kEmpty = {72, 120, 468, 600};
// Where the body's line ends on pages 1 to 3 ("First page.", "Second
// (even) page.", "Third (odd) page."), in points.
constexpr double kBodyEnd[] = {0, 122, 171, 156};
constexpr double kBodyEndReach = 8;

bool Ink(QRgb p) { return qGray(p) < 160; }
bool Marked(QRgb p) { return qGray(p) < 215; }

template <typename Map>
QRectF OnStage(const PageRect& r, Map map) {
  return QRectF(map(r.x, r.y), map(r.x + r.w, r.y + r.h));
}

// Where the ink of the body's line ends, in points from the page's left
// edge (0 when there is none).
template <typename Map>
double BodyEnd(const QImage& picture, Map map) {
  const QPointF origin = map(0, 0);
  const double scale = map(1, 0).x() - origin.x();
  const QRect r = OnStage(kBodyLine, map).toAlignedRect().intersected(picture.rect());
  int last = -1;
  for (int x = r.left(); x <= r.right(); ++x)
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (Ink(picture.pixel(x, y))) last = x;
  return last < 0 ? 0 : (last + 1 - origin.x()) / scale;
}

// Whether page n is drawn whole where `map` puts it, by the measures
// ExpectDocumentPage checks: what the test waits for before it looks.
template <typename Map>
bool DocumentPageShown(const QImage& picture, int n, Map map) {
  return Share(picture, OnStage(kHeaderLine, map), Marked) > 0.03 &&
         Share(picture, OnStage(kBodyStart, map), Ink) > 0.05 &&
         Share(picture, OnStage(kEmpty, map), siblingstest::White) > 0.99 &&
         std::abs(BodyEnd(picture, map) - kBodyEnd[n]) <= kBodyEndReach;
}

// Page n of the document where the reader draws it: white paper, the
// header's line, the body's line ending where page n's words end.
template <typename Map>
void ExpectDocumentPage(const QImage& picture, int n, Map map) {
  SCOPED_TRACE("page " + std::to_string(n));
  EXPECT_GT(Share(picture, OnStage(kHeaderLine, map), Marked), 0.03) << "no header";
  EXPECT_GT(Share(picture, OnStage(kBodyStart, map), Ink), 0.05) << "no body text";
  EXPECT_GT(Share(picture, OnStage(kEmpty, map), siblingstest::White), 0.99) << "not a clean white page";
  EXPECT_NEAR(BodyEnd(picture, map), kBodyEnd[n], kBodyEndReach) << "another page's text";
}

class PublicationPlayedE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lw::test::OnPath("soffice")) GTEST_SKIP() << "soffice is not installed";
    corpus_ = lwvisual::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "corpus not found";
    QString why;
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
    converter_ = std::make_unique<lwvisual::RealConverter>();
    ASSERT_TRUE(converter_->Ready()) << "the word processor cannot be driven";
    out_ = lwtest::TestOutputDir("viewer/publication-played");
  }

  // Takes pictures until `shown` holds for one that is also still (page
  // movies and thumbnails arrive a while after the reader asks for them,
  // and are drawn over some frames), or the time is up; the last is kept
  // in the test output.
  QImage WaitForPicture(MovieStage& stage, const std::string& name, const std::function<bool(const QImage&)>& shown,
                        milliseconds timeout = milliseconds(30000)) {
    const QImage picture = stage.GrabWhenShown(shown, timeout);
    picture.save(QString::fromStdString((out_ / (name + ".png")).string()));
    return picture;
  }

  std::unique_ptr<lwvisual::RealConverter> converter_;
  fs::path corpus_;
  fs::path out_;
  size_t heard_ = 0;
};

TEST_F(PublicationPlayedE2e, ConvertedDocumentOpensTurnsAndShowsItsThumbnails) {
  // The converter, as the wizard leaves it by default.
  const fs::path folder = out_ / "publication";
  fs::remove_all(folder);
  std::string messages;
  ASSERT_TRUE(converter_->Convert(corpus_ / kDocument, folder / "", ConversionOptions{}, &messages)) << messages;
  ASSERT_TRUE(fs::exists(folder / "main.swf"));
  ASSERT_TRUE(fs::exists(folder / "setting.xml"));
  for (int n = 1; n <= kPages; ++n) {
    ASSERT_TRUE(fs::exists(folder / "Files" / (std::to_string(n) + ".swf"))) << n;
    ASSERT_TRUE(fs::exists(folder / "Files" / (std::to_string(n) + ".jpg"))) << n;
  }
  ASSERT_FALSE(fs::exists(folder / "Files" / (std::to_string(kPages + 1) + ".swf")));

  // The reader lays its pages out at the page movies' size.
  lwtest::SwfMovie page;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(folder / "Files" / "1.swf", &page, &error)) << error;
  const siblingstest::ReaderShape shape = {.stage = kStage,
                                           .pageWidth = page.frame.xmax / 20.0,
                                           .pageHeight = page.frame.ymax / 20.0,
                                           .pages = kPages};
  EXPECT_EQ(shape.pageWidth, 612);
  EXPECT_EQ(shape.pageHeight, 792);
  const ReaderLayout layout(shape);
  const auto left = [&](double x, double y) { return layout.FlipPoint(-1, x, y); };
  const auto right = [&](double x, double y) { return layout.FlipPoint(1, x, y); };

  // Played as Vitrine plays it: its folder's main.swf, the six properties
  // Vitrine puts.
  MovieStage stage({.size = kStage,
                    .background = static_cast<int32_t>(kBackground),
                    .scale = QStringLiteral("noscale"),
                    .salign = QStringLiteral("TL"),
                    .allowFullScreen = true});
  ASSERT_TRUE(stage.Show(QString::fromStdString((folder / "main.swf").string())));
  ASSERT_TRUE(siblingstest::WaitForReader(stage, &heard_, QStringLiteral("spread 0 0 1")));
  ASSERT_TRUE(siblingstest::WaitForReader(stage, &heard_, QStringLiteral("ready")));

  // The cover: page 1 alone right of the spine, the background left of it.
  const QImage cover =
      WaitForPicture(stage, "1-cover", [&](const QImage& p) { return DocumentPageShown(p, 1, right); });
  ExpectDocumentPage(cover, 1, right);
  EXPECT_GT(ShareNear(cover, layout.FlipPage(-1), kBackground, 4), 0.99);

  // The arrow key turns to pages 2 and 3.
  stage.Click(Centre(QRectF(kStage.width() - 100, 4, 80, 30)));  // the top strip, away from the logo: focus
  stage.PressKey(Qt::Key_Right);
  ASSERT_TRUE(siblingstest::WaitForReader(stage, &heard_, QStringLiteral("spread 1 2 3")));
  const QImage spread = WaitForPicture(stage, "2-spread", [&](const QImage& p) {
    return DocumentPageShown(p, 2, left) && DocumentPageShown(p, 3, right);
  });
  ExpectDocumentPage(spread, 2, left);
  ExpectDocumentPage(spread, 3, right);

  // The thumbnail strip: one picture per page. A thumbnail is the page's
  // body picture (inside the margins, without the header) stretched over
  // the whole thumbnail, a twelfth of its size: white, the body's line a
  // row of dots along its top edge; page 5 has only its header.
  const QRectF thumbs = layout.BarItem("thumbs");
  EXPECT_GT(ShareNear(stage.Grab(), thumbs.adjusted(2, 2, -2, -2), siblingstest::kBarButtonColour, 24), 0.5)
      << "the thumbnails button is not where the reader's layout puts it";
  stage.Click(Centre(thumbs));
  ASSERT_TRUE(siblingstest::WaitForReader(stage, &heard_, QStringLiteral("thumbnails %1").arg(kPages)));
  constexpr bool kBodyText[kPages + 1] = {false, true, true, true, true, false, true};
  const auto paper = [&](const QImage& p, int n) {
    return Share(p, layout.Thumb(n).adjusted(2, 2, -2, -2), siblingstest::White) > 0.9;
  };
  const auto lineAtTop = [&](const QImage& p, int n) {
    const QRectF t = layout.Thumb(n);
    return Share(p, QRectF(t.x() + 3, t.y(), t.width() * 0.6, 4), Ink) > 0;
  };
  const QImage strip = WaitForPicture(stage, "3-thumbnails", [&](const QImage& p) {
    for (int n = 1; n <= kPages; ++n)
      if (!paper(p, n) || lineAtTop(p, n) != kBodyText[n]) return false;
    return true;
  });
  for (int n = 1; n <= kPages; ++n) {
    SCOPED_TRACE("thumbnail " + std::to_string(n));
    EXPECT_TRUE(paper(strip, n));
    EXPECT_EQ(lineAtTop(strip, n), kBodyText[n]);
  }
  EXPECT_TRUE(stage.Links().empty());
  EXPECT_TRUE(stage.Refused().empty());
}

}  // namespace
