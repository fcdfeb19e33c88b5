// One page drawn through the swf device's public operations in the order the
// page converter uses them, decoded tag by tag.
#include <gtest/gtest.h>

#include <filesystem>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/tests/device_test_util.h"

namespace {

using namespace device_test;
using Codes_t = std::vector<uint16_t>;

const char *kFolder = "device_golden_test";
const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// IDs, depths and tag positions all follow from the order of these calls, so adding or moving a
// drawing call shifts the fixed numbers checked further down.
TEST(DeviceGolden, APageAsThePageConverterDrawsIt) {
  // The glyph checks need this system font, so a machine without it skips the whole test instead
  // of failing.
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::filesystem::path png = lwtest::TestOutputDir(kFolder) / "picture.png";
  std::vector<uint32_t> pixels(40 * 20);
  // k % 40 is the column: the left 20 columns become 0xFF0000FF and the right 20 become
  // 0x00FF00FF.
  for (int k = 0; k < 40 * 20; k++) pixels[k] = (k % 40 < 20 ? 0xFF000000u : 0x0000FF00u) | 0xFF;
  WritePng(png, 40, 20, pixels);

  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  dev.startpage(&dev, 612, 792);
  dev.drawbackground(&dev);
  // Polygon, line and glyph coordinates are already twips and come back unscaled, while page size,
  // image and link rectangles are multiplied by 20.
  float px[4] = {2000, 6000, 6000, 2000}, py[4] = {2000, 2000, 4000, 4000};
  EXPECT_EQ(dev.fillpolygon(&dev, px, py, 4, 200, 100, 50, 1.0f), 1);
  EXPECT_EQ(dev.drawline(&dev, 1000, 5000, 11000, 5000, 20, 0, 0, 255, 1.0f), 0);
  float lx[3] = {1000, 3000, 5000}, ly[3] = {6000, 7000, 6000};
  // The width of 0 is deliberate: it comes back as a line style 1 twip wide.
  EXPECT_EQ(dev.drawpolyline(&dev, lx, ly, 3, 0, 0, 128, 0, 1.0f), 0);
  char face[1024] = "";
  int style = 0;
  EXPECT_EQ(dev.loadfont(&dev, kSans, face, &style), 1);
  EXPECT_STREQ(face, "DejaVu Sans");
  const char *word = "Leaf";
  for (int k = 0; word[k]; k++)
    EXPECT_EQ(dev.drawglyph(&dev, word[k], 1000.0f + 150 * k, 9000, 240, 0, 0, 0, 0, 1.0f), 1);
  EXPECT_EQ(dev.drawimage(&dev, 100, 500, 40, 20, png.c_str(), 1.0f), 0);
  EXPECT_EQ(dev.linkrect(&dev, 50, 600, 100, 20, "www.example.org"), 1);
  EXPECT_EQ(dev.linkrect(&dev, 200, 600, 50, 20, "page4"), 1);
  dev.endclip(&dev);
  dev.endpage(&dev);
  gfxresult *result = dev.finish(&dev);
  std::filesystem::path file = lwtest::TestOutputDir(kFolder) / "page.swf";
  ASSERT_EQ(result->save(result, file.c_str()), 0);
  result->destroy(result);

  SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(file, &movie, &error)) << error;
  // CWS marks a zlib-compressed movie, which the SWF format allows from version 6 on.
  EXPECT_EQ(movie.signature, "CWS");
  EXPECT_EQ(movie.version, 6);
  EXPECT_EQ(movie.frame, (lwtest::Rect{0, 612 * 20, 0, 792 * 20}));
  EXPECT_EQ(movie.frame_rate, 64);
  EXPECT_EQ(movie.frame_count, 1);
  // The font definition stands ahead of the shapes although loadfont is called after they are
  // drawn. The 0 holds the place of the bitmap tag, whose kind may vary.
  const Codes_t expected = {
      kSetBackgroundColor, kDefineFont2,                                   // 0, 1
      kDefineShape2, kPlaceObject2, kPlaceObject2,                         // background
      kDefineShape3, kPlaceObject2,                                        // polygon
      kDefineShape2, kPlaceObject2,                                        // line
      kDefineShape2, kPlaceObject2,                                        // polyline
      kDefineText2, kPlaceObject2,                                         // glyphs
      0, kDefineShape, kPlaceObject2,                                      // image
      kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2,          // URL link
      kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2,          // page link
      kDoAction, kShowFrame, kEnd};
  Codes_t codes = Codes(movie);
  ASSERT_EQ(codes.size(), expected.size());
  // Either bitmap kind is accepted, then the slot is zeroed so that the whole list can be compared
  // at once.
  EXPECT_TRUE(codes[13] == kDefineBitsLossless || codes[13] == kDefineBitsJPEG2) << codes[13];
  codes[13] = 0;
  // Stops here on a mismatch, because everything below picks tags by fixed position.
  ASSERT_EQ(codes, expected);
  const std::vector<SwfTag> &t = movie.tags;

