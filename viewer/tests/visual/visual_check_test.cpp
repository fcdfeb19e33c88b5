// The project's own visual check: the page movies of a few corpus documents,
// played in the real control at the page's size, beside LibreOffice's own
// PDF of the same document rendered by pdftoppm at the same size.
//
// The page movies are made from LibreOffice's page pictures: the document to
// PDF, the PDF split into pages, each page imported and written as a Windows
// metafile, each metafile through the metafile document and the output
// controller. LibreOffice's page picture covers what the page draws, not
// the whole page, and does not say where on the page it lies: the movie (one
// pixel a point) is compared with the part of the PDF's page (rendered at 72
// pixels an inch) where their ink matches best. Per page, in grey (0 white
// ... 1 black): the similarity, 1 - the mean absolute difference; and the
// share of the PDF's ink (pixels darker than kInk) that has ink of the movie
// within two pixels. The table is printed; a page below the thresholds
// fails. The pictures and a difference picture stay in the test output.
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
#include <string>
#include <vector>

#include "pageconv/tests/pages_test_support.h"
#include "platform/core/run_program.h"
#include "platform/gdiplus/startup.h"
#include "viewer/testing/movie_stage.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The documents checked: LibreOffice's own test documents of the corpus,
// in the formats the converter takes.
const char* const kDocuments[] = {"word/mixed.docx", "word/hfvariants.doc", "docx/having-images.docx"};

// What every page must reach: set from what the check measures today, a
// little below the worst page, and raised as fidelity improves (the aim is
// 0.98 for both). Today the text of some pages comes out in another face
// than LibreOffice's, so lines drift (similarity 0.896 at worst), and a
// page drops a picture of its header (ink 0.617).
constexpr double kMinSimilarity = 0.88;
constexpr double kMinInk = 0.60;

// A pixel with a grey value above this (0 white, 1 black) is ink.
constexpr double kInk = 1.0 / 3.0;
// How far (in pixels, either way) the movie's ink may lie from the PDF's.
constexpr int kInkReach = 2;

// Runs a program under the platform's control (its own process group,
// stopped at the time limit), its output in the log; true when it ended
// with status 0.
bool RunTool(const std::vector<std::string>& argv, const fs::path& log, std::chrono::seconds limit) {
  return lw::run_program({argv, log.string(), {}}, limit).ok();
}

