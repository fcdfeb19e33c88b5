#include "platform/gdiplus/metafile_raster.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "platform/core/muldiv.h"
#include "platform/gdi/dib.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/wmf_to_emf.h"

namespace Gdiplus::detail {
namespace {

constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;

DWORD Le32(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
int16_t Le16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

bool ReadHeader(const std::vector<uint8_t>& emf, ENHMETAHEADER* header) {
  if (emf.size() < kEnhMetaHeaderMinSize) return false;
  std::memset(header, 0, sizeof(*header));
  std::memcpy(header, emf.data(), std::min(emf.size(), sizeof(ENHMETAHEADER)));
  return header->iType == EMR_HEADER && header->dSignature == 0x464D4520;
}

// An EMF the metafile module accepts, as the bytes it keeps (cut to nBytes).
bool ValidatedEmf(std::vector<uint8_t> bytes, std::vector<uint8_t>* out) {
  HENHMETAFILE h = lw::metafile::CreateEnhMetaFileFromBytes(std::move(bytes));
  if (!h) return false;
  const UINT size = GetEnhMetaFileBits(h, 0, nullptr);
  out->resize(size);
  const bool ok = size > 0 && GetEnhMetaFileBits(h, size, out->data()) == size;
  DeleteEnhMetaFile(h);
  return ok;
}

uint32_t Rd32(const uint8_t* p) { return Le32(p); }
void Wr32(std::vector<uint8_t>* v, size_t at, uint32_t x) { std::memcpy(v->data() + at, &x, 4); }

// EMR_STRETCHDIBITS with a run-length bitmap, rewritten with the bitmap as
// 24-bit rows, which the SVG converter can embed. Null when it stays as it is.
bool PlainBitmapRecord(const uint8_t* rec, size_t size, std::vector<uint8_t>* out) {
  if (size < sizeof(EMRSTRETCHDIBITS)) return false;
  EMRSTRETCHDIBITS r;
  std::memcpy(&r, rec, sizeof(r));
  if (r.cbBmiSrc < sizeof(BITMAPINFOHEADER) || r.offBmiSrc > size || r.cbBmiSrc > size - r.offBmiSrc ||
      r.offBitsSrc > size || r.cbBitsSrc > size - r.offBitsSrc)
    return false;
  const DWORD compression = Rd32(rec + r.offBmiSrc + 16);
  if (compression != BI_RLE8 && compression != BI_RLE4) return false;
  lw::gdi::DibImage image;
  if (!lw::gdi::DecodeDib(rec + r.offBmiSrc, r.cbBmiSrc, rec + r.offBitsSrc, r.cbBitsSrc, r.iUsageSrc, nullptr, 0,
                          &image))
    return false;
  const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
  const size_t stride = (w * 3 + 3) & ~static_cast<size_t>(3);
  out->assign(sizeof(EMRSTRETCHDIBITS) + sizeof(BITMAPINFOHEADER) + stride * h, 0);
  r.emr.nSize = static_cast<DWORD>(out->size());
  r.offBmiSrc = sizeof(EMRSTRETCHDIBITS);
  r.cbBmiSrc = sizeof(BITMAPINFOHEADER);
  r.offBitsSrc = sizeof(EMRSTRETCHDIBITS) + sizeof(BITMAPINFOHEADER);
  r.cbBitsSrc = static_cast<DWORD>(stride * h);
  r.iUsageSrc = DIB_RGB_COLORS;
  std::memcpy(out->data(), &r, sizeof(r));
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = image.width;
  bih.biHeight = image.height;
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = r.cbBitsSrc;
  std::memcpy(out->data() + r.offBmiSrc, &bih, sizeof(bih));
  uint8_t* bits = out->data() + r.offBitsSrc;
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = bits + (h - 1 - y) * stride;  // bottom-up
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = image.pixels[y * w + x];
      row[x * 3] = static_cast<uint8_t>(c);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return true;
}

bool IsBitmapRecord(uint32_t type) {
  return type == EMR_BITBLT || type == EMR_STRETCHBLT || type == EMR_MASKBLT || type == EMR_PLGBLT ||
         type == EMR_SETDIBITSTODEVICE || type == EMR_STRETCHDIBITS || type == EMR_ALPHABLEND ||
         type == EMR_TRANSPARENTBLT;
}

// The EMF as the SVG converter gets it: only the records the metafile reader
// found sound, run-length bitmaps made plain, and (withoutBitmaps) no bitmap
// records at all. Empty when the EMF is not readable.
std::vector<uint8_t> PrepareForSvg(const std::vector<uint8_t>& emf, bool withoutBitmaps) {
  const std::shared_ptr<const lw::metafile::EmfFile> file = lw::metafile::ParseEmf(emf.data(), emf.size());
  if (!file) return {};
  std::vector<uint8_t> out;
  uint32_t count = 0;
  for (const lw::metafile::EmfRecordRef& ref : file->records) {
    const bool framing = ref.type == EMR_HEADER || ref.type == EMR_EOF;
    if (!framing && (!ref.valid || (withoutBitmaps && IsBitmapRecord(ref.type)))) continue;
    const uint8_t* rec = file->bytes.data() + ref.offset;
    std::vector<uint8_t> plain;
    if (ref.type == EMR_STRETCHDIBITS && PlainBitmapRecord(rec, ref.size, &plain)) {
      out.insert(out.end(), plain.begin(), plain.end());
    } else {
      out.insert(out.end(), rec, rec + ref.size);
    }
    ++count;
  }
  if (out.size() < kEnhMetaHeaderMinSize) return {};
  Wr32(&out, offsetof(ENHMETAHEADER, nBytes), static_cast<uint32_t>(out.size()));
  Wr32(&out, offsetof(ENHMETAHEADER, nRecords), count);
  return out;
}

// The SVG of an EMF, or empty when the converter fails.
std::string EmfToSvg(const std::vector<uint8_t>& emf, UINT width, UINT height) {
  if (emf.empty()) return std::string();
  // The converter wants writable bytes.
  std::vector<char> bytes(emf.begin(), emf.end());
  bool plus = false;
  emf2svg_is_emfplus(bytes.data(), bytes.size(), &plus);
  generatorOptions options;
  std::memset(&options, 0, sizeof(options));
  char noNamespace[] = "";
  options.nameSpace = noNamespace;
  options.verbose = false;
  options.emfplus = plus;
  options.svgDelimiter = true;
  options.imgWidth = width;
  options.imgHeight = height;
  char* svg = nullptr;
  size_t length = 0;
  const int converted = emf2svg(bytes.data(), bytes.size(), &svg, &length, &options);
  std::string out = converted && svg ? std::string(svg, length) : std::string();
  free(svg);
  return out;
}

// Draws an SVG over the surface; false when librsvg cannot read it.
bool DrawSvg(const std::string& svg, cairo_t* cr, UINT width, UINT height) {
  if (svg.empty()) return false;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  bool ok = false;
  if (handle) {
    // The SVG is already drawn at the requested width; the viewport keeps it
    // at its own scale from the top left.
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_object_unref(handle);
  }
  if (error) g_error_free(error);
  return ok;
}

}  // namespace

bool MetafilePixelSize(const std::vector<uint8_t>& emf, UINT* width, UINT* height) {
  ENHMETAHEADER h;
  if (!ReadHeader(emf, &h)) return false;
  double w = std::round((static_cast<double>(h.rclFrame.right) - h.rclFrame.left) * 96.0 / 2540.0);
  double hh = std::round((static_cast<double>(h.rclFrame.bottom) - h.rclFrame.top) * 96.0 / 2540.0);
  if (!(w >= 1 && hh >= 1)) {
    w = static_cast<double>(h.rclBounds.right) - h.rclBounds.left + 1;
    hh = static_cast<double>(h.rclBounds.bottom) - h.rclBounds.top + 1;
  }
  if (!(w >= 1 && hh >= 1)) return false;
  const double edge = std::max(w, hh);
  if (edge > kMaxRasterEdge) {
    const double s = kMaxRasterEdge / edge;
    w = std::max(1.0, std::round(w * s));
    hh = std::max(1.0, std::round(hh * s));
  }
  *width = static_cast<UINT>(w);
  *height = static_cast<UINT>(hh);
  return true;
}

bool RasterizeEmf(const std::vector<uint8_t>& emf, UINT width, UINT height, Pixels* out) {
  if (width == 0 || height == 0 || width > kMaxRasterEdge || height > kMaxRasterEdge) return false;
  // cairo draws straight into the result's pixels, which start opaque white:
  // one buffer of the picture's size, never a second one to copy from. An
  // ARGB32 row of cairo's is exactly the width's 32-bit values.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride != static_cast<int>(width) * 4) return false;
  std::vector<ARGB> argb(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(width), static_cast<int>(height), stride);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_t* cr = cairo_create(surface);
    // A picture whose bitmaps the converter cannot embed is drawn without them.
    ok = DrawSvg(EmfToSvg(PrepareForSvg(emf, false), width, height), cr, width, height) ||
         DrawSvg(EmfToSvg(PrepareForSvg(emf, true), width, height), cr, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  if (!ok) return false;
  // Over opaque white every pixel is opaque, so the premultiplied values are
  // the colours themselves.
  for (ARGB& pixel : argb) pixel |= 0xFF000000u;
  out->width = width;
  out->height = height;
  out->hasAlpha = false;
  out->argb = std::move(argb);
  return true;
}

bool MetafileFileToEmf(const std::vector<uint8_t>& file, std::vector<uint8_t>* emf) {
  const FileKind kind = SniffKind(file.data(), file.size());
  if (kind == FileKind::Emf) return ValidatedEmf(file, emf);
  if (kind != FileKind::Wmf) return false;
  const uint8_t* data = file.data();
  size_t size = file.size();
  METAFILEPICT pict{};
  const METAFILEPICT* picture = nullptr;
  if (size >= kPlaceableHeaderSize && Le32(data) == kPlaceableKey) {
    // The placeable header gives the picture's size; the rest is the WMF.
    const int left = Le16s(data + 6), top = Le16s(data + 8), right = Le16s(data + 10), bottom = Le16s(data + 12);
    const int inch = static_cast<uint16_t>(data[14] | (data[15] << 8));
    if (inch != 0) {
      pict.mm = MM_ANISOTROPIC;
      pict.xExt = MulDiv(right - left, 2540, inch);
      pict.yExt = MulDiv(bottom - top, 2540, inch);
      picture = &pict;
    }
    data += kPlaceableHeaderSize;
    size -= kPlaceableHeaderSize;
  }
  std::vector<uint8_t> converted = lw::metafile::ConvertWmfToEmf(data, size, picture);
  if (converted.empty()) return false;
  return ValidatedEmf(std::move(converted), emf);
}

bool RasterizeMetafileFile(const std::vector<uint8_t>& file, Pixels* out) {
  std::vector<uint8_t> emf;
  UINT w, h;
  return MetafileFileToEmf(file, &emf) && MetafilePixelSize(emf, &w, &h) && RasterizeEmf(emf, w, h, out);
}

}  // namespace Gdiplus::detail
