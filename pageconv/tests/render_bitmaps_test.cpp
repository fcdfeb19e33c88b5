// Bitmap and blit records: the picture the device receives through the
// temporary PNG (its place, size, pixels and crop), damaged bitmaps, pattern
// blits, and the temporary file's place and removal.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pageconv/tests/render_test_support.h"
#include "platform/core/temp_folder.h"
#include "swfwriter/gfx/gfx_tools.h"

namespace {

using namespace rendertest;
using testsupport::Dib;
using testsupport::make_dib;

constexpr uint32_t kSrcAnd = 0x008800C6;

// What the device saw of each picture while the file existed.
struct Picture {
  std::string path;
  bool existed = false;
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
  std::vector<uint8_t> alpha;
};
std::vector<Picture>& Pictures() {
  static std::vector<Picture> p;
  return p;
}

class RenderBitmaps : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Pictures().clear();
    // Read the picture inside the call, as the swf device does.
    g_current_device->drawimage = [](gfxdevice*, float x, float y, float w, float h, const char* path, float alpha) {
      Picture p;
      p.path = path;
      p.existed = std::filesystem::exists(path);
      if (gfximage* img = gfximage_loadpng(path)) {
        p.width = img->width;
        p.height = img->height;
        for (int i = 0; i < img->width * img->height; ++i) {
          p.rgb.push_back((uint32_t{img->data[i].r} << 16) | (uint32_t{img->data[i].g} << 8) | img->data[i].b);
          p.alpha.push_back(img->data[i].a);
        }
        gfximage_free(img);
      }
      Pictures().push_back(p);
      outputtest::Log("drawimage", {x, y, w, h}, path, alpha);
      return 0;
    };
  }
  static std::string TempFile() {
    char folder[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    return std::string(folder, n) + "dudaVav.png";
  }
};

const std::vector<uint32_t> kPixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,   // top row
                                       0x000000, 0x808080, 0x102030, 0xA0B0C0};  // bottom row

TEST_F(RenderBitmaps, StretchDIBitsDrawsItsBitmapAsAnOpaquePicture) {
  EmfBuilder b;
  b.stretch_dibits({10, 20, 50, 40}, {0, 0, 4, 2}, make_dib(4, 2, 24, kPixels), kSrcAnd);
  const auto calls = Play(b);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(Pictures().size(), 1u);
  const Picture& p = Pictures()[0];
  EXPECT_EQ(p.path, TempFile());
  EXPECT_TRUE(p.existed);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.rgb, kPixels);
  const float s = out_->m_twipsScale;
  EXPECT_EQ(calls[0].args, (std::vector<double>{(g_origin_x + 10 * g_scale_x) * s / 20,
                                                (g_origin_y + 20 * g_scale_y) * s / 20,
                                                g_scale_x * s * static_cast<float>(40) / 20,
                                                g_scale_y * s * static_cast<float>(20) / 20}));
  EXPECT_FALSE(std::filesystem::exists(TempFile())) << "the picture is deleted after the call";
}

// The picture is the part of the bitmap the source rectangle selects; a
// bottom-up bitmap counts its rows from the bottom.
TEST_F(RenderBitmaps, BitmapsAreCroppedToTheSourceRectangle) {
  EmfBuilder b;
  b.stretch_dibits({0, 0, 20, 20}, {0, 0, 2, 2}, make_dib(4, 2, 24, kPixels));
  b.stretch_dibits({0, 0, 20, 20}, {1, 1, 4, 2}, make_dib(4, 2, 24, kPixels));
  b.stretch_dibits({0, 0, 20, 20}, {50, 50, 60, 60}, make_dib(4, 2, 24, kPixels));
  Play(b);
  ASSERT_EQ(Pictures().size(), 3u);
  EXPECT_EQ(Pictures()[0].rgb, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x000000, 0x808080}));
  EXPECT_EQ(Pictures()[1].rgb, (std::vector<uint32_t>{0x00FF00, 0x0000FF, 0xFFFFFF}));
  EXPECT_EQ(Pictures()[2].rgb, kPixels) << "a source outside the bitmap shows all of it";
}

