// The project's own visual check: the page movies that the converter makes
// of a few corpus documents, played in the real control at the page's size,
// beside LibreOffice's own PDF of the same document rendered by pdftoppm at
// the same size.
//
// The movies come from the real converter: the conversion driver with the
// word processor behind "Word.Application" (LibreOffice), which writes
// Files/<n>.swf of the page's size, one pixel a point. The PDF's page is
// rendered at 72 pixels an inch, cut to the movie's size, so the two lie
// on each other without any search for a placement. Per page, in grey
// (0 white ... 1 black): the similarity, 1 - the mean absolute difference;
// and the share of the PDF's ink (pixels darker than kInk) that has ink of
// the movie (pixels darker than kMovieInk) within two pixels. The table is
// printed; a page below the thresholds fails. The pictures and a difference
// picture stay in the test output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/run_program.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "viewer/testing/movie_stage.h"
#include "viewer/tests/visual/real_converter.h"

namespace {

using lw::test::OnPath;
using lw::test::NewOfficeProfile;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The documents checked: a document of text, lists, tables and a drawing
// (one of its pages landscape), one with a header and a footer on every
// page and a first page of its own, and one with pictures in its body and
// its header.
const char* const kDocuments[] = {"word/mixed.docx", "docx/sct-first-page-hdrftr.docx", "docx/having-images.docx"};

// What every page must reach: set from what the check measures, a little
// below the worst page, and raised as fidelity improves (the aim is 0.98
// for both). The worst similarity today is 0.944, on pages of body text in
// a serif face, whose letters the movie draws smaller than the PDF's; the
// worst ink 0.9975.
constexpr double kMinSimilarity = 0.93;
constexpr double kMinInk = 0.98;

// A pixel with a grey value above this (0 white, 1 black) is ink.
constexpr double kInk = 1.0 / 3.0;
// The same in the movie, which draws headers and footers at half opacity:
// their black is a mid grey, and the thin strokes of their letters lighter.
constexpr double kMovieInk = kInk / 2;
// How far (in pixels, either way) the movie's ink may lie from the PDF's.
constexpr int kInkReach = 2;
// How far the check looks for a better lying of the movie on the page, to
// report a residual offset (the comparison itself uses none).
constexpr int kShiftReach = 3;

// Runs a program under the platform's control (its own process group,
// stopped at the time limit), its output in the log; true when it ended
// with status 0.
bool RunTool(const std::vector<std::string>& argv, const fs::path& log, std::chrono::seconds limit) {
  return lw::run_program({argv, log.string(), {}}, limit).ok();
}

std::string LogText(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Grey values of an image, 0 white ... 1 black.
struct Greyscale {
  int width = 0, height = 0;
  std::vector<float> v;
  explicit Greyscale(const QImage& image) : width(image.width()), height(image.height()) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    v.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb p = line[x];
        const double luma = (299.0 * qRed(p) + 587.0 * qGreen(p) + 114.0 * qBlue(p)) / (1000.0 * 255.0);
        v[static_cast<size_t>(y) * width + x] = static_cast<float>(1.0 - luma);
      }
    }
  }
  // White outside the picture.
  float at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : v[static_cast<size_t>(y) * width + x];
  }
};

struct Comparison {
  double similarity = 0;
  double ink = 1;
  long inkPixels = 0;
};

// Mean absolute grey difference of the movie against the page, the movie
// shifted by an offset.
double MeanDifference(const Greyscale& movie, const Greyscale& page, QPoint shift) {
  double sum = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) sum += std::fabs(movie.at(x + shift.x(), y + shift.y()) - page.at(x, y));
  return sum / (static_cast<double>(page.width) * page.height);
}

// The shift of the movie, within kShiftReach, that lies best on the page:
// (0, 0) unless a shift is clearly better.
QPoint ResidualShift(const Greyscale& movie, const Greyscale& page) {
  QPoint best(0, 0);
  double least = MeanDifference(movie, page, best);
  for (int dy = -kShiftReach; dy <= kShiftReach; ++dy) {
    for (int dx = -kShiftReach; dx <= kShiftReach; ++dx) {
      const double d = MeanDifference(movie, page, QPoint(dx, dy));
      if (d < least - 1e-4) {
        least = d;
        best = QPoint(dx, dy);
      }
    }
  }
  return best;
}

