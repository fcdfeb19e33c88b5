#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gdi/dib.h"

using namespace lw::gdi;

namespace {

// Builds BITMAPINFO bytes: a header of the given size and the colour table
// (or masks) as given.
struct InfoBuilder {
  std::vector<BYTE> bytes;
  InfoBuilder(DWORD headerSize, LONG w, LONG h, WORD bpp, DWORD compression = BI_RGB, DWORD clrUsed = 0,
              DWORD sizeImage = 0) {
    bytes.assign(headerSize, 0);
    if (headerSize == 12) {
      BITMAPCOREHEADER c{12, static_cast<WORD>(w), static_cast<WORD>(h), 1, bpp};
      std::memcpy(bytes.data(), &c, 12);
      return;
    }
    BITMAPINFOHEADER b{};
    b.biSize = headerSize;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = bpp;
    b.biCompression = compression;
    b.biSizeImage = sizeImage;
    b.biClrUsed = clrUsed;
    bytes.resize(std::max<size_t>(headerSize, 40));
    std::memcpy(bytes.data(), &b, 40);
    bytes.resize(headerSize);
  }
  InfoBuilder& Dword(DWORD v) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  InfoBuilder& Word(WORD v) {
    bytes.push_back(static_cast<BYTE>(v & 0xFF));
    bytes.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  // An RGBQUAD of 0x00RRGGBB.
  InfoBuilder& Quad(uint32_t rgb) { return Dword(rgb & 0xFFFFFF); }
  InfoBuilder& Triple(uint32_t rgb) {
    bytes.push_back(static_cast<BYTE>(rgb & 0xFF));
    bytes.push_back(static_cast<BYTE>((rgb >> 8) & 0xFF));
    bytes.push_back(static_cast<BYTE>((rgb >> 16) & 0xFF));
    return *this;
  }
  InfoBuilder& At(size_t offset, DWORD v) {
    std::memcpy(bytes.data() + offset, &v, 4);
    return *this;
  }
};

// Decodes with buffers of exactly the sizes given, so that a read past
// either end trips the address sanitizer.
bool Decode(const std::vector<BYTE>& info, const std::vector<BYTE>& bits, DibImage* img,
            UINT usage = DIB_RGB_COLORS, const std::vector<PALETTEENTRY>& pal = {}) {
  std::vector<BYTE> i(info), b(bits);
  return DecodeDib(i.data(), i.size(), b.empty() ? nullptr : b.data(), b.size(), usage,
                   pal.empty() ? nullptr : pal.data(), pal.size(), img);
}

uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// The 5- and 6-bit components scaled to 8 bits, as the decoder scales any mask.
uint32_t Expand(uint32_t v, uint32_t max) { return (v * 255 + max / 2) / max; }

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

}  // namespace

TEST(DibDecode, IndexedFormatsBottomUpAndTopDown) {
  // 1 bit, 3 x 2, bottom-up: the first row in the data is the bottom row.
  InfoBuilder one(40, 3, 2, 1);
  one.Quad(kRed).Quad(kBlue);
  std::vector<BYTE> oneBits = {0xA0, 0, 0, 0, /* bottom: 1 0 1 */ 0x40, 0, 0, 0 /* top: 0 1 0 */};
  DibImage img;
  ASSERT_TRUE(Decode(one.bytes, oneBits, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kRed), Opaque(kBlue), Opaque(kRed),
                                               Opaque(kBlue), Opaque(kRed), Opaque(kBlue)}));
  EXPECT_EQ(img.indices, (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));

  // 4 bits, 3 x 1, a colour table of 3 used entries: index 3 is outside it.
  InfoBuilder four(40, 3, 1, 4, BI_RGB, 3);
  four.Quad(kRed).Quad(kGreen).Quad(kBlue);
  ASSERT_TRUE(Decode(four.bytes, {0x21, 0x30, 0, 0}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kBlue), Opaque(kGreen), Opaque(0)}));

  // 8 bits, 2 x 2, top-down (negative height).
  InfoBuilder eight(40, 2, -2, 8, BI_RGB, 2);
  eight.Quad(kWhite).Quad(kGreen);
  ASSERT_TRUE(Decode(eight.bytes, {1, 0, 0, 0, 0, 1, 0, 0}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kGreen), Opaque(kWhite), Opaque(kWhite), Opaque(kGreen)}));

  // Core header: RGBTRIPLE colour table.
  InfoBuilder core(12, 2, 1, 1);
  core.Triple(kGreen).Triple(kRed);
  ASSERT_TRUE(Decode(core.bytes, {0x40, 0, 0, 0}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kGreen), Opaque(kRed)}));
}

