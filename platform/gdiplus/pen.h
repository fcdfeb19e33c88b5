// Pens as records: colour or brush, width, dash pattern, joins and caps.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdiplus/brush.h"

namespace Gdiplus {

enum PenType {
  PenTypeSolidColor = BrushTypeSolidColor,
  PenTypeHatchFill = BrushTypeHatchFill,
  PenTypeTextureFill = BrushTypeTextureFill,
  PenTypePathGradient = BrushTypePathGradient,
  PenTypeLinearGradient = BrushTypeLinearGradient,
};

class Pen : public GdiplusBase {
 public:
  explicit Pen(const Color& color, REAL width = 1.0f);
  explicit Pen(const Brush* brush, REAL width = 1.0f);
  Pen(const Pen& other);
  Pen& operator=(const Pen&) = delete;
  virtual ~Pen() = default;
  Pen* Clone() const { return new Pen(*this); }

  REAL GetWidth() const { return width_; }
  Status SetWidth(REAL width);
  // The colour of a solid pen; WrongState for a pen drawn with another brush.
  Status GetColor(Color* color) const;
  Status SetColor(const Color& color);
  PenType GetPenType() const;
  // A copy of the pen's brush (the caller deletes it).
  Brush* GetBrush() const;
  Status SetBrush(const Brush* brush);

  DashStyle GetDashStyle() const { return dashStyle_; }
  Status SetDashStyle(DashStyle style);
  // Dash and gap lengths in multiples of the pen width; makes the style custom.
  Status SetDashPattern(const REAL* pattern, INT count);
  INT GetDashPatternCount() const { return static_cast<INT>(dashPattern_.size()); }
  Status GetDashPattern(REAL* pattern, INT count) const;

  PenAlignment GetAlignment() const { return alignment_; }
  Status SetAlignment(PenAlignment alignment);
  LineJoin GetLineJoin() const { return lineJoin_; }
  Status SetLineJoin(LineJoin join);
  Status SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap);
  Status SetStartCap(LineCap cap);
  Status SetEndCap(LineCap cap);
  Status SetDashCap(DashCap cap);
  LineCap GetStartCap() const { return startCap_; }
  LineCap GetEndCap() const { return endCap_; }
  DashCap GetDashCap() const { return dashCap_; }
  REAL GetMiterLimit() const { return miterLimit_; }
  Status SetMiterLimit(REAL limit);

 private:
  std::unique_ptr<Brush> brush_;
  REAL width_;
  DashStyle dashStyle_ = DashStyleSolid;
  std::vector<REAL> dashPattern_;
  PenAlignment alignment_ = PenAlignmentCenter;
  LineJoin lineJoin_ = LineJoinMiter;
  LineCap startCap_ = LineCapFlat;
  LineCap endCap_ = LineCapFlat;
  DashCap dashCap_ = DashCapFlat;
  REAL miterLimit_ = 10.0f;
};

}  // namespace Gdiplus
