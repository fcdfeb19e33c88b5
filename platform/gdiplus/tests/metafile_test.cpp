/*
 * Tests how metafiles are read, rasterised and recorded. The corpus tests load each file as a
 * Metafile for its header or as a Bitmap for its pixels, and compare type and size with figures
 * computed here from the file's bytes or its frame; they are skipped when their files are not
 * found. The recording tests draw into a metafile made on a screen DC, end the recording by
 * destroying the Graphics, take the handle, and read the stored records back. The test that takes
 * a handle also deletes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/metafile.h"
#include "platform/gdiplus/metafile_raster.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"
#include "platform/metafile/enh_metafile.h"

using namespace Gdiplus;

namespace {

// Does no bounds check: the caller must know that four bytes exist at this offset. The copy also
// allows offsets that are not aligned.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

// The header type, read here on its own from the file's bytes: the first
// record after the header is a comment whose data starts "EMF+" with an
// EMF+ header record (0x4001), whose flag bit 0 marks a dual metafile.
MetafileType ExpectedType(const std::vector<uint8_t>& d) {
  // Bytes 4 to 7 hold the size of the header record, which is also the offset of the record after
  // it.
  const size_t first = U32(d, 4);
  // 28 bytes cover everything read below: 12 of comment type, size and data length, 4 of the
  // "EMF+" mark, and the 12-byte header of the first EMF+ record.
  if (first + 28 > d.size() || U32(d, first) != 70 /* EMR_GDICOMMENT */) return MetafileTypeEmf;
  if (std::memcmp(d.data() + first + 12, "EMF+", 4) != 0) return MetafileTypeEmf;
  uint16_t type = 0, flags = 0;
  std::memcpy(&type, d.data() + first + 16, 2);
  std::memcpy(&flags, d.data() + first + 18, 2);
  if (type != 0x4001) return MetafileTypeEmf;
  return (flags & 1) ? MetafileTypeEmfPlusDual : MetafileTypeEmfPlusOnly;
}

}  // namespace

class MetafileCorpus : public GdiplusTest {};

TEST_F(MetafileCorpus, HeaderTypeOfEveryCorpusMetafile) {
  const auto files = FilesIn(CorpusDir() + "/emf", ".emf");
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  int plus = 0;
  for (const std::string& f : files) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lw::read_whole_file(f, &bytes));
    Metafile m(lw::utf8_to_utf16(f).c_str());
    // Skipping here also keeps ExpectedType away from files too damaged to have a header.
    if (m.GetLastStatus() != Ok) continue;  // refused by the metafile reader
    MetafileHeader h;
    ASSERT_EQ(m.GetMetafileHeader(&h), Ok) << f;
    const MetafileType expected = ExpectedType(bytes);
    EXPECT_EQ(h.GetType(), expected) << f;
    if (h.IsEmfPlus()) ++plus;
  }
  // Without this the test would pass even if no EMF+ file had been read, leaving half of
  // ExpectedType unused.
  EXPECT_GT(plus, 0);
}

TEST_F(MetafileCorpus, DamagedMetafilesAreRefusedOrRasterised) {
  const auto files = FilesIn(CorpusDir() + "/emf-corrupted", ".emf");
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  for (const std::string& f : files) {
    Bitmap b(lw::utf8_to_utf16(f).c_str());
    // Refusal is a valid outcome for a damaged file; only a bitmap that claims success must have a
    // sensible width.
    if (b.GetLastStatus() == Ok) {
      EXPECT_GT(b.GetWidth(), 0u) << f;
      EXPECT_LE(b.GetWidth(), detail::kMaxRasterEdge) << f;
    }
  }
}