// The movie against the page, both of the same size, pixel on pixel.
Comparison Compare(const Greyscale& movie, const Greyscale& page, QImage* difference) {
  const int w = page.width, h = page.height;
  Comparison c;
  *difference = QImage(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float d = movie.at(x, y) - page.at(x, y);
      // Darker in the movie: red; darker in the PDF: blue.
      const int v = static_cast<int>(std::lround(std::min(1.0f, std::fabs(d)) * 255));
      difference->setPixel(x, y, d > 0 ? qRgb(255, 255 - v, 255 - v) : qRgb(255 - v, 255 - v, 255));
    }
  }
  c.similarity = 1.0 - MeanDifference(movie, page, QPoint(0, 0));
  long found = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (page.at(x, y) <= kInk) continue;
      ++c.inkPixels;
      bool near = false;
      for (int dy = -kInkReach; dy <= kInkReach && !near; ++dy)
        for (int dx = -kInkReach; dx <= kInkReach && !near; ++dx) near = movie.at(x + dx, y + dy) > kMovieInk;
      found += near;
    }
  }
  c.ink = c.inkPixels ? static_cast<double>(found) / c.inkPixels : 1.0;
  return c;
}

// The measure itself, on pictures drawn here.
TEST(VisualMeasure, ScoresTheMovieAgainstThePage) {
  QImage page(200, 300, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    p.fillRect(40, 50, 30, 10, Qt::black);
    p.fillRect(90, 120, 50, 4, QColor(60, 60, 60));
    p.fillRect(45, 200, 8, 60, Qt::darkBlue);
  }
  const Greyscale pagePicture(page);
  QImage difference;
  Comparison c = Compare(pagePicture, pagePicture, &difference);
  EXPECT_DOUBLE_EQ(c.similarity, 1.0);
  EXPECT_DOUBLE_EQ(c.ink, 1.0);
  EXPECT_EQ(c.inkPixels, 30 * 10 + 50 * 4 + 8 * 60);
  EXPECT_EQ(ResidualShift(pagePicture, pagePicture), QPoint(0, 0));

  // Ink one pixel off is still found, ink missing is not; the offset shows.
  QImage moved(page.size(), QImage::Format_RGB32);
  moved.fill(Qt::white);
  {
    QPainter p(&moved);
    p.drawImage(QPoint(1, -2), page);
    p.fillRect(40, 190, 20, 80, Qt::white);  // the blue bar gone
  }
  const Greyscale movedPicture(moved);
  c = Compare(movedPicture, pagePicture, &difference);
  EXPECT_DOUBLE_EQ(c.ink, 1.0 - 8.0 * 60 / c.inkPixels);
  EXPECT_LT(c.similarity, 1.0);
  EXPECT_EQ(ResidualShift(movedPicture, pagePicture), QPoint(1, -2));
}

class VisualCheckSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"soffice", "pdftoppm"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    corpus_ = lwvisual::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "corpus not found";
    QString why;
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
    char dir[] = "/tmp/leafwright-visual-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    converter_ = std::make_unique<lwvisual::RealConverter>();
    ASSERT_TRUE(converter_->Ready()) << "the word processor cannot be driven";
  }
  void TearDown() override {
    converter_.reset();
    if (work_.empty()) return;
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  // The document through the converter into the folder (page movies only);
  // the messages it showed on failure.
  bool Convert(const fs::path& document, const fs::path& folder, std::string* messages) {
    ConversionOptions options;
    options.thumbnails = FALSE;
    options.packageExe = FALSE;
    return converter_->Convert(document, folder, options, messages);
  }

  std::unique_ptr<lwvisual::RealConverter> converter_;
  fs::path corpus_;
  fs::path work_;
};

