/*
 * Keeps the drawing state of a GDI+ surface and uses it to turn caller coordinates into device
 * units. The setters write state_, which Save copies whole and Restore puts back. DeviceTransform
 * joins the world matrix to the page factors, and clip shapes, the hit test and recorded images
 * pass through it with whatever transform is current at the call. Pen, brush and text calls end in
 * Checked, while the DrawImage overloads meet in RecordImage, which hands the picture to a
 * metafile under recording. Constructing over a metafile starts that recording and destruction
 * ends it, so the metafile must outlive this object.
 */
#include "platform/gdiplus/graphics.h"

#include <cmath>

#include "platform/gdiplus/metafile.h"

namespace Gdiplus {

Graphics::Graphics(HDC hdc) : hdc_(hdc) {
  if (!Usable()) return;
  if (!hdc) {
    SetStatus(OutOfMemory);  // what GDI+ reports for a null device context
    return;
  }
  // Replaces the 96 dpi defaults with the context's own resolution, on which every physical page
  // unit and the natural size of images depend.
  detail::DeviceResolution(hdc, &dpiX_, &dpiY_);
}

// Over a bitmap hdc_ stays null and just the resolution is taken from the image; over a metafile
// both the device context and the resolution come from the recording's reference device.
Graphics::Graphics(Image* image) : image_(image) {
  if (!Usable()) return;
  if (!image) {
    SetStatus(InvalidParameter);
    return;
  }
  if (image->GetType() == ImageTypeMetafile) {
    auto* metafile = static_cast<Metafile*>(image);
    if (!metafile->BeginRecordingSurface(this)) {
      SetStatus(WrongState);  // a metafile that is not being recorded
      return;
    }
    // Set only once the recording has begun, because the destructor ends whatever recording_
    // points to; a surface that failed to start one must not end another's.
    recording_ = metafile;
    hdc_ = metafile->RecordingDC();
    dpiX_ = metafile->ReferenceDpiX();
    dpiY_ = metafile->ReferenceDpiY();
  } else {
    dpiX_ = image->GetHorizontalResolution();
    dpiY_ = image->GetVerticalResolution();
  }
}

Graphics::~Graphics() {
  if (recording_) recording_->EndRecording();
}

// Gives the context passed in, the recording's context for a metafile, or null for a bitmap.
// Nothing is acquired here, so ReleaseHDC has nothing to undo.
HDC Graphics::GetHDC() { return hdc_; }

void Graphics::ReleaseHDC(HDC) {}

// ---------------------------------------------------------------------------
// Transforms

Status Graphics::SetTransform(const Matrix* matrix) {
  if (!matrix) return SetStatus(InvalidParameter);
  state_.world = *matrix;
  return Ok;
}

Status Graphics::GetTransform(Matrix* matrix) const {
  if (!matrix) return SetStatus(InvalidParameter);
  *matrix = state_.world;
  return Ok;
}

Status Graphics::ResetTransform() { return state_.world.Reset(); }

Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order) {
  if (!matrix) return SetStatus(InvalidParameter);
  // The order matters as matrices do not commute: prepend applies the new matrix to points before
  // the existing world transform, append after it.
  return SetStatus(state_.world.Multiply(matrix, order));
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
  return SetStatus(state_.world.Translate(dx, dy, order));
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  return SetStatus(state_.world.Scale(sx, sy, order));
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order) {
  return SetStatus(state_.world.Rotate(angle, order));
}

// Device pixels per page unit across, from the number of units in an inch. At 96 dpi a point gives
// 96 / 72 = 1.33 pixels and a millimetre 96 / 25.4 = 3.78.
REAL Graphics::PageFactorX() const {
  REAL f;
  switch (state_.pageUnit) {
    case UnitPoint: f = dpiX_ / 72.0f; break;
    case UnitInch: f = dpiX_; break;
    case UnitDocument: f = dpiX_ / 300.0f; break;
    case UnitMillimeter: f = dpiX_ / 25.4f; break;
    default: f = 1.0f; break;  // display and pixel units are device pixels here
  }
  // The page scale applies to every unit, pixels included: a scale of 2 under UnitPixel gives a
  // factor of 2.
  return f * state_.pageScale;
}

// Kept apart from the horizontal factor because a device may have different resolutions across and
// down.
REAL Graphics::PageFactorY() const {
  REAL f;
  switch (state_.pageUnit) {
    case UnitPoint: f = dpiY_ / 72.0f; break;
    case UnitInch: f = dpiY_; break;
    case UnitDocument: f = dpiY_ / 300.0f; break;
    case UnitMillimeter: f = dpiY_ / 25.4f; break;
    default: f = 1.0f; break;
  }
  return f * state_.pageScale;
}

