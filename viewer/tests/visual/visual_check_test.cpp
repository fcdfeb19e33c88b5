// The project's own visual check: the page movies that the converter makes
// of every Word document of the corpus (its word/ and docx/ folders) and of
// the project's own test documents (testsupport/documents/), played in the
// real control, beside LibreOffice's own PDF of the same document rendered
// by pdftoppm, both at 144 pixels an inch.
//
// The movies come from the real converter: the conversion driver with the
// word processor behind "Word.Application" (LibreOffice), run by the
// driver's benchmark program in a process of its own per document, a few
// documents at a time, while one LibreOffice writes the PDFs of them all.
// Every page movie has the publication's page size, one pixel a point; the
// player shows it at twice that. The PDF's page is rendered at 144 pixels an
// inch and laid where the movie puts the page: as it is for a page of the
// publication's size, cut to the movie's whole points; scaled to fit and
// centred for a page of another size (a landscape page in a portrait
// document). No search for a placement. Per page, in grey (0 white ... 1
// black): the similarity, 1 - the mean absolute difference; the ink recall,
// the share of the PDF's ink (pixels darker than kInk) that has ink of the
// movie within two pixels; and the ink precision, the share of the movie's
// ink that has ink of the PDF within two pixels (the near side counts
// pixels darker than kNearInk, so the half-opaque headers and footers of
// the movie and the soft edges of either count); and the shape, the
// correlation of the two pictures' slightly blurred grey over the pixels
// where either has ink, which sees a letter drawn with another glyph or a
// fill where the page has letters, ink that the two ink measures find
// "near enough". A page below the
// thresholds fails, unless it is listed with its reason below; its
// pictures and a difference picture stay in the test output. The table,
// the mean and the worst of each measure and the time are printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/run_program.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "viewer/testing/movie_stage.h"
#include "viewer/tests/visual/real_converter.h"