TEST_F(VisualCheckSlow, PageMoviesLookLikeLibreOfficesPdf) {
  std::vector<fs::path> documents;
  for (const char* d : kDocuments) {
    const fs::path path = corpus_ / d;
    if (fs::exists(path)) {
      documents.push_back(path);
    } else {
      ADD_FAILURE() << d << " is missing from the corpus";
    }
  }
  ASSERT_FALSE(documents.empty());
  const fs::path log = work_ / "programs.log";

  // All documents to PDF in one LibreOffice run.
  std::vector<std::string> convert = {"soffice", NewOfficeProfile(work_ / "profile-pdf"), "--headless", "--convert-to",
                                      "pdf", "--outdir", (work_ / "pdf").string()};
  for (const fs::path& d : documents) convert.push_back(d.string());
  ASSERT_TRUE(RunTool(convert, log, std::chrono::seconds(300))) << LogText(log);

  std::printf("\n%-24s %4s %9s %6s %10s %8s %10s\n", "document", "page", "size", "shift", "similarity", "ink",
              "ink pixels");
  for (const fs::path& document : documents) {
    const std::string name = document.stem().string();
    SCOPED_TRACE(name);
    const fs::path pdf = work_ / "pdf" / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << "LibreOffice wrote no PDF\n" << LogText(log);
    const fs::path publication = work_ / "publication" / name;
    std::string messages;
    ASSERT_TRUE(Convert(document, publication, &messages)) << messages;

    const fs::path out = lwtest::TestOutputDir("viewer/visual/" + name);
    int pages = 0;
    for (int n = 1; fs::exists(publication / "Files" / (std::to_string(n) + ".swf")); ++n) {
      pages = n;
      SCOPED_TRACE("page " + std::to_string(n));
      const fs::path swf = publication / "Files" / (std::to_string(n) + ".swf");
      fs::copy_file(swf, out / swf.filename(), fs::copy_options::overwrite_existing);
      lwtest::SwfMovie movie;
      std::string error;
      ASSERT_TRUE(lwtest::ReadSwfFile(swf, &movie, &error)) << error;
      ASSERT_EQ(movie.frame.xmin, 0);
      ASSERT_EQ(movie.frame.ymin, 0);
      const QSize size(static_cast<int>(std::lround(movie.frame.xmax / 20.0)),
                       static_cast<int>(std::lround(movie.frame.ymax / 20.0)));

      viewer::testing::MovieStage stage({.size = size, .frameRate = 24});
      ASSERT_TRUE(stage.Show(QString::fromStdString(swf.string())));
      const QImage played = stage.GrabSettled();
      const QString base = QString::fromStdString((out / std::to_string(n)).string());
      played.save(base + "-movie.png");
      ASSERT_EQ(played.size(), size);

      // The PDF's page at one pixel a point. A page of a size that is not
      // a whole number of points is one pixel larger than the movie, which
      // is cut to whole points: the PDF's is cut likewise.
      const fs::path picture = work_ / (name + "-" + std::to_string(n));
      const std::string page = std::to_string(n);
      ASSERT_TRUE(RunTool({"pdftoppm", "-png", "-singlefile", "-r", "72", "-f", page, "-l", page, pdf.string(),
                           picture.string()},
                          log, std::chrono::seconds(60)))
          << LogText(log);
      QImage rendered(QString::fromStdString(picture.string() + ".png"));
      rendered.save(base + "-pdf.png");
      ASSERT_FALSE(rendered.isNull());
      // The publication's pages all have the size of the document's page
      // setup; a page of another size or orientation (a landscape page in
      // a portrait document) is compared where the two overlap, reported
      // and not judged.
      const bool sameSize =
          std::abs(rendered.width() - size.width()) <= 1 && std::abs(rendered.height() - size.height()) <= 1;
      {
        QImage cut(size, QImage::Format_RGB32);
        cut.fill(Qt::white);
        QPainter(&cut).drawImage(QPoint(0, 0), rendered);
        rendered = cut;
      }

      const Greyscale moviePicture(played), pagePicture(rendered);
      QImage difference;
      const Comparison c = Compare(moviePicture, pagePicture, &difference);
      const QPoint shift = ResidualShift(moviePicture, pagePicture);
      rendered.save(base + "-pdf.png");
      difference.save(base + "-difference.png");
      std::printf("%-24s %4d %4dx%-4d %3d,%-2d %10.4f %8.4f %10ld%s\n", name.c_str(), n, size.width(), size.height(),
                  shift.x(), shift.y(), c.similarity, c.ink, c.inkPixels,
                  sameSize ? "" : "  (another page size, not judged)");
      std::fflush(stdout);
      if (!sameSize) continue;
      EXPECT_GE(c.similarity, kMinSimilarity);
      EXPECT_GE(c.ink, kMinInk);
    }
    EXPECT_GT(pages, 0) << "the converter wrote no page movie";
  }
}

}  // namespace
