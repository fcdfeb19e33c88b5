// Clip and region records change only the renderer's own clip: the page is
// drawn unclipped, region painting draws nothing, and damaged region data
// is refused.
#include <bit>
#include <cstring>
#include <vector>

#include "pageconv/tests/render_test_support.h"

namespace {

using namespace rendertest;

class RenderClip : public RenderTest {};

// Builds the body shared by the invert and paint region records: bounds, byte size of the region
// data, then the data. The bounds are fixed and do not follow the rectangles.
std::vector<uint8_t> RegionRecordBody(const std::vector<EmfRect>& rects) {
  const std::vector<uint8_t> rgn = EmfBuilder::rgn_data(rects);
  testsupport::ByteWriter w;
  w.rect({0, 0, 100, 100}).u32(static_cast<uint32_t>(rgn.size())).bytes(rgn);
  return w.data();
}

TEST_F(RenderClip, ThePageIsNotClipped) {
  EmfBuilder b;
  b.select_stock(kNullPen).create_brush(1, BS_SOLID, 0x00FF00).select_object(1);
  // Together the three records leave no clip area at all: 5 by 5, cut down to 1,1 to 2,2, then
  // excluded by 0,0 to 100,100. If clipping reached the page, the triangle could not come through
  // whole.
  b.intersect_clip_rect({0, 0, 5, 5});
  b.ext_select_clip_rgn(RGN_AND, {{1, 1, 2, 2}});
  b.record(EmfBuilder::kExcludeClipRect, {0, 0, 100, 100});
  b.poly(EmfBuilder::kPolygon, {{0, 0}, {400, 0}, {400, 300}});
  const auto calls = Play(b);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(PointsOf(calls[0], 3), Pts({{0, 0}, {400, 0}, {400, 300}, {0, 0}}));
}

TEST_F(RenderClip, RegionRecordsDrawNothingAndNoClipReachesTheDevice) {
  EmfBuilder b;
  b.create_brush(1, BS_SOLID, 0x00FF00).select_object(1);
  b.fill_rgn(1, {{0, 0, 50, 50}});
  testsupport::ByteWriter frame;
  // A frame record has the brush index before the data size, and the frame's width and height
  // after it, so the shared body does not fit.
  frame.rect({0, 0, 100, 100}).u32(1).u32(static_cast<uint32_t>(EmfBuilder::rgn_data({{0, 0, 50, 50}}).size()));
  frame.u32(2).u32(2).bytes(EmfBuilder::rgn_data({{0, 0, 50, 50}}));
  b.record_bytes(EmfBuilder::kFrameRgn, frame.data());
  b.record_bytes(EmfBuilder::kInvertRgn, RegionRecordBody({{0, 0, 50, 50}, {60, 60, 70, 70}}));
  b.record_bytes(EmfBuilder::kPaintRgn, RegionRecordBody({{0, 0, 50, 50}}));
  b.record(EmfBuilder::kBeginPath).rectangle({0, 0, 9, 9}).record(EmfBuilder::kEndPath);
  b.record(EmfBuilder::kSelectClipPath, {RGN_COPY});
  b.record(EmfBuilder::kSetMetaRgn).record(EmfBuilder::kOffsetClipRgn, {5, 5});
  EXPECT_TRUE(Play(b).empty());
  // Ending the page and releasing the output first brings the closing calls into the counts.
  out_->EndPage();
  out_.reset();
  EXPECT_EQ(outputtest::Rec().Count("startclip"), 0);
  EXPECT_EQ(outputtest::Rec().Count("endclip"), 1);
}

// Region data is checked before it is used: a rectangle count beyond the
// data, a wrong header size or type leave the clip as it was.
TEST_F(RenderClip, DamagedRegionDataIsRefused) {
  CEmfRenderer r;
  r.m_pOutput = out_.get();
  r.m_bOutputMode = TRUE;
  ASSERT_TRUE(r.BeginPlay(out_->m_hDisplayDC, out_->m_hDisplayDC));
  Gdiplus::RectF page;
  r.m_pGraphics->GetClipBounds(&page);

  std::vector<uint8_t> good = EmfBuilder::rgn_data({{10, 10, 20, 20}});
  auto clipAfter = [&](std::vector<uint8_t> data, DWORD size) {
    // The comparisons with the page size rely on this undoing the region left by the preceding
    // call.
    r.SetMetaRgn();
    r.ExtSelectClipRgn(reinterpret_cast<const RGNDATA*>(data.data()), size, RGN_COPY);
    Gdiplus::RectF bounds;
    r.m_pGraphics->GetClipBounds(&bounds);
    return bounds;
  };
  // Shows that valid data does change the clip; otherwise the refusals below would prove nothing.
  const Gdiplus::RectF selected = clipAfter(good, static_cast<DWORD>(good.size()));
  EXPECT_LT(selected.Width, page.Width) << "good data selects its region";

  std::vector<uint8_t> tooMany = good;
  // At 16 bytes a rectangle this count needs 0x100000000 bytes, which wraps to 0 in 32 bits, so a
  // size check done in 32 bits would let it pass.
  const uint32_t count = 0x10000000;
  std::memcpy(&tooMany[8], &count, 4);
  std::vector<uint8_t> badSize = good;
  badSize[0] = 31;
  std::vector<uint8_t> badType = good;
  badType[4] = 2;
  // The last case has valid data cut short: header and one rectangle take 48 bytes, and 40 ends
  // inside the rectangle.
  for (const auto& [data, size] : {std::pair{tooMany, static_cast<DWORD>(tooMany.size())},
                                   std::pair{badSize, static_cast<DWORD>(badSize.size())},
                                   std::pair{badType, static_cast<DWORD>(badType.size())},
                                   std::pair{good, DWORD{40}}}) {
    const Gdiplus::RectF after = clipAfter(data, size);
    EXPECT_EQ(after.Width, page.Width);
    EXPECT_EQ(after.Height, page.Height);
  }
}

}  // namespace