TEST(DibDecode, PaletteIndexesGoThroughTheLogicalPalette) {
  std::vector<PALETTEENTRY> pal = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  InfoBuilder info(40, 3, 1, 8, BI_RGB, 3);
  info.Word(2).Word(0).Word(7);  // 7 is not in the palette
  DibImage img;
  ASSERT_TRUE(Decode(info.bytes, {0, 1, 2, 0}, &img, DIB_PAL_COLORS, pal));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(0x46505A), Opaque(0x0A141E), Opaque(0)}));
}

TEST(DibDecode, DirectColourFormats) {
  DibImage img;
  // 16 bits, default 5-5-5: pure red, and one of each component's middle values.
  InfoBuilder rgb555(40, 2, 1, 16);
  WORD red = 0x7C00, mixed = static_cast<WORD>((16 << 10) | (8 << 5) | 1);
  std::vector<BYTE> bits16 = {BYTE(red & 0xFF), BYTE(red >> 8), BYTE(mixed & 0xFF), BYTE(mixed >> 8)};
  ASSERT_TRUE(Decode(rgb555.bytes, bits16, &img));
  EXPECT_EQ(img.pixels[0], Opaque(kRed));
  EXPECT_EQ(img.pixels[1], Opaque((Expand(16, 31) << 16) | (Expand(8, 31) << 8) | Expand(1, 31)));

  // 16 bits with 5-6-5 masks after a 40-byte header.
  InfoBuilder rgb565(40, 1, 1, 16, BI_BITFIELDS);
  rgb565.Dword(0xF800).Dword(0x07E0).Dword(0x001F);
  WORD v = static_cast<WORD>((3 << 11) | (40 << 5) | 31);
  ASSERT_TRUE(Decode(rgb565.bytes, {BYTE(v & 0xFF), BYTE(v >> 8), 0, 0}, &img));
  EXPECT_EQ(img.pixels[0], Opaque((Expand(3, 31) << 16) | (Expand(40, 63) << 8) | 0xFF));

  // 24 bits, 1 x 2 bottom-up with row padding.
  InfoBuilder rgb24(40, 1, 2, 24);
  ASSERT_TRUE(Decode(rgb24.bytes, {0x01, 0x02, 0x03, 0, 0x04, 0x05, 0x06, 0}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(0x060504), Opaque(0x030201)}));

  // 32 bits BI_RGB: the fourth byte is alpha.
  InfoBuilder rgb32(40, 2, 1, 32);
  ASSERT_TRUE(Decode(rgb32.bytes, {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x80}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0x00302010u, 0x80605040u}));
  EXPECT_TRUE(img.hasAlpha);

  // V5 header with its own masks, alpha included.
  InfoBuilder v5(124, 1, 1, 32, BI_BITFIELDS);
  v5.At(40, 0x000000FF).At(44, 0x0000FF00).At(48, 0x00FF0000).At(52, 0xFF000000);
  ASSERT_TRUE(Decode(v5.bytes, {0x11, 0x22, 0x33, 0x44}, &img));
  EXPECT_EQ(img.pixels[0], 0x44112233u);

  // V4 header, BI_RGB, 24 bits.
  InfoBuilder v4(108, 1, 1, 24);
  ASSERT_TRUE(Decode(v4.bytes, {0xAA, 0xBB, 0xCC, 0}, &img));
  EXPECT_EQ(img.pixels[0], Opaque(0xCCBBAA));
}