Matrix Graphics::DeviceTransform() const {
  Matrix m = state_.world;
  // Appended so that the page factors act after the world transform. With a world shift of 1 and
  // inches at 96 dpi, x = 2 becomes 3 and then 288; prepended, it would become 193.
  m.Scale(PageFactorX(), PageFactorY(), MatrixOrderAppend);
  return m;
}

Status Graphics::TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, PointF* pts,
                                 INT count) const {
  if (!pts || count < 0) return SetStatus(InvalidParameter);
  // Builds the matrix from a space to device units: world takes both steps, page just the page
  // factors, and device stays the identity.
  auto toDevice = [&](CoordinateSpace space) {
    Matrix m;
    if (space == CoordinateSpaceWorld) m = state_.world;
    if (space != CoordinateSpaceDevice) m.Scale(PageFactorX(), PageFactorY(), MatrixOrderAppend);
    return m;
  };
  Matrix m = toDevice(srcSpace);
  Matrix back = toDevice(destSpace);
  // Goes from source to device and then back along the inverse of the destination's matrix. Under
  // inches at 96 dpi, device 192 becomes page 2. A world matrix without an inverse makes world an
  // impossible destination, and the points are then left untouched.
  if (back.Invert() != Ok) return SetStatus(InvalidParameter);
  m.Multiply(&back, MatrixOrderAppend);
  return m.TransformPoints(pts, count);
}

Status Graphics::SetPageUnit(Unit unit) {
  // The units are consecutive enum values, so two comparisons cover the range. UnitWorld is
  // refused because the world transform, not the page, defines that space.
  if (unit <= UnitWorld || unit > UnitMillimeter) return SetStatus(InvalidParameter);
  state_.pageUnit = unit;
  return Ok;
}

Status Graphics::SetPageScale(REAL scale) {
  // Written as a negated comparison so that NaN is refused along with zero and negatives. A zero
  // scale would leave DeviceTransform without an inverse, which GetClip needs.
  if (!(scale > 0) || scale > 1000000000.0f) return SetStatus(InvalidParameter);
  state_.pageScale = scale;
  return Ok;
}

// ---------------------------------------------------------------------------
// Quality settings

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return SetStatus(InvalidParameter);
  state_.smoothing = mode;
  return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
    return SetStatus(InvalidParameter);
  state_.textHint = hint;
  return Ok;
}

Status Graphics::SetTextContrast(UINT contrast) {
  if (contrast > 12) return SetStatus(InvalidParameter);
  state_.textContrast = contrast;
  return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return SetStatus(InvalidParameter);
  state_.interpolation = mode;
  return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return SetStatus(InvalidParameter);
  state_.pixelOffset = mode;
  return Ok;
}

Status Graphics::SetCompositingMode(CompositingMode mode) {
  if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy) return SetStatus(InvalidParameter);
  state_.compositing = mode;
  return Ok;
}

Status Graphics::SetRenderingOrigin(INT x, INT y) {
  state_.renderingOrigin = Point(x, y);
  return Ok;
}

Status Graphics::GetRenderingOrigin(INT* x, INT* y) const {
  if (!x || !y) return SetStatus(InvalidParameter);
  *x = state_.renderingOrigin.X;
  *y = state_.renderingOrigin.Y;
  return Ok;
}

// ---------------------------------------------------------------------------
// Saved states

GraphicsState Graphics::Save() {
  // Tokens grow with each call and are not reused, so a token that was already restored cannot
  // match a later save.
  const GraphicsState token = nextToken_++;
  saved_.emplace_back(token, state_);
  return token;
}

Status Graphics::Restore(GraphicsState token) {
  // Searches from the newest save backwards. With tokens 1, 2 and 3 saved, Restore(2) brings back
  // the second state and leaves just token 1.
  for (size_t i = saved_.size(); i-- > 0;) {
    if (saved_[i].first != token) continue;
    // Copied before the erase, which destroys the saved element.
    state_ = saved_[i].second;
    saved_.erase(saved_.begin() + static_cast<ptrdiff_t>(i), saved_.end());
    return Ok;
  }
  return Ok;  // an unknown token is ignored
}

// ---------------------------------------------------------------------------
// Clip