namespace {

using lw::test::NewOfficeProfile;
using lw::test::OnPath;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The folders whose every Word document is checked: of the shared corpus,
// or of the project itself (its own small documents, each showing
// something the corpus lacks).
enum class Root { kCorpus, kProject };
struct CheckedFolder {
  Root root;
  const char* folder;  // under the root
};
const CheckedFolder kFolders[] = {
    {Root::kCorpus, "word"},
    {Root::kCorpus, "docx"},
    {Root::kProject, "testsupport/documents/fills"},
    {Root::kProject, "testsupport/documents/page-sizes"},
    {Root::kProject, "testsupport/documents/scripts"},
};

// What every page must reach.
constexpr double kMinSimilarity = 0.97;
constexpr double kMinRecall = 0.97;
constexpr double kMinPrecision = 0.97;
constexpr double kMinShape = 0.9;

// Pages that cannot reach the thresholds, or only just, for a reason of
// their own, by the document's folder and name and the page number; they are
// measured and shown, not judged.
struct KnownShortfall {
  const char* document;
  int page;
  const char* reason;
};
constexpr const char* kReasonGrid =
    "glyph origins are cut to whole units of the page picture's reference device (0.75 point), so lines of dense "
    "text lie up to a pixel and a half off at 144 pixels an inch: the ink is all there, the similarity of a page "
    "full of text stays at the threshold or a little below (0.973 to 0.976 when last measured)";
constexpr const char* kReasonLastPageStories =
    "the last page's header and footer did not always reach its pictures from the word processor's stand-in (from "
    "one run to the next, the last page of these documents had them or not: seen on float and hfvariants in "
    "every form while the pictures came through the office's own drawing import; not seen since the stand-in "
    "reads the office's PDF itself, kept here until runs enough have shown it gone)";
const KnownShortfall kKnownShortfalls[] = {
    {"word/a3.docx", 1, kReasonGrid},
    {"word/hfvariants.doc", 2, kReasonGrid},
    {"word/hfvariants.doc", 3, kReasonGrid},
    {"word/hfvariants.docx", 2, kReasonGrid},
    {"word/hfvariants.docx", 3, kReasonGrid},
    {"word/hfvariants.odt", 1, kReasonGrid},
    {"word/hfvariants.odt", 2, kReasonGrid},
    {"word/hfvariants.odt", 3, kReasonGrid},
    {"word/hfvariants.rtf", 1, kReasonGrid},
    {"word/hfvariants.rtf", 2, kReasonGrid},
    {"word/hfvariants.rtf", 3, kReasonGrid},
    {"word/float.doc", 3, kReasonLastPageStories},
    {"word/float.docx", 3, kReasonLastPageStories},
    {"word/float.odt", 3, kReasonLastPageStories},
    {"word/hfvariants.doc", 4, kReasonLastPageStories},
    {"word/hfvariants.docx", 4, kReasonLastPageStories},
    {"word/hfvariants.odt", 4, kReasonLastPageStories},
    {"word/hfvariants.rtf", 4, kReasonLastPageStories},
};

// The resolution both pictures are compared at: pixels a point.
constexpr int kPixelsPerPoint = 2;
// A pixel with a grey value above this (0 white, 1 black) is ink.
constexpr double kInk = 1.0 / 3.0;
// Ink near which another picture's ink counts as found: the movie draws
// headers and footers at half opacity, so their black is a mid grey and the
// thin strokes of their letters lighter.
constexpr double kNearInk = kInk / 2;
// How far (in pixels, either way) one picture's ink may lie from the other's.
constexpr int kInkReach = 2;
// How far the check looks for a better lying of the movie on the page, to
// report a residual offset of a failing page (the comparison uses none).
constexpr int kShiftReach = 3;
// Conversions run side by side.
constexpr int kConversionsAtOnce = 3;

std::string LogText(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Grey values of an image, 0 white ... 1 black.
struct Greyscale {
  int width = 0, height = 0;
  std::vector<float> v;
  Greyscale() = default;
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
  // Half the size, each pixel the mean of four.
  Greyscale Half() const {
    Greyscale h;
    h.width = width / 2;
    h.height = height / 2;
    h.v.resize(static_cast<size_t>(h.width) * h.height);
    for (int y = 0; y < h.height; ++y)
      for (int x = 0; x < h.width; ++x)
        h.v[static_cast<size_t>(y) * h.width + x] =
            (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
    return h;
  }
};

struct Comparison {
  double similarity = 0;
  double recall = 1;
  double precision = 1;
  double shape = 1;
  long inkPixels = 0;
  long movieInkPixels = 0;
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

// Where a picture (w by h of it) has ink darker than the threshold within
// kInkReach pixels either way: the ink mask widened by a square, a pass
// along the rows and one along the columns.
std::vector<uint8_t> InkNear(const Greyscale& g, double threshold, int w, int h) {
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h, 0), out(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    int last = -1;  // the last ink column seen
    for (int x = 0; x < w + kInkReach; ++x) {
      if (x < w && g.at(x, y) > threshold) last = x;
      const int at = x - kInkReach;
      if (at >= 0 && last >= 0 && x - last <= 2 * kInkReach) rows[static_cast<size_t>(y) * w + at] = 1;
    }
  }
  for (int x = 0; x < w; ++x) {
    int last = -1;
    for (int y = 0; y < h + kInkReach; ++y) {
      if (y < h && rows[static_cast<size_t>(y) * w + x]) last = y;
      const int at = y - kInkReach;
      if (at >= 0 && last >= 0 && y - last <= 2 * kInkReach) out[static_cast<size_t>(at) * w + x] = 1;
    }
  }
  return out;
}

// The picture blurred a little: a binomial kernel (1 4 6 4 1) / 16 along
// the rows and then the columns, about a pixel's spread, so that a letter
// half a pixel or a pixel off still lies on itself while another letter
// does not.
Greyscale Blurred(const Greyscale& g) {
  static constexpr float kKernel[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
  Greyscale rows, out;
  rows.width = out.width = g.width;
  rows.height = out.height = g.height;
  rows.v.assign(g.v.size(), 0.0f);
  out.v.assign(g.v.size(), 0.0f);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      float sum = 0;
      for (int k = -2; k <= 2; ++k) sum += kKernel[k + 2] * g.at(x + k, y);
      rows.v[static_cast<size_t>(y) * g.width + x] = sum;
    }
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      float sum = 0;
      for (int k = -2; k <= 2; ++k) sum += kKernel[k + 2] * rows.at(x, y + k);
      out.v[static_cast<size_t>(y) * g.width + x] = sum;
    }
  return out;
}

// Sums of a picture over the square of kGainReach pixels either way around
// every pixel: a pass along the rows, one along the columns.
constexpr int kGainReach = 8;
std::vector<double> SquareSums(const Greyscale& g) {
  const int w = g.width, h = g.height, r = kGainReach;
  std::vector<double> rows(static_cast<size_t>(w) * h), out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    double sum = 0;
    for (int x = -r; x < w; ++x) {
      sum += g.at(x + r, y) - g.at(x - r - 1, y);
      if (x >= 0) rows[static_cast<size_t>(y) * w + x] = sum;
    }
  }
  for (int x = 0; x < w; ++x) {
    double sum = 0;
    for (int y = -r; y < h; ++y) {
      if (y + r < h) sum += rows[static_cast<size_t>(y + r) * w + x];
      if (y - r - 1 >= 0) sum -= rows[static_cast<size_t>(y - r - 1) * w + x];
      if (y >= 0) out[static_cast<size_t>(y) * w + x] = sum;
    }
  }
  return out;
}

// The movie's ink made as strong as the page's around it, up to twice: the
// movie draws headers and footers at half opacity by design, and their
// letters have the shape of the page's black ones. Ink stronger than the
// page's (a box where the page has letters) is left as it is.
Greyscale Gained(const Greyscale& movie, const Greyscale& page) {
  const std::vector<double> sm = SquareSums(movie), sp = SquareSums(page);
  Greyscale out = movie;
  for (size_t i = 0; i < out.v.size(); ++i) {
    const double gain = sm[i] > 1e-6 ? std::clamp(sp[i] / sm[i], 1.0, 2.0) : 1.0;
    out.v[i] = static_cast<float>(std::min(1.0, out.v[i] * gain));
  }
  return out;
}

// The shape measure: the correlation of the two pictures' ink (the movie's
// gained), blurred, over the area either picture inks (within kInkReach of its ink darker than
// kNearInk: the letters with the paper around them); 1 where neither has
// any.
double ShapeCorrelation(const Greyscale& movie, const Greyscale& page, const std::vector<uint8_t>& nearMovie,
                        const std::vector<uint8_t>& nearPage) {
  const Greyscale a = Blurred(Gained(movie, page)), b = Blurred(page);
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const size_t i = static_cast<size_t>(y) * page.width + x;
      if (!nearMovie[i] && !nearPage[i]) continue;
      const double u = a.at(x, y), v = b.at(x, y);
      n += 1;
      sa += u;
      sb += v;
      saa += u * u;
      sbb += v * v;
      sab += u * v;
    }
  if (n == 0) return 1.0;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n, cov = sab - sa * sb / n;
  if (va <= 0 || vb <= 0) return va == vb ? 1.0 : 0.0;
  return cov / std::sqrt(va * vb);
}

