// The metafile rasteriser that draws the records straight onto cairo,
// against the route the thumbnails took before (the EMF through libemf2svg
// to SVG, drawn by librsvg, kept here as the reference): on every page
// picture of the corpus the two differ little. Also: its glyph outlines are
// read once for every size and picture, text copied from cached glyph masks
// looks as text filled from the outlines does, and pictures rasterised on
// several threads at once come out as they do one by one.
#include <gtest/gtest.h>

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <ctime>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/whole_file.h"
#include "platform/gdi/dib.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"
#include "platform/gdiplus/codecs.h"
#include "platform/gdiplus/glyph_cache.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/metafile_raster.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"
#include "testsupport/emf_builder.h"

namespace svgref {

using Gdiplus::ARGB;

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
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

bool RasterizeThroughSvg(const std::vector<uint8_t>& emf, UINT width, UINT height, Gdiplus::detail::Pixels* out) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride != static_cast<int>(width) * 4) return false;
  std::vector<ARGB> argb(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(width), static_cast<int>(height), stride);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_t* cr = cairo_create(surface);
    ok = DrawSvg(EmfToSvg(PrepareForSvg(emf, false), width, height), cr, width, height) ||
         DrawSvg(EmfToSvg(PrepareForSvg(emf, true), width, height), cr, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  if (!ok) return false;
  for (ARGB& pixel : argb) pixel |= 0xFF000000u;
  out->width = width;
  out->height = height;
  out->hasAlpha = false;
  out->argb = std::move(argb);
  return true;
}

}  // namespace svgref

namespace {

using Gdiplus::detail::GlyphCache;
using Gdiplus::detail::Pixels;
using testsupport::EmfBuilder;
using testsupport::EmfPoint;
using testsupport::EmfRect;

int Luminance(Gdiplus::ARGB p) {
  return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000);
}

// A picture of 96 x 96 pixels, one logical unit a pixel.
EmfBuilder Square() {
  EmfBuilder b;
  b.set_frame({0, 0, 2540, 2540}).set_bounds({0, 0, 95, 95}).set_device(960, 960, 254, 254);
  return b;
}

bool Rasterise(const std::vector<uint8_t>& emf, Pixels* out) {
  UINT w = 0, h = 0;
  return Gdiplus::detail::MetafilePixelSize(emf, &w, &h) && Gdiplus::detail::RasterizeEmf(emf, w, h, out);
}

}  // namespace

class DirectRaster : public GdiplusTest {
 protected:
  void TearDown() override {
    GlyphCache::Get().Reset();
    GdiplusTest::TearDown();
  }
};

// Each record kind paints the picture's left half red and leaves its right
// half white.
TEST_F(DirectRaster, RecordsPaintWhereTheyDraw) {
  const uint32_t kRed = 0x0000FF;  // COLORREF
  struct Case {
    const char* name;
    void (*draw)(EmfBuilder&);
  };
  const Case cases[] = {
      {"rectangle", [](EmfBuilder& b) { b.rectangle({0, 0, 48, 96}); }},
      {"polygon16", [](EmfBuilder& b) { b.poly16(EmfBuilder::kPolygon16, {{0, 0}, {48, 0}, {48, 96}, {0, 96}}); }},
      {"path fill",
       [](EmfBuilder& b) {
         b.record(EmfBuilder::kBeginPath).rectangle({0, 0, 48, 96}).record(EmfBuilder::kEndPath);
         b.record(EmfBuilder::kFillPath, {0, 0, 96, 96});
       }},
      {"clip rectangle",
       [](EmfBuilder& b) { b.intersect_clip_rect({0, 0, 48, 96}).rectangle({-10, -10, 200, 200}); }},
      {"clip region",
       [](EmfBuilder& b) { b.ext_select_clip_rgn(5 /* RGN_COPY */, {{0, 0, 48, 96}}).rectangle({-10, -10, 200, 200}); }},
      {"clip kept by SaveDC",
       [](EmfBuilder& b) {
         b.save_dc().intersect_clip_rect({48, 0, 96, 96}).restore_dc(-1);
         b.intersect_clip_rect({0, 0, 48, 96}).rectangle({-10, -10, 200, 200});
       }},
      {"mapping",
       [](EmfBuilder& b) {
         b.set_map_mode(8 /* MM_ANISOTROPIC */).set_window_ext(1000, 1000).set_viewport_ext(96, 96);
         b.rectangle({0, 0, 500, 1000});
       }},
      {"bitmap",
       [](EmfBuilder& b) {
         b.stretch_dibits({0, 0, 48, 96}, {0, 0, 2, 2},
                          testsupport::make_dib(2, 2, 24, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}));
       }},
  };
  for (const Case& c : cases) {
    EmfBuilder b = Square();
    b.create_brush(1, 0 /* BS_SOLID */, kRed).select_object(1).select_stock(8 /* NULL_PEN */);
    c.draw(b);
    Pixels px;
    ASSERT_TRUE(Rasterise(b.build(), &px)) << c.name;
    ASSERT_EQ(px.width, 96u) << c.name;
    for (const int x : {4, 24, 44}) EXPECT_EQ(px.argb[50 * 96 + x], 0xFFFF0000u) << c.name << " x " << x;
    for (const int x : {52, 72, 92}) EXPECT_EQ(px.argb[50 * 96 + x], 0xFFFFFFFFu) << c.name << " x " << x;
  }
}

