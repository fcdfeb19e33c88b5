/*
 * Turns picture files and DIBs into 32-bit pixels or palette indexes, writes PNG and JPEG files,
 * and recycles large pixel buffers. SniffKind picks the format from the leading bytes, and the
 * decoder for it fills a Pixels or a DecodedDib, returning false on failure, when the output may
 * be partly filled. The libpng writer and both JPEG routines leave library errors by longjmp, so
 * they keep their C++ objects outside the jumped-over code. The buffer pool is the one piece of
 * state shared between calls, and a mutex guards it.
 */
#include "platform/gdiplus/image_io.h"

#include "platform/gdi/dib.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>

namespace Gdiplus::detail {
namespace {

// Builds the value byte by byte, so it works at any alignment and on any byte order.
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

ARGB Opaque(BYTE r, BYTE g, BYTE b) { return Color::MakeARGB(255, r, g, b); }

// The parameters are 64 bits wide so that the product of two 32-bit sizes cannot wrap round and
// pass the limit.
bool SizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

// Buffers smaller than this are left to the allocator; at most so many, of
// so many bytes in all, are kept.
constexpr size_t kPooledMinBytes = size_t{256} << 10;
// With 4-byte pixels the smallest pooled buffer is 65,536 pixels, a 256 by 256 picture, and the
// total comes to 16,777,216 pixels.
constexpr size_t kPoolBuffers = 8;
constexpr size_t kPoolBytes = size_t{64} << 20;

// bytes is the sum of the capacities, not the sizes, of the buffers held, and both change together
// under the mutex.
struct PixelPool {
  std::mutex mutex;
  std::vector<std::vector<ARGB>> buffers;
  size_t bytes = 0;
};

PixelPool& Pool() {
  // Never destroyed: bitmaps may go after the static objects.
  static PixelPool* pool = new PixelPool;
  return *pool;
}

}  // namespace

// Hands out a kept buffer with room for count pixels, or an empty vector when none fits. The
// buffer still has the size and contents it was returned with, so the caller must resize and fill
// it.
std::vector<ARGB> PooledPixels(size_t count) {
  PixelPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  // The smallest buffer that holds them.
  size_t best = pool.buffers.size();
  // best equal to the number of buffers means none found yet. With capacities 100,000 and 300,000
  // a request for 90,000 takes the first and leaves the larger one for a bigger picture.
  for (size_t i = 0; i < pool.buffers.size(); ++i)
    if (pool.buffers[i].capacity() >= count &&
        (best == pool.buffers.size() || pool.buffers[i].capacity() < pool.buffers[best].capacity()))
      best = i;
  if (best == pool.buffers.size()) return {};
  std::vector<ARGB> out = std::move(pool.buffers[best]);
  pool.buffers.erase(pool.buffers.begin() + static_cast<std::ptrdiff_t>(best));
  // Moving a vector keeps its capacity, so this takes off exactly what ReturnPixels added.
  pool.bytes -= out.capacity() * sizeof(ARGB);
  return out;
}

// Takes the buffer over only if it is big enough to pool; a smaller one stays with the caller.
void ReturnPixels(std::vector<ARGB>&& buffer) {
  const size_t size = buffer.capacity() * sizeof(ARGB);
  if (size < kPooledMinBytes) return;
  // Declared before the lock and so destroyed after it: a buffer the full pool turns away is freed
  // once the mutex is released.
  std::vector<ARGB> kept = std::move(buffer);
  PixelPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  if (pool.buffers.size() >= kPoolBuffers || pool.bytes + size > kPoolBytes) return;  // freed on leaving
  pool.bytes += size;
  pool.buffers.push_back(std::move(kept));
}

// Each test checks the length before it reads, so short or empty data falls through to Unknown.
FileKind SniffKind(const uint8_t* p, size_t n) {
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return FileKind::Png;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return FileKind::Jpeg;
  if (n >= 14 && p[0] == 'B' && p[1] == 'M') return FileKind::Bmp;
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return FileKind::Gif;
  if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return FileKind::Tiff;
  // Needs 44 bytes because the signature takes up bytes 40 to 43. An EMF also begins with the
  // 16-bit value 1, which the last WMF test accepts, so this test has to come first.
  if (n >= 44 && Le32(p) == 1 && Le32(p + 40) == 0x464D4520) return FileKind::Emf;
  if (n >= 4 && Le32(p) == 0x9AC6CDD7) return FileKind::Wmf;
  // A metafile without the leading key has no signature, so two header fields must both hold known
  // values.
  if (n >= 6 && (Le16(p) == 1 || Le16(p) == 2) && (Le16(p + 4) == 0x0100 || Le16(p + 4) == 0x0300))
    return FileKind::Wmf;
  return FileKind::Unknown;
}

// ---------------------------------------------------------------------------
// PNG

namespace {

// PNG stores its numbers with the highest byte first.
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The pHYs chunk's resolution in dots per inch, when it gives one in metres.
void PngResolution(const std::vector<uint8_t>& data, Pixels* out) {
  // Skips the 8-byte signature. Each chunk is then a 4-byte length, a 4-byte type, the data and a
  // 4-byte checksum, which makes 12 bytes besides the data.
  size_t at = 8;
  while (at + 12 <= data.size()) {
    const uint32_t length = Be32(&data[at]);
    // The loop condition keeps this subtraction from going below zero. A chunk that claims to run
    // past the end stops the search with the resolution untouched.
    if (length > data.size() - at - 12) return;
    const uint8_t* type = &data[at + 4];
    // The resolution chunk has to come before the image data, so there is no point in looking
    // further.
    if (std::memcmp(type, "IDAT", 4) == 0) return;
    // Byte 16 is the unit, after two 4-byte densities, and 1 stands for the metre.
    if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && data[at + 16] == 1) {
      // An inch is 0.0254 metres: 2835 dots per metre give about 72 dots per inch.
      out->dpiX = static_cast<REAL>(Be32(&data[at + 8]) * 0.0254);
      out->dpiY = static_cast<REAL>(Be32(&data[at + 12]) * 0.0254);
      return;
    }
    at += 12 + static_cast<size_t>(length);
  }
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& data, Pixels* out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  // Must be read before format is overwritten below, since the requested format always has alpha.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Checked before the buffer is allocated, so a small file cannot claim an enormous picture.
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // Asks libpng to convert whatever the file holds to 8-bit RGBA. PNG_IMAGE_SIZE depends on this
  // field, so it is set first.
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
    // libpng gives the bytes as R, G, B, A, while MakeARGB takes alpha first.
    out->argb[i] = Color::MakeARGB(px[3], px[0], px[1], px[2]);
  }
  PngResolution(data, out);
  return true;
}

