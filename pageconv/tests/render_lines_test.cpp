// Lines, polygons, poly-polygons, rectangles, curves and paths: metafile
// record sequences played into a page, against the drawing calls the page
// device received.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "pageconv/tests/render_test_support.h"

namespace {

using namespace rendertest;

// One drawing call the device should receive. Points are in the metafile's own coordinates and are
// converted by Pts when compared; colours and widths are left to the RenderLineStyle tests.
struct Expected {
  std::string op;
  std::vector<EmfPoint> pts;
};

struct LineCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Records are
  // appended to a builder that already has the pen and brush selected.
  void (*records)(EmfBuilder& b);
  std::vector<Expected> expected;
};

// Records take whole 32-bit values, so a float argument travels as its bit pattern: 180 becomes
// 0x43340000.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// The two squares run in the same direction and the inner lies wholly inside the outer. Alternate
// filling therefore makes the inner one a hole, while winding filling paints both.
const std::vector<EmfPoint> kOuter = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const std::vector<EmfPoint> kInner = {{25, 25}, {75, 25}, {75, 75}, {25, 75}};

// An ended path of two figures: a closed triangle and an open line.
EmfBuilder& TriangleAndLinePath(EmfBuilder& b) {
  // Only the first figure is closed; the second move_to starts the open line, which leaves the
  // current position at (30, 30). The same builder is returned, so a case can go on chaining.
  return b.record(EmfBuilder::kBeginPath)
      .move_to(0, 0)
      .poly(EmfBuilder::kPolylineTo, {{10, 0}, {10, 10}})
      .record(EmfBuilder::kCloseFigure)
      .move_to(20, 20)
      .line_to(30, 30)
      .record(EmfBuilder::kEndPath);
}