  // Placements: IDs in drawing order, depths 1, 2, 3, ...
  const int placed[][2] = {{3, 1}, {4, 1}, {6, 2}, {8, 3}, {10, 4}, {12, 6}, {15, 8}, {19, 9}, {23, 12}};
  int depth = 1;
  // The rows must stay in tag order, since depth goes up by one per row. IDs 5 and 7 are absent
  // because the font and the bitmap take them and are not placed themselves.
  for (auto [index, id] : placed) {
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(t[index].body);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.id, id) << "tag " << index;
    EXPECT_EQ(p.depth, depth++) << "tag " << index;
  }
  // The background shape is placed twice, the second time as a mask. 65535 is the highest 16-bit
  // depth, so all later placements fall under it.
  EXPECT_EQ(lwtest::DecodePlaceObject2(t[4].body).clip_depth, 65535);
  // The instance name is "button" followed by the button's own ID.
  EXPECT_EQ(lwtest::DecodePlaceObject2(t[19].body).name, "button9");
  EXPECT_EQ(lwtest::DecodePlaceObject2(t[23].body).name, "button12");

  // The polygon: a filled DefineShape3 in its colour, its four corners.
  lwtest::ShapeTag polygon = lwtest::DecodeShapeTag(t[5]);
  ASSERT_TRUE(polygon.ok) << polygon.error;
  EXPECT_EQ(polygon.id, 2);
  EXPECT_EQ(polygon.bounds, (lwtest::Rect{2000, 6000, 2000, 4000}));
  EXPECT_EQ(polygon.fills[0].color, (lwtest::Rgba{200, 100, 50, 255}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(polygon.shape.records);
  // Four corners give five points because the closed outline returns to its start; the open
  // polyline below keeps its three.
  ASSERT_EQ(path.size(), 5u);
  EXPECT_EQ(path[2].x, 6000);
  EXPECT_EQ(path[2].y, 4000);

  // The line and the polyline: line styles of 20 and 1 twips.
  lwtest::ShapeTag line = lwtest::DecodeShapeTag(t[7]);
  EXPECT_EQ(line.id, 3);
  EXPECT_EQ(line.lines[0].width, 20);
  EXPECT_EQ(line.lines[0].color, (lwtest::Rgba{0, 0, 255, 255}));
  // The bounds cover only the end points: the height is zero despite the 20 twip stroke.
  EXPECT_EQ(line.bounds, (lwtest::Rect{1000, 11000, 5000, 5000}));
  lwtest::ShapeTag polyline = lwtest::DecodeShapeTag(t[9]);
  EXPECT_EQ(polyline.id, 4);
  EXPECT_EQ(polyline.lines[0].width, 1);
  EXPECT_EQ(lwtest::ShapePath(polyline.shape.records).size(), 3u);

  // The glyphs: one run in the font loaded as ID 5.
  lwtest::DefineText text = lwtest::DecodeDefineText(t[11].body, t[11].code);
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.id, 6);
  // Four drawglyph calls on one baseline with the same font, size and colour are merged into a
  // single record.
  ASSERT_EQ(text.records.size(), 1u);
  EXPECT_EQ(text.records[0].font_id, 5);
  EXPECT_EQ(text.records[0].height, (int)(240 * 0.6));
  EXPECT_EQ(text.records[0].x, 1000);
  EXPECT_EQ(text.records[0].y, 9000);
  ASSERT_EQ(text.records[0].glyphs.size(), 4u);
  // The advance comes from the spacing of the calls, 1150 - 1000 = 150.
  EXPECT_EQ(text.records[0].glyphs[0].advance, 150);
  lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(t[1].body);
  ASSERT_TRUE(font.ok) << font.error;
  EXPECT_EQ(font.id, 5);
  for (int k = 0; k < 4; k++) {
    // The text stores glyph indices, not characters, so each one is mapped back through the font's
    // code table, after a range check.
    uint32_t g = text.records[0].glyphs[k].index;
    ASSERT_LT(g, font.codes.size());
    EXPECT_EQ(font.codes[g], (uint16_t)word[k]);
  }

  // The image: bitmap 7 filled into shape 8 over its rectangle.
  EXPECT_EQ(t[13].body[0] | t[13].body[1] << 8, 7);
  lwtest::ShapeTag image = lwtest::DecodeShapeTag(t[14]);
  EXPECT_EQ(image.id, 8);
  EXPECT_EQ(image.fills[0].type, 0x41);
  EXPECT_EQ(image.fills[0].bitmap_id, 7);
  // 100 and 500 times 20 give the corner 2000, 10000; adding 40 * 20 and 20 * 20 gives 2800 and
  // 10400.
  EXPECT_EQ(image.bounds, (lwtest::Rect{2000, 2800, 10000, 10400}));

  // The links.
  lwtest::Button url = lwtest::DecodeButton(t[18]);
  ASSERT_TRUE(url.ok) << url.error;
  EXPECT_EQ(url.id, 9);
  EXPECT_EQ(url.records.size(), 4u);
  EXPECT_EQ(ActionsOf(url.actions), GotoUrl("http://www.example.org", "_this").list);
  lwtest::Button page = lwtest::DecodeButton(t[22]);
  EXPECT_EQ(page.id, 12);
  EXPECT_EQ(ActionsOf(page.actions), GotoPage(4).list);
  // The first shape of the page link covers the link rectangle: x from 200 * 20 to 250 * 20, y
  // from 600 * 20 to 620 * 20.
  EXPECT_EQ(lwtest::DecodeShapeTag(t[20]).bounds, (lwtest::Rect{4000, 5000, 12000, 12400}));
}

}  // namespace