namespace {

struct PngWriteFailure {
  jmp_buf jump;
};

// libpng requires its error handler not to return, so this jumps back to the setjmp in WritePng.
void PngError(png_structp png, png_const_charp) {
  auto* f = static_cast<PngWriteFailure*>(png_get_error_ptr(png));
  longjmp(f->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

// Writes 8-bit RGBA or, without alpha, RGB, one row at a time. A file that could not be completed
// is removed again.
bool WritePng(const std::string& path, const PixelView& pixels, bool withAlpha) {
  if (pixels.width == 0 || pixels.height == 0 || !pixels.argb) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  PngWriteFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const size_t channels = withAlpha ? 4 : 3;
  // Created before setjmp, so an error jump does not skip its destructor.
  std::vector<BYTE> row(pixels.width * channels);
  bool ok = false;
  if (png && info) {
    // An error in any libpng call below comes back here with a nonzero value and skips the block,
    // leaving ok false.
    if (setjmp(failure.jump) == 0) {
      png_init_io(png, file);
      png_set_IHDR(png, info, pixels.width, pixels.height, 8,
                   withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      // The fastest compression, rows unfiltered: a PNG here is a picture
      // handed to the next step at once (and the format leaves the choice to
      // the writer), so writing it quickly matters more than its size.
      png_set_compression_level(png, 0);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      png_write_info(png, info);
      for (UINT y = 0; y < pixels.height; ++y) {
        const ARGB* src = &pixels.argb[static_cast<size_t>(y) * pixels.width];
        for (UINT x = 0; x < pixels.width; ++x) {
          BYTE* d = &row[x * channels];
          // 0xFF102030 is stored as 10 20 30, followed by FF when alpha is kept.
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
  // Buffered data may reach the disk only now, so a failed close counts as a failed write.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

// mgr has to stay the first member: JpegErrorExit gets a pointer to it and casts that to the whole
// structure.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The library's default handler ends the process. This one returns control to the setjmp of the
// running decode or encode.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

}  // namespace

// Decodes to opaque pixels row by row. Any libjpeg error, including one in the middle of the
// picture, arrives at the setjmp below, which frees the decoder and fails the whole decode.
bool DecodeJpeg(const std::vector<uint8_t>& data, Pixels* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // Declared ahead of setjmp so that its memory is released on the error path too.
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
  // Other units give only an aspect ratio, so the resolution is then left alone.
  if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
    // 118 dots per centimetre become 118 * 2.54 = 299.72 per inch.
    const double perInch = cinfo.density_unit == 1 ? 1.0 : 2.54;  // dots per inch or per centimetre
    out->dpiX = static_cast<REAL>(cinfo.X_density * perInch);
    out->dpiY = static_cast<REAL>(cinfo.Y_density * perInch);
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // The output colour space must be set after the header is read and before decompression starts.
  // libjpeg does not turn CMYK into RGB, so that step is done by hand below.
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
  // output_components is known only after the start call: 3 for RGB and 4 for CMYK.
  row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const UINT y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    ARGB* dst = &out->argb[static_cast<size_t>(y) * out->width];
    for (UINT x = 0; x < out->width; ++x) {
      const BYTE* s = &row[static_cast<size_t>(x) * cinfo.output_components];
      if (cmyk) {
        // Stored inverted, as the usual writers of CMYK JPEGs do.
        const int k = s[3];
        // In inverted form 255 means no ink, so each colour is simply scaled by black: 200 with k
        // = 128 gives 200 * 128 / 255 = 100.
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

// Alpha is dropped without blending, so a transparent pixel shows the colour stored beneath it.
// 65500 is libjpeg's own limit for a side.
bool WriteJpeg(const std::string& path, const PixelView& pixels, int quality) {
  if (pixels.width == 0 || pixels.height == 0 || pixels.width > 65500 || pixels.height > 65500 || !pixels.argb)
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = pixels.width;
    cinfo.image_height = pixels.height;
    // The encoder reads the 0xAARRGGBB values in place, as the bytes they
    // are in memory, and leaves the alpha byte out.
    cinfo.input_components = 4;
    // On a little-endian machine 0xFF102030 lies in memory as 30 20 10 FF, which is blue, green,
    // red and an unused byte; a big-endian one has the unused byte first.
    cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    // The defaults depend on the input colour space, so that comes first, and they would overwrite
    // the quality, so that comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      // libjpeg takes writable rows but only reads them.
      auto* src = const_cast<ARGB*>(pixels.argb + static_cast<size_t>(cinfo.next_scanline) * pixels.width);
      JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(src)};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Reached only if no call above jumped out, so the file is kept only when the encoder has
    // finished.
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
  // The copy below assumes one byte per sample and three or four channels, so anything else is
  // refused.
  bool ok = gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4) &&
            SizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (ok) {
    const guchar* base = gdk_pixbuf_read_pixels(pixbuf);
    out->width = static_cast<UINT>(w);
    out->height = static_cast<UINT>(h);
    out->hasAlpha = alpha;
    out->argb.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      // Rows may be padded, so the step is the stride and not width times channels.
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
// DIBs: decoded by the GDI stand-in, kept here as indexes and colour table
// for the indexed depths (so a palette can be changed later) and as 32-bit
// values otherwise.

bool DecodeDib(const BYTE* info, size_t infoSize, const BYTE* bits, size_t bitsSize, DecodedDib* out) {
  if (!info || !bits) return false;
  lw::gdi::DibLayout layout;
  if (!lw::gdi::ParseDibInfo(info, infoSize, DIB_RGB_COLORS, &layout)) return false;
  // SIZE_MAX stands for an unknown length; the size worked out from the header then takes its
  // place.
  if (bitsSize == SIZE_MAX) bitsSize = layout.imageSize;  // memory the caller vouches for
  lw::gdi::DibImage image;
  if (!lw::gdi::DecodeDib(info, layout.infoSize, bits, bitsSize, DIB_RGB_COLORS, nullptr, 0, &image))
    return false;
  out->width = static_cast<UINT>(image.width);
  out->height = static_cast<UINT>(image.height);
  out->palette.clear();
  out->indexes.clear();
  out->argb.clear();
  switch (image.bitCount) {
    case 1:
    case 4:
    case 8: {
      out->format = image.bitCount == 1   ? PixelFormat1bppIndexed
                    : image.bitCount == 4 ? PixelFormat4bppIndexed
                                          : PixelFormat8bppIndexed;
      // The palette gets its full size, 256 entries at 8 bits, even if the file lists fewer
      // colours, so every index of that depth has an entry. Those not listed are opaque black.
      out->palette.assign(1u << image.bitCount, 0xFF000000u);
      for (size_t i = 0; i < image.colors.size() && i < out->palette.size(); ++i)
        out->palette[i] = image.colors[i] | 0xFF000000u;
      out->indexes.assign(image.indices.begin(), image.indices.end());
      return out->indexes.size() == static_cast<size_t>(out->width) * out->height;
    }
    case 16:
      // The green mask 0x07E0 covers six bits, which marks the 5-6-5 layout; other 16-bit pictures
      // are reported as 5-5-5.
      out->format = layout.compression == BI_BITFIELDS && layout.masks[1] == 0x07E0 ? PixelFormat16bppRGB565
                                                                                   : PixelFormat16bppRGB555;
      break;
    case 24: out->format = PixelFormat24bppRGB; break;
    default: out->format = PixelFormat32bppRGB; break;  // alpha ignored
  }
  out->argb.resize(image.pixels.size());
  // The top byte is forced to 0xFF so that nothing in it can be taken for transparency.
  for (size_t i = 0; i < image.pixels.size(); ++i) out->argb[i] = image.pixels[i] | 0xFF000000u;
  return out->argb.size() == static_cast<size_t>(out->width) * out->height;
}

bool DecodeBmpFile(const std::vector<uint8_t>& data, DecodedDib* out) {
  // 14 bytes of file header plus 12 for the shortest info header. This also covers the reads at
  // offsets 10 and 14.
  if (data.size() < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  const DWORD offBits = Le32(&data[10]);
  // The pixel offset must lie past both headers and within the file, or the subtractions below
  // would wrap round.
  if (offBits < 14 + 12 || offBits > data.size()) return false;
  if (!DecodeDib(&data[14], offBits - 14, &data[offBits], data.size() - offBits, out)) return false;
  // The 12-byte header has no resolution fields; they exist from the 40-byte form on, at offsets
  // 24 and 28.
  if (Le32(&data[14]) >= 40) {
    const LONG ppmX = static_cast<LONG>(Le32(&data[14 + 24])), ppmY = static_cast<LONG>(Le32(&data[14 + 28]));
    if (ppmX > 0 && ppmY > 0) {
      // 3780 dots per metre give 3780 * 0.0254, about 96 dots per inch. Zero or negative values
      // leave the resolution unset here.
      out->dpiX = static_cast<REAL>(ppmX * 0.0254);
      out->dpiY = static_cast<REAL>(ppmY * 0.0254);
    }
  }
  return true;
}

}  // namespace Gdiplus::detail