// A fresh LibreOffice profile that records a version newer than any
// release, so LibreOffice skips its graphics self-test; the argument that
// makes a run use it.
std::string NewProfile(const fs::path& dir) {
  fs::create_directories(dir / "user");
  std::ofstream(dir / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
         "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
         "</oor:items>\n";
  return "-env:UserInstallation=file://" + dir.string();
}

std::string LogText(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string p = path;
  for (size_t start = 0; start <= p.size();) {
    const size_t colon = std::min(p.find(':', start), p.size());
    if (access((fs::path(p.substr(start, colon - start)) / program).c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

// Grey values, 0 white ... 1 black.
std::vector<float> Greys(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  std::vector<float> grey(static_cast<size_t>(rgb.width()) * rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = line[x];
      const double luma = (299.0 * qRed(p) + 587.0 * qGreen(p) + 114.0 * qBlue(p)) / (1000.0 * 255.0);
      grey[static_cast<size_t>(y) * rgb.width() + x] = static_cast<float>(1.0 - luma);
    }
  }
  return grey;
}

struct Comparison {
  double similarity = 0;
  double ink = 1;
  long inkPixels = 0;
};

// Grey values of an image; its ink's bounding box.
struct Greyscale {
  int width = 0, height = 0;
  std::vector<float> v;
  QRect ink;
  explicit Greyscale(const QImage& image) : width(image.width()), height(image.height()), v(Greys(image)) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) > kInk) ink |= QRect(x, y, 1, 1);
  }
  float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Sum of absolute grey differences of the movie against the page at an
// offset.
double DifferenceAt(const Greyscale& movie, const Greyscale& page, QPoint offset) {
  double sum = 0;
  for (int y = 0; y < movie.height; ++y)
    for (int x = 0; x < movie.width; ++x) sum += std::fabs(movie.at(x, y) - page.at(x + offset.x(), y + offset.y()));
  return sum;
}

// Where on the page the movie lies: its ink's corner on the page ink's
// corner, then the offset nearby with the least difference.
QPoint Place(const Greyscale& movie, const Greyscale& page) {
  const QPoint most(page.width - movie.width, page.height - movie.height);
  const auto clamp = [&](QPoint p) {
    return QPoint(std::clamp(p.x(), 0, std::max(0, most.x())), std::clamp(p.y(), 0, std::max(0, most.y())));
  };
  const QPoint guess = clamp(movie.ink.isEmpty() || page.ink.isEmpty() ? QPoint()
                                                                        : page.ink.topLeft() - movie.ink.topLeft());
  constexpr int kSearch = 8;
  QPoint best = guess;
  double least = DifferenceAt(movie, page, guess);
  for (int dy = -kSearch; dy <= kSearch; ++dy) {
    for (int dx = -kSearch; dx <= kSearch; ++dx) {
      const QPoint p = clamp(guess + QPoint(dx, dy));
      const double d = DifferenceAt(movie, page, p);
      if (d < least) {
        least = d;
        best = p;
      }
    }
  }
  return best;
}

Comparison Compare(const Greyscale& a, const Greyscale& page, QPoint offset, QImage* difference) {
  const int w = a.width, h = a.height;
  Comparison c;
  double sum = 0;
  *difference = QImage(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float d = a.at(x, y) - page.at(x + offset.x(), y + offset.y());
      sum += std::fabs(d);
      // Darker in the movie: red; darker in the PDF: blue.
      const int v = static_cast<int>(std::lround(std::min(1.0f, std::fabs(d)) * 255));
      difference->setPixel(x, y, d > 0 ? qRgb(255, 255 - v, 255 - v) : qRgb(255 - v, 255 - v, 255));
    }
  }
  c.similarity = 1.0 - sum / (static_cast<double>(w) * h);
  long found = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (page.at(x + offset.x(), y + offset.y()) <= kInk) continue;
      ++c.inkPixels;
      bool near = false;
      for (int dy = -kInkReach; dy <= kInkReach && !near; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        for (int dx = -kInkReach; dx <= kInkReach && !near; ++dx) {
          const int xx = x + dx;
          near = xx >= 0 && xx < w && a.at(xx, yy) > kInk;
        }
      }
      found += near;
    }
  }
  c.ink = c.inkPixels ? static_cast<double>(found) / c.inkPixels : 1.0;
  return c;
}

// The measure itself: a page picture and the movie of part of it.
TEST(VisualMeasure, FindsThePartOfThePageAndScoresIt) {
  QImage page(200, 300, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    p.fillRect(40, 50, 30, 10, Qt::black);
    p.fillRect(90, 120, 50, 4, QColor(60, 60, 60));
    p.fillRect(45, 200, 8, 60, Qt::darkBlue);
  }
  const QRect part(30, 45, 130, 230);
  const QImage same = page.copy(part);
  const Greyscale pagePicture(page);
  const Greyscale samePicture(same);
  const QPoint at = Place(samePicture, pagePicture);
  EXPECT_EQ(at, part.topLeft());
  QImage difference;
  Comparison c = Compare(samePicture, pagePicture, at, &difference);
  EXPECT_DOUBLE_EQ(c.similarity, 1.0);
  EXPECT_DOUBLE_EQ(c.ink, 1.0);
  EXPECT_EQ(c.inkPixels, 30 * 10 + 50 * 4 + 8 * 60);

  // Ink one pixel off is still found; ink missing is not.
  QImage moved(same.size(), QImage::Format_RGB32);
  moved.fill(Qt::white);
  {
    QPainter p(&moved);
    p.drawImage(QPoint(1, 0), same);
    p.fillRect(12, 150, 16, 70, Qt::white);  // the blue bar gone
  }
  c = Compare(Greyscale(moved), pagePicture, at, &difference);
  EXPECT_DOUBLE_EQ(c.ink, 1.0 - 8.0 * 60 / c.inkPixels);
  EXPECT_LT(c.similarity, 1.0);
}

class VisualCheckSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"soffice", "pdfseparate", "pdftoppm"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    corpus_ = pagestest::CorpusDir();
    if (corpus_.empty() || !fs::is_directory(corpus_)) GTEST_SKIP() << "corpus not found";
    QString why;
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
    char dir[] = "/tmp/leafwright-visual-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override {
    if (work_.empty()) return;
    std::error_code ec;
    fs::remove_all(work_, ec);
    Gdiplus::GdiplusShutdown(token_);
  }

  ULONG_PTR token_ = 0;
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
  std::vector<std::string> convert = {"soffice", NewProfile(work_ / "profile-pdf"), "--headless", "--convert-to",
                                      "pdf", "--outdir", (work_ / "pdf").string()};
  for (const fs::path& d : documents) convert.push_back(d.string());
  ASSERT_TRUE(RunTool(convert, log, std::chrono::seconds(300))) << LogText(log);

  // Each PDF split into pages; all pages imported and written as WMF in one
  // more run.
  struct Page {
    std::string document;
    int number = 0;
    fs::path pdf;
  };
  std::vector<Page> pages;
  std::vector<std::string> import = {"soffice", NewProfile(work_ / "profile-wmf"), "--headless",
                                     "--infilter=draw_pdf_import", "--convert-to", "wmf", "--outdir",
                                     (work_ / "wmf").string()};
  for (const fs::path& d : documents) {
    const std::string name = d.stem().string();
    const fs::path pdf = work_ / "pdf" / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << name << ": LibreOffice wrote no PDF\n" << LogText(log);
    const fs::path folder = work_ / "pages" / name;
    fs::create_directories(folder);
    ASSERT_TRUE(RunTool({"pdfseparate", pdf.string(), (folder / (name + "__p%d.pdf")).string()}, log,
                    std::chrono::seconds(60)))
        << LogText(log);
    for (int n = 1; fs::exists(folder / (name + "__p" + std::to_string(n) + ".pdf")); ++n) {
      pages.push_back({name, n, folder / (name + "__p" + std::to_string(n) + ".pdf")});
      import.push_back(pages.back().pdf.string());
    }
  }
  ASSERT_FALSE(pages.empty());
  ASSERT_TRUE(RunTool(import, log, std::chrono::seconds(300))) << LogText(log);

  // Every page: its movie, played at its size, beside the PDF's page at the
  // same size.
  std::printf("\n%-28s %4s %9s %9s %10s %8s %10s\n", "document", "page", "size", "at", "similarity", "ink",
              "ink pixels");
  for (const Page& page : pages) {
    const std::string label = page.document + " page " + std::to_string(page.number);
    SCOPED_TRACE(label);
    const fs::path out = lwtest::TestOutputDir("viewer/visual/" + page.document);
    const fs::path wmf = work_ / "wmf" / (page.pdf.stem().string() + ".wmf");
    const fs::path swf = out / (std::to_string(page.number) + ".swf");
    ASSERT_TRUE(fs::exists(wmf)) << "LibreOffice wrote no page picture";
    const pagestest::PageResult converted = pagestest::ConvertPage(wmf, swf);
    ASSERT_TRUE(converted.written) << converted.error;

    lwtest::SwfMovie movie;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(swf, &movie, &error)) << error;
    const QSize size(static_cast<int>(std::lround((movie.frame.xmax - movie.frame.xmin) / 20.0)),
                     static_cast<int>(std::lround((movie.frame.ymax - movie.frame.ymin) / 20.0)));

    viewer::testing::MovieStage stage({.size = size, .frameRate = 24});
    ASSERT_TRUE(stage.Show(QString::fromStdString(swf.string())));
    const QImage played = stage.GrabSettled();
    ASSERT_EQ(played.size(), size);

    const fs::path picture = work_ / (page.pdf.stem().string() + "-pdf");
    ASSERT_TRUE(RunTool({"pdftoppm", "-png", "-singlefile", "-r", "72", page.pdf.string(), picture.string()}, log,
                    std::chrono::seconds(60)))
        << LogText(log);
    const QImage rendered(QString::fromStdString(picture.string() + ".png"));
    ASSERT_GE(rendered.width(), size.width());
    ASSERT_GE(rendered.height(), size.height());

    const Greyscale moviePicture(played), pagePicture(rendered);
    const QPoint offset = Place(moviePicture, pagePicture);
    QImage difference;
    const Comparison c = Compare(moviePicture, pagePicture, offset, &difference);
    const QString base = QString::fromStdString((out / std::to_string(page.number)).string());
    played.save(base + "-movie.png");
    rendered.copy(QRect(offset, size)).save(base + "-pdf.png");
    difference.save(base + "-difference.png");
    std::printf("%-28s %4d %4dx%-4d %4d,%-4d %10.4f %8.4f %10ld\n", page.document.c_str(), page.number, size.width(),
                size.height(), offset.x(), offset.y(), c.similarity, c.ink, c.inkPixels);
    std::fflush(stdout);
    EXPECT_GE(c.similarity, kMinSimilarity);
    EXPECT_GE(c.ink, kMinInk);
  }
}

}  // namespace
