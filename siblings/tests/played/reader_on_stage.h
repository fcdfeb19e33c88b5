// The reader movie on a stage of the real control, for tests that play a
// publication: where the reader puts its book, its bar and its thumbnails
// (by the rules of its own layout, its constants read from its program),
// measures of pictures of the stage, and waiting for what the reader says
// through fscommand("reader", ...).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "siblings/loomwork/reader_movie.h"
#include "viewer/testing/movie_stage.h"

namespace siblingstest {

// What the reader's layout depends on: the stage, the publication's page
// size (points) and page count, its reading mode and which bar buttons it
// has.
struct ReaderShape {
  QSize stage{1280, 800};
  double pageWidth = 0, pageHeight = 0;
  int pages = 0;
  bool flipping = true;
  bool thumbnails = true;
  bool print = true, share = true, about = true;
  bool music = false;
  bool rightToLeft = false;
};

// A constant of the reader's program ("var NAME = <number>;").
inline double ReaderScriptConstant(const char* name) {
  const std::string script = loomwork::kReaderScript;
  const std::string key = std::string("var ") + name + " = ";
  const size_t at = script.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the reader's program has no " << name;
    return 0;
  }
  return std::strtod(script.c_str() + at + key.size(), nullptr);
}

// Where the reader puts things, by the rules of its layout(), layoutBar()
// and layoutThumbs(), at zoom 1.
class ReaderLayout {
 public:
  explicit ReaderLayout(const ReaderShape& shape)
      : shape_(shape), W(shape.pageWidth), H(shape.pageHeight) {
    margin_ = ReaderScriptConstant("MARGIN");
    top_ = ReaderScriptConstant("TOP");
    barHeight_ = ReaderScriptConstant("BAR_H");
    thumbHeight_ = ReaderScriptConstant("THUMB_H");
    gap_ = ReaderScriptConstant("GAP");
  }

  const ReaderShape& Shape() const { return shape_; }

  // The book's area: below the logo strip, above the bar (and the strip of
  // thumbnails when it is open).
  QRectF ViewArea(bool thumbsOpen) const {
    const double bottom = barHeight_ + (thumbsOpen ? thumbHeight_ : 0);
    return {margin_, top_, std::max(40.0, Stage().width() - 2 * margin_),
            std::max(40.0, Stage().height() - top_ - bottom - margin_)};
  }

  double Scale(bool thumbsOpen) const {
    const QRectF area = ViewArea(thumbsOpen);
    const double cw = shape_.flipping ? 2 * W : W;
    return std::min(area.width() / cw, area.height() / H);
  }

  // A point of a page, in points from the page's top left, on the stage:
  // in flipping mode the page on side (-1 left, 1 right) of the spine; in
  // scrolling mode page n with the column scrolled by scrollY pixels.
  QPointF FlipPoint(int side, double x, double y, bool thumbsOpen = false) const {
    const QRectF area = ViewArea(thumbsOpen);
    const double s = Scale(thumbsOpen);
    const double bookX = area.x() + area.width() / 2;
    const double bookY = area.y() + (area.height() - H * s) / 2;
    return {bookX + ((side == 1 ? 0 : -W) + x) * s, bookY + y * s};
  }
  QPointF ColumnPoint(int page, double x, double y, double scrollY, bool thumbsOpen = false) const {
    const QRectF area = ViewArea(thumbsOpen);
    const double s = Scale(thumbsOpen);
    const double bookX = area.x() + (area.width() - W * s) / 2;
    const double bookY = area.y() - scrollY;
    return {bookX + x * s, bookY + ((page - 1) * (H + gap_) + y) * s};
  }
  // The whole page on side (-1 left, 1 right) of the spine.
  QRectF FlipPage(int side, bool thumbsOpen = false) const {
    return {FlipPoint(side, 0, 0, thumbsOpen), FlipPoint(side, W, H, thumbsOpen)};
  }
  // How far the column scrolls to show page n at the top.
  double ScrollFor(int page, bool thumbsOpen = false) const {
    const double s = Scale(thumbsOpen);
    const double maxY = std::max(0.0, (shape_.pages * (H + gap_) - gap_) * s - ViewArea(thumbsOpen).height());
    return std::clamp((page - 1) * (H + gap_) * s, 0.0, maxY);
  }

  // The bar's items as buildBar() makes them (buttons 30 wide, the page
  // number 44, the page count 56, 6 apart; the arrows the other way round
  // in a book read right to left), centred; the rectangle of one.
  QRectF BarItem(const std::string& name) const {
    struct Item {
      std::string name;
      double width;
    };
    std::vector<Item> items = {{"first", 30}, {"previous", 30}, {"num", 44}, {"count", 56}, {"next", 30},
                               {"last", 30},  {"zoomOut", 30},  {"zoomIn", 30}};
    if (shape_.rightToLeft && shape_.flipping) {
      std::swap(items[0].name, items[5].name);
      std::swap(items[1].name, items[4].name);
    }
    if (shape_.thumbnails) items.push_back({"thumbs", 30});
    if (shape_.print) items.push_back({"print", 30});
    if (shape_.share) items.push_back({"share", 30});
    if (shape_.about) items.push_back({"about", 30});
    if (shape_.music) items.push_back({"music", 30});
    double total = 0;
    for (const Item& item : items) total += item.width + 6;
    double x = std::max(6.0, (Stage().width() - total) / 2);
    const double barY = Stage().height() - barHeight_;
    for (const Item& item : items) {
      if (item.name == name) return {x, barY + (barHeight_ - 30) / 2, item.width, 30};
      x += item.width + 6;
    }
    ADD_FAILURE() << "no bar item " << name;
    return {};
  }