// Text is drawn from the face's outlines where its reference point and
// alignment put it; each glyph's outline is read once, whatever the size
// and the picture, and again only after the cache was emptied.
TEST_F(DirectRaster, TextFromCachedOutlines) {
  GlyphCache::Get().Reset();
  auto picture = [](int height, uint32_t align) {
    EmfBuilder b = Square();
    testsupport::EmfFont font;
    font.height = -height;
    font.face = u"Liberation Sans";
    b.ext_create_font(1, font).select_object(1).set_text_align(align).set_text_color(0);
    b.ext_text_out_w(10, 60, u"HHHH");
    return b.build();
  };
  // Baseline alignment at y 60: ink above 60, none below.
  Pixels px;
  ASSERT_TRUE(Rasterise(picture(24, 24 /* TA_BASELINE */), &px));
  int above = 0, below = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x)
      if (Luminance(px.argb[y * 96 + x]) < 128) {
        if (y < 60) {
          ++above;
        } else {
          ++below;
        }
      }
  EXPECT_GT(above, 100);
  EXPECT_EQ(below, 0);
  EXPECT_EQ(GlyphCache::Get().OutlineLoads(), 1u);  // one glyph, H

  // Top alignment at y 60: the ink is below.
  ASSERT_TRUE(Rasterise(picture(12, 0 /* TA_TOP */), &px));
  above = below = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x)
      if (Luminance(px.argb[y * 96 + x]) < 128) {
        if (y < 60) {
          ++above;
        } else {
          ++below;
        }
      }
  EXPECT_EQ(above, 0);
  EXPECT_GT(below, 30);
  EXPECT_EQ(GlyphCache::Get().OutlineLoads(), 1u);

  // A cache of one glyph at a time still draws the same pixels.
  const std::vector<uint8_t> text = picture(24, 24);
  Pixels cached, bounded;
  ASSERT_TRUE(Rasterise(text, &cached));
  GlyphCache::Get().Reset();
  GlyphCache::Get().SetBoundForTests(1);
  ASSERT_TRUE(Rasterise(text, &bounded));
  EXPECT_EQ(bounded.argb, cached.argb);
  EXPECT_EQ(GlyphCache::Get().OutlineLoads(), 1u);
}

// Mean absolute difference of the pixels' grey levels, and the ink (the
// sum of 255 less the grey level) of each picture.
struct GreyDifference {
  double mean = 0;
  double inkA = 0, inkB = 0;
};

GreyDifference Compare(const Pixels& a, const Pixels& b) {
  GreyDifference d;
  if (a.argb.size() != b.argb.size() || a.argb.empty()) return {1e9, 0, 0};
  for (size_t i = 0; i < a.argb.size(); ++i) {
    const int la = Luminance(a.argb[i]), lb = Luminance(b.argb[i]);
    d.mean += std::abs(la - lb);
    d.inkA += 255 - la;
    d.inkB += 255 - lb;
  }
  d.mean /= static_cast<double>(a.argb.size());
  return d;
}

