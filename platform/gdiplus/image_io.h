// Pixel buffers and the file codecs behind Bitmap and Image::Save: PNG through
// libpng, JPEG through libjpeg, GIF and TIFF through gdk-pixbuf, BMP and DIBs
// through our own decoder. Internal to the GDI+ stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdiplus/gdiplus_types.h"

namespace Gdiplus::detail {

// Refuse pictures larger than this many pixels (about 400 MB of ARGB).
inline constexpr uint64_t kMaxPixels = 100u * 1000u * 1000u;

// Top-down rows of 0xAARRGGBB values.
struct Pixels {
  UINT width = 0;
  UINT height = 0;
  std::vector<ARGB> argb;
  bool hasAlpha = false;  // some pixel may be less than opaque
  REAL dpiX = 0;          // the resolution the file gives, 0 when none
  REAL dpiY = 0;
};

// Large pixel buffers are kept for reuse when the bitmap that held them
// goes, so that the next picture of a series (a document's thumbnails) is
// drawn into memory the process has already touched rather than into fresh
// pages. A few are kept, of a bounded size in all; the pool has a lock.
// PooledPixels gives a buffer of at least `count` values (contents left as
// they were), empty when none is kept; ReturnPixels takes one back.
std::vector<ARGB> PooledPixels(size_t count);
void ReturnPixels(std::vector<ARGB>&& buffer);

// Pixels seen where they are, without a copy: top-down rows of `width`
// 0xAARRGGBB values.
struct PixelView {
  UINT width = 0;
  UINT height = 0;
  const ARGB* argb = nullptr;
  bool hasAlpha = false;
};

inline PixelView ViewOf(const Pixels& pixels) {
  const bool whole = pixels.argb.size() == static_cast<size_t>(pixels.width) * pixels.height;
  return PixelView{pixels.width, pixels.height, whole ? pixels.argb.data() : nullptr, pixels.hasAlpha};
}

enum class FileKind { Unknown, Png, Jpeg, Bmp, Gif, Tiff, Emf, Wmf };

// The kind of a file from its first bytes (at least 44 for an EMF).
FileKind SniffKind(const uint8_t* head, size_t size);

bool DecodePng(const std::vector<uint8_t>& data, Pixels* out);
bool DecodeJpeg(const std::vector<uint8_t>& data, Pixels* out);
// GIF (first frame) and TIFF (first page).
bool DecodeWithPixbuf(const std::string& path, Pixels* out);

// Writes 8-bit RGB, or RGBA when `withAlpha`; never interlaced.
bool WritePng(const std::string& path, const PixelView& pixels, bool withAlpha);
// Baseline RGB at the given quality (0-100); alpha is dropped.
bool WriteJpeg(const std::string& path, const PixelView& pixels, int quality);

// A device-independent bitmap after decoding. Indexed depths keep their
// indexes and colour table; the others are 32-bit values.
struct DecodedDib {
  UINT width = 0;
  UINT height = 0;
  PixelFormat format = PixelFormatUndefined;
  std::vector<ARGB> palette;
  std::vector<BYTE> indexes;  // top-down, one byte per pixel, indexed formats
  std::vector<ARGB> argb;     // top-down, other formats
  REAL dpiX = 0;              // from the header's pixels per metre, 0 when none
  REAL dpiY = 0;
};

// Decodes a BITMAPINFO (core, info, V4 or V5 header) and its bits with the
// GDI stand-in's decoder. `infoSize` and `bitsSize` bound what may be read;
// SIZE_MAX for memory the caller vouches for. 32-bit pixels are taken as
// RGB (alpha ignored).
bool DecodeDib(const BYTE* info, size_t infoSize, const BYTE* bits, size_t bitsSize,
               DecodedDib* out);
// A BMP file: file header then a DIB.
bool DecodeBmpFile(const std::vector<uint8_t>& data, DecodedDib* out);

}  // namespace Gdiplus::detail