  // How many thumbnails the open strip shows.
  int ThumbsShown() const {
    const double w = std::round((thumbHeight_ - 24) * W / H);
    const int fit = std::max(1, static_cast<int>(std::floor((Stage().width() - 80) / (w + 8))));
    return std::min(fit, shape_.pages);
  }

  // The rectangle of thumbnail n in the open strip, which begins with
  // thumbnail `first`.
  QRectF Thumb(int n, int first = 1) const {
    const double h = thumbHeight_ - 24;
    const double w = std::round(h * W / H);
    const double x0 = (Stage().width() - ThumbsShown() * (w + 8)) / 2;
    const double stripY = Stage().height() - barHeight_ - thumbHeight_;
    return {x0 + (n - first) * (w + 8), stripY + 8, w, h};
  }

  // The strip's paging arrows (-1 back, 1 on).
  QRectF StripArrow(int direction) const {
    const double stripY = Stage().height() - barHeight_ - thumbHeight_;
    const double x = direction < 0 ? 8 : Stage().width() - 38;
    return {x, stripY + (thumbHeight_ - 30) / 2, 30, 30};
  }

  // The logo at the top left: its area at most 36 high.
  QRectF Logo(double width) const { return {margin_, 4, width, top_ - 8}; }

  // A point of the page on side (-1 left, 1 right) of a spread zoomed in
  // and read page by page: the spread pans with the pointer (at `pointer`
  // on the stage).
  QPointF PannedPoint(double zoom, QPointF pointer, int side, double x, double y) const {
    const QRectF area = ViewArea(false);
    const double s = Scale(false) * zoom;
    const double cw = 2 * W * s, ch = H * s;
    const double panX = std::clamp((pointer.x() - area.x()) / area.width(), 0.0, 1.0);
    const double panY = std::clamp((pointer.y() - area.y()) / area.height(), 0.0, 1.0);
    const double bookX = area.x() + (cw <= area.width() ? (area.width() - cw) / 2 : (area.width() - cw) * panX) + W * s;
    const double bookY = area.y() + (ch <= area.height() ? (area.height() - ch) / 2 : (area.height() - ch) * panY);
    return {bookX + ((side == 1 ? 0 : -W) + x) * s, bookY + y * s};
  }

  // A page in view when zoomed in on a spread read continuously: the page
  // fills the width it gets and the column starts at the top (scrolled by
  // scrollY pixels).
  QPointF ZoomedPoint(double zoom, double x, double y, double scrollY = 0) const {
    const QRectF area = ViewArea(false);
    const double s = Scale(false) * zoom;
    const double pw = W * s;
    const double left = pw <= area.width() ? area.x() + (area.width() - pw) / 2 : area.x();
    return {left + x * s, area.y() - scrollY + y * s};
  }

 private:
  QSizeF Stage() const { return QSizeF(shape_.stage); }

  ReaderShape shape_;
  double W, H;
  double margin_ = 0, top_ = 0, barHeight_ = 0, thumbHeight_ = 0, gap_ = 0;
};

// The colour of the reader's bar buttons.
inline constexpr uint32_t kBarButtonColour = 0x3A4550;

inline QPoint Centre(const QRectF& r) { return r.center().toPoint(); }

// How far a pixel is from a colour 0xRRGGBB (largest channel difference).
inline int Distance(QRgb pixel, uint32_t rgb) {
  return std::max({std::abs(qRed(pixel) - static_cast<int>((rgb >> 16) & 0xFF)),
                   std::abs(qGreen(pixel) - static_cast<int>((rgb >> 8) & 0xFF)),
                   std::abs(qBlue(pixel) - static_cast<int>(rgb & 0xFF))});
}

// The share of the pixels of a rectangle (clipped to the picture) that
// pass a test.
template <typename Test>
double Share(const QImage& picture, const QRectF& area, Test test) {
  const QRect r = area.toAlignedRect().intersected(picture.rect());
  if (r.isEmpty()) return 0;
  int hits = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) hits += test(picture.pixel(x, y)) ? 1 : 0;
  return static_cast<double>(hits) / (r.width() * r.height());
}

inline double ShareNear(const QImage& picture, const QRectF& area, uint32_t rgb, int tolerance) {
  return Share(picture, area, [&](QRgb p) { return Distance(p, rgb) <= tolerance; });
}

inline bool Dark(QRgb p) { return qGray(p) < 110; }
inline bool White(QRgb p) { return qRed(p) > 225 && qGreen(p) > 225 && qBlue(p) > 225; }

// Waits until the reader has said `what` after what it said before
// (`*heard` counts the calls already looked at, and moves past the one
// found); fails the test with all it said at the timeout.
inline bool WaitForReader(viewer::testing::MovieStage& stage, size_t* heard, const QString& what,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
  const auto said = [&] {
    const auto& calls = stage.FSCommands();
    for (; *heard < calls.size(); ++*heard) {
      if (calls[*heard].command == QLatin1String("reader") && calls[*heard].args == what) {
        ++*heard;
        return true;
      }
    }
    return false;
  };
  if (viewer::testing::RunUntil(said, timeout)) return true;
  std::string all;
  for (const auto& call : stage.FSCommands()) all += " [" + call.args.toStdString() + "]";
  ADD_FAILURE() << "the reader did not say \"" << what.toStdString() << "\"; it said" << all;
  return false;
}

}  // namespace siblingstest
