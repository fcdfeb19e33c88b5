// Inside the painting layer: device contexts that draw through a painter,
// and the toolkit's forms of fonts, colours and images.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>

#include "platform/ui/ui_types.h"

namespace lw::ui::detail {

// A device context that draws through a painter: `origin` is where the
// client area's (0, 0) lies in the painter's coordinates, `clip` the client
// area there. The painter must outlive the context.
HDC CreatePainterDC(QPainter* painter, const QPoint& origin, const QRect& clip);
// A context of a window outside painting: it measures and keeps state but
// has no pixels.
HDC CreateWindowDC();
void DeleteUiDC(HDC dc);
bool IsUiDC(HDC dc);

QColor QtColor(COLORREF c);
// The toolkit's font for a logical font (its file registered with the
// toolkit's font database on first use).
QFont QtFont(HFONT font);
QFont QtFontOf(const LOGFONTW& lf);

// A bitmap's pixels as an image (monochrome bitmaps black and white).
QImage ImageOfBitmap(HBITMAP bitmap);
// A bitmap of the display's format holding an image.
HBITMAP BitmapOfImage(const QImage& image);

// Icons and cursors: an image with its hot spot.
struct IconData {
  QImage image;  // ARGB32, premultiplied
  QPoint hotspot;
  bool cursor = false;
  bool shared = false;  // loaded from resources: DestroyIcon leaves it
  int shape = -1;       // a standard cursor: the toolkit's shape
};
std::shared_ptr<IconData> FindIcon(HICON icon);
HICON InsertIcon(std::shared_ptr<IconData> data);

// Draws an image (its alpha honoured) at a logical point of a device context.
bool DrawImageOn(HDC dc, int x, int y, const QImage& image);

// The etched and raised edges as DrawEdge draws them, on a painter.
void PaintEdge(QPainter& p, RECT rc, UINT edge, UINT flags);

}  // namespace lw::ui::detail