// Repeats the first point at the end, as the renderer does for open polygons. The list must not be
// empty, because front() is read.
std::vector<EmfPoint> Closed(std::vector<EmfPoint> p) {
  p.push_back(p.front());
  return p;
}
// Strings the parts together unchanged. Cases use it to put the linking point, the group's first
// point, between two closed polygons of one fill call.
std::vector<EmfPoint> Join(std::vector<std::vector<EmfPoint>> parts) {
  std::vector<EmfPoint> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every case starts with a solid red pen and a solid blue brush selected.
const LineCase kCases[] = {
    {"LineToAfterMoveToDrawsOneLine",
     [](EmfBuilder& b) { b.move_to(10, 20).line_to(30, 40); },
     {{"drawline", {{10, 20}, {30, 40}}}}},
    {"PolylineToStartsAtTheCurrentPosition",
     [](EmfBuilder& b) { b.move_to(5, 5).poly(EmfBuilder::kPolylineTo, {{10, 5}, {10, 10}, {5, 10}}); },
     {{"drawline", {{5, 5}, {10, 5}}}, {"drawline", {{10, 5}, {10, 10}}}, {"drawline", {{10, 10}, {5, 10}}}}},
    {"PolylineOfOnePointStartsAtTheCurrentPosition",
     [](EmfBuilder& b) { b.move_to(7, 8).poly(EmfBuilder::kPolyline, {{20, 30}}); },
     {{"drawline", {{7, 8}, {20, 30}}}}},
    {"Polyline16DrawsItsSegments",
     [](EmfBuilder& b) { b.poly16(EmfBuilder::kPolyline16, {{1, 2}, {3, 4}, {5, 6}}); },
     {{"drawline", {{1, 2}, {3, 4}}}, {"drawline", {{3, 4}, {5, 6}}}}},
    {"CurrentPositionFollowsAPolyline",
     [](EmfBuilder& b) { b.poly(EmfBuilder::kPolyline, {{1, 1}, {9, 9}}).line_to(9, 0); },
     {{"drawline", {{1, 1}, {9, 9}}}, {"drawline", {{9, 9}, {9, 0}}}}},
    {"ClosedPolygonIsSentAsItIsOutlineFirst",
     [](EmfBuilder& b) { b.poly(EmfBuilder::kPolygon, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}); },
     {{"drawpolyline", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, {"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}},
    {"PolygonOpenInYIsClosed",
     [](EmfBuilder& b) { b.poly16(EmfBuilder::kPolygon16, {{0, 0}, {10, 0}, {10, 10}, {0, 5}}); },
     {{"drawpolyline", {{0, 0}, {10, 0}, {10, 10}, {0, 5}, {0, 0}}},
      {"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 5}, {0, 0}}}}},
    {"PolygonWithNullPenIsOnlyFilled",
     [](EmfBuilder& b) { b.select_stock(kNullPen).poly(EmfBuilder::kPolygon, {{0, 0}, {10, 0}, {10, 10}}); },
     {{"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}},
    {"PolygonWithHollowBrushIsOnlyOutlined",
     [](EmfBuilder& b) { b.select_stock(kNullBrush).poly(EmfBuilder::kPolygon, {{0, 0}, {10, 0}, {10, 10}}); },
     {{"drawpolyline", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}},
    {"RectangleWithBrushAndPenIsFilledOnly",
     [](EmfBuilder& b) { b.rectangle({30, 40, 10, 20}); },
     {{"fillpolygon", {{10, 20}, {30, 20}, {30, 40}, {10, 40}}}}},
    {"RectangleWithHollowBrushIsOutlined",
     [](EmfBuilder& b) { b.select_stock(kNullBrush).rectangle({10, 20, 30, 40}); },
     {{"drawpolyline", {{10, 20}, {30, 20}, {30, 40}, {10, 40}, {10, 20}}}}},
    {"RectangleLeavesTheCurrentPosition",
     [](EmfBuilder& b) { b.move_to(1, 2).rectangle({5, 5, 9, 9}).line_to(0, 0); },
     {{"fillpolygon", {{5, 5}, {9, 5}, {9, 9}, {5, 9}}}, {"drawline", {{1, 2}, {0, 0}}}}},
    {"PolyPolygonAlternateJoinsOverlappingPolygons",
     [](EmfBuilder& b) { b.poly_poly(EmfBuilder::kPolyPolygon, {kOuter, kInner}); },
     {{"fillpolygon", Join({Closed(kOuter), {{0, 0}}, Closed(kInner)})},
      {"drawpolyline", Closed(kOuter)},
      {"drawpolyline", Closed(kInner)}}},
    {"PolyPolygonWindingFillsEachPolygon",
     [](EmfBuilder& b) {
       // Mode 2 is WINDING. The squares arrive as separate fills with their four points as given,
       // neither closed nor linked, unlike the alternate case.
       b.set_poly_fill_mode(2).select_stock(kNullPen).poly_poly16(EmfBuilder::kPolyPolygon16, {kOuter, kInner});
     },
     {{"fillpolygon", kOuter}, {"fillpolygon", kInner}}},
    // A polygon whose box is flat ends the group it would have joined and
    // opens the next one; the polygon after it joins that group.
    {"PolyPolygonAlternateFlatPolygonOpensANewGroup",
     [](EmfBuilder& b) {
       // All points of the second polygon have y 200, so its box has no height. The first triangle
       // is sent alone; the third joins the flat one though their boxes are far apart. In the
       // joined list (0, 200) appears twice in a row, first to close the flat polygon and then as
       // the link.
       b.select_stock(kNullPen).poly_poly(EmfBuilder::kPolyPolygon,
                                          {{{0, 0}, {10, 0}, {10, 10}},
                                           {{0, 200}, {10, 200}, {5, 200}},
                                           {{100, 100}, {110, 100}, {110, 110}}});
     },
     {{"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
      {"fillpolygon",
       {{0, 200}, {10, 200}, {5, 200}, {0, 200}, {0, 200}, {100, 100}, {110, 100}, {110, 110}, {100, 100}}}}},
    {"PathTakesRectanglesButNotPolylines",
     [](EmfBuilder& b) {
       // The polyline is drawn at once even inside the bracket, while the rectangle, the
       // poly-polygon and the line are collected and dropped by the abort. The last rectangle
       // shows that drawing is direct again afterwards.
       b.record(EmfBuilder::kBeginPath)
           .poly(EmfBuilder::kPolyline, {{0, 0}, {10, 10}})
           .rectangle({0, 0, 50, 50})
           .poly_poly(EmfBuilder::kPolyPolygon, {kOuter})
           .move_to(3, 3)
           .line_to(4, 4)
           .record(EmfBuilder::kEndPath, {})
           .record(EmfBuilder::kAbortPath, {})
           .rectangle({1, 2, 3, 4});
     },
     {{"drawline", {{0, 0}, {10, 10}}}, {"fillpolygon", {{1, 2}, {3, 2}, {3, 4}, {1, 4}}}}},
    // A finished path reaches the page: filled with the brush, its figures
    // grouped as a poly-polygon's, and outlined with the pen.
    {"FillPathFillsItsFigures",
     [](EmfBuilder& b) {
       // The open line has two points and encloses no area, so just the triangle is expected.
       TriangleAndLinePath(b).record(EmfBuilder::kFillPath, {0, 0, 0, 0});
     },
     {{"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}},
    {"FillPathOfNestedFiguresCutsAHole",
     [](EmfBuilder& b) {
       // The fill mode is left at its default, ALTERNATE. Eleven points are expected: five for the
       // closed outer square, the link back to (0, 0), and five for the inner one.
       b.record(EmfBuilder::kBeginPath)
           .poly_poly(EmfBuilder::kPolyPolygon, {kOuter, kInner})
           .record(EmfBuilder::kEndPath)
           .record(EmfBuilder::kFillPath, {0, 0, 0, 0});
     },
     {{"fillpolygon", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {0, 0},
                       {25, 25}, {75, 25}, {75, 75}, {25, 75}, {25, 25}}}}},
    {"StrokePathOutlinesOpenAndClosedFigures",
     [](EmfBuilder& b) {
       // The closed triangle ends on its first point again and the open line keeps its two points.
       // The final line_to starts at (30, 30), so stroking must leave the current position alone.
       TriangleAndLinePath(b).record(EmfBuilder::kStrokePath, {0, 0, 0, 0}).line_to(40, 40);
     },
     {{"drawpolyline", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
      {"drawpolyline", {{20, 20}, {30, 30}}},
      {"drawline", {{30, 30}, {40, 40}}}}},
    {"StrokeAndFillPathFillsThenOutlines",
     [](EmfBuilder& b) {
       // Drawn directly, a rectangle with pen and brush is one fill of four points. Through a path
       // it becomes a closed figure of five points that is both filled and outlined.
       b.record(EmfBuilder::kBeginPath)
           .rectangle({0, 0, 10, 10})
           .record(EmfBuilder::kEndPath)
           .record(EmfBuilder::kStrokeAndFillPath, {0, 0, 0, 0});
     },
     {{"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"drawpolyline", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}}},
    {"PathWithNullPenAndHollowBrushDrawsNothing",
     [](EmfBuilder& b) {
       // With neither pen nor brush both halves of the record have nothing to draw, so the
       // expected list is empty.
       b.select_stock(kNullPen)
           .select_stock(kNullBrush)
           .record(EmfBuilder::kBeginPath)
           .rectangle({0, 0, 10, 10})
           .record(EmfBuilder::kEndPath)
           .record(EmfBuilder::kStrokeAndFillPath, {0, 0, 0, 0});
     },
     {}},
    {"MoveToAfterEndPathDiscardsThePath",
     [](EmfBuilder& b) {
       // The line inside the bracket makes no call. After the move_to, line_to draws straight to
       // the page from (1, 1) instead of adding to the path.
       b.record(EmfBuilder::kBeginPath).line_to(5, 5).record(EmfBuilder::kEndPath).move_to(1, 1).line_to(2, 2);
     },
     {{"drawline", {{1, 1}, {2, 2}}}}},
    {"CurvesAndArcsDrawNothing",
     [](EmfBuilder& b) {
       // The poly-polyline is in this list as well: although it consists of straight lines, no
       // call is expected for it.
       b.ellipse({0, 0, 10, 10})
           .record(EmfBuilder::kRoundRect, {0, 0, 10, 10, 3, 3})
           .record(EmfBuilder::kArc, {0, 0, 10, 10, 10, 5, 0, 5})
           .record(EmfBuilder::kPie, {0, 0, 10, 10, 10, 5, 0, 5})
           .record(EmfBuilder::kChord, {0, 0, 10, 10, 10, 5, 0, 5})
           .poly(EmfBuilder::kPolyBezier, {{0, 0}, {1, 5}, {2, 5}, {3, 0}})
           .poly_poly(EmfBuilder::kPolyPolyline, {kOuter});
     },
     {}},
    {"BezierToMovesTheCurrentPosition",
     [](EmfBuilder& b) { b.move_to(0, 0).poly(EmfBuilder::kPolyBezierTo, {{1, 5}, {2, 5}, {3, 0}}).line_to(9, 9); },
     {{"drawline", {{3, 0}, {9, 9}}}}},
    {"AngleArcOfHalfATurnEndsLeftOfItsCentre",
     [](EmfBuilder& b) { b.record(EmfBuilder::kAngleArc, {100, 100, 50, Bits(0), Bits(180)}).line_to(0, 0); },
     {{"drawline", {{50, 100}, {0, 0}}}}},
    // The cosine of the float quarter turn is just below zero.
    {"AngleArcOfAQuarterTurnTruncates",
     [](EmfBuilder& b) { b.record(EmfBuilder::kAngleArc, {100, 100, 50, Bits(0), Bits(90)}).line_to(0, 0); },
     {{"drawline", {{99, 50}, {0, 0}}}}},
    // Records that draw nothing still move the current position to their
    // last point, or leave it where it was.
    {"PolyPolylineMovesTheCurrentPosition",
     [](EmfBuilder& b) {
       // The new position is the last point of the last polyline, (4, 5), not the end of the
       // first.
       b.move_to(0, 0).poly_poly(EmfBuilder::kPolyPolyline, {{{1, 1}, {2, 2}}, {{3, 3}, {4, 5}}}).line_to(9, 9);
     },
     {{"drawline", {{4, 5}, {9, 9}}}}},
    {"PolyDrawMovesTheCurrentPosition",
     [](EmfBuilder& b) {
       testsupport::ByteWriter w;
       // The type bytes are 6 for a move and 2 for a line. Two of them leave the body off a
       // four-byte boundary, hence the padding.
       w.rect({0, 0, 6, 7}).u32(2).point({1, 1}).point({6, 7}).u8(0x06).u8(0x02).pad(4);
       b.move_to(0, 0).record_bytes(EmfBuilder::kPolyDraw, w.data()).line_to(9, 9);
     },
     {{"drawline", {{6, 7}, {9, 9}}}}},
    {"ArcsAndEllipsesKeepTheCurrentPosition",
     [](EmfBuilder& b) {
       // The closing line must start at (1, 2), so all six shapes, ArcTo included, leave the
       // position as move_to set it.
       b.move_to(1, 2)
           .ellipse({0, 0, 10, 10})
           .record(EmfBuilder::kRoundRect, {0, 0, 10, 10, 3, 3})
           .record(EmfBuilder::kArc, {0, 0, 10, 10, 10, 5, 0, 5})
           .record(EmfBuilder::kArcTo, {0, 0, 10, 10, 10, 5, 0, 5})
           .record(EmfBuilder::kChord, {0, 0, 10, 10, 10, 5, 0, 5})
           .record(EmfBuilder::kPie, {0, 0, 10, 10, 10, 5, 0, 5})
           .line_to(0, 0);
     },
     {{"drawline", {{1, 2}, {0, 0}}}}},
    // Inside a path, line-to and poly-polygon records only add to it but
    // still move the current position.
    {"PathRecordsMoveTheCurrentPosition",
     [](EmfBuilder& b) {
       // The position goes to (6, 6) and then to (20, 20), the last point given for the triangle
       // rather than its start. The abort drops the figures but not the position.
       b.record(EmfBuilder::kBeginPath)
           .move_to(0, 0)
           .poly(EmfBuilder::kPolylineTo, {{5, 5}, {6, 6}})
           .poly_poly(EmfBuilder::kPolyPolygon, {{{10, 10}, {20, 10}, {20, 20}}})
           .record(EmfBuilder::kAbortPath)
           .line_to(0, 0);
     },
     {{"drawline", {{20, 20}, {0, 0}}}}},
    // A flat polygon overlaps no box of its own; the first later polygon
    // whose box overlaps it brings every polygon up to it into the group.
    {"PolyPolygonAlternateJoinsUpToTheOverlappingPolygon",
     [](EmfBuilder& b) {
       // The third triangle, at x 100 to 110, touches none of the other boxes, yet it is in the
       // group because it stands before the fourth, whose box crosses the flat polygon. Each
       // polygon is closed, and (0, 0), the group's first point, links it to the next.
       b.select_stock(kNullPen).poly_poly(EmfBuilder::kPolyPolygon, {{{0, 0}, {10, 0}, {10, 10}},
                                                                     {{0, 5}, {50, 5}},
                                                                     {{100, 0}, {110, 0}, {110, 10}},
                                                                     {{20, 0}, {30, 0}, {30, 10}}});
     },
     {{"fillpolygon", {{0, 0}, {10, 0}, {10, 10}, {0, 0},
                       {0, 0}, {0, 5}, {50, 5}, {0, 5},
                       {0, 0}, {100, 0}, {110, 0}, {110, 10}, {100, 0},
                       {0, 0}, {20, 0}, {30, 0}, {30, 10}, {20, 0}}}}},
    {"RecordsWithoutPointsDrawNothingAndKeepThePosition",
     [](EmfBuilder& b) {
       // The poly-polygon holds one polygon of zero points, so empty entries are covered as well
       // as empty records. The last line shows that the position is still (3, 3).
       b.move_to(3, 3)
           .poly(EmfBuilder::kPolylineTo, {})
           .poly(EmfBuilder::kPolyline, {})
           .poly(EmfBuilder::kPolygon, {})
           .poly_poly(EmfBuilder::kPolyPolygon, {{}})
           .line_to(4, 4);
     },
     {{"drawline", {{3, 3}, {4, 4}}}}},
    {"NullPenDrawsNoLines",
     [](EmfBuilder& b) {
       // The polyline covers the null pen on its own record as well as on line_to.
       b.select_stock(kNullPen).move_to(0, 0).line_to(5, 5).poly(EmfBuilder::kPolyline, {{1, 1}, {2, 2}});
     },
     {}},
    {"ExtendedNullPenDrawsNoLines",
     [](EmfBuilder& b) { b.ext_create_pen(3, 0x00010005, 4, 0, 0xFF).select_object(3).move_to(0, 0).line_to(5, 5); },
     {}},
};

// RenderTest supplies the output and the player, the parameter interface supplies the case, and
// set-up runs anew for each case.
class RenderLines : public RenderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RenderLines, DrawsWhatTheRecordsAskFor) {
  const LineCase& c = GetParam();
  EmfBuilder b;
  // Colours are COLORREFs with red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
  // Handles 1 and 2 are taken here; a case that creates its own object needs another index, as the
  // extended pen does with 3.
  b.create_pen(1, PS_SOLID, 2, 0x0000FF).select_object(1).create_brush(2, BS_SOLID, 0xFF0000).select_object(2);
  c.records(b);
  const std::vector<Call> calls = Play(b);
  // Must stop the test on a mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(calls.size(), c.expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].op, c.expected[i].op);
    // A fill ends in three colour numbers; the line calls end in a width and three colour numbers.
    // These are cut off so that just the coordinates are compared.
    const size_t trailing = calls[i].op == "fillpolygon" ? 3 : 4;
    EXPECT_EQ(PointsOf(calls[i], trailing), Pts(c.expected[i].pts));
  }
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Records, RenderLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A separate fixture, because googletest does not allow TEST_F and TEST_P in one suite.
class RenderLineStyle : public RenderTest {};

// Lines carry the pen's width in twips and its colour; fills the brush's
// colour; everything at the controller's opacity.
TEST_F(RenderLineStyle, PenAndBrushColoursAndWidth) {
  EmfBuilder b;
  b.create_pen(1, PS_DASH, 3, 0x00336699).select_object(1).create_brush(2, BS_SOLID, 0x00112233).select_object(2);
  b.move_to(0, 0).line_to(10, 0).poly(EmfBuilder::kPolygon, {{0, 0}, {5, 0}, {5, 5}});
  // Set on the output before playing, since the calls are recorded while the metafile plays.
  out_->m_alpha = 0.5f;
  const auto calls = Play(b);
  ASSERT_EQ(calls.size(), 3u);
  const float s = out_->m_twipsScale;
  // A drawline call lists two points, the width, then red, green and blue, so the width is at
  // index 4. For the pen 0x00336699 the colour reads 0x99, 0x66, 0x33.
  EXPECT_EQ(calls[0].args[4], static_cast<float>(3) * s);
  EXPECT_EQ((std::vector<double>{calls[0].args[5], calls[0].args[6], calls[0].args[7]}),
            (std::vector<double>{0x99, 0x66, 0x33}));
  EXPECT_EQ(calls[0].alpha, 0.5f);
  const auto& outline = calls[1].args;
  // The polyline call takes its width as a whole number, so the scaled width is truncated here
  // while the single line keeps its fraction.
  EXPECT_EQ(outline[outline.size() - 4], static_cast<int>(static_cast<float>(3) * s)) << "the width argument";
  const auto& fill = calls[2].args;
  EXPECT_EQ((std::vector<double>(fill.end() - 3, fill.end())), (std::vector<double>{0x33, 0x22, 0x11}));
}

// Counts of a poly-polygon that ask for more points than the record holds
// draw nothing (the renderer checks them itself as well).
TEST_F(RenderLineStyle, PolyPolygonCountsBeyondThePointsDrawNothing) {
  // The renderer is called directly, without a metafile or the player, so it is the renderer's own
  // check that runs. The output, the mode and the scale have to be set by hand for that.
  CEmfRenderer r;
  r.m_pOutput = out_.get();
  r.m_bOutputMode = TRUE;
  r.m_twipsScale = out_->m_twipsScale;
  r.SelectBrush(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  r.SelectPen(static_cast<HPEN>(GetStockObject(BLACK_PEN)));
  // Without a brush the polygon might draw nothing for that reason alone, and the comparison below
  // would pass without testing the counts.
  ASSERT_NE(r.m_pBrush, nullptr);
  const POINTL pts[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The counts ask for 3 + 3 = 6 points where 4 are given. The first polygon alone would fit, but
  // it must not be drawn either.
  const DWORD tooMany[2] = {3, 3};
  const size_t before = outputtest::Rec().calls.size();
  r.PolyPolygon(pts, 4, tooMany, 2);
  r.PolyPolyline(pts, 4, tooMany, 2);
  EXPECT_EQ(outputtest::Rec().calls.size(), before);
  // 2 + 2 uses up the four points exactly. With the same set-up this does draw, so the silence
  // before came from the counts.
  const DWORD fits[2] = {2, 2};
  r.PolyPolygon(pts, 4, fits, 2);
  EXPECT_GT(outputtest::Rec().calls.size(), before);
}

// Curves of a finished path are flattened: the filled outline runs from the
// figure's start through points inside the curve's control polygon to its
// end, and the outline drawn after it follows the same points.
TEST_F(RenderLineStyle, CurvesOfAFinishedPathAreFlattened) {
  EmfBuilder b;
  b.create_pen(1, PS_SOLID, 2, 0x0000FF).select_object(1).create_brush(2, BS_SOLID, 0xFF0000).select_object(2);
  b.record(EmfBuilder::kBeginPath)
      .move_to(0, 0)
      .poly(EmfBuilder::kPolyBezierTo, {{0, 400}, {400, 400}, {400, 0}})
      .record(EmfBuilder::kCloseFigure)
      .record(EmfBuilder::kEndPath)
      .record(EmfBuilder::kStrokeAndFillPath, {0, 0, 0, 0});
  const std::vector<Call> calls = Play(b);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "fillpolygon");
  EXPECT_EQ(calls[1].op, "drawpolyline");
  const std::vector<double> fill = PointsOf(calls[0], 3);
  // PointsOf returns x and y as separate numbers, so 16 of them are 8 points.
  ASSERT_GT(fill.size(), 2u * 8);  // more than the four points of the control polygon
  EXPECT_EQ(std::vector<double>(fill.begin(), fill.begin() + 2), Pts({{0, 0}}));
  // The end of the curve is searched for instead of read from the back, because closing the figure
  // puts its start point last.
  bool reachesEnd = false;
  const std::vector<double> end = Pts({{400, 0}});
  for (size_t i = 0; i + 1 < fill.size(); i += 2) {
    // A Bezier curve stays within the hull of its control points, here the square from 0 to 400.
    // The small margin allows for float rounding.
    EXPECT_GE(fill[i], X(0) - 1e-3);
    EXPECT_LE(fill[i], X(400) + 1e-3);
    EXPECT_GE(fill[i + 1], Y(0) - 1e-3);
    EXPECT_LE(fill[i + 1], Y(400) + 1e-3);
    // Compared exactly: the flattened outline has to contain the curve's end point itself, not one
    // close to it.
    reachesEnd |= fill[i] == end[0] && fill[i + 1] == end[1];
  }
  EXPECT_TRUE(reachesEnd);
  EXPECT_EQ(PointsOf(calls[1], 4), fill);
}

// Curves with huge coordinates are flattened into a bounded number of
// points: the tolerance follows the path's size.
TEST_F(RenderLineStyle, HugeCurvesFlattenIntoFewPoints) {
  std::vector<EmfPoint> curve;
  const int curves = 300;
  for (int i = 0; i < curves; ++i) {
    // Both values fit in 32 bits, but the distance between them, 4,000,000,000, does not fit a
    // signed 32-bit number. The path's size therefore has to be worked out in a wider type.
    const int32_t far = (i % 2) ? 2000000000 : -2000000000;
    curve.push_back({far, far});
    curve.push_back({-far, far});
    // Each curve ends near the origin, which is where the next one starts, so all 300 swing out to
    // the far corners and back.
    curve.push_back({i, -i});
  }
  EmfBuilder b;
  b.create_pen(1, PS_SOLID, 2, 0x0000FF).select_object(1).create_brush(2, BS_SOLID, 0xFF0000).select_object(2);
  b.record(EmfBuilder::kBeginPath)
      .move_to(0, 0)
      .poly(EmfBuilder::kPolyBezierTo, curve)
      .record(EmfBuilder::kEndPath)
      .record(EmfBuilder::kFillPath, {0, 0, 0, 0});
  const std::vector<Call> calls = Play(b);
  ASSERT_EQ(calls.size(), 1u);
  const size_t points = PointsOf(calls[0], 3).size() / 2;
  // More than one point per curve shows that the curves were not dropped. The upper limit is 300 *
  // 64 + 2 = 19202 points, which a fixed tolerance could exceed at this size.
  EXPECT_GT(points, static_cast<size_t>(curves));
  EXPECT_LE(points, static_cast<size_t>(curves) * 64 + 2);
}

}  // namespace
