// Windows-metafile records that paint or clip with a region object: the
// conversion writes the region's rectangles into the EMF record that uses
// them, and leaves out a record whose region or brush slot is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/wmf_to_emf.h"
#include "testsupport/wmf_builder.h"

using lw::metafile::ConvertWmfToEmf;
using lw::metafile::ParseEmf;
using testsupport::WmfBuilder;

namespace {

struct Rec {
  DWORD type;
  std::vector<uint32_t> fields;  // the dwords after type and size
};

// The records the metafile's own records became: after the header and the
// prologue, without EOF and without brush creations.
std::vector<Rec> Body(const std::vector<uint8_t>& emf) {
  std::vector<Rec> out;
  auto f = ParseEmf(emf.data(), emf.size());
  EXPECT_TRUE(f);
  if (!f) return out;
  for (size_t i = 0; i < f->records.size(); ++i) {
    const auto& r = f->records[i];
    EXPECT_TRUE(r.valid) << "record type " << r.type;
    if (i < 4 || r.type == EMR_EOF || r.type == EMR_CREATEBRUSHINDIRECT) continue;
    Rec rec{r.type, {}};
    for (size_t at = 8; at + 4 <= r.size; at += 4) {
      uint32_t v;
      std::memcpy(&v, f->bytes.data() + r.offset + at, 4);
      rec.fields.push_back(v);
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace

TEST(WmfRegionRecords, RegionRecordsCarryTheRegionsRectangles) {
  // Slot 0: a brush; slot 1: a region of one rectangle; slot 2: a pen.
  const std::vector<uint32_t> rect{1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(WmfBuilder&)> add;
    DWORD type;                   // 0: nothing written
    size_t size_field;            // index of cbRgnData
    std::vector<uint32_t> after;  // fields that follow cbRgnData, before the data
  } cases[] = {
      {"fill", [](WmfBuilder& b) { b.fill_region(1, 0); }, EMR_FILLRGN, 4, {1}},
      {"frame: brush, then width and height",
       [](WmfBuilder& b) { b.record(WmfBuilder::kFrameRegion, {1, 0, 5, 7}); }, EMR_FRAMERGN, 4, {1, 7, 5}},
      {"invert", [](WmfBuilder& b) { b.record(WmfBuilder::kInvertRegion, {1}); }, EMR_INVERTRGN, 4, {}},
      {"paint", [](WmfBuilder& b) { b.record(WmfBuilder::kPaintRegion, {1}); }, EMR_PAINTRGN, 4, {}},
      {"select as clip", [](WmfBuilder& b) { b.select_clip_region(1); }, EMR_EXTSELECTCLIPRGN, 0,
       {static_cast<uint32_t>(RGN_COPY)}},
      // Wrong slots: nothing is written.
      {"fill with a region as brush", [](WmfBuilder& b) { b.fill_region(1, 1); }, 0, 0, {}},
      {"fill with a pen's slot as region", [](WmfBuilder& b) { b.fill_region(2, 0); }, 0, 0, {}},
      {"fill with an empty slot", [](WmfBuilder& b) { b.fill_region(1, 9); }, 0, 0, {}},
      {"paint an empty slot", [](WmfBuilder& b) { b.record(WmfBuilder::kPaintRegion, {9}); }, 0, 0, {}},
      {"clip to a brush", [](WmfBuilder& b) { b.select_clip_region(0); }, 0, 0, {}},
      {"frame without its stroke size", [](WmfBuilder& b) { b.record(WmfBuilder::kFrameRegion, {1, 0}); }, 0, 0,
       {}},
      {"fill without its brush", [](WmfBuilder& b) { b.record(WmfBuilder::kFillRegion, {1}); }, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WmfBuilder b;
    int brush = -1, rgn = -1, pen = -1;
    b.create_brush(BS_SOLID, 0x00FF00, 0, &brush);
    b.create_region({{1, 2, 3, 4}}, &rgn);
    b.create_pen(PS_SOLID, 1, 0, &pen);
    ASSERT_EQ(brush, 0);
    ASSERT_EQ(rgn, 1);
    ASSERT_EQ(pen, 2);
    c.add(b);
    const std::vector<uint8_t> wmf = b.build();
    const std::vector<uint8_t> emf = ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr);
    ASSERT_FALSE(emf.empty());
    std::vector<Rec> body = Body(emf);
    // The pen creation comes through too.
    body.erase(std::remove_if(body.begin(), body.end(), [](const Rec& r) { return r.type == EMR_CREATEPEN; }),
               body.end());
    if (c.type == 0) {
      EXPECT_TRUE(body.empty()) << "first: " << (body.empty() ? 0 : body[0].type);
      continue;
    }
    ASSERT_EQ(body.size(), 1u);
    const Rec& r = body[0];
    EXPECT_EQ(r.type, c.type);
    ASSERT_GT(r.fields.size(), c.size_field + c.after.size() + 4);
    EXPECT_EQ(r.fields[c.size_field], 48u) << "a region header and one rectangle";
    EXPECT_EQ(std::vector<uint32_t>(r.fields.begin() + static_cast<long>(c.size_field) + 1,
                                    r.fields.begin() + static_cast<long>(c.size_field + 1 + c.after.size())),
              c.after);
    EXPECT_EQ(std::vector<uint32_t>(r.fields.end() - 4, r.fields.end()), rect);

    // And the converted picture plays.
    HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    ASSERT_NE(h, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    const RECT box{0, 0, 64, 64};
    EXPECT_TRUE(PlayEnhMetaFile(dc, h, &box));
    DeleteDC(dc);
    DeleteEnhMetaFile(h);
  }
}