// A picture of 384 x 192 pixels whose logical unit is a tenth of a pixel,
// so glyphs land between pixels: lines of running text in a serif face,
// regular and bold, at advances of fractional pixels.
EmfBuilder TextPicture(void (*setup)(EmfBuilder&), int32_t height = -160, int32_t escapement = 0) {
  EmfBuilder b;
  b.set_frame({0, 0, 10160, 5080}).set_bounds({0, 0, 383, 191}).set_device(960, 960, 254, 254);
  b.set_map_mode(8 /* MM_ANISOTROPIC */).set_window_ext(3840, 1920).set_viewport_ext(384, 192);
  if (setup) setup(b);
  const std::u16string line = u"Lorem ipsum dolor sit amet, consectetur adipiscing";
  for (int i = 0; i < 8; ++i) {
    testsupport::EmfFont font;
    font.height = height;
    font.escapement = escapement;
    font.weight = i % 3 == 0 ? 700 : 400;
    font.face = u"Liberation Serif";
    b.ext_create_font(1, font).select_object(1).set_text_align(24 /* TA_BASELINE */);
    std::vector<int32_t> dx;
    for (size_t k = 0; k < line.size(); ++k) dx.push_back(61 + static_cast<int32_t>((k * 7 + i) % 11));
    b.ext_text_out_w(13 + 7 * i, 170 + 223 * i, line, dx);
  }
  return b;
}