Status Graphics::CombineClip(Region region, CombineMode mode) {
  // An infinite region covers the whole plane in any space, so it needs no transform. The region
  // is a by-value copy, so the caller's own stays as it was.
  if (!region.IsInfinite()) {
    const Matrix device = DeviceTransform();
    region.Transform(&device);
  }
  return SetStatus(state_.clip.Combine(&region, mode));
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) { return CombineClip(Region(rect), mode); }
Status Graphics::SetClip(const Rect& rect, CombineMode mode) { return CombineClip(Region(rect), mode); }

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode) {
  if (!path) return SetStatus(InvalidParameter);
  // The copy is moved to device space while still a path, so its curves and edges are transformed
  // before a region is made from them.
  GraphicsPath device(*path);
  const Matrix m = DeviceTransform();
  device.Transform(&m);
  // The temporary region lives until the end of the full expression, so the raw pointer stays
  // valid throughout Combine.
  return SetStatus(state_.clip.Combine(std::make_unique<Region>(&device).get(), mode));
}

Status Graphics::SetClip(const Region* region, CombineMode mode) {
  if (!region) return SetStatus(InvalidParameter);
  return CombineClip(*region, mode);
}

Status Graphics::SetClip(const Graphics* g, CombineMode mode) {
  if (!g) return SetStatus(InvalidParameter);
  // Both clips are already in device units, so they combine directly, without either surface's
  // transform.
  return SetStatus(state_.clip.Combine(&g->state_.clip, mode));
}

// Intersect and exclude are SetClip with a fixed mode, so they share its null checks and
// conversion to device space.
Status Graphics::IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
Status Graphics::IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
Status Graphics::IntersectClip(const Region* region) { return SetClip(region, CombineModeIntersect); }
Status Graphics::ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
Status Graphics::ExcludeClip(const Rect& rect) { return SetClip(rect, CombineModeExclude); }
Status Graphics::ExcludeClip(const Region* region) { return SetClip(region, CombineModeExclude); }

Status Graphics::ResetClip() { return state_.clip.MakeInfinite(); }

Status Graphics::TranslateClip(REAL dx, REAL dy) {
  PointF v(dx, dy);
  // The offset is a vector, so the translation part of the transform is left out. With a world
  // scale of 2 and a shift of 50, dx = 10 moves the clip by 20, not 70.
  DeviceTransform().TransformVectors(&v, 1);
  return state_.clip.Translate(v.X, v.Y);
}

Status Graphics::GetClip(Region* region) const {
  if (!region) return SetStatus(InvalidParameter);
  *region = state_.clip;
  // Returned before the inverse is taken, so an unlimited clip can be read even when the transform
  // has no inverse.
  if (region->IsInfinite()) return Ok;
  Matrix back = DeviceTransform();
  if (back.Invert() != Ok) return SetStatus(GenericError);
  return region->Transform(&back);
}

Status Graphics::GetClipBounds(RectF* rect) const {
  if (!rect) return SetStatus(InvalidParameter);
  Region clip;
  GetClip(&clip);
  return clip.GetBounds(rect);
}

Status Graphics::GetClipBounds(Rect* rect) const {
  if (!rect) return SetStatus(InvalidParameter);
  Region clip;
  GetClip(&clip);
  return clip.GetBounds(rect);
}

BOOL Graphics::IsClipEmpty() const { return state_.clip.IsEmpty(); }

BOOL Graphics::IsVisible(REAL x, REAL y) const {
  PointF p(x, y);
  // The point goes to the clip's device space rather than the clip to world space, so no inverse
  // is needed.
  DeviceTransform().TransformPoints(&p, 1);
  return state_.clip.IsVisible(p.X, p.Y);
}

// ---------------------------------------------------------------------------
// Drawing

Status Graphics::Checked(bool valid) const {
  // Tested first, so a library that is not started is reported ahead of bad arguments.
  if (!Usable()) return SetStatus(GdiplusNotInitialized);
  return valid ? Ok : SetStatus(InvalidParameter);
}