// The movie against the page, both of the same size, pixel on pixel.
Comparison Compare(const Greyscale& movie, const Greyscale& page, QImage* difference) {
  const int w = page.width, h = page.height;
  Comparison c;
  if (difference) {
    *difference = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const float d = movie.at(x, y) - page.at(x, y);
        // Darker in the movie: red; darker in the PDF: blue.
        const int v = static_cast<int>(std::lround(std::min(1.0f, std::fabs(d)) * 255));
        difference->setPixel(x, y, d > 0 ? qRgb(255, 255 - v, 255 - v) : qRgb(255 - v, 255 - v, 255));
      }
    }
  }
  c.similarity = 1.0 - MeanDifference(movie, page, QPoint(0, 0));
  const std::vector<uint8_t> nearMovie = InkNear(movie, kNearInk, w, h), nearPage = InkNear(page, kNearInk, w, h);
  long found = 0, kept = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (page.at(x, y) > kInk) {
        ++c.inkPixels;
        found += nearMovie[i];
      }
      if (movie.at(x, y) > kInk) {
        ++c.movieInkPixels;
        kept += nearPage[i];
      }
    }
  }
  c.recall = c.inkPixels ? static_cast<double>(found) / c.inkPixels : 1.0;
  c.precision = c.movieInkPixels ? static_cast<double>(kept) / c.movieInkPixels : 1.0;
  c.shape = ShapeCorrelation(movie, page, nearMovie, nearPage);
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
  EXPECT_DOUBLE_EQ(c.recall, 1.0);
  EXPECT_DOUBLE_EQ(c.precision, 1.0);
  EXPECT_EQ(c.inkPixels, 30 * 10 + 50 * 4 + 8 * 60);
  EXPECT_EQ(ResidualShift(pagePicture, pagePicture), QPoint(0, 0));

  // Ink two pixels off is still found, ink missing is not, and ink the page
  // does not have is not kept; the offset shows.
  QImage moved(page.size(), QImage::Format_RGB32);
  moved.fill(Qt::white);
  {
    QPainter p(&moved);
    p.drawImage(QPoint(2, -2), page);
    p.fillRect(40, 190, 20, 80, Qt::white);  // the blue bar gone
    p.fillRect(150, 20, 10, 10, Qt::black);  // a box the page does not have
    p.fillRect(100, 250, 10, 1, Qt::black);  // a line three pixels below...
  }
  QImage withLine = page;
  QPainter(&withLine).fillRect(100, 247, 10, 1, Qt::black);  // ...this one: not near enough
  const Greyscale movedPicture(moved), pageWithLine(withLine);
  c = Compare(movedPicture, pageWithLine, &difference);
  EXPECT_DOUBLE_EQ(c.recall, 1.0 - (8.0 * 60 + 10) / c.inkPixels);
  EXPECT_DOUBLE_EQ(c.precision, 1.0 - (10.0 * 10 + 10) / c.movieInkPixels);
  EXPECT_LT(c.similarity, 1.0);
  EXPECT_EQ(ResidualShift(movedPicture, pagePicture), QPoint(2, -2));

  // Headers and footers drawn half opaque still count as found ink.
  QImage faint(page.size(), QImage::Format_RGB32);
  faint.fill(Qt::white);
  {
    QPainter p(&faint);
    p.setOpacity(0.5);
    p.drawImage(QPoint(0, 0), page);
  }
  c = Compare(Greyscale(faint), pagePicture, nullptr);
  EXPECT_DOUBLE_EQ(c.recall, 1.0);
  EXPECT_DOUBLE_EQ(c.precision, 1.0);
}