// Text copied from the glyph masks against the same text filled from the
// outlines where it is drawn (as every glyph was before there were masks):
// the two differ by well under two grey levels, and where the clip is not
// made of whole pixels, or a glyph is too large for a mask, the outlines
// are filled as before and the pixels are exactly the same.
TEST_F(DirectRaster, TextFromMasksAsFromOutlines) {
  struct Case {
    const char* name;
    void (*setup)(EmfBuilder&);
    int32_t height;
    int32_t escapement;
    bool same;  // drawn from the outlines either way
  };
  const Case cases[] = {
      {"running text", nullptr, -160, 0, false},
      {"small text", nullptr, -93, 0, false},
      {"on a coloured ground",
       [](EmfBuilder& b) {
         b.create_brush(2, 0 /* BS_SOLID */, 0xC08040).select_object(2).rectangle({0, 0, 3840, 1920});
         b.set_text_color(0x2020E0);
       },
       -160, 0, false},
      {"turned a quarter", nullptr, -160, 900, false},
      {"turned a little", nullptr, -160, 300, false},
      {"clipped on whole pixels", [](EmfBuilder& b) { b.intersect_clip_rect({0, 0, 1920, 1920}); }, -160, 0, false},
      {"clipped between pixels", [](EmfBuilder& b) { b.intersect_clip_rect({0, 0, 1925, 1920}); }, -160, 0, true},
      {"larger than a mask", nullptr, -6000, 0, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> picture = TextPicture(c.setup, c.height, c.escapement).build();
    Pixels masked, filled;
    GlyphCache::Get().SetMasksForTests(false);
    ASSERT_TRUE(Rasterise(picture, &filled)) << c.name;
    GlyphCache::Get().SetMasksForTests(true);
    ASSERT_TRUE(Rasterise(picture, &masked)) << c.name;
    const GreyDifference d = Compare(masked, filled);
    EXPECT_GT(d.inkB, 255.0 * 500) << c.name;  // there is text
    if (c.same) {
      EXPECT_EQ(masked.argb, filled.argb) << c.name;
      continue;
    }
    EXPECT_LT(d.mean, 2.0) << c.name;
    EXPECT_NEAR(d.inkA, d.inkB, d.inkB * 0.02) << c.name;
    if (std::string(c.name) == "clipped on whole pixels") {
      // Nothing of the masks beyond the clip.
      for (UINT y = 0; y < masked.height; ++y)
        for (UINT x = 192; x < masked.width; ++x) ASSERT_EQ(masked.argb[y * masked.width + x], 0xFFFFFFFFu) << x << "," << y;
    }
  }
}

// Masks are filled once for each glyph, size and place within a pixel and
// serve every later picture; a cache bounded to a few masks starts over
// and still draws the same pixels; pictures drawn on several threads at
// once from an empty cache come out byte for byte as one thread draws them.
TEST_F(DirectRaster, GlyphMasksSharedAndBounded) {
  const std::vector<uint8_t> picture = TextPicture(nullptr).build();
  GlyphCache::Get().Reset();
  Pixels first, again;
  ASSERT_TRUE(Rasterise(picture, &first));
  const size_t fills = GlyphCache::Get().MaskFills();
  EXPECT_GT(fills, 20u);
  ASSERT_TRUE(Rasterise(picture, &again));
  EXPECT_EQ(GlyphCache::Get().MaskFills(), fills);
  EXPECT_EQ(again.argb, first.argb);

  GlyphCache::Get().Reset();
  GlyphCache::Get().SetMaskBoundForTests(4096);
  Pixels bounded;
  ASSERT_TRUE(Rasterise(picture, &bounded));
  EXPECT_EQ(bounded.argb, first.argb);

  GlyphCache::Get().Reset();
  std::vector<Pixels> together(6);
  std::vector<std::thread> threads;
  for (Pixels& p : together) threads.emplace_back([&picture, &p] { Rasterise(picture, &p); });
  for (std::thread& t : threads) t.join();
  for (const Pixels& p : together) EXPECT_EQ(p.argb, first.argb);
}

// The corpus's LibreOffice page pictures, as the thumbnails meet them:
// drawn straight, they come out close to what the SVG route drew.
class DirectRasterCorpus : public DirectRaster {};

TEST_F(DirectRasterCorpus, PagesAgreeWithTheSvgRoute) {
  const auto files = FilesIn(CorpusDir() + "/pages/wmf", ".wmf");
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  double worstMean = 0, worstInk = 0;
  std::string worst;
  for (const std::string& f : files) {
    std::vector<uint8_t> bytes, emf;
    ASSERT_TRUE(lw::read_whole_file(f, &bytes)) << f;
    ASSERT_TRUE(Gdiplus::detail::MetafileFileToEmf(bytes, &emf)) << f;
    UINT w = 0, h = 0;
    ASSERT_TRUE(Gdiplus::detail::MetafilePixelSize(emf, &w, &h)) << f;
    Pixels direct, svg;
    ASSERT_TRUE(Gdiplus::detail::RasterizeEmf(emf, w, h, &direct)) << f;
    ASSERT_TRUE(svgref::RasterizeThroughSvg(emf, w, h, &svg)) << f;
    // Mean luminance difference, and the share of ink (dark in either) that
    // the other leaves white within two pixels (a hairline drawn
    // lighter or placed a pixel over counts as there).
    double sum = 0;
    size_t ink = 0, missed = 0;
    auto dark = [&](const Pixels& p, int x, int y) {
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int xx = std::clamp(x + dx, 0, static_cast<int>(w) - 1), yy = std::clamp(y + dy, 0, static_cast<int>(h) - 1);
          if (Luminance(p.argb[static_cast<size_t>(yy) * w + xx]) < 224) return true;
        }
      return false;
    };
    for (int y = 0; y < static_cast<int>(h); ++y)
      for (int x = 0; x < static_cast<int>(w); ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const int a = Luminance(direct.argb[i]), b = Luminance(svg.argb[i]);
        sum += std::abs(a - b);
        if (a < 64) {
          ++ink;
          missed += !dark(svg, x, y);
        }
        if (b < 64) {
          ++ink;
          missed += !dark(direct, x, y);
        }
      }
    const double mean = sum / (static_cast<double>(w) * h);
    const double inkMissed = ink ? static_cast<double>(missed) / ink : 0;
    RecordProperty(f.substr(f.rfind('/') + 1), std::to_string(mean) + " " + std::to_string(inkMissed));
    if (mean > worstMean) {
      worstMean = mean;
      worst = f;
    }
    worstInk = std::max(worstInk, inkMissed);
    EXPECT_LT(mean, 6.0) << f;
    // The shapes' shadows of one page are bitmaps the SVG route left out.
    const double bound = f.find("shp-inline-shape-access") != std::string::npos ? 0.25 : 0.10;
    EXPECT_LT(inkMissed, bound) << f;
  }
  std::printf("worst mean luminance difference %.2f (%s), worst ink missed %.3f\n", worstMean, worst.c_str(),
              worstInk);
}

