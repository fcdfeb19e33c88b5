/*
 * Keeps the state of brushes and pens and answers questions about it. A pen has a brush of its
 * own: its constructors and SetBrush build or clone one, and GetBrush hands out a further clone,
 * so later changes to the caller's brush do not reach the pen. A texture brush or pen made from a
 * bad argument reports it through SetStatus and is left without its image or brush, which is why
 * copying and the pen's queries test for null. Setters that check their input do so before they
 * store anything.
 */
#include "platform/gdiplus/brush.h"
#include "platform/gdiplus/pen.h"

namespace Gdiplus {

Status SolidBrush::GetColor(Color* color) const {
  if (!color) return SetStatus(InvalidParameter);
  *color = color_;
  return Ok;
}

Status SolidBrush::SetColor(const Color& color) {
  color_ = color;
  return Ok;
}

HatchBrush::HatchBrush(HatchStyle style, const Color& foreColor, const Color& backColor)
    : Brush(BrushTypeHatchFill), style_(style), fore_(foreColor), back_(backColor) {
  // The colours and the style are stored even when the style is out of range; only the status
  // tells the caller.
  if (style < HatchStyleMin || style > HatchStyleMax) SetStatus(InvalidParameter);
}

Status HatchBrush::GetForegroundColor(Color* color) const {
  if (!color) return SetStatus(InvalidParameter);
  *color = fore_;
  return Ok;
}

Status HatchBrush::GetBackgroundColor(Color* color) const {
  if (!color) return SetStatus(InvalidParameter);
  *color = back_;
  return Ok;
}

TextureBrush::TextureBrush(const Image* image, WrapMode wrapMode)
    : Brush(BrushTypeTextureFill), wrap_(wrapMode) {
  // An image without area cannot be tiled, so it counts as no image and image_ stays null.
  if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) {
    SetStatus(InvalidParameter);
    return;
  }
  image_.reset(image->Clone());
}

// Clones the image so that the two brushes never share one; a brush whose constructor failed has
// none to clone.
TextureBrush::TextureBrush(const TextureBrush& other)
    : Brush(other), image_(other.image_ ? other.image_->Clone() : nullptr), wrap_(other.wrap_),
      transform_(other.transform_) {}

Status TextureBrush::SetWrapMode(WrapMode wrapMode) {
  if (wrapMode < WrapModeTile || wrapMode > WrapModeClamp) return SetStatus(InvalidParameter);
  wrap_ = wrapMode;
  return Ok;
}

Status TextureBrush::SetTransform(const Matrix* matrix) {
  if (!matrix) return SetStatus(InvalidParameter);
  transform_ = *matrix;
  return Ok;
}

Status TextureBrush::GetTransform(Matrix* matrix) const {
  if (!matrix) return SetStatus(InvalidParameter);
  *matrix = transform_;
  return Ok;
}

Status TextureBrush::ResetTransform() { return transform_.Reset(); }

// ---------------------------------------------------------------------------

Pen::Pen(const Color& color, REAL width) : brush_(new SolidBrush(color)), width_(width) {}

Pen::Pen(const Brush* brush, REAL width) : width_(width) {
  if (!brush) {
    SetStatus(InvalidParameter);
    return;
  }
  brush_.reset(brush->Clone());
}

// The brush needs a deep copy because the pen owns it; the test covers a pen that was made from a
// null brush.
Pen::Pen(const Pen& other)
    : GdiplusBase(other), brush_(other.brush_ ? other.brush_->Clone() : nullptr), width_(other.width_),
      dashStyle_(other.dashStyle_), dashPattern_(other.dashPattern_), alignment_(other.alignment_),
      lineJoin_(other.lineJoin_), startCap_(other.startCap_), endCap_(other.endCap_),
      dashCap_(other.dashCap_), miterLimit_(other.miterLimit_) {}

Status Pen::SetWidth(REAL width) {
  width_ = width;
  return Ok;
}

Status Pen::GetColor(Color* color) const {
  if (!color) return SetStatus(InvalidParameter);
  // The type test is what makes the downcast below valid; hatch and texture brushes have no single
  // colour to return.
  if (!brush_ || brush_->GetType() != BrushTypeSolidColor) return SetStatus(WrongState);
  return static_cast<const SolidBrush*>(brush_.get())->GetColor(color);
}

// Replaces whatever brush the pen had, so a hatch or texture pen becomes a solid one.
Status Pen::SetColor(const Color& color) {
  brush_.reset(new SolidBrush(color));
  return Ok;
}

// The cast relies on PenType and BrushType giving the same kinds the same numbers.
PenType Pen::GetPenType() const {
  return brush_ ? static_cast<PenType>(brush_->GetType()) : PenTypeSolidColor;
}

// The caller owns the returned copy and must delete it.
Brush* Pen::GetBrush() const { return brush_ ? brush_->Clone() : nullptr; }

Status Pen::SetBrush(const Brush* brush) {
  if (!brush) return SetStatus(InvalidParameter);
  // The clone is made before reset frees the old brush.
  brush_.reset(brush->Clone());
  return Ok;
}

Status Pen::SetDashStyle(DashStyle style) {
  if (style < DashStyleSolid || style > DashStyleCustom) return SetStatus(InvalidParameter);
  dashStyle_ = style;
  return Ok;
}

Status Pen::SetDashPattern(const REAL* pattern, INT count) {
  if (!pattern || count <= 0) return SetStatus(InvalidParameter);
  for (INT i = 0; i < count; ++i) {
    // Written as a negation so that NaN is refused along with zero and negative lengths. The old
    // pattern and style survive a refusal.
    if (!(pattern[i] > 0)) return SetStatus(InvalidParameter);
  }
  dashPattern_.assign(pattern, pattern + count);
  dashStyle_ = DashStyleCustom;
  return Ok;
}

Status Pen::GetDashPattern(REAL* pattern, INT count) const {
  // A larger buffer is fine: with two stored lengths and a count of 4, only the first two elements
  // are written.
  if (!pattern || count < GetDashPatternCount()) return SetStatus(InvalidParameter);
  for (size_t i = 0; i < dashPattern_.size(); ++i) pattern[i] = dashPattern_[i];
  return Ok;
}

Status Pen::SetAlignment(PenAlignment alignment) {
  alignment_ = alignment;
  return Ok;
}

Status Pen::SetLineJoin(LineJoin join) {
  lineJoin_ = join;
  return Ok;
}

Status Pen::SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap) {
  startCap_ = startCap;
  endCap_ = endCap;
  dashCap_ = dashCap;
  return Ok;
}

Status Pen::SetStartCap(LineCap cap) {
  startCap_ = cap;
  return Ok;
}

Status Pen::SetEndCap(LineCap cap) {
  endCap_ = cap;
  return Ok;
}

Status Pen::SetDashCap(DashCap cap) {
  dashCap_ = cap;
  return Ok;
}

Status Pen::SetMiterLimit(REAL limit) {
  // Limits below 1 are raised to 1, so 0.5 is stored as 1.
  miterLimit_ = limit < 1 ? 1 : limit;
  return Ok;
}

}  // namespace Gdiplus