// Has no argument that can be wrong, so it fails only when the library is not usable.
Status Graphics::Clear(const Color&) { return Checked(true); }
Status Graphics::DrawLine(const Pen* pen, REAL, REAL, REAL, REAL) { return Checked(pen); }
Status Graphics::DrawLines(const Pen* pen, const PointF* p, INT n) { return Checked(pen && p && n >= 2); }
Status Graphics::DrawRectangle(const Pen* pen, REAL, REAL, REAL, REAL) { return Checked(pen); }
Status Graphics::FillRectangle(const Brush* brush, REAL, REAL, REAL, REAL) { return Checked(brush); }
Status Graphics::FillRectangle(const Brush* brush, const Rect&) { return Checked(brush); }
Status Graphics::DrawPolygon(const Pen* pen, const PointF* p, INT n) { return Checked(pen && p && n >= 2); }
Status Graphics::FillPolygon(const Brush* brush, const PointF* p, INT n, FillMode) { return Checked(brush && p && n >= 0); }
Status Graphics::DrawEllipse(const Pen* pen, REAL, REAL, REAL, REAL) { return Checked(pen); }
Status Graphics::FillEllipse(const Brush* brush, REAL, REAL, REAL, REAL) { return Checked(brush); }
Status Graphics::DrawArc(const Pen* pen, REAL, REAL, REAL, REAL, REAL, REAL) { return Checked(pen); }
Status Graphics::DrawPie(const Pen* pen, REAL, REAL, REAL, REAL, REAL, REAL) { return Checked(pen); }
Status Graphics::FillPie(const Brush* brush, REAL, REAL, REAL, REAL, REAL, REAL) { return Checked(brush); }
Status Graphics::DrawBezier(const Pen* pen, const PointF&, const PointF&, const PointF&, const PointF&) { return Checked(pen); }
Status Graphics::DrawBeziers(const Pen* pen, const PointF* p, INT n) {
  // One start point, then three points for each curve: counts of 4, 7 and 10 pass, while 5 and 6
  // fail.
  return Checked(pen && p && n >= 4 && (n - 1) % 3 == 0);
}
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) { return Checked(pen && path); }
Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) { return Checked(brush && path); }
Status Graphics::FillRegion(const Brush* brush, const Region* region) { return Checked(brush && region); }
Status Graphics::DrawString(const WCHAR* text, INT, const Font* font, const PointF&, const Brush* brush) {
  return Checked(text && font && brush);
}
Status Graphics::DrawString(const WCHAR* text, INT, const Font* font, const RectF&, const StringFormat*,
                            const Brush* brush) {
  return Checked(text && font && brush);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
  if (Checked(image != nullptr) != Ok) return InvalidParameter;
  // At the image's own physical size on this surface.
  const REAL w = static_cast<REAL>(image->GetWidth()) * dpiX_ / image->GetHorizontalResolution();
  // A 300 pixel image at 150 dpi is 2 inches, or 192 pixels on a 96 dpi surface. The page factor
  // is divided out below because RecordImage multiplies it back in: under UnitInch the width
  // passed on is 192 / 96 = 2.
  const REAL h = static_cast<REAL>(image->GetHeight()) * dpiY_ / image->GetVerticalResolution();
  return DrawImage(image, x, y, w / PageFactorX(), h / PageFactorY());
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
  if (Checked(image != nullptr) != Ok) return InvalidParameter;
  // The source rectangle is the whole image in its own pixels, whatever the page unit is.
  return RecordImage(image, RectF(x, y, w, h),
                     RectF(0, 0, static_cast<REAL>(image->GetWidth()), static_cast<REAL>(image->GetHeight())));
}

Status Graphics::DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcw, REAL srch,
                           Unit srcUnit, const ImageAttributes*) {
  // The source rectangle goes to the recording in pixels without conversion, so any other source
  // unit is refused.
  if (Checked(image != nullptr && srcUnit == UnitPixel) != Ok) return InvalidParameter;
  return RecordImage(image, dest, RectF(srcx, srcy, srcw, srch));
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcw, INT srch,
                           Unit srcUnit, const ImageAttributes* attributes) {
  return DrawImage(image,
                   RectF(static_cast<REAL>(dest.X), static_cast<REAL>(dest.Y), static_cast<REAL>(dest.Width),
                         static_cast<REAL>(dest.Height)),
                   static_cast<REAL>(srcx), static_cast<REAL>(srcy), static_cast<REAL>(srcw),
                   static_cast<REAL>(srch), srcUnit, attributes);
}

Status Graphics::RecordImage(Image* image, const RectF& dest, const RectF& src) {
  // Over a device context or a bitmap there is nowhere to record, and the call still succeeds.
  if (!recording_) return Ok;
  // The destination in the recording's device units (the reference DC's).
  PointF corners[2] = {PointF(dest.X, dest.Y), PointF(dest.X + dest.Width, dest.Y + dest.Height)};
  // The size is taken from transformed corners so that it scales with the position. With a world
  // scale of 2, a destination at (10, 10) sized 50 by 20 has corners (20, 20) and (120, 60),
  // giving 100 by 40.
  DeviceTransform().TransformPoints(corners, 2);
  const RectF device(corners[0].X, corners[0].Y, corners[1].X - corners[0].X, corners[1].Y - corners[0].Y);
  return SetStatus(recording_->RecordImage(*image, device, src));
}

}  // namespace Gdiplus
