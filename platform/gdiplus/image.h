// Images: the Image base with saving through the encoders, and Bitmap, a
// raster held in memory (indexed formats keep their palette and indexes,
// the others 32-bit values). Metafile is in metafile.h.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdiplus/codecs.h"
#include "platform/gdiplus/object.h"

namespace Gdiplus {

namespace detail {
struct Pixels;
struct PixelView;
}

class Image : public GdiplusBase {
 public:
  // A Bitmap or Metafile read from a file: a metafile file gives a Metafile,
  // anything else a Bitmap. Null when the file cannot be read.
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);

  virtual ~Image() = default;
  virtual Image* Clone() const = 0;

  ImageType GetType() const { return type_; }
  virtual UINT GetWidth() const = 0;
  virtual UINT GetHeight() const = 0;
  virtual PixelFormat GetPixelFormat() const = 0;
  REAL GetHorizontalResolution() const { return dpiX_; }
  REAL GetVerticalResolution() const { return dpiY_; }
  Status GetPhysicalDimension(SizeF* size) const;
  Status GetBounds(RectF* bounds, Unit* unit) const;

  // Encodes the image with the encoder `clsidEncoder` names (see codecs.h).
  // PNG and JPEG are written; the other listed encoders give NotImplemented.
  Status Save(const WCHAR* filename, const CLSID* clsidEncoder,
              const EncoderParameters* encoderParams = nullptr);

  virtual INT GetPaletteSize() const;
  virtual Status GetPalette(ColorPalette* palette, INT size) const;
  virtual Status SetPalette(const ColorPalette* palette);

  // The picture as top-down 32-bit pixels (a metafile is rasterised).
  virtual bool ToPixels(detail::Pixels* out) const = 0;
  // The same pixels as a view: of the image's own pixels where it keeps
  // them as 32-bit values, otherwise of `scratch`, which ToPixels fills.
  virtual bool ViewPixels(detail::Pixels* scratch, detail::PixelView* view) const;

 protected:
  explicit Image(ImageType type) : type_(type) {}
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;

  ImageType type_;
  REAL dpiX_ = 96;
  REAL dpiY_ = 96;
};

class Bitmap : public Image {
 public:
  // From a file: PNG, JPEG, BMP, GIF, TIFF, or an EMF/WMF rasterised
  // (see metafile.h for the size rule).
  explicit Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  // A copy of caller-owned pixels, rows `stride` bytes apart. Supports the
  // 32-bit, 24-bit and indexed formats.
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
  // A device-independent bitmap; 32-bit pixels are taken as RGB.
  Bitmap(const BITMAPINFO* info, VOID* bits);
  // A GDI bitmap; `palette` (when given) colours an indexed one.
  Bitmap(HBITMAP hbm, HPALETTE palette);

  static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE) { return new Bitmap(filename, useIcm); }
  static Bitmap* FromBITMAPINFO(const BITMAPINFO* info, VOID* bits) { return new Bitmap(info, bits); }
  static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE palette) { return new Bitmap(hbm, palette); }

  Bitmap(const Bitmap&) = default;
  Bitmap& operator=(const Bitmap&) = default;
  ~Bitmap() override;  // a large pixel buffer goes back to the pool
  Image* Clone() const override { return new Bitmap(*this); }

  UINT GetWidth() const override { return width_; }
  UINT GetHeight() const override { return height_; }
  PixelFormat GetPixelFormat() const override { return format_; }
  Status GetPixel(INT x, INT y, Color* color) const;
  Status SetPixel(INT x, INT y, const Color& color);
  Status SetResolution(REAL xdpi, REAL ydpi);

  INT GetPaletteSize() const override;
  Status GetPalette(ColorPalette* palette, INT size) const override;
  Status SetPalette(const ColorPalette* palette) override;

  bool ToPixels(detail::Pixels* out) const override;
  bool ViewPixels(detail::Pixels* scratch, detail::PixelView* view) const override;

 private:
  friend class Metafile;
  Bitmap();
  void InitFromPixels(detail::Pixels&& pixels);
  bool InitFromDib(const BYTE* info, size_t infoSize, const BYTE* bits, size_t bitsSize);
  ARGB PixelAt(size_t index) const;

  UINT width_ = 0;
  UINT height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  std::vector<ARGB> palette_;  // indexed formats
  std::vector<BYTE> indexes_;  // indexed formats, top-down
  std::vector<ARGB> argb_;     // other formats, top-down
};

// Colour adjustments for drawing images; only the remap table is kept.
class ImageAttributes : public GdiplusBase {
 public:
  ImageAttributes() = default;
  ImageAttributes(const ImageAttributes&) = default;
  virtual ~ImageAttributes() = default;
  ImageAttributes* Clone() const { return new ImageAttributes(*this); }

  Status SetRemapTable(UINT mapSize, const ColorMap* map,
                       ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearRemapTable(ColorAdjustType type = ColorAdjustTypeDefault);
  // The colour after the remap table of `type` (the default table when that
  // type has none of its own).
  ARGB Remap(ARGB color, ColorAdjustType type = ColorAdjustTypeBitmap) const;

 private:
  std::vector<ColorMap> tables_[ColorAdjustTypeCount];
  bool set_[ColorAdjustTypeCount] = {};
};

}  // namespace Gdiplus