// A page picture written by LibreOffice, as the thumbnails use it: the
// picture's own frame at 96 dpi, white where the page is empty and dark
// where its text is.
TEST_F(MetafileCorpus, ThumbnailOfWmfPage) {
  const std::string wmf = CorpusDir() + "/pages/wmf/par-hyperlinks__p1.wmf";
  std::vector<uint8_t> file;
  if (!lw::read_whole_file(wmf, &file)) GTEST_SKIP() << "corpus page not found: " << wmf;

  Metafile picture(lw::utf8_to_utf16(wmf).c_str());
  ASSERT_EQ(picture.GetLastStatus(), Ok);
  MetafileHeader h;
  ASSERT_EQ(picture.GetMetafileHeader(&h), Ok);
  EXPECT_EQ(h.GetType(), MetafileTypeWmfPlaceable);
  const RECTL& frame = h.EmfHeader.rclFrame;
  // The frame is in hundredths of a millimetre, 2540 to the inch, so a width of 21000 gives 793.7,
  // rounded to 794 pixels. The edges become doubles before the subtraction so that extreme values
  // cannot overflow a LONG.
  const UINT expectW = static_cast<UINT>(std::round((static_cast<double>(frame.right) - frame.left) * 96.0 / 2540.0));
  const UINT expectH = static_cast<UINT>(std::round((static_cast<double>(frame.bottom) - frame.top) * 96.0 / 2540.0));

  Bitmap thumb(lw::utf8_to_utf16(wmf).c_str());
  ASSERT_EQ(thumb.GetLastStatus(), Ok);
  ASSERT_EQ(thumb.GetWidth(), expectW);
  ASSERT_EQ(thumb.GetHeight(), expectH);

  auto luminance = [&](INT x, INT y) {
    Color c;
    thumb.GetPixel(x, y, &c);
    // The weights add up to 1000, so pure white gives exactly 255, which the check of the empty
    // half relies on.
    return (c.GetR() * 299 + c.GetG() * 587 + c.GetB() * 114) / 1000;
  };
  // The lower half of this page is empty.
  for (INT y = static_cast<INT>(expectH) / 2; y < static_cast<INT>(expectH); y += 7)
    for (INT x = 0; x < static_cast<INT>(expectW); x += 7) ASSERT_EQ(luminance(x, y), 255) << x << "," << y;
  // Its three lines of text are in the top tenth.
  int dark = 0;
  // Looks at each pixel, not at one in seven as above, since thin strokes could fall between the
  // samples.
  for (INT y = 0; y < static_cast<INT>(expectH) / 10; ++y)
    for (INT x = 0; x < static_cast<INT>(expectW); ++x) dark += luminance(x, y) < 96;
  EXPECT_GT(dark, 200);

  // And saved as the page's JPEG thumbnail.
  const std::string jpg = OutputPath("thumbnail_p1.jpg");
  ASSERT_EQ(thumb.Save(lw::utf8_to_utf16(jpg).c_str(), &kJpegEncoderClsid), Ok);
  // JPEG is lossy, so only the size is compared after reading it back.
  Bitmap back(lw::utf8_to_utf16(jpg).c_str());
  EXPECT_EQ(back.GetWidth(), expectW);
  EXPECT_EQ(back.GetHeight(), expectH);
}

// Every LibreOffice page picture rasterises at the size of its frame.
TEST_F(MetafileCorpus, EveryPagePictureRasterises) {
  auto files = FilesIn(CorpusDir() + "/pages/wmf", ".wmf");
  const auto emfs = FilesIn(CorpusDir() + "/pages/emf", ".emf");
  // Both formats go through the same loop; the test is skipped only when neither folder has files.
  files.insert(files.end(), emfs.begin(), emfs.end());
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  for (const std::string& f : files) {
    Metafile picture(lw::utf8_to_utf16(f).c_str());
    ASSERT_EQ(picture.GetLastStatus(), Ok) << f;
    MetafileHeader h;
    ASSERT_EQ(picture.GetMetafileHeader(&h), Ok) << f;
    const RECTL& frame = h.EmfHeader.rclFrame;
    Bitmap thumb(lw::utf8_to_utf16(f).c_str());
    ASSERT_EQ(thumb.GetLastStatus(), Ok) << f;
    EXPECT_EQ(thumb.GetWidth(),
              static_cast<UINT>(std::round((static_cast<double>(frame.right) - frame.left) * 96.0 / 2540.0)))
        << f;
    EXPECT_EQ(thumb.GetHeight(),
              static_cast<UINT>(std::round((static_cast<double>(frame.bottom) - frame.top) * 96.0 / 2540.0)))
        << f;
  }
}

