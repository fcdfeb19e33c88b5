// Graphics: a drawing surface over a device context or an image that keeps
// the state GDI+ keeps (world transform, page unit and scale, clip, quality
// settings, saved states). Drawing on a device context or a bitmap is
// accepted and changes nothing; drawing an image into a recording metafile
// records it as a bitmap record.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/gdiplus/brush.h"
#include "platform/gdiplus/font.h"
#include "platform/gdiplus/path.h"
#include "platform/gdiplus/pen.h"
#include "platform/gdiplus/region.h"

namespace Gdiplus {

class Metafile;

enum CoordinateSpace { CoordinateSpaceWorld = 0, CoordinateSpacePage = 1, CoordinateSpaceDevice = 2 };
enum FlushIntention { FlushIntentionFlush = 0, FlushIntentionSync = 1 };

class StringFormat;

class Graphics : public GdiplusBase {
 public:
  explicit Graphics(HDC hdc);
  // Over a bitmap (state only) or a metafile being recorded.
  explicit Graphics(Image* image);
  static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  // Ends a metafile recording made on this surface.
  virtual ~Graphics();

  HDC GetHDC();
  void ReleaseHDC(HDC hdc);
  REAL GetDpiX() const { return dpiX_; }
  REAL GetDpiY() const { return dpiY_; }
  void Flush(FlushIntention = FlushIntentionFlush) {}

  // World transform.
  Status SetTransform(const Matrix* matrix);
  Status GetTransform(Matrix* matrix) const;
  Status ResetTransform();
  Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
  Status TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, PointF* pts, INT count) const;

  // Page transform.
  Unit GetPageUnit() const { return state_.pageUnit; }
  Status SetPageUnit(Unit unit);
  REAL GetPageScale() const { return state_.pageScale; }
  Status SetPageScale(REAL scale);

  // Quality settings.
  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const { return state_.smoothing; }
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return state_.textHint; }
  Status SetTextContrast(UINT contrast);
  UINT GetTextContrast() const { return state_.textContrast; }
  Status SetInterpolationMode(InterpolationMode mode);
  InterpolationMode GetInterpolationMode() const { return state_.interpolation; }
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const { return state_.pixelOffset; }
  Status SetCompositingMode(CompositingMode mode);
  CompositingMode GetCompositingMode() const { return state_.compositing; }
  Status SetRenderingOrigin(INT x, INT y);
  Status GetRenderingOrigin(INT* x, INT* y) const;

  // Saved states: Restore brings back the state saved under the token and
  // forgets it and every state saved after it.
  GraphicsState Save();
  Status Restore(GraphicsState token);

  // Clip, kept in device space so that later transforms do not move it.
  Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
  Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
  Status SetClip(const Graphics* g, CombineMode mode = CombineModeReplace);
  // A GDI region in device units.
  Status SetClip(HRGN hrgn, CombineMode mode = CombineModeReplace);
  Status IntersectClip(const RectF& rect);
  Status IntersectClip(const Rect& rect);
  Status IntersectClip(const Region* region);
  Status ExcludeClip(const RectF& rect);
  Status ExcludeClip(const Rect& rect);
  Status ExcludeClip(const Region* region);
  Status ResetClip();
  Status TranslateClip(REAL dx, REAL dy);
  Status TranslateClip(INT dx, INT dy) { return TranslateClip(static_cast<REAL>(dx), static_cast<REAL>(dy)); }
  // The clip in world coordinates.
  Status GetClip(Region* region) const;
  Status GetClipBounds(RectF* rect) const;
  Status GetClipBounds(Rect* rect) const;
  BOOL IsClipEmpty() const;
  BOOL IsVisible(REAL x, REAL y) const;
  // The clip in device coordinates, as kept.
  const Region& DeviceClip() const { return state_.clip; }

  // Drawing: arguments are checked, nothing is painted.
  Status Clear(const Color& color);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLines(const Pen* pen, const PointF* points, INT count);
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
  Status FillRectangle(const Brush* brush, const Rect& r);
  Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
  Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
  Status DrawPie(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
  Status FillPie(const Brush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
  Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
  Status DrawBeziers(const Pen* pen, const PointF* points, INT count);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);
  Status FillPath(const Brush* brush, const GraphicsPath* path);
  Status FillRegion(const Brush* brush, const Region* region);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                    const StringFormat* format, const Brush* brush);

  // Images: recorded into a metafile being recorded, otherwise accepted.
  Status DrawImage(Image* image, REAL x, REAL y);
  Status DrawImage(Image* image, INT x, INT y) { return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y)); }
  Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h);
  Status DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w), static_cast<REAL>(h));
  }
  Status DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
  Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
  // Part of the image (in srcUnit) into a rectangle, through image attributes.
  Status DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcw, REAL srch,
                   Unit srcUnit, const ImageAttributes* attributes = nullptr);
  Status DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcw, INT srch,
                   Unit srcUnit, const ImageAttributes* attributes = nullptr);

 private:
  struct State {
    Matrix world;
    Unit pageUnit = UnitDisplay;
    REAL pageScale = 1.0f;
    Region clip;
    SmoothingMode smoothing = SmoothingModeNone;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
    UINT textContrast = 4;
    InterpolationMode interpolation = InterpolationModeBilinear;
    PixelOffsetMode pixelOffset = PixelOffsetModeNone;
    CompositingMode compositing = CompositingModeSourceOver;
    Point renderingOrigin;
  };

  // World to device: the world transform, then the page unit and scale.
  Matrix DeviceTransform() const;
  REAL PageFactorX() const;
  REAL PageFactorY() const;
  Status CombineClip(Region region, CombineMode mode);
  Status Checked(bool argumentsValid) const;
  Status RecordImage(Image* image, const RectF& dest, const RectF& src);

  HDC hdc_ = nullptr;
  Image* image_ = nullptr;
  Metafile* recording_ = nullptr;
  REAL dpiX_ = 96;
  REAL dpiY_ = 96;
  State state_;
  std::vector<std::pair<GraphicsState, State>> saved_;
  GraphicsState nextToken_ = 1;
};

}  // namespace Gdiplus