TEST_F(RenderBitmaps, IndexedBitmapsKeepTheirColours) {
  const std::vector<uint32_t> palette = {0x000000, 0xFF8000, 0x0080FF, 0xFFFFFF};
  const std::vector<uint32_t> indexes = {1, 0, 0, 1, 2, 3, 3, 2};
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    Pictures().clear();
    std::vector<uint32_t> table = palette;
    std::vector<uint32_t> idx = indexes;
    if (bits == 1) {
      table.resize(2);
      for (auto& i : idx) i &= 1;
    }
    EmfBuilder b;
    const Dib dib = make_dib(4, 2, bits, idx, table);
    b.stretch_dibits({0, 0, 8, 4}, {0, 0, 4, 2}, dib);
    Play(b);
    ASSERT_EQ(Pictures().size(), 1u);
    std::vector<uint32_t> want;
    for (uint32_t i : idx) want.push_back(table[i]);
    EXPECT_EQ(Pictures()[0].rgb, want);
  }
}

// A bitmap whose colour table holds indexes into the logical palette
// (DIB_PAL_COLORS) takes its colours from the palette selected at the time.
TEST_F(RenderBitmaps, PaletteIndexedBitmapsTakeTheSelectedPalette) {
  const std::vector<uint32_t> palette = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};  // COLORREFs
  const std::vector<uint32_t> indexes = {0, 1, 2, 3, 3, 2, 1, 0};                  // top row first
  // An 8-bit DIB whose colour table maps pixel value i to palette entry 3 - i.
  Dib dib = make_dib(4, 2, 8, indexes, std::vector<uint32_t>(4, 0));
  dib.info.resize(40);
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t entry = 3 - i;
    dib.info.push_back(entry & 0xFF);
    dib.info.push_back(entry >> 8);
  }
  testsupport::ByteWriter w;
  const uint32_t offBmi = 80, offBits = offBmi + static_cast<uint32_t>(dib.info.size());
  w.rect({0, 0, 7, 3}).i32(0).i32(0).i32(0).i32(0).i32(4).i32(2);
  w.u32(offBmi).u32(static_cast<uint32_t>(dib.info.size())).u32(offBits).u32(static_cast<uint32_t>(dib.bits.size()));
  w.u32(DIB_PAL_COLORS).u32(0x00CC0020).i32(8).i32(4);
  w.bytes(dib.info).bytes(dib.bits);
  EmfBuilder b;
  b.create_palette(1, palette).select_palette(1).record_bytes(EmfBuilder::kStretchDIBits, w.data());
  Play(b);
  ASSERT_EQ(Pictures().size(), 1u);
  std::vector<uint32_t> want;
  for (uint32_t i : indexes) {
    const uint32_t c = palette[3 - i];
    want.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
  EXPECT_EQ(Pictures()[0].rgb, want);
}

TEST_F(RenderBitmaps, DamagedBitmapsDrawNothingAndLeaveNoFile) {
  Dib shortBits = make_dib(4, 2, 24, kPixels);
  shortBits.bits.resize(shortBits.bits.size() - 4);
  Dib badDepth = make_dib(4, 2, 24, kPixels);
  badDepth.info[14] = 3;  // biBitCount
  Dib hugeWidth = make_dib(4, 2, 24, kPixels);
  hugeWidth.info[4] = 0xFF;
  hugeWidth.info[5] = 0xFF;
  hugeWidth.info[6] = 0xFF;
  hugeWidth.info[7] = 0x0F;
  EmfBuilder b;
  b.stretch_dibits({0, 0, 8, 4}, {0, 0, 4, 2}, shortBits)
      .stretch_dibits({0, 0, 8, 4}, {0, 0, 4, 2}, badDepth)
      .stretch_dibits({0, 0, 8, 4}, {0, 0, 4, 2}, hugeWidth);
  EXPECT_TRUE(Play(b).empty());
  EXPECT_FALSE(std::filesystem::exists(TempFile()));
}

