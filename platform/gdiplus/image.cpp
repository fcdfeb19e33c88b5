/*
 * Loads, holds and saves raster pictures, and remaps single colours for drawing. A bitmap keeps
 * its pixels top-down in one of two forms, a byte of palette index each for indexed formats or a
 * 32-bit value each for the others, and format_ tells which one is valid. Loading sniffs the
 * leading bytes, runs the matching decoder and moves its buffers into the members. Saving goes
 * through ViewPixels, which lends out 32-bit values directly but expands indexed pixels into a
 * scratch buffer. Constructors report failure through SetStatus.
 */
#include "platform/core/whole_file.h"
#include "platform/gdiplus/image.h"

#include <algorithm>
#include <cstring>

#include "platform/core/utf.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/metafile.h"
#include "platform/gdiplus/metafile_raster.h"

namespace Gdiplus {
namespace {

std::string PathOf(const WCHAR* filename) { return lw::utf16_to_utf8(filename); }

// One opaque entry for each index the format can hold: 2, 16 or, for any other format passed in, a
// 256-step grey ramp where index 128 is 0xFF808080.
std::vector<ARGB> DefaultPalette(PixelFormat format) {
  switch (format) {
    case PixelFormat1bppIndexed:
      return {0xFF000000u, 0xFFFFFFFFu};
    case PixelFormat4bppIndexed:
      return {0xFF000000u, 0xFF800000u, 0xFF008000u, 0xFF808000u, 0xFF000080u, 0xFF800080u,
              0xFF008080u, 0xFF808080u, 0xFFC0C0C0u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u,
              0xFF0000FFu, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu};
    default: {
      std::vector<ARGB> gray(256);
      for (UINT i = 0; i < 256; ++i) gray[i] = Color::MakeARGB(255, static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i));
      return gray;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Image

Image* Image::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
  std::vector<uint8_t> head;
  if (filename && lw::read_whole_file(PathOf(filename), &head)) {
    const detail::FileKind kind = detail::SniffKind(head.data(), head.size());
    if (kind == detail::FileKind::Emf || kind == detail::FileKind::Wmf) return new Metafile(filename);
  }
  return new Bitmap(filename, useEmbeddedColorManagement);
}

// The size is given in pixels, with the resolution left out of it.
Status Image::GetPhysicalDimension(SizeF* size) const {
  if (!size) return SetStatus(InvalidParameter);
  *size = SizeF(static_cast<REAL>(GetWidth()), static_cast<REAL>(GetHeight()));
  return Ok;
}

Status Image::GetBounds(RectF* bounds, Unit* unit) const {
  if (!bounds || !unit) return SetStatus(InvalidParameter);
  *bounds = RectF(0, 0, static_cast<REAL>(GetWidth()), static_cast<REAL>(GetHeight()));
  *unit = UnitPixel;
  return Ok;
}

// The encoder parameters are ignored, so a JPEG is written at kDefaultJpegQuality whatever the
// caller asks for.
Status Image::Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters*) {
  if (!Usable()) return SetStatus(GdiplusNotInitialized);
  if (!filename || !clsidEncoder) return SetStatus(InvalidParameter);
  const bool png = *clsidEncoder == kPngEncoderClsid;
  const bool jpeg = *clsidEncoder == kJpegEncoderClsid;
  if (!png && !jpeg) {
    const bool listed = *clsidEncoder == kBmpEncoderClsid || *clsidEncoder == kGifEncoderClsid ||
                        *clsidEncoder == kTiffEncoderClsid;
    // A known encoder that cannot be written is told apart from an identifier that names none.
    return SetStatus(listed ? NotImplemented : FileNotFound);
  }
  // The view may point into scratch, so scratch has to live until the file is written.
  detail::Pixels scratch;
  detail::PixelView pixels;
  if (!ViewPixels(&scratch, &pixels)) return SetStatus(GenericError);
  const std::string path = PathOf(filename);
  bool ok;
  if (png) {
    // The alpha channel is written only if some pixel needs it: an ARGB picture whose alpha bytes
    // are all 0xFF becomes a three-channel PNG. The scan stops at the first pixel that is not
    // opaque.
    bool translucent = false;
    if (pixels.hasAlpha) {
      const ARGB* end = pixels.argb + static_cast<size_t>(pixels.width) * pixels.height;
      translucent = std::any_of(pixels.argb, end, [](ARGB c) { return (c >> 24) != 0xFF; });
    }
    ok = detail::WritePng(path, pixels, translucent);
  } else {
    ok = detail::WriteJpeg(path, pixels, kDefaultJpegQuality);
  }
  return ok ? Ok : SetStatus(Win32Error);
}

bool Image::ViewPixels(detail::Pixels* scratch, detail::PixelView* view) const {
  if (!ToPixels(scratch)) return false;
  *view = detail::ViewOf(*scratch);
  return view->argb != nullptr;
}

// The room taken by the Flags and Count fields alone, 8 bytes with a 4-byte UINT, since there are
// no entries to return.
INT Image::GetPaletteSize() const { return static_cast<INT>(2 * sizeof(UINT)); }

Status Image::GetPalette(ColorPalette* palette, INT size) const {
  if (!palette || size < GetPaletteSize()) return SetStatus(InvalidParameter);
  palette->Flags = 0;
  palette->Count = 0;
  return Ok;
}

Status Image::SetPalette(const ColorPalette*) { return SetStatus(InvalidParameter); }

// ---------------------------------------------------------------------------
// Bitmap

Bitmap::Bitmap() : Image(ImageTypeBitmap) {}

// Small buffers are left in argb_ by ReturnPixels and freed with the member as usual.
Bitmap::~Bitmap() { detail::ReturnPixels(std::move(argb_)); }

// Takes over a decoder's 32-bit result. The palette and indexes are cleared because the new format
// is not an indexed one.
void Bitmap::InitFromPixels(detail::Pixels&& pixels) {
  width_ = pixels.width;
  height_ = pixels.height;
  format_ = pixels.hasAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB;
  // Without a usable resolution on both axes the earlier one stays, which is 96 for a new bitmap.
  if (pixels.dpiX > 0 && pixels.dpiY > 0) {
    dpiX_ = pixels.dpiX;
    dpiY_ = pixels.dpiY;
  }
  argb_ = std::move(pixels.argb);
  palette_.clear();
  indexes_.clear();
}

// Decodes into a local first, so a failure leaves the members as they were. The resolution is not
// taken from the DIB.
bool Bitmap::InitFromDib(const BYTE* info, size_t infoSize, const BYTE* bits, size_t bitsSize) {
  detail::DecodedDib dib;
  if (!detail::DecodeDib(info, infoSize, bits, bitsSize, &dib)) return false;
  width_ = dib.width;
  height_ = dib.height;
  format_ = dib.format;
  palette_ = std::move(dib.palette);
  indexes_ = std::move(dib.indexes);
  argb_ = std::move(dib.argb);
  return true;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) : Image(ImageTypeBitmap) {
  if (!Usable()) return;
  if (!filename) {
    SetStatus(InvalidParameter);
    return;
  }
  const std::string path = PathOf(filename);
  std::vector<uint8_t> data;
  if (!lw::read_whole_file(path, &data)) {
    SetStatus(FileNotFound);
    return;
  }
  detail::Pixels pixels;
  bool ok = false;
  switch (detail::SniffKind(data.data(), data.size())) {
    case detail::FileKind::Png: ok = detail::DecodePng(data, &pixels); break;
    case detail::FileKind::Jpeg: ok = detail::DecodeJpeg(data, &pixels); break;
    case detail::FileKind::Gif:
    // This decoder opens the file by name instead of using the bytes already read.
    case detail::FileKind::Tiff: ok = detail::DecodeWithPixbuf(path, &pixels); break;
    case detail::FileKind::Emf:
    case detail::FileKind::Wmf: ok = detail::RasterizeMetafileFile(data, &pixels); break;
    // BMP bypasses InitFromPixels so that an indexed file keeps its palette, indexes and exact
    // pixel format.
    case detail::FileKind::Bmp: {
      detail::DecodedDib dib;
      // Leaves ok false, so a damaged BMP is reported like the other damaged pictures below.
      if (!detail::DecodeBmpFile(data, &dib)) break;
      width_ = dib.width;
      height_ = dib.height;
      format_ = dib.format;
      palette_ = std::move(dib.palette);
      indexes_ = std::move(dib.indexes);
      argb_ = std::move(dib.argb);
      if (dib.dpiX > 0 && dib.dpiY > 0) {
        dpiX_ = dib.dpiX;
        dpiY_ = dib.dpiY;
      }
      return;
    }
    case detail::FileKind::Unknown: SetStatus(UnknownImageFormat); return;
  }
  if (!ok) {
    SetStatus(OutOfMemory);  // what callers see for a damaged picture
    return;
  }
  InitFromPixels(std::move(pixels));
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) : Image(ImageTypeBitmap) {
  if (!Usable()) return;
  // The signs are tested before the casts, as a negative size would turn into a huge unsigned one.
  // The 64-bit product cannot overflow.
  if (width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > detail::kMaxPixels) {
    SetStatus(InvalidParameter);
    return;
  }
  const size_t n = static_cast<size_t>(width) * height;
  width_ = static_cast<UINT>(width);
  height_ = static_cast<UINT>(height);
  format_ = format;
  if (IsIndexedPixelFormat(format)) {
    palette_ = DefaultPalette(format);
    // Each index takes a whole byte, even at 1 or 4 bits per pixel.
    indexes_.assign(n, 0);
  } else if (format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB) {
    // Alpha formats start fully transparent, and the opaque ones below start black with alpha
    // 0xFF. Premultiplied bitmaps hold plain ARGB values here too.
    argb_.assign(n, 0);
  } else if (format == PixelFormat32bppRGB || format == PixelFormat24bppRGB ||
             format == PixelFormat16bppRGB555 || format == PixelFormat16bppRGB565) {
    argb_.assign(n, 0xFF000000u);
  } else {
    // A zero size makes GetPixel and SetPixel refuse every coordinate, and ToPixels fail.
    width_ = height_ = 0;
    format_ = PixelFormatUndefined;
    SetStatus(InvalidParameter);
  }
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
    : Bitmap(width, height, format) {
  // Stops if the delegated constructor failed. With a null scan0 the bitmap stays blank and no
  // error is set.
  if (width_ == 0 || !scan0) return;
  const UINT bpp = GetPixelFormatSize(format);
  // Bytes a row needs, rounded up: 10 pixels at 1 bit give (10 + 7) / 8 = 2, and 3 pixels at 24
  // bits give 9.
  const int64_t need = (static_cast<int64_t>(width) * bpp + 7) / 8;
  if (std::abs(static_cast<int64_t>(stride)) < need) {
    SetStatus(InvalidParameter);
    return;
  }
  for (UINT y = 0; y < height_; ++y) {
    // A negative stride walks back through memory, with scan0 at the top row. The index is made
    // signed so that the product can be negative.
    const BYTE* row = scan0 + static_cast<ptrdiff_t>(y) * stride;
    for (UINT x = 0; x < width_; ++x) {
      const size_t at = static_cast<size_t>(y) * width_ + x;
      switch (format) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        case PixelFormat1bppIndexed: indexes_[at] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        // Even columns sit in the high half of the byte, odd ones in the low half.
        case PixelFormat4bppIndexed: indexes_[at] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
        case PixelFormat8bppIndexed: indexes_[at] = row[x]; break;
        case PixelFormat24bppRGB:
          // The source bytes run blue, green, red.
          argb_[at] = Color::MakeARGB(255, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
          break;
        case PixelFormat32bppRGB:
          argb_[at] = Color::MakeARGB(255, row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
          break;
        case PixelFormat32bppARGB:
          argb_[at] = Color::MakeARGB(row[x * 4 + 3], row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
          break;
        case PixelFormat32bppPARGB: {
          const BYTE a = row[x * 4 + 3];
          // Undoes the premultiplication: 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap
          // handles a colour byte larger than its alpha, and zero alpha gives 0 instead of a
          // division by zero.
          auto un = [a](BYTE c) { return a ? static_cast<BYTE>(std::min(255, c * 255 / a)) : BYTE{0}; };
          argb_[at] = Color::MakeARGB(a, un(row[x * 4 + 2]), un(row[x * 4 + 1]), un(row[x * 4]));
          break;
        }
        // The 16-bit formats pass the delegated constructor but end here, with the pixels still
        // black.
        default:
          SetStatus(NotImplemented);
          return;
      }
    }
  }
}

Bitmap::Bitmap(const BITMAPINFO* info, VOID* bits) : Image(ImageTypeBitmap) {
  if (!Usable()) return;
  if (!info || !bits) {
    SetStatus(InvalidParameter);
    return;
  }
  // The caller vouches for the header, its colour table and the bits.
  if (!InitFromDib(reinterpret_cast<const BYTE*>(info), SIZE_MAX,
                   static_cast<const BYTE*>(bits), SIZE_MAX))
    SetStatus(InvalidParameter);
}

// The index is not checked, so callers must keep it below width times height. A palette index with
// no entry reads as opaque black.
ARGB Bitmap::PixelAt(size_t i) const {
  if (IsIndexedPixelFormat(format_)) {
    const BYTE idx = indexes_[i];
    return idx < palette_.size() ? palette_[idx] : 0xFF000000u;
  }
  return argb_[i];
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
  if (!color || x < 0 || y < 0 || static_cast<UINT>(x) >= width_ || static_cast<UINT>(y) >= height_)
    return SetStatus(InvalidParameter);
  color->SetValue(PixelAt(static_cast<size_t>(y) * width_ + x));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (x < 0 || y < 0 || static_cast<UINT>(x) >= width_ || static_cast<UINT>(y) >= height_)
    return SetStatus(InvalidParameter);
  // An indexed pixel can hold only a palette index, not a free colour.
  if (IsIndexedPixelFormat(format_)) return SetStatus(InvalidParameter);
  ARGB v = color.GetValue();
  // Keeps the values of formats without alpha opaque, which lets ViewPixels hand them out
  // unchanged.
  if (!IsAlphaPixelFormat(format_)) v |= 0xFF000000u;
  argb_[static_cast<size_t>(y) * width_ + x] = v;
  return Ok;
}

Status Bitmap::SetResolution(REAL xdpi, REAL ydpi) {
  // Written as a negated comparison so that NaN is refused as well.
  if (!(xdpi > 0) || !(ydpi > 0)) return SetStatus(InvalidParameter);
  dpiX_ = xdpi;
  dpiY_ = ydpi;
  return Ok;
}

// A 256-entry palette needs 8 + 256 * 4 = 1032 bytes; without a palette only the 8 remain.
INT Bitmap::GetPaletteSize() const {
  return static_cast<INT>(2 * sizeof(UINT) + palette_.size() * sizeof(ARGB));
}

Status Bitmap::GetPalette(ColorPalette* palette, INT size) const {
  if (!palette || size < GetPaletteSize()) return SetStatus(InvalidParameter);
  palette->Flags = 0;
  palette->Count = static_cast<UINT>(palette_.size());
  for (size_t i = 0; i < palette_.size(); ++i) {
    palette->Entries[i] = palette_[i];
    // One entry that is not fully opaque is enough to set the flag.
    if ((palette_[i] >> 24) != 0xFF) palette->Flags |= PaletteFlagsHasAlpha;
  }
  return Ok;
}

// The palette always ends up at the full size of the format, 16 entries at 4 bits. Surplus entries
// are dropped and absent ones become opaque black. The indexes stay, so the picture changes colour
// at once.
Status Bitmap::SetPalette(const ColorPalette* palette) {
  if (!palette || !IsIndexedPixelFormat(format_)) return SetStatus(InvalidParameter);
  const UINT full = 1u << GetPixelFormatSize(format_);
  const UINT n = std::min(palette->Count, full);
  palette_.assign(full, 0xFF000000u);
  for (UINT i = 0; i < n; ++i) palette_[i] = palette->Entries[i];
  return Ok;
}

bool Bitmap::ToPixels(detail::Pixels* out) const {
  if (width_ == 0 || height_ == 0) return false;
  out->width = width_;
  out->height = height_;
  const size_t n = static_cast<size_t>(width_) * height_;
  out->argb.resize(n);
  for (size_t i = 0; i < n; ++i) out->argb[i] = PixelAt(i);
  // SetPalette accepts translucent entries, so an indexed picture is reported as possibly having
  // alpha.
  out->hasAlpha = IsAlphaPixelFormat(format_) || IsIndexedPixelFormat(format_);
  return true;
}

// For formats that are not indexed the view borrows argb_, so it must not be used after the bitmap
// is changed or destroyed.
bool Bitmap::ViewPixels(detail::Pixels* scratch, detail::PixelView* view) const {
  if (IsIndexedPixelFormat(format_)) return Image::ViewPixels(scratch, view);
  const size_t n = static_cast<size_t>(width_) * height_;
  if (n == 0 || argb_.size() != n) return false;
  // The same values ToPixels would copy.
  *view = detail::PixelView{width_, height_, argb_.data(), IsAlphaPixelFormat(format_)};
  return true;
}

// ---------------------------------------------------------------------------
// ImageAttributes

Status ImageAttributes::SetRemapTable(UINT mapSize, const ColorMap* map, ColorAdjustType type) {
  // The type is used as an array index below, so it is checked against both ends first.
  if (!map || mapSize == 0 || type < ColorAdjustTypeDefault || type >= ColorAdjustTypeCount)
    return SetStatus(InvalidParameter);
  tables_[type].assign(map, map + mapSize);
  set_[type] = true;
  return Ok;
}

Status ImageAttributes::ClearRemapTable(ColorAdjustType type) {
  if (type < ColorAdjustTypeDefault || type >= ColorAdjustTypeCount) return SetStatus(InvalidParameter);
  tables_[type].clear();
  set_[type] = false;
  return Ok;
}

// The first entry that equals the colour, alpha included, wins, and its result is not looked up
// again: with A to B and B to C in the table, A gives B. A type out of range or a colour without
// an entry comes back unchanged.
ARGB ImageAttributes::Remap(ARGB color, ColorAdjustType type) const {
  if (type < ColorAdjustTypeDefault || type >= ColorAdjustTypeCount) return color;
  const std::vector<ColorMap>& table = set_[type] ? tables_[type] : tables_[ColorAdjustTypeDefault];
  for (const ColorMap& m : table) {
    if (m.oldColor.GetValue() == color) return m.newColor.GetValue();
  }
  return color;
}

}  // namespace Gdiplus
