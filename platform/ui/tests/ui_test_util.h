// Helpers shared by the tests of the dialog layer.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace lw::ui::test {

// Registers a resource module for the life of the object.
class ScopedResources {
 public:
  explicit ScopedResources(const ResourceModule& module) : module_(module) { AddResourceModule(module_); }
  ~ScopedResources() { RemoveResourceModule(module_); }
  ScopedResources(const ScopedResources&) = delete;
  ScopedResources& operator=(const ScopedResources&) = delete;

 private:
  const ResourceModule& module_;
};

// The widget of a window painted into an image (the window must exist).
inline QImage Grab(HWND wnd) {
  QWidget* w = WidgetOf(wnd);
  return w ? w->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

inline COLORREF PixelAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

// The bounding box of the pixels that differ from `background`.
inline QRect InkBox(const QImage& image, COLORREF background, const QRect& area = QRect()) {
  const QRect r = area.isNull() ? image.rect() : area;
  int left = r.right() + 1, top = r.bottom() + 1, right = r.left() - 1, bottom = r.top() - 1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (PixelAt(image, x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return QRect();
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Presses a key in the widget that has the focus (or the window's widget).
inline void PressKey(HWND wnd, Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = WidgetOf(wnd);
  QTest::keyClick(target, key);
}

// The rectangle of a control in its parent's client coordinates.
inline RECT ChildRect(HWND child) {
  RECT rc{};
  GetWindowRect(child, &rc);
  POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
  ScreenToClient(GetParent(child), &a);
  ScreenToClient(GetParent(child), &b);
  return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace lw::ui::test