// A pattern blit of the brush is a filled rectangle in the brush's colour;
// other raster operations and a hollow brush draw nothing.
TEST_F(RenderBitmaps, PatternBlits) {
  EmfBuilder b;
  b.create_brush(1, BS_SOLID, 0x0000FF).select_object(1);
  b.bit_blt({10, 20, 30, 60}, PATCOPY);
  b.bit_blt({10, 20, 30, 60}, WHITENESS).bit_blt({10, 20, 30, 60}, BLACKNESS).bit_blt({10, 20, 30, 60}, DSTINVERT);
  b.select_stock(kNullBrush).bit_blt({10, 20, 30, 60}, PATCOPY);
  const auto calls = Play(b);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "fillpolygon");
  std::vector<double> want = Pts({{10, 20}, {30, 20}, {30, 60}, {10, 60}});
  want.insert(want.end(), {255, 0, 0});
  EXPECT_EQ(calls[0].args, want);
}

// A mask blit without a mask draws like a bit blit; with a mask, nothing.
TEST_F(RenderBitmaps, MaskBltWithoutAMaskIsABitmap) {
  CEmfRenderer r;
  r.m_pOutput = out_.get();
  r.m_bOutputMode = TRUE;
  r.m_twipsScale = out_->m_twipsScale;
  const Dib dib = make_dib(4, 2, 24, kPixels);
  const RECTL dest{0, 0, 8, 4}, src{0, 0, 4, 2};
  const XFORM identity{1, 0, 0, 1, 0, 0};
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
  r.MaskBlt(&dest, &src, dib.bits.data(), static_cast<UINT>(dib.bits.size()), info,
            static_cast<UINT>(dib.info.size()), DIB_RGB_COLORS, 0xCCAA0000, &identity, 0, 0, 0, nullptr, 0, nullptr, 0,
            0);
  ASSERT_EQ(Pictures().size(), 1u);
  EXPECT_EQ(Pictures()[0].rgb, kPixels);
  r.MaskBlt(&dest, &src, dib.bits.data(), static_cast<UINT>(dib.bits.size()), info,
            static_cast<UINT>(dib.info.size()), DIB_RGB_COLORS, 0xCCAA0000, &identity, 0, 0, 0, dib.bits.data(),
            static_cast<UINT>(dib.bits.size()), info, static_cast<UINT>(dib.info.size()), 0);
  EXPECT_EQ(Pictures().size(), 1u);
}

// An alpha blend's picture keeps its transparency: the source's own
// (premultiplied) alpha and the blend's constant alpha.
TEST_F(RenderBitmaps, AlphaBlendKeepsThePicturesTransparency) {
  CEmfRenderer r;
  r.m_pOutput = out_.get();
  r.m_bOutputMode = TRUE;
  r.m_twipsScale = out_->m_twipsScale;
  // Half-covered red, nothing, opaque green, a quarter-covered grey.
  const std::vector<uint32_t> premultiplied = {0x80800000, 0x00000000, 0xFF00FF00, 0x40202020};
  const Dib dib = make_dib(2, 2, 32, premultiplied);
  const RECTL dest{0, 0, 8, 4}, src{0, 0, 2, 2};
  const XFORM identity{1, 0, 0, 1, 0, 0};
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
  const auto blend = [&](DWORD function) {
    r.AlphaBlend(&dest, &src, dib.bits.data(), static_cast<UINT>(dib.bits.size()), info,
                 static_cast<UINT>(dib.info.size()), DIB_RGB_COLORS, function, &identity, 0);
  };
  blend(0x01FF0000);  // source alpha, constant 255
  ASSERT_EQ(Pictures().size(), 1u);
  EXPECT_EQ(Pictures()[0].alpha, (std::vector<uint8_t>{0x80, 0x00, 0xFF, 0x40}));
  EXPECT_EQ(Pictures()[0].rgb[0], 0xFF0000u);  // no longer premultiplied
  EXPECT_EQ(Pictures()[0].rgb[2], 0x00FF00u);
  const uint32_t grey = 0x20 * 255 / 0x40;
  EXPECT_EQ(Pictures()[0].rgb[3], grey << 16 | grey << 8 | grey);
  blend(0x01800000);  // and half of it again
  ASSERT_EQ(Pictures().size(), 2u);
  EXPECT_EQ(Pictures()[1].alpha, (std::vector<uint8_t>{0x80 * 0x80 / 255, 0, 0x80, 0x40 * 0x80 / 255}));
  blend(0x00800000);  // constant alpha only: the fourth byte is no alpha
  ASSERT_EQ(Pictures().size(), 3u);
  EXPECT_EQ(Pictures()[2].alpha, (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80}));
}

}  // namespace