TEST(DibDecode, RunLengthBitmaps) {
  DibImage img;
  // RLE8, 4 x 3: bottom row a run of 3 then end of line; middle row an
  // absolute run of 3 (padded) and a run that overflows the row; a delta
  // to the top row's last pixel; end of bitmap.
  InfoBuilder rle8(40, 4, 3, 8, BI_RLE8, 4);
  rle8.Quad(0).Quad(kRed).Quad(kGreen).Quad(kBlue);
  std::vector<BYTE> data = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 9, 2, 0, 0, 0, 2, 3, 0, 1, 3, 0, 1};
  ASSERT_TRUE(Decode(rle8.bytes, data, &img));
  std::vector<uint32_t> expect = {
      0,             0,               0,              Opaque(kBlue),    // top row: only the last pixel
      Opaque(kGreen), Opaque(kBlue), Opaque(kRed), Opaque(kGreen),      // middle row
      Opaque(kRed),  Opaque(kRed),    Opaque(kRed),   0,                // bottom row
  };
  EXPECT_EQ(img.pixels, expect);

  // RLE4: a run alternates the two nibbles; an absolute run reads nibbles.
  InfoBuilder rle4(40, 5, 1, 4, BI_RLE4, 3);
  rle4.Quad(0).Quad(kRed).Quad(kGreen);
  ASSERT_TRUE(Decode(rle4.bytes, {3, 0x12, 0, 3, 0x21, 0x20, 0, 1}, &img));
  // Pixels: 1 2 1, then 2 1 (the third nibble is beyond the width).
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kRed), Opaque(kGreen), Opaque(kRed), Opaque(kGreen),
                                               Opaque(kRed)}));
}

TEST(DibDecode, MalformedBitmapsAreRefused) {
  struct Case {
    const char* what;
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
  };
  auto header = [](DWORD size, LONG w, LONG h, WORD bpp, DWORD comp = BI_RGB, DWORD clr = 0) {
    return InfoBuilder(size, w, h, bpp, comp, clr).bytes;
  };
  std::vector<BYTE> shortInfo = header(40, 1, 1, 24);
  shortInfo.pop_back();
  std::vector<Case> cases = {
      {"info shorter than its header", shortInfo, {0, 0, 0, 0}},
      {"unknown header size", header(20, 1, 1, 24), {0, 0, 0, 0}},
      {"zero width", header(40, 0, 1, 24), {0, 0, 0, 0}},
      {"zero height", header(40, 1, 0, 24), {0, 0, 0, 0}},
      {"negative width", header(40, -1, 1, 24), {0, 0, 0, 0}},
      {"smallest height", header(40, 1, INT_MIN, 24), {0, 0, 0, 0}},
      {"bit count 7", header(40, 1, 1, 7), {0, 0, 0, 0}},
      {"bit count 0 (JPEG or PNG)", header(40, 1, 1, 0, BI_JPEG), {0, 0, 0, 0}},
      {"RLE8 with 4 bits", header(40, 1, 1, 4, BI_RLE8), {0, 1}},
      {"top-down RLE8", header(40, 1, -1, 8, BI_RLE8), {0, 1}},
      {"bit fields with 24 bits", header(40, 1, 1, 24, BI_BITFIELDS), {0, 0, 0, 0}},
      {"bit fields without their masks", header(40, 1, 1, 16, BI_BITFIELDS), {0, 0, 0, 0}},
      {"optional palette past the info", header(40, 1, 1, 24, BI_RGB, 0xFFFFFFFFu), {0, 0, 0, 0}},
      {"bits one byte short", header(40, 2, 2, 24), std::vector<BYTE>(15)},
      {"huge dimensions", header(40, 0x7FFFFFFF, 0x7FFFFFFF, 32), {0, 0, 0, 0}},
      {"no bits", header(40, 1, 1, 24), {}},
  };
  for (const Case& c : cases) {
    DibImage img;
    EXPECT_FALSE(Decode(c.info, c.bits, &img)) << c.what;
  }
}

TEST(DibDecode, ShortColourTablesIndexBlackBeyondTheirEnd) {
  // Metafile writers store 8-bit bitmaps with fewer entries than the header
  // implies; the entries present are used, the rest read as black.
  InfoBuilder info(40, 2, 1, 8);
  info.Quad(kRed).Quad(kGreen);
  DibImage img;
  ASSERT_TRUE(Decode(info.bytes, {1, 200, 0, 0}, &img));
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{Opaque(kGreen), Opaque(0)}));
  // A packed DIB needs its whole table: its bits follow it.
  std::vector<BYTE> packed = info.bytes;
  packed.insert(packed.end(), {1, 200, 0, 0});
  EXPECT_EQ(PackedDibSize(packed.data(), packed.size(), DIB_RGB_COLORS), 0u);
}