// The shape measure tells a letter from another glyph or a box in its
// place, which the ink measures (ink within two pixels) take for found, and
// stays high for the same letters a little off.
TEST(VisualMeasure, ShapeSeesAnotherGlyphOrABox) {
  enum Glyph { kH, kO };
  // A line of small letters (7 by 10 pixels, strokes of 2), antialiased.
  auto line = [](Glyph glyph, QPointF offset) {
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 30; ++k) {
      const QPointF at = QPointF(20 + 11 * k, 25) + offset;
      auto bar = [&](double x, double y, double w, double h) { p.fillRect(QRectF(at + QPointF(x, y), QSizeF(w, h)), Qt::black); };
      bar(0, 0, 2, 10);
      bar(5, 0, 2, 10);
      if (glyph == kH) {
        bar(0, 4, 7, 2);
      } else {
        bar(0, 0, 7, 2);
        bar(0, 8, 7, 2);
      }
    }
    return image;
  };
  const Greyscale page(line(kH, QPointF(0, 0)));
  QImage box(400, 60, QImage::Format_RGB32);
  box.fill(Qt::white);
  QPainter(&box).fillRect(20, 25, 326, 10, QColor(90, 60, 160));
  struct Case {
    const char* what;
    Greyscale movie;
    bool right;
  };
  QImage faint(400, 60, QImage::Format_RGB32);
  faint.fill(Qt::white);
  {
    QPainter p(&faint);
    p.setOpacity(0.5);
    p.drawImage(QPoint(0, 0), line(kH, QPointF(0, 0)));
  }
  const Case cases[] = {
      {"the same letters", page, true},
      {"the letters at half opacity", Greyscale(faint), true},
      {"the letters half a pixel off", Greyscale(line(kH, QPointF(0.5, 0.5))), true},
      {"another glyph in each letter's place", Greyscale(line(kO, QPointF(0, 0))), false},
      {"a filled box over the letters", Greyscale(box), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison r = Compare(c.movie, page, nullptr);
    EXPECT_GE(r.recall, kMinRecall);  // the ink measure finds the ink in every case
    if (c.right) {
      EXPECT_GE(r.shape, kMinShape);
    } else {
      EXPECT_LT(r.shape, kMinShape);  // the shape measure sees the fault
    }
    std::printf("%s: shape %.4f recall %.4f precision %.4f\n", c.what, r.shape, r.recall, r.precision);
  }
}

