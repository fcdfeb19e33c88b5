// Brushes as records: solid, hatch and texture. Nothing is painted with them;
// callers rely on whether one could be made and on what it holds.
#pragma once

#include <memory>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/matrix.h"

namespace Gdiplus {

class Brush : public GdiplusBase {
 public:
  virtual ~Brush() = default;
  virtual Brush* Clone() const = 0;
  BrushType GetType() const { return type_; }

 protected:
  explicit Brush(BrushType type) : type_(type) {}
  Brush(const Brush&) = default;
  Brush& operator=(const Brush&) = default;

 private:
  BrushType type_;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : Brush(BrushTypeSolidColor), color_(color) {}
  Brush* Clone() const override { return new SolidBrush(*this); }
  Status GetColor(Color* color) const;
  Status SetColor(const Color& color);

 private:
  Color color_;
};

class HatchBrush : public Brush {
 public:
  HatchBrush(HatchStyle style, const Color& foreColor, const Color& backColor = Color());
  Brush* Clone() const override { return new HatchBrush(*this); }
  HatchStyle GetHatchStyle() const { return style_; }
  Status GetForegroundColor(Color* color) const;
  Status GetBackgroundColor(Color* color) const;

 private:
  HatchStyle style_;
  Color fore_;
  Color back_;
};

// A brush that tiles a copy of an image.
class TextureBrush : public Brush {
 public:
  explicit TextureBrush(const Image* image, WrapMode wrapMode = WrapModeTile);
  TextureBrush(const TextureBrush& other);
  TextureBrush& operator=(const TextureBrush&) = delete;
  Brush* Clone() const override { return new TextureBrush(*this); }

  // The brush's own copy of the image.
  Image* GetImage() const { return image_.get(); }
  WrapMode GetWrapMode() const { return wrap_; }
  Status SetWrapMode(WrapMode wrapMode);
  Status SetTransform(const Matrix* matrix);
  Status GetTransform(Matrix* matrix) const;
  Status ResetTransform();

 private:
  std::unique_ptr<Image> image_;
  WrapMode wrap_;
  Matrix transform_;
};

}  // namespace Gdiplus
