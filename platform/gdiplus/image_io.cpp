#include "platform/gdiplus/image_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>

namespace Gdiplus::detail {
namespace {

DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

ARGB Opaque(BYTE r, BYTE g, BYTE b) { return Color::MakeARGB(255, r, g, b); }

bool SizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

}  // namespace

FileKind SniffKind(const uint8_t* p, size_t n) {
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return FileKind::Png;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return FileKind::Jpeg;
  if (n >= 14 && p[0] == 'B' && p[1] == 'M') return FileKind::Bmp;
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return FileKind::Gif;
  if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return FileKind::Tiff;
  if (n >= 44 && Le32(p) == 1 && Le32(p + 40) == 0x464D4520) return FileKind::Emf;
  if (n >= 4 && Le32(p) == 0x9AC6CDD7) return FileKind::Wmf;
  if (n >= 6 && (Le16(p) == 1 || Le16(p) == 2) && (Le16(p + 4) == 0x0100 || Le16(p + 4) == 0x0300))
    return FileKind::Wmf;
  return FileKind::Unknown;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  out->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// PNG

bool DecodePng(const std::vector<uint8_t>& data, Pixels* out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<BYTE> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->hasAlpha = alpha;
  out->argb.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < out->argb.size(); ++i) {
    const BYTE* px = &rgba[i * 4];
    out->argb[i] = Color::MakeARGB(px[3], px[0], px[1], px[2]);
  }
  return true;
}

namespace {

struct PngWriteFailure {
  jmp_buf jump;
};

void PngError(png_structp png, png_const_charp) {
  auto* f = static_cast<PngWriteFailure*>(png_get_error_ptr(png));
  longjmp(f->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const std::string& path, const Pixels& pixels, bool withAlpha) {
  if (pixels.width == 0 || pixels.height == 0 ||
      pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height)
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  PngWriteFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const size_t channels = withAlpha ? 4 : 3;
  std::vector<BYTE> row(pixels.width * channels);
  bool ok = false;
  if (png && info) {
    if (setjmp(failure.jump) == 0) {
      png_init_io(png, file);
      png_set_IHDR(png, info, pixels.width, pixels.height, 8,
                   withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (UINT y = 0; y < pixels.height; ++y) {
        const ARGB* src = &pixels.argb[static_cast<size_t>(y) * pixels.width];
        for (UINT x = 0; x < pixels.width; ++x) {
          BYTE* d = &row[x * channels];
          d[0] = static_cast<BYTE>(src[x] >> 16);
          d[1] = static_cast<BYTE>(src[x] >> 8);
          d[2] = static_cast<BYTE>(src[x]);
          if (withAlpha) d[3] = static_cast<BYTE>(src[x] >> 24);
        }
        png_write_row(png, row.data());
      }
      png_write_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

}  // namespace

bool DecodeJpeg(const std::vector<uint8_t>& data, Pixels* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  std::vector<BYTE> row;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (!SizeAllowed(cinfo.output_width, cinfo.output_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->hasAlpha = false;
  out->argb.assign(static_cast<size_t>(out->width) * out->height, 0);
  row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    const UINT y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    ARGB* dst = &out->argb[static_cast<size_t>(y) * out->width];
    for (UINT x = 0; x < out->width; ++x) {
      const BYTE* s = &row[static_cast<size_t>(x) * cinfo.output_components];
      if (cmyk) {
        // Stored inverted, as the usual writers of CMYK JPEGs do.
        const int k = s[3];
        dst[x] = Opaque(static_cast<BYTE>(s[0] * k / 255), static_cast<BYTE>(s[1] * k / 255),
                        static_cast<BYTE>(s[2] * k / 255));
      } else {
        dst[x] = Opaque(s[0], s[1], s[2]);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool WriteJpeg(const std::string& path, const Pixels& pixels, int quality) {
  if (pixels.width == 0 || pixels.height == 0 || pixels.width > 65500 || pixels.height > 65500 ||
      pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height)
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  std::vector<BYTE> row(static_cast<size_t>(pixels.width) * 3);
  bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = pixels.width;
    cinfo.image_height = pixels.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      const ARGB* src = &pixels.argb[static_cast<size_t>(cinfo.next_scanline) * pixels.width];
      for (UINT x = 0; x < pixels.width; ++x) {
        row[x * 3] = static_cast<BYTE>(src[x] >> 16);
        row[x * 3 + 1] = static_cast<BYTE>(src[x] >> 8);
        row[x * 3 + 2] = static_cast<BYTE>(src[x]);
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    ok = true;
  }
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// GIF and TIFF

bool DecodeWithPixbuf(const std::string& path, Pixels* out) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    if (error) g_error_free(error);
    return false;
  }
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  bool ok = gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4) &&
            SizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (ok) {
    const guchar* base = gdk_pixbuf_read_pixels(pixbuf);
    out->width = static_cast<UINT>(w);
    out->height = static_cast<UINT>(h);
    out->hasAlpha = alpha;
    out->argb.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const guchar* row = base + static_cast<size_t>(y) * stride;
      for (int x = 0; x < w; ++x) {
        const guchar* s = row + static_cast<size_t>(x) * channels;
        out->argb[static_cast<size_t>(y) * w + x] =
            Color::MakeARGB(channels == 4 ? s[3] : 255, s[0], s[1], s[2]);
      }
    }
  }
  g_object_unref(pixbuf);
  return ok;
}

// ---------------------------------------------------------------------------
// DIBs

namespace {

constexpr DWORD kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

struct MaskChannel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;
  explicit MaskChannel(DWORD m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  BYTE Extract(DWORD v) const {
    if (!mask || !max) return 0;
    return static_cast<BYTE>(((v & mask) >> shift) * 255u / max);
  }
};

// Run-length bitmaps are bottom-up; the decoder writes into `idx` top-down.
bool DecodeRle(const BYTE* bits, size_t size, UINT w, UINT h, bool four, std::vector<BYTE>* idx) {
  idx->assign(static_cast<size_t>(w) * h, 0);
  size_t p = 0;
  UINT x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](BYTE v) {
    if (x < w && y < h) (*idx)[static_cast<size_t>(h - 1 - y) * w + x] = v;
    ++x;
  };
  while (p + 1 < size) {
    const BYTE count = bits[p], value = bits[p + 1];
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (p + 1 >= size) return false;
      x += bits[p];
      y += bits[p + 1];
      p += 2;
    } else {  // absolute run, padded to a 16-bit boundary
      const size_t bytes = four ? (value + 1u) / 2u : value;
      if (p + bytes > size) return false;
      for (int i = 0; i < value; ++i) {
        const BYTE b = bits[p + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      p += (bytes + 1) & ~static_cast<size_t>(1);
    }
    if (y >= h) return true;
  }
  return true;  // a missing end marker leaves the rest at index 0
}

}  // namespace

bool DecodeDib(const BYTE* info, size_t infoSize, const BYTE* bits, size_t bitsSize, DecodedDib* out) {
  if (!info || !bits || infoSize < 12) return false;
  const DWORD hs = Le32(info);
  if (hs > infoSize) return false;
  int64_t width, height;
  UINT bpp;
  DWORD compression = kBiRgb;
  DWORD clrUsed = 0;
  size_t tableAt = hs;
  size_t entrySize = 4;
  DWORD masks[3] = {0, 0, 0};
  bool haveMasks = false;
  if (hs == 12) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    bpp = Le16(info + 10);
    entrySize = 3;
  } else if (hs >= 40 && hs <= 124) {
    width = static_cast<LONG>(Le32(info + 4));
    height = static_cast<LONG>(Le32(info + 8));
    bpp = Le16(info + 14);
    compression = Le32(info + 16);
    clrUsed = Le32(info + 32);
    if (compression == kBiBitfields || compression == 6) {
      if (hs >= 52) {
        masks[0] = Le32(info + 40), masks[1] = Le32(info + 44), masks[2] = Le32(info + 48);
      } else {
        if (infoSize < 52) return false;
        masks[0] = Le32(info + 40), masks[1] = Le32(info + 44), masks[2] = Le32(info + 48);
        tableAt = 52;
      }
      haveMasks = true;
    }
  } else {
    return false;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SizeAllowed(static_cast<uint64_t>(width > 0 ? width : 0), static_cast<uint64_t>(height))) return false;
  const UINT w = static_cast<UINT>(width), h = static_cast<UINT>(height);
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && (topDown || bpp != (compression == kBiRle8 ? 8u : 4u))) return false;
  if (!rle && compression != kBiRgb && !(haveMasks && (bpp == 16 || bpp == 32))) return false;

  out->width = w;
  out->height = h;
  out->palette.clear();
  out->indexes.clear();
  out->argb.clear();
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    const UINT full = 1u << bpp;
    const UINT entries = clrUsed ? std::min<UINT>(clrUsed, full) : full;
    if (tableAt + static_cast<size_t>(entries) * entrySize > infoSize) return false;
    out->palette.assign(full, Opaque(0, 0, 0));
    for (UINT i = 0; i < entries; ++i) {
      const BYTE* e = info + tableAt + i * entrySize;
      out->palette[i] = Opaque(e[2], e[1], e[0]);
    }
    out->format = bpp == 1 ? PixelFormat1bppIndexed : bpp == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    if (rle) return DecodeRle(bits, bitsSize, w, h, bpp == 4, &out->indexes);
  } else if (bpp == 16 || bpp == 24 || bpp == 32) {
    out->format = bpp == 24 ? PixelFormat24bppRGB : bpp == 32 ? PixelFormat32bppRGB : PixelFormat16bppRGB555;
    if (bpp == 16 && haveMasks && masks[1] == 0x07E0) out->format = PixelFormat16bppRGB565;
  } else {
    return false;
  }
  const uint64_t stride = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
  if (stride * h > bitsSize) return false;
  if (bpp <= 8) out->indexes.resize(static_cast<size_t>(w) * h);
  else out->argb.resize(static_cast<size_t>(w) * h);
  if (bpp == 16 && !haveMasks) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  }
  const MaskChannel r(masks[0]), g(masks[1]), b(masks[2]);
  for (UINT y = 0; y < h; ++y) {
    const BYTE* row = bits + (topDown ? y : h - 1 - y) * stride;
    const size_t at = static_cast<size_t>(y) * w;
    for (UINT x = 0; x < w; ++x) {
      switch (bpp) {
        case 1: out->indexes[at + x] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: out->indexes[at + x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
        case 8: out->indexes[at + x] = row[x]; break;
        case 16: {
          const DWORD v = Le16(row + x * 2);
          out->argb[at + x] = Opaque(r.Extract(v), g.Extract(v), b.Extract(v));
          break;
        }
        case 24: out->argb[at + x] = Opaque(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
        case 32: {
          const BYTE* s = row + x * 4;
          if (haveMasks) {
            const DWORD v = Le32(s);
            out->argb[at + x] = Opaque(r.Extract(v), g.Extract(v), b.Extract(v));
          } else {
            out->argb[at + x] = Opaque(s[2], s[1], s[0]);
          }
          break;
        }
      }
    }
  }
  return true;
}

bool DecodeBmpFile(const std::vector<uint8_t>& data, DecodedDib* out) {
  if (data.size() < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  const DWORD offBits = Le32(&data[10]);
  if (offBits < 14 + 12 || offBits > data.size()) return false;
  return DecodeDib(&data[14], offBits - 14, &data[offBits], data.size() - offBits, out);
}

}  // namespace Gdiplus::detail