class MetafileRecordingTest : public GdiplusTest {};

// The raster import: an image drawn into a new EMF-only metafile at (0, 0)
// gives one bitmap record that decodes back to the image.
TEST_F(MetafileRecordingTest, DrawImageRecordsOneBitmapRecord) {
  // Each pixel gets its own colour, so flipped or shifted rows show up in the comparison below.
  // The largest values, 50 * 4 = 200 and 60 * 3 = 180, still fit a byte.
  Bitmap image(5, 4, PixelFormat24bppRGB);
  for (INT y = 0; y < 4; ++y)
    for (INT x = 0; x < 5; ++x) image.SetPixel(x, y, Color(static_cast<BYTE>(50 * x), static_cast<BYTE>(60 * y), 7));

  HDC screen = GetDC(nullptr);
  auto metafile = std::make_unique<Metafile>(screen, EmfTypeEmfOnly, u"import");
  ASSERT_EQ(metafile->GetLastStatus(), Ok);
  {
    // The inner block ends the recording: the Graphics must be gone before the handle is asked
    // for, or GetHENHMETAFILE returns null.
    Graphics g(metafile.get());
    ASSERT_EQ(g.GetLastStatus(), Ok);
    ASSERT_EQ(g.DrawImage(&image, 0, 0), Ok);
  }
  HENHMETAFILE emf = metafile->GetHENHMETAFILE();
  ReleaseDC(nullptr, screen);
  ASSERT_NE(emf, nullptr);

  MetafileHeader header;
  ASSERT_EQ(Metafile::GetMetafileHeader(emf, &header), Ok);
  EXPECT_EQ(header.GetType(), MetafileTypeEmf);
  // The bounds include their last pixel, so a 5 x 4 image reaches to 4 and 3.
  EXPECT_EQ(header.EmfHeader.rclBounds.left, 0);
  EXPECT_EQ(header.EmfHeader.rclBounds.right, 4);
  EXPECT_EQ(header.EmfHeader.rclBounds.bottom, 3);

  auto file = lw::metafile::GetEmfFile(emf);
  ASSERT_TRUE(file);
  int bitmaps = 0;
  for (const auto& ref : file->records) {
    if (ref.type != EMR_STRETCHDIBITS) {
      // Apart from the bitmap, only the framing records may appear; a stray state or drawing
      // record fails here.
      EXPECT_TRUE(ref.type == EMR_HEADER || ref.type == EMR_EOF) << ref.type;
      continue;
    }
    ++bitmaps;
    ASSERT_TRUE(ref.valid);
    const BYTE* rec = file->bytes.data() + ref.offset;
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, rec, sizeof(r));
    EXPECT_EQ(r.xDest, 0);
    EXPECT_EQ(r.yDest, 0);
    EXPECT_EQ(r.cxDest, 5);
    EXPECT_EQ(r.cyDest, 4);
    lw::gdi::DibImage dib;
    // The header and bit offsets count from the start of the record, not of the file.
    ASSERT_TRUE(lw::gdi::DecodeDib(rec + r.offBmiSrc, r.cbBmiSrc, rec + r.offBitsSrc, r.cbBitsSrc, DIB_RGB_COLORS,
                                   nullptr, 0, &dib));
    ASSERT_EQ(dib.width, 5);
    ASSERT_EQ(dib.height, 4);
    for (INT y = 0; y < 4; ++y)
      for (INT x = 0; x < 5; ++x) {
        Color c;
        image.GetPixel(x, y, &c);
        // Compares the three colour bytes and masks off the top one, which holds alpha.
        EXPECT_EQ(dib.pixels[static_cast<size_t>(y) * 5 + x] & 0xFFFFFFu, c.GetValue() & 0xFFFFFFu);
      }
  }
  EXPECT_EQ(bitmaps, 1);
  DeleteEnhMetaFile(emf);
}