TEST(DibDecode, DamagedRunLengthDataStaysInBounds) {
  // Runs past the row, deltas past the bitmap and absolute runs cut short by
  // the end of the data: decoding ends or clips, never reads or writes out.
  InfoBuilder info(40, 3, 2, 8, BI_RLE8, 2);
  info.Quad(0).Quad(kRed);
  std::vector<std::vector<BYTE>> streams = {
      {255, 1, 255, 1, 255, 1, 255, 1},  // runs far past the width, no end-of-line
      {0, 2, 200, 200, 3, 1},            // delta far outside
      {0, 9, 1, 1},                      // absolute run longer than the data
      {0, 2, 1},                         // delta cut short
      {3},                               // half a pair
      {},
  };
  for (const auto& s : streams) {
    DibImage img;
    std::vector<BYTE> bits = s;
    if (bits.empty()) continue;  // no bits at all is refused above
    EXPECT_TRUE(Decode(info.bytes, bits, &img));
    EXPECT_EQ(img.pixels.size(), 6u);
  }
}

TEST(DibDecode, PackedDibSizesAreCheckedAgainstTheBuffer) {
  InfoBuilder info(40, 8, 8, 1);
  info.Quad(0).Quad(kWhite);
  std::vector<BYTE> packed = info.bytes;
  packed.resize(packed.size() + 8 * 4, 0x55);
  EXPECT_EQ(PackedDibSize(packed.data(), packed.size(), DIB_RGB_COLORS), packed.size());
  EXPECT_EQ(PackedDibSize(packed.data(), packed.size() - 1, DIB_RGB_COLORS), 0u);
  EXPECT_EQ(TrustedPackedDibSize(packed.data(), DIB_RGB_COLORS), packed.size());
  DibImage img;
  ASSERT_TRUE(DecodePackedDib(packed.data(), packed.size(), DIB_RGB_COLORS, nullptr, 0, &img));
  EXPECT_EQ(img.width, 8);
  EXPECT_EQ(img.pixels[0], Opaque(0));      // 0x55: 0 1 0 1 ...
  EXPECT_EQ(img.pixels[1], Opaque(kWhite));
}

TEST(DibDecode, RandomHeadersNeverReadOutsideTheirBuffers) {
  // Headers with random fields over random bytes, in buffers of exactly the
  // sizes given: every outcome is a clean refusal or a bitmap of the size
  // the header states (the sanitizer build catches any stray read).
  uint32_t state = 1;
  auto next = [&](uint32_t range) {
    state = state * 214013u + 2531011u;
    return ((state >> 16) & 0x7FFF) % range;
  };
  const DWORD sizes[] = {12, 40, 52, 56, 108, 124, 64, 4};
  const WORD bits[] = {1, 4, 8, 16, 24, 32, 0, 2};
  const LONG dims[] = {1, 2, 3, 7, 31, 33, -1, -5, 0, 0x7FFFFFFF, INT_MIN};
  for (int round = 0; round < 4000; ++round) {
    DWORD hs = sizes[next(8)];
    InfoBuilder b(hs < 12 ? 12 : hs, dims[next(11)], dims[next(11)], bits[next(8)], next(7),
                  next(4) == 0 ? 0xFFFFFFFFu : next(300), next(3) == 0 ? next(2000) : 0);
    if (hs == 4) b.bytes.resize(4);
    size_t table = next(1200);
    for (size_t i = 0; i < table; ++i) b.bytes.push_back(static_cast<BYTE>(next(256)));
    b.bytes.resize(b.bytes.size() - next(static_cast<uint32_t>(std::min<size_t>(b.bytes.size(), 16)) + 1));
    std::vector<BYTE> data(next(700));
    for (BYTE& x : data) x = static_cast<BYTE>(next(256));
    DibImage img;
    for (UINT usage : {DIB_RGB_COLORS, DIB_PAL_COLORS}) {
      if (Decode(b.bytes, data, &img, usage)) {
        ASSERT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
      }
      std::vector<BYTE> packed(b.bytes);
      packed.insert(packed.end(), data.begin(), data.end());
      size_t n = PackedDibSize(packed.data(), packed.size(), usage);
      ASSERT_LE(n, packed.size());
    }
  }
}