// One document of the check: its place in the corpus, the name its files go
// under, and what became of it.
struct CheckedDocument {
  std::string corpusName;  // "word/mixed.docx"
  fs::path path;
  std::string key;  // "word-mixed-docx"
  bool converted = false;
  std::string failure;
};

struct PageRow {
  std::string document;
  int page = 0;
  Comparison c;
  const KnownShortfall* known = nullptr;
};

// Whether a picture has any ink, as the comparison counts it.
bool HasInk(const QImage& picture) {
  const Greyscale grey(picture);
  return std::any_of(grey.v.begin(), grey.v.end(), [](float v) { return v > kInk; });
}

const KnownShortfall* FindKnown(const std::string& document, int page) {
  for (const KnownShortfall& k : kKnownShortfalls)
    if (document == k.document && page == k.page) return &k;
  return nullptr;
}

// The page pictures pdftoppm wrote for a prefix, by page number.
std::map<int, fs::path> RenderedPages(const fs::path& folder, const std::string& prefix) {
  std::map<int, fs::path> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix + "-", 0) != 0 || e.path().extension() != ".png") continue;
    const std::string number = name.substr(prefix.size() + 1, name.size() - prefix.size() - 5);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
      pages[std::stoi(number)] = e.path();
  }
  return pages;
}

// Runs the programs, at most `atOnce` at a time, each within its own time
// limit (stopped with all it started at the limit); true for those that
// ended with status 0.
std::vector<bool> RunSideBySide(const std::vector<lw::ProgramRun>& runs, int atOnce, std::chrono::seconds limit) {
  std::vector<bool> ok(runs.size(), false);
  struct Running {
    size_t index;
    std::unique_ptr<lw::ChildProcess> child;
    Clock::time_point started;
  };
  std::vector<Running> running;
  size_t next = 0;
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && static_cast<int>(running.size()) < atOnce) {
      auto child = std::make_unique<lw::ChildProcess>();
      if (child->start(runs[next])) running.push_back({next, std::move(child), Clock::now()});
      ++next;
    }
    for (auto it = running.begin(); it != running.end();) {
      if (it->child->running() && Clock::now() - it->started < limit) {
        ++it;
        continue;
      }
      const lw::RunResult r = it->child->wait(milliseconds(0));
      ok[it->index] = r.ok();
      it->child->stop();
      it = running.erase(it);
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return ok;
}

class VisualCheckSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"soffice", "pdftoppm"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    // Without the corpus, the project's own documents are checked alone.
    corpus_ = lwvisual::CorpusDir();
    QString why;
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
    char dir[] = "/tmp/leafwright-visual-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
  }
  void TearDown() override {
    if (work_.empty()) return;
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  fs::path corpus_;
  fs::path work_;
};

TEST_F(VisualCheckSlow, PageMoviesLookLikeLibreOfficesPdf) {
  const auto begun = Clock::now();
  std::vector<CheckedDocument> documents;
  for (const CheckedFolder& folder : kFolders) {
    if (folder.root == Root::kCorpus && corpus_.empty()) continue;
    const fs::path dir = (folder.root == Root::kCorpus ? corpus_ : fs::path(LW_SOURCE_DIR)) / folder.folder;
    // The name the folder's documents go under: the corpus folder's own,
    // the last part of a project folder's.
    const std::string name = fs::path(folder.folder).filename().string();
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".doc" || ext == ".docx" || ext == ".rtf" || ext == ".odt" || ext == ".fodt")
        found.push_back(e.path());
    }
    EXPECT_FALSE(found.empty()) << "no documents in " << dir.string();
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
      CheckedDocument d;
      d.corpusName = name + "/" + path.filename().string();
      d.path = path;
      d.key = name + "-" + path.stem().string() + "-" + path.extension().string().substr(1);
      documents.push_back(std::move(d));
    }
  }
  ASSERT_FALSE(documents.empty());

  // The documents under names of their own (mixed.doc and mixed.docx would
  // give the same PDF), to PDF in one LibreOffice run; beside it, each
  // document through the converter in a process of its own.
  const fs::path inputs = work_ / "inputs", pdfs = work_ / "pdf";
  fs::create_directories(inputs);
  std::vector<lw::ProgramRun> runs;
  {
    std::vector<std::string> convert = {"soffice", NewOfficeProfile(work_ / "profile-pdf"), "--headless",
                                        "--norestore", "--convert-to", "pdf", "--outdir", pdfs.string()};
    for (const CheckedDocument& d : documents) {
      const fs::path copy = inputs / (d.key + d.path.extension().string());
      fs::copy_file(d.path, copy, fs::copy_options::overwrite_existing);
      convert.push_back(copy.string());
    }
    runs.push_back({convert, (work_ / "soffice-pdf.log").string(), ""});
  }
  const std::string bench = std::string(LW_PROGRAM_DIR) + "/app_driver_bench";
  for (const CheckedDocument& d : documents)
    runs.push_back({{"/usr/bin/env", "LW_BENCH_NO_THUMBNAILS=1", bench, "--one", d.path.string(),
                     (work_ / "publication" / d.key).string()},
                    (work_ / (d.key + ".log")).string(),
                    ""});
  const std::vector<bool> ran = RunSideBySide(runs, kConversionsAtOnce + 1, std::chrono::seconds(600));
  ASSERT_TRUE(ran[0]) << "LibreOffice's PDF export failed\n" << LogText(work_ / "soffice-pdf.log");
  for (size_t k = 0; k < documents.size(); ++k) {
    documents[k].converted = ran[k + 1];
    if (!ran[k + 1]) documents[k].failure = LogText(work_ / (documents[k].key + ".log"));
  }
  const double convertSeconds = Seconds(Clock::now() - begun);

  // Every PDF's pages at 144 pixels an inch.
  const fs::path rendered = work_ / "rendered";
  fs::create_directories(rendered);
  std::vector<lw::ProgramRun> renders;
  for (const CheckedDocument& d : documents)
    renders.push_back({{"pdftoppm", "-png", "-r", std::to_string(72 * kPixelsPerPoint),
                        (pdfs / (d.key + ".pdf")).string(), (rendered / d.key).string()},
                       (work_ / (d.key + "-pdftoppm.log")).string(),
                       ""});
  RunSideBySide(renders, 6, std::chrono::seconds(120));
  const double renderSeconds = Seconds(Clock::now() - begun) - convertSeconds;

  // One stage plays every page, at twice the movie's size.
  viewer::testing::MovieStage stage({.size = {800, 600}, .frameRate = 24, .scale = QStringLiteral("exactFit")});
  std::vector<PageRow> rows;
  std::printf("\n%-36s %4s %9s %10s %8s %9s %7s %10s\n", "document", "page", "size", "similarity", "recall",
              "precision", "shape", "ink pixels");
  for (const CheckedDocument& d : documents) {
    SCOPED_TRACE(d.corpusName);
    if (!d.converted) {
      ADD_FAILURE() << "the converter failed\n" << d.failure;
      continue;
    }
    const std::map<int, fs::path> pdfPages = RenderedPages(rendered, d.key);
    if (pdfPages.empty()) {
      ADD_FAILURE() << "no PDF of the document\n" << LogText(work_ / "soffice-pdf.log");
      continue;
    }
    // The publication's page has the size most of the PDF's pages have
    // (the first page's on a tie).
    std::map<std::pair<int, int>, int> sizes;
    QSize firstSize, publicationSize;
    for (const auto& [number, png] : pdfPages) {
      const QSize s = QImageReader(QString::fromStdString(png.string())).size();
      if (number == pdfPages.begin()->first) firstSize = s;
      ++sizes[{s.width(), s.height()}];
    }
    int most = sizes[{firstSize.width(), firstSize.height()}];
    publicationSize = firstSize;
    for (const auto& [s, count] : sizes)
      if (count > most) {
        most = count;
        publicationSize = QSize(s.first, s.second);
      }
    const fs::path files = work_ / "publication" / d.key / "Files";
    const fs::path out = lwtest::TestOutputDir("viewer/visual/" + d.key);
    int pages = 0;
    for (int n = 1; fs::exists(files / (std::to_string(n) + ".swf")); ++n) {
      pages = n;
      SCOPED_TRACE("page " + std::to_string(n));
      const fs::path swf = files / (std::to_string(n) + ".swf");
      fs::copy_file(swf, out / swf.filename(), fs::copy_options::overwrite_existing);
      lwtest::SwfMovie movie;
      std::string error;
      ASSERT_TRUE(lwtest::ReadSwfFile(swf, &movie, &error)) << error;
      ASSERT_EQ(movie.frame.xmin, 0);
      ASSERT_EQ(movie.frame.ymin, 0);
      const QSize size(static_cast<int>(std::lround(movie.frame.xmax * kPixelsPerPoint / 20.0)),
                       static_cast<int>(std::lround(movie.frame.ymax * kPixelsPerPoint / 20.0)));
      EXPECT_TRUE(std::abs(size.width() - publicationSize.width()) <= kPixelsPerPoint + 1 &&
                  std::abs(size.height() - publicationSize.height()) <= kPixelsPerPoint + 1)
          << "the movie's page is " << size.width() << "x" << size.height() << " pixels, the publication's "
          << publicationSize.width() << "x" << publicationSize.height();
      auto pdfPage = pdfPages.find(n);
      if (pdfPage == pdfPages.end()) {
        ADD_FAILURE() << "the PDF has no page " << n;
        continue;
      }

      const QImage page(QString::fromStdString(pdfPage->second.string()));
      ASSERT_FALSE(page.isNull());
      stage.Window()->resize(size);
      ASSERT_TRUE(stage.Show(QString::fromStdString(swf.string())));
      // The player has drawn when the movie is shown, but on a busy machine
      // its picture can reach the view later still (until then the view is
      // empty): a page with ink in the PDF is taken once the view has ink.
      if (HasInk(page)) viewer::testing::RunUntil([&] { return HasInk(stage.Grab()); }, milliseconds(30000));
      const QImage played = stage.GrabSettled(milliseconds(100));
      ASSERT_EQ(played.size(), size);

      // The PDF's page where the movie puts it: a page of the publication's
      // size as it is, cut to the movie's whole points; a page of another
      // size scaled to fit and centred.
      QImage placed(size, QImage::Format_RGB32);
      placed.fill(Qt::white);
      const bool sameSize = std::abs(page.width() - size.width()) <= kPixelsPerPoint + 1 &&
                            std::abs(page.height() - size.height()) <= kPixelsPerPoint + 1;
      {
        QPainter painter(&placed);
        if (sameSize) {
          painter.drawImage(QPoint(0, 0), page);
        } else {
          const double f = std::min(double(size.width()) / page.width(), double(size.height()) / page.height());
          const QSizeF fitted(page.width() * f, page.height() * f);
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          painter.drawImage(
              QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
              page);
        }
      }

      const Greyscale moviePicture(played), pagePicture(placed);
      PageRow row{d.corpusName, n, Compare(moviePicture, pagePicture, nullptr), FindKnown(d.corpusName, n)};
      const bool below = row.c.similarity < kMinSimilarity || row.c.recall < kMinRecall ||
                         row.c.precision < kMinPrecision || row.c.shape < kMinShape;
      std::printf("%-36s %4d %4dx%-4d %10.4f %8.4f %9.4f %7.4f %10ld%s%s\n", d.corpusName.c_str(), n, size.width(),
                  size.height(), row.c.similarity, row.c.recall, row.c.precision, row.c.shape, row.c.inkPixels,
                  sameSize ? "" : "  (fitted)", row.known ? "  (known, not judged)" : "");
      std::fflush(stdout);
      if (below || row.known) {
        // The pictures of the page, the difference and the offset that
        // would lie best.
        QImage difference;
        Compare(moviePicture, pagePicture, &difference);
        const QString base = QString::fromStdString((out / std::to_string(n)).string());
        played.save(base + "-movie.png");
        placed.save(base + "-pdf.png");
        difference.save(base + "-difference.png");
        const QPoint shift = ResidualShift(moviePicture.Half(), pagePicture.Half()) * 2;
        if (row.known) {
          std::printf("    %s\n", row.known->reason);
        } else {
          ADD_FAILURE() << "below the thresholds: similarity " << row.c.similarity << ", recall " << row.c.recall
                        << ", precision " << row.c.precision << ", shape " << row.c.shape << " (best offset " << shift.x() << "," << shift.y()
                        << " pixels); pictures in " << out.string();
        }
      }
      rows.push_back(row);
    }
    EXPECT_GT(pages, 0) << "the converter wrote no page movie";
    EXPECT_EQ(static_cast<size_t>(pages), pdfPages.size()) << "the movie and the PDF differ in pages";
  }

  // The closing note: the mean and the worst of each measure over all pages.
  ASSERT_FALSE(rows.empty());
  constexpr int kMeasures = 4;
  double sum[kMeasures] = {}, worst[kMeasures] = {};
  const PageRow* worstRow[kMeasures] = {};
  for (const PageRow& r : rows) {
    const double v[kMeasures] = {r.c.similarity, r.c.recall, r.c.precision, r.c.shape};
    for (int k = 0; k < kMeasures; ++k) {
      sum[k] += v[k];
      if (!worstRow[k] || v[k] < worst[k]) {
        worst[k] = v[k];
        worstRow[k] = &r;
      }
    }
  }
  const char* names[kMeasures] = {"similarity", "ink recall", "ink precision", "shape"};
  std::printf("\n%zu pages of %zu documents:\n", rows.size(), documents.size());
  for (int k = 0; k < kMeasures; ++k)
    std::printf("  %-14s mean %.4f, worst %.4f (%s page %d)\n", names[k], sum[k] / rows.size(), worst[k],
                worstRow[k]->document.c_str(), worstRow[k]->page);
  std::printf("  time: %.0f s converting, %.0f s rendering the PDFs, %.0f s in all\n", convertSeconds,
              renderSeconds, Seconds(Clock::now() - begun));
  std::fflush(stdout);
}

}  // namespace