// Pictures rasterised on several threads at once come out as they do one
// by one (the glyph cache is shared), and every corpus metafile, damaged
// ones too, is drawn or refused without harm.
TEST_F(DirectRasterCorpus, ThreadsAndEveryMetafile) {
  auto files = FilesIn(CorpusDir() + "/pages/wmf", ".wmf");
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  files.resize(std::min<size_t>(files.size(), 8));
  std::vector<std::vector<uint8_t>> emfs;
  std::vector<Pixels> alone;
  for (const std::string& f : files) {
    std::vector<uint8_t> bytes, emf;
    ASSERT_TRUE(lw::read_whole_file(f, &bytes));
    ASSERT_TRUE(Gdiplus::detail::MetafileFileToEmf(bytes, &emf));
    Pixels p;
    ASSERT_TRUE(Rasterise(emf, &p));
    emfs.push_back(std::move(emf));
    alone.push_back(std::move(p));
  }
  GlyphCache::Get().Reset();
  std::vector<std::vector<Pixels>> together(4, std::vector<Pixels>(emfs.size()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < emfs.size(); ++k) {
        const size_t i = (k + t * 3) % emfs.size();
        Rasterise(emfs[i], &together[t][i]);
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < together.size(); ++t) {
    for (size_t i = 0; i < emfs.size(); ++i) EXPECT_EQ(together[t][i].argb, alone[i].argb) << files[i];
  }

  auto others = FilesIn(CorpusDir() + "/emf", ".emf");
  const auto damaged = FilesIn(CorpusDir() + "/emf-corrupted", ".emf");
  others.insert(others.end(), damaged.begin(), damaged.end());
  for (const std::string& f : others) {
    std::vector<uint8_t> bytes, emf;
    if (!lw::read_whole_file(f, &bytes) || !Gdiplus::detail::MetafileFileToEmf(bytes, &emf)) continue;
    // At most 256 pixels an edge: every record is still played.
    UINT w = 0, h = 0;
    if (!Gdiplus::detail::MetafilePixelSize(emf, &w, &h)) continue;
    const double scale = std::min(1.0, 256.0 / std::max(w, h));
    w = std::max(1u, static_cast<UINT>(w * scale));
    h = std::max(1u, static_cast<UINT>(h * scale));
    Pixels p;
    if (Gdiplus::detail::RasterizeEmf(emf, w, h, &p)) {
      EXPECT_EQ(p.argb.size(), static_cast<size_t>(w) * h) << f;
    }
  }
}

namespace {

// A picture as its thumbnail keeps it: through the JPEG encoder and back.
bool ThroughJpeg(const Pixels& p, const std::string& path, Pixels* out) {
  std::vector<uint8_t> bytes;
  return Gdiplus::detail::WriteJpeg(path, Gdiplus::detail::ViewOf(p), Gdiplus::kDefaultJpegQuality) &&
         lw::read_whole_file(path, &bytes) && Gdiplus::detail::DecodeJpeg(bytes, out);
}

// A page's body as the page reader records it, full of text: 0.01 mm
// logical units on a picture of 96 pixels an inch, 45 lines of 12-point
// serif text, each glyph placed by its advance in those units, so glyphs
// land on every place within a pixel, as on a real page.
std::vector<uint8_t> DenseTextPage() {
  EmfBuilder b;
  b.set_frame({0, 0, 17000, 24700}).set_bounds({0, 0, 642, 933}).set_device(960, 960, 254, 254);
  b.set_map_mode(8 /* MM_ANISOTROPIC */).set_window_ext(17000, 24700).set_viewport_ext(643, 934);
  testsupport::EmfFont font;
  font.height = -423;
  font.face = u"Liberation Serif";
  b.ext_create_font(1, font).select_object(1).set_text_align(24 /* TA_BASELINE */);
  const std::u16string words = u"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                               u"incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud ";
  uint32_t state = 7;
  for (int line = 0; line < 45; ++line) {
    const std::u16string text = words.substr(static_cast<size_t>(line * 7) % 40, 92);
    std::vector<int32_t> dx;
    for (size_t k = 0; k < text.size(); ++k) {
      state = state * 214013u + 2531011u;
      dx.push_back(text[k] == u' ' ? 106 : 150 + static_cast<int32_t>((state >> 16) % 90));
    }
    b.ext_text_out_w(4 + line % 5, 412 + 487 * line + line % 3, text, dx);
  }
  return b.build();
}

}  // namespace

// Thumbnails of pages full of text drawn from the glyph masks against the
// same pages with every glyph filled from its outline where it lies: they
// differ by well under two grey levels a page once both have been through
// the JPEG encoder (which makes a small difference of the drawn pixels
// larger). LW_RASTER_PAGES names a folder of more page pictures (*.wmf) to
// compare, such as the body pictures the page reader's benchmark writes;
// their figures, and the processor time drawing and encoding take, are
// printed.
TEST_F(DirectRaster, DenseThumbnailsAsFromOutlines) {
  std::vector<std::vector<uint8_t>> pages = {DenseTextPage()};
  std::vector<std::string> names = {"generated page"};
  if (const char* folder = std::getenv("LW_RASTER_PAGES"); folder && *folder) {
    for (const std::string& f : FilesIn(folder, ".wmf")) {
      std::vector<uint8_t> bytes, emf;
      ASSERT_TRUE(lw::read_whole_file(f, &bytes) && Gdiplus::detail::MetafileFileToEmf(bytes, &emf)) << f;
      pages.push_back(std::move(emf));
      names.push_back(f.substr(f.rfind('/') + 1));
    }
  }
  const std::string jpeg = testing::TempDir() + "/dense-thumbnail.jpg";
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double drawnSum = 0, thumbnailSum = 0, worst = 0, drawMs = 0, encodeMs = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    UINT w = 0, h = 0;
    ASSERT_TRUE(Gdiplus::detail::MetafilePixelSize(pages[i], &w, &h)) << names[i];
    Pixels masked, filled, maskedJpeg, filledJpeg;
    double start = cpuMs();
    ASSERT_TRUE(Gdiplus::detail::RasterizeEmf(pages[i], w, h, &masked)) << names[i];
    drawMs += cpuMs() - start;
    start = cpuMs();
    ASSERT_TRUE(Gdiplus::detail::WriteJpeg(jpeg, Gdiplus::detail::ViewOf(masked), Gdiplus::kDefaultJpegQuality));
    encodeMs += cpuMs() - start;
    ASSERT_TRUE(ThroughJpeg(masked, jpeg, &maskedJpeg)) << names[i];
    GlyphCache::Get().SetMasksForTests(false);
    ASSERT_TRUE(Gdiplus::detail::RasterizeEmf(pages[i], w, h, &filled)) << names[i];
    GlyphCache::Get().SetMasksForTests(true);
    ASSERT_TRUE(ThroughJpeg(filled, jpeg, &filledJpeg)) << names[i];
    const GreyDifference drawn = Compare(masked, filled), thumbnail = Compare(maskedJpeg, filledJpeg);
    if (i == 0) {
      EXPECT_GT(drawn.inkB, 255.0 * 50000);  // a page of text
    }
    EXPECT_LT(thumbnail.mean, 2.0) << names[i];
    EXPECT_LT(drawn.mean, 1.0) << names[i];
    drawnSum += drawn.mean;
    thumbnailSum += thumbnail.mean;
    worst = std::max(worst, thumbnail.mean);
    if (i == 0 || pages.size() <= 16)
      std::printf("%s %ux%u: drawn %.2f, thumbnails %.2f grey levels apart\n", names[i].c_str(), w, h, drawn.mean,
                  thumbnail.mean);
  }
  const double n = static_cast<double>(pages.size());
  std::printf("%zu pages: drawn %.2f, thumbnails %.2f (worst %.2f) grey levels apart; %.2f ms a page drawn from the "
              "masks (%zu masks filled), %.2f encoding the JPEG\n",
              pages.size(), drawnSum / n, thumbnailSum / n, worst, drawMs / n, GlyphCache::Get().MaskFills(),
              encodeMs / n);
}