TEST_F(MetafileRecordingTest, OnlyEmfOnlyRecordingsAndNoHandleWhileRecording) {
  HDC screen = GetDC(nullptr);
  Metafile dual(screen, EmfTypeEmfPlusDual);
  EXPECT_EQ(dual.GetLastStatus(), NotImplemented);
  Metafile m(screen, EmfTypeEmfOnly);
  // Held by pointer so that the recording can be ended at a chosen moment with reset().
  auto g = std::make_unique<Graphics>(&m);
  EXPECT_EQ(m.GetHENHMETAFILE(), nullptr);  // still recording
  g.reset();
  HENHMETAFILE h = m.GetHENHMETAFILE();
  EXPECT_NE(h, nullptr);  // an empty picture
  DeleteEnhMetaFile(h);
  ReleaseDC(nullptr, screen);
}

// "At its own size" is the image's physical size on the reference device: a
// 300 dpi picture covers fewer screen pixels than it has.
TEST_F(MetafileRecordingTest, ImageIsDrawnAtItsPhysicalSize) {
  const LONG w = 30, h = 6, ppm = 11811;  // 300 dpi
  // File header and info header start as zeros, so fields not set below, such as the compression,
  // stay 0.
  std::vector<uint8_t> bmp(14 + 40);
  // Rows are padded to four bytes: 30 * 3 = 90 becomes 92.
  const size_t stride = (w * 3 + 3) & ~3;
  auto put32 = [&bmp](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(14 + 40 + stride * h));
  put32(10, 14 + 40);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  // Planes and bits per pixel are 16-bit fields; their high bytes are already zero.
  bmp[26] = 1;
  bmp[28] = 24;
  // Horizontal and vertical resolution, in pixels per metre.
  put32(14 + 24, ppm);
  put32(14 + 28, ppm);
  bmp.resize(bmp.size() + stride * h, 0x80);
  const std::string path = OutputPath("300dpi.bmp");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);

  Bitmap image(lw::utf8_to_utf16(path).c_str());
  ASSERT_EQ(image.GetLastStatus(), Ok);
  // 11811 * 0.0254 is 299.9994, not quite 300, so the expected value is derived the same way.
  const REAL dpi = static_cast<REAL>(ppm * 0.0254);
  EXPECT_FLOAT_EQ(image.GetHorizontalResolution(), dpi);

  HDC screen = GetDC(nullptr);
  Metafile m(screen, EmfTypeEmfOnly);
  {
    Graphics g(&m);
    ASSERT_EQ(g.DrawImage(&image, 0, 0), Ok);
  }
  HENHMETAFILE emf = m.GetHENHMETAFILE();
  ReleaseDC(nullptr, screen);
  auto file = lw::metafile::GetEmfFile(emf);
  ASSERT_TRUE(file);
  bool seen = false;
  for (const auto& ref : file->records) {
    if (ref.type != EMR_STRETCHDIBITS) continue;
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, file->bytes.data() + ref.offset, sizeof(r));
    const REAL screenDpi = 96.0f;
    // 30 pixels at 300 dpi are 9.6 on the 96 dpi screen, rounded to 10; the height of 6 gives
    // 1.92, rounded to 2.
    EXPECT_EQ(r.cxDest, std::lround(static_cast<REAL>(w) * screenDpi / dpi));
    EXPECT_EQ(r.cyDest, std::lround(static_cast<REAL>(h) * screenDpi / dpi));
    // The record keeps all source pixels; only the destination shrinks.
    EXPECT_EQ(r.cxSrc, w);
    seen = true;
  }
  // Without a bitmap record the loop would check nothing.
  EXPECT_TRUE(seen);
  DeleteEnhMetaFile(emf);
}
