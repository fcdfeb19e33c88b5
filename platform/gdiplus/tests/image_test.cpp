/*
 * Checks the encoder list, saving and loading of pictures, bitmaps made from DIB memory, and the
 * pool of pixel buffers. Most tests build a small picture with known colours, send it through a
 * file or a DIB, and compare the pixels read back with GetPixel. The BMP, GIF and TIFF inputs are
 * assembled byte by byte, so loading them does not depend on the encoders.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/utf.h"
#include "platform/core/whole_file.h"
#include "platform/gdiplus/codecs.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

class ImageTest : public GdiplusTest {
 protected:
  static std::u16string Wide(const std::string& s) { return lw::utf8_to_utf16(s); }

  // A 4 x 3 picture with distinct colours.
  static ARGB Sample(UINT x, UINT y, BYTE alpha = 255) {
    // For x up to 3 and y up to 2, red runs from 10 to 130, green from 5 to 125 and blue from 200
    // down to 110. Nothing overflows a byte, and swapped axes or channels show up.
    return Color::MakeARGB(alpha, static_cast<BYTE>(40 * x + 10), static_cast<BYTE>(60 * y + 5),
                           static_cast<BYTE>(200 - 30 * x));
  }
  static Bitmap MakeBitmap(PixelFormat format, BYTE alpha) {
    Bitmap b(4, 3, format);
    for (UINT y = 0; y < 3; ++y)
      for (UINT x = 0; x < 4; ++x) b.SetPixel(static_cast<INT>(x), static_cast<INT>(y), Color(Sample(x, y, alpha)));
    return b;
  }
};

TEST_F(ImageTest, EncoderListOrderAndTexts) {
  UINT count = 0, size = 0;
  ASSERT_EQ(GetImageEncodersSize(&count, &size), Ok);
  ASSERT_EQ(count, 5u);
  // The size reported covers the entries and the texts they point to, so it is more than count
  // times the structure size and the block must outlive list.
  std::vector<BYTE> block(size);
  auto* list = reinterpret_cast<ImageCodecInfo*>(block.data());
  ASSERT_EQ(GetImageEncoders(count, size, list), Ok);
  // The two arrays run in parallel and fix the order of the list, not just its contents.
  const char16_t* mimes[] = {u"image/bmp", u"image/jpeg", u"image/gif", u"image/tiff", u"image/png"};
  const CLSID* ids[] = {&kBmpEncoderClsid, &kJpegEncoderClsid, &kGifEncoderClsid, &kTiffEncoderClsid,
                        &kPngEncoderClsid};
  for (UINT i = 0; i < count; ++i) {
    EXPECT_EQ(std::u16string(list[i].MimeType), mimes[i]);
    EXPECT_TRUE(list[i].Clsid == *ids[i]);
    // The texts live inside the block the caller allocated.
    const BYTE* text = reinterpret_cast<const BYTE*>(list[i].MimeType);
    EXPECT_GE(text, block.data());
    EXPECT_LT(text, block.data() + block.size());
  }
  // One byte less than the reported size is refused.
  EXPECT_EQ(GetImageEncoders(count, size - 1, list), GenericError);
}

TEST_F(ImageTest, PngRoundTripKeepsPixelsAndChoosesChannels) {
  // The channel choice follows the pixels as well as the format: a 32bppARGB picture that is fully
  // opaque is expected to be written as plain RGB.
  struct Case {
    PixelFormat format;
    BYTE alpha;
    bool expectAlphaChannel;
  };
  const Case cases[] = {{PixelFormat32bppRGB, 255, false}, {PixelFormat32bppARGB, 255, false},
                        {PixelFormat32bppARGB, 128, true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = OutputPath("round_trip_" + std::to_string(n++) + ".png");
    Bitmap src = MakeBitmap(c.format, c.alpha);
    ASSERT_EQ(src.Save(Wide(path).c_str(), &kPngEncoderClsid), Ok);

    std::vector<uint8_t> data;
    ASSERT_TRUE(lw::read_whole_file(path, &data));
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so a file longer than 33 bytes has
    // the header fields read below. The chunk's data starts at byte 16 with width and height,
    // which puts the bit depth at 24, the colour type at 25 and the interlace method at 28.
    ASSERT_GT(data.size(), 33u);
    EXPECT_EQ(data[24], 8);                                    // bit depth
    EXPECT_EQ(data[25], c.expectAlphaChannel ? 6 : 2);         // RGBA or RGB
    EXPECT_EQ(data[28], 0);                                    // not interlaced

    Bitmap back(Wide(path).c_str());
    ASSERT_EQ(back.GetLastStatus(), Ok);
    ASSERT_EQ(back.GetWidth(), 4u);
    ASSERT_EQ(back.GetHeight(), 3u);
    for (UINT y = 0; y < 3; ++y)
      for (UINT x = 0; x < 4; ++x) {
        Color px;
        back.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &px);
        // The comparison is exact, also at alpha 128, so colours must not lose precision to the
        // alpha on the way. Without an alpha channel the pixels come back opaque.
        EXPECT_EQ(px.GetValue(), Sample(x, y, c.expectAlphaChannel ? c.alpha : 255)) << x << "," << y;
      }
  }
}

TEST_F(ImageTest, JpegRoundTripIsClose) {
  // A smooth picture, large enough for JPEG to keep it closely.
  Bitmap src(64, 48, PixelFormat24bppRGB);
  // The largest values are 63 * 4 = 252 and 47 * 5 = 235, so the gradients never wrap around in a
  // byte and stay smooth.
  for (INT y = 0; y < 48; ++y)
    for (INT x = 0; x < 64; ++x) src.SetPixel(x, y, Color(static_cast<BYTE>(x * 4), static_cast<BYTE>(y * 5), 128));
  const std::string path = OutputPath("round_trip.jpg");
  ASSERT_EQ(src.Save(Wide(path).c_str(), &kJpegEncoderClsid), Ok);
  Bitmap back(Wide(path).c_str());
  ASSERT_EQ(back.GetLastStatus(), Ok);
  ASSERT_EQ(back.GetWidth(), 64u);
  ASSERT_EQ(back.GetHeight(), 48u);
  int worst = 0;
  for (INT y = 0; y < 48; ++y)
    for (INT x = 0; x < 64; ++x) {
      Color a, b;
      src.GetPixel(x, y, &a);
      back.GetPixel(x, y, &b);
      // Only the largest difference in a single channel is kept, so a bad picture gives one
      // failure instead of thousands.
      worst = std::max({worst, std::abs(a.GetR() - b.GetR()), std::abs(a.GetG() - b.GetG()),
                        std::abs(a.GetB() - b.GetB())});
    }
  EXPECT_LE(worst, 12);
}

TEST_F(ImageTest, SaveFailures) {
  Bitmap b = MakeBitmap(PixelFormat32bppRGB, 255);
  EXPECT_EQ(b.Save(u"/nonexistent-folder/x.png", &kPngEncoderClsid), Win32Error);
  // GIF is in the encoder list, yet saving with it reports NotImplemented.
  EXPECT_EQ(b.Save(Wide(OutputPath("x.gif")).c_str(), &kGifEncoderClsid), NotImplemented);
}

TEST_F(ImageTest, BitmapFromDibIndexedAndRgb) {
  // 1 bit per pixel, 3 x 2, bottom-up: bottom row 101, top row 010.
  struct {
    // BITMAPINFO declares room for one colour only, so this structure places two directly after
    // the header and is cast when passed on.
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } info{};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = 3;
  info.h.biHeight = 2;
  info.h.biPlanes = 1;
  info.h.biBitCount = 1;
  // RGBQUAD lists blue, green, red, so the third value is red.
  info.colors[0] = RGBQUAD{0, 0, 255, 0};    // red
  info.colors[1] = RGBQUAD{255, 0, 0, 0};    // blue
  // Each row is padded to four bytes. 0xA0 starts with the bits 101 and is the bottom row, 0x40
  // starts with 010 and is the top row.
  BYTE bits[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
  Bitmap mono(reinterpret_cast<const BITMAPINFO*>(&info), bits);
  ASSERT_EQ(mono.GetLastStatus(), Ok);
  EXPECT_EQ(mono.GetPixelFormat(), PixelFormat1bppIndexed);
  Color c;
  mono.GetPixel(1, 0, &c);  // top row, middle: index 1
  EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
  mono.GetPixel(0, 1, &c);  // bottom row, left: index 1
  EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
  // The middle of the bottom row is the clear bit in 101, so it takes colour 0, red.
  mono.GetPixel(1, 1, &c);
  EXPECT_EQ(c.GetValue(), 0xFFFF0000u);

  // A new palette recolours the indexes (what pattern brushes rely on).
  std::vector<BYTE> pal(mono.GetPaletteSize());
  auto* palette = reinterpret_cast<ColorPalette*>(pal.data());
  mono.GetPalette(palette, static_cast<INT>(pal.size()));
  ASSERT_EQ(palette->Count, 2u);
  // An alpha of 0 in the palette must come back from GetPixel unchanged, not be forced to opaque.
  palette->Entries[1] = 0x00FFFFFFu;  // transparent white
  mono.SetPalette(palette);
  mono.GetPixel(1, 0, &c);
  EXPECT_EQ(c.GetValue(), 0x00FFFFFFu);

  // 32 bits: taken as RGB, the alpha byte ignored.
  BITMAPINFO rgb{};
  rgb.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  rgb.bmiHeader.biWidth = 1;
  rgb.bmiHeader.biHeight = 1;
  rgb.bmiHeader.biPlanes = 1;
  rgb.bmiHeader.biBitCount = 32;
  // The bytes in memory are blue, green, red and an unused one, so 0x10, 0x20, 0x30 reads as
  // 0xFF302010.
  BYTE px[4] = {0x10, 0x20, 0x30, 0x00};
  Bitmap full(&rgb, px);
  full.GetPixel(0, 0, &c);
  EXPECT_EQ(c.GetValue(), 0xFF302010u);
  EXPECT_EQ(full.GetPixelFormat(), PixelFormat32bppRGB);
}

TEST_F(ImageTest, DamagedFilesAreRefused) {
  const std::string path = OutputPath("damaged.png");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  // A proper signature and the start of an IHDR chunk with a width of 0x7FFFFFFF, after which the
  // file ends. The text contains zero bytes, so its length is taken with sizeof, less the
  // terminator.
  const char head[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x7f\xff\xff\xff";
  std::fwrite(head, 1, sizeof(head) - 1, f);
  std::fclose(f);
  Bitmap b(Wide(path).c_str());
  EXPECT_NE(b.GetLastStatus(), Ok);
  EXPECT_EQ(b.GetWidth(), 0u);
  Bitmap missing(u"/nonexistent/file.png");
  EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

namespace {

// A failed ASSERT_TRUE leaves only this helper, not the calling test, which carries on with the
// failure recorded. The macro also requires the void return type.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12. BMP needs
// this order, and so does a TIFF that starts with II.
void Put16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}

}  // namespace

// Files of the other formats a page may be: BMP, GIF and TIFF.
TEST_F(ImageTest, BmpGifAndTiffFiles) {
  // BMP: 2 x 1, 24 bits: blue, then green.
  std::vector<uint8_t> bmp = {'B', 'M'};
  // The total file size: a 14-byte file header, a 40-byte info header and 8 bytes of pixels, 62 in
  // all. The pixel offset two fields on is 54.
  Put32(&bmp, 14 + 40 + 8);
  Put32(&bmp, 0);
  Put32(&bmp, 14 + 40);
  Put32(&bmp, 40);
  Put32(&bmp, 2);
  Put32(&bmp, 1);
  Put16(&bmp, 1);
  Put16(&bmp, 24);
  // The fields from the header size to the bit count take 16 bytes; six zero fields of four bytes
  // complete the 40.
  for (int i = 0; i < 6; ++i) Put32(&bmp, 0);
  // Two pixels in blue, green, red order take 6 bytes, and the row is padded to 8.
  const uint8_t bmpBits[8] = {255, 0, 0, 0, 255, 0, 0, 0};
  bmp.insert(bmp.end(), bmpBits, bmpBits + 8);
  // GIF: one red pixel.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                         ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
  // TIFF: 2 x 1 uncompressed RGB: blue, then green.
  std::vector<uint8_t> tif = {'I', 'I', 42, 0};
  Put32(&tif, 8);
  // Each entry is tag, type, count, and value or offset. The offsets 122 and 128 depend on the
  // number of entries: the directory starts at 8 and takes 2 + 9 * 12 + 4 = 114 bytes, so the
  // three sample depths land at 122 and the pixels at 128. Adding or removing an entry moves both
  // by 12.
  const uint16_t entries[][4] = {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 3, 122}, {259, 3, 1, 1},
                                 {262, 3, 1, 2}, {273, 4, 1, 128}, {277, 3, 1, 3}, {278, 3, 1, 1},
                                 {279, 4, 1, 6}};
  Put16(&tif, 9);
  for (const auto& e : entries) {
    Put16(&tif, e[0]);
    Put16(&tif, e[1]);
    Put32(&tif, e[2]);
    Put32(&tif, e[3]);
  }
  Put32(&tif, 0);
  for (int i = 0; i < 3; ++i) Put16(&tif, 8);
  const uint8_t tifBits[6] = {0, 0, 255, 0, 255, 0};
  tif.insert(tif.end(), tifBits, tifBits + 6);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<ARGB> pixels;
  };
  const Case cases[] = {
      {"two.bmp", bmp, {0xFF0000FFu, 0xFF00FF00u}},
      {"red.gif", std::vector<uint8_t>(gif, gif + sizeof(gif)), {0xFFFF0000u}},
      {"two.tif", tif, {0xFF0000FFu, 0xFF00FF00u}},
  };
  for (const Case& c : cases) {
    const std::string path = OutputPath(c.name);
    WriteBytes(path, c.bytes);
    Bitmap b(Wide(path).c_str());
    ASSERT_EQ(b.GetLastStatus(), Ok) << c.name;
    // Each picture is a single row, so its width equals the number of expected pixels.
    ASSERT_EQ(b.GetWidth(), c.pixels.size()) << c.name;
    for (size_t i = 0; i < c.pixels.size(); ++i) {
      Color px;
      b.GetPixel(static_cast<INT>(i), 0, &px);
      EXPECT_EQ(px.GetValue(), c.pixels[i]) << c.name << " pixel " << i;
    }
  }
  // A BMP whose bits stop short is refused.
  bmp.resize(bmp.size() - 4);
  // Four of the eight pixel bytes are gone, while the headers still describe the full picture.
  WriteBytes(OutputPath("short.bmp"), bmp);
  Bitmap shortBmp(Wide(OutputPath("short.bmp")).c_str());
  EXPECT_NE(shortBmp.GetLastStatus(), Ok);
}

// A large pixel buffer that a bitmap gave back serves the next picture that
// fits in it; small buffers are left to the allocator, and the pool keeps a
// bounded number.
TEST_F(ImageTest, PixelBuffersAreReused) {
  using detail::PooledPixels;
  using detail::ReturnPixels;
  // Empty the pool of what earlier tests left.
  while (!PooledPixels(0).empty()) {
  }
  std::vector<ARGB> large(1 << 20);
  // Kept only to compare addresses: moving the vector hands over its allocation, so the same
  // address later proves reuse.
  const ARGB* where = large.data();
  ReturnPixels(std::move(large));
  // An empty result means nothing in the pool fits. This request is for twice the pooled size and
  // must leave the buffer there for the next one.
  EXPECT_TRUE(PooledPixels(size_t{2} << 20).empty());  // too small for that
  std::vector<ARGB> again = PooledPixels(1000);
  EXPECT_EQ(again.data(), where);
  // The only pooled buffer is now held by again, so even a small request finds nothing.
  EXPECT_TRUE(PooledPixels(1000).empty());

  // A buffer of 100 pixels is below the pooling size, so a request for 10 still comes back empty.
  ReturnPixels(std::vector<ARGB>(100));
  EXPECT_TRUE(PooledPixels(10).empty());

  for (int i = 0; i < 20; ++i) ReturnPixels(std::vector<ARGB>(1 << 17));
  int kept = 0;
  while (!PooledPixels(1).empty()) ++kept;
  // The limit itself is not pinned: of the 20 buffers returned, anything from 1 to 19 kept will
  // pass.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 20);
}
