// The zones a page is split into: marks placed by hand go to the body,
// header or footer, the body's box widens to what reaches out of the main
// text column, and an enhanced metafile carried in a Windows metafile's
// comment pieces comes back whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"
#include "platform/pdfpage/tests/zone_records.h"

namespace {

using lw::pdf::Box;
using lw::pdf::MakePageZones;
using lw::pdf::Mark;
using lw::pdf::MarkKind;
using lw::pdf::PageContent;
using lw::pdf::PageFrame;
using lw::pdf::PageZoneInfo;
using lw::pdf::PageZones;
using lw::pdf::Zone;
using pdftest::kUnits;
using pdftest::Picture;
using pdftest::ReadRecords;
using pdftest::Records;

// Marks placed by hand on an A4 page with margins of 72 points, a header
// and a footer on: where each one goes.
TEST(PageZonesTest, MarksGoToTheirZonesAndTheBodyBoxTakesWhatReachesOut) {
  PageContent content;
  content.width = 595 * kUnits;
  content.height = 842 * kUnits;
  auto fill = [&](double l, double t, double r, double b) {
    Mark m;
    m.kind = MarkKind::kFill;
    m.polys = {{{l * kUnits, t * kUnits}, {r * kUnits, t * kUnits}, {r * kUnits, b * kUnits}, {l * kUnits, b * kUnits}}};
    m.box = Box{l * kUnits, t * kUnits, r * kUnits, b * kUnits};
    content.marks.push_back(m);
  };
  fill(0, 0, 85, 25);      // the header's box in the page's corner, beyond its box
  fill(100, 40, 300, 60);  // header
  fill(100, 300, 300, 400);  // body, in the column
  fill(100, 790, 300, 800);  // footer
  fill(30, 500, 200, 520);   // body, reaching into the left margin
  fill(400, 20, 500, 50);    // a body float in the header's area
  const PageFrame frame{595, 842, 72, 72, 72, 72, 36, 36};
  PageZoneInfo info;
  info.header_on = info.footer_on = true;
  info.floats.push_back(Box{400 * kUnits, 20 * kUnits, 500 * kUnits, 50 * kUnits});
  PageZones page;
  MakePageZones(content, frame, info, &page);

  // The column and one rectangle around what reaches out of it.
  ASSERT_EQ(page.rects.size(), 2u);
  EXPECT_EQ(page.rects[0].left, 72);
  EXPECT_EQ(page.rects[0].top, 72);
  // Whole points around it (a point more where 0.01 mm do not meet points).
  EXPECT_NEAR(page.rects[1].left, 29.5, 0.5);
  EXPECT_NEAR(page.rects[1].top, 19.5, 0.5);
  EXPECT_NEAR(page.rects[1].left + page.rects[1].width, 500.5, 0.5);
  EXPECT_NEAR(page.rects[1].top + page.rects[1].height, 520.5, 0.5);

  Records body, header, footer;
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kBody), &body));
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kHeader), &header));
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kFooter), &footer));
  EXPECT_EQ(body.Of(EMR_POLYGON).size(), 3u);
  EXPECT_EQ(footer.Of(EMR_POLYGON).size(), 1u);
  // The header's frame is its box; the corner box stays in it, drawn where
  // the page has it: left of and above the frame.
  EXPECT_NEAR(Picture(page, Zone::kHeader).width, (595 - 144) * kUnits, 1);
  EXPECT_NEAR(Picture(page, Zone::kHeader).height, 36 * kUnits, 1);
  const auto header_polys = header.Of(EMR_POLYGON);
  ASSERT_EQ(header_polys.size(), 2u);
  const auto corner = header.At<EMRPOLYLINE>(header_polys[0]);
  EXPECT_EQ(corner.rclBounds.left, -int32_t(std::lround(72 * kUnits)));
  EXPECT_EQ(corner.rclBounds.top, -int32_t(std::lround(36 * kUnits)));
  // A header of pictures only holds a picture's character.
  EXPECT_EQ(page.texts[size_t(Zone::kHeader)], "\x01");
}

TEST(PageZonesTest, AnEmfSplitIntoCommentPiecesComesBackWhole) {
  std::vector<uint8_t> emf = lw::pdf::RecordMarks({}, 0, 0, 1000, 2000);
  for (int i = 0; i < 3000; ++i) emf.push_back(uint8_t(i * 7));
  for (size_t piece : {size_t(100), size_t(32768 - 34)}) {
    const std::vector<uint8_t> wmf = lw::pdf::WrapEmfInWmf(emf, piece);
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < wmf.size(); i += 2) sum = uint16_t(sum + (wmf[i] | wmf[i + 1] << 8));
    EXPECT_EQ(sum, 0) << piece;
    const auto parsed = lw::metafile::ParseWmf(wmf.data(), wmf.size());
    ASSERT_TRUE(parsed) << piece;
    // The pieces carry the bytes; a whole EMF is what the reader checks.
    std::vector<uint8_t> whole = lw::pdf::RecordMarks({}, 0, 0, 1000, 2000);
    const auto extracted = lw::metafile::ExtractEmbeddedEmf(*lw::metafile::ParseWmf(
        lw::pdf::WrapEmfInWmf(whole, piece).data(), lw::pdf::WrapEmfInWmf(whole, piece).size()));
    ASSERT_TRUE(extracted) << piece;
    EXPECT_EQ(*extracted, whole);
  }
}

}  // namespace
