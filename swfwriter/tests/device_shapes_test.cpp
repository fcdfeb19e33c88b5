// The swf device's shapes: fills sharing or not sharing a shape, the repair
// of degenerate fills, gradients, clip levels, and the system's lines,
// polylines and polygons in twips.
#include <gtest/gtest.h>

#include <cmath>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tests/device_test_util.h"

namespace {

using namespace device_test;
using Codes_t = std::vector<uint16_t>;

// Device::Finish saves each movie as <test output>/device_shapes_test/<name>.swf, so the movies
// written by these tests need names of their own, also between the passes of a loop.
const char *kFolder = "device_shapes_test";

// A path in pixels from points; a closing line is given explicitly.
gfxline *Path(std::initializer_list<std::pair<double, double>> points) {
  // link points at the pointer to fill next: first itself, then the next field of the node added
  // last. An empty list therefore returns nullptr.
  gfxline *first = nullptr, **link = &first;
  bool move = true;
  for (auto [x, y] : points) {
    // The last node's next is not set here, so the end of the list relies on zeroed memory. The
    // caller owns the list and releases it with gfxline_free.
    gfxline *node = (gfxline *)mem_calloc(sizeof(gfxline));
    node->type = move ? gfx_moveTo : gfx_lineTo;
    node->x = x;
    node->y = y;
    *link = node;
    link = &node->next;
    move = false;
  }
  return first;
}



// Uses EXPECT because gtest's ASSERT macros return without a value and can't stand in a function
// that returns one. After a failed decode the caller goes on with whatever was decoded.
lwtest::ShapeTag Shape(const SwfTag *tag) {
  lwtest::ShapeTag s = lwtest::DecodeShapeTag(*tag);
  EXPECT_TRUE(s.ok) << s.error;
  return s;
}

// Both passes draw the same two red triangles. With draw order kept, each gets a shape and a
// placement; with ignoredraworder, both outlines end up in one shape placed once.
TEST(DeviceShapes, EachFillIsAShapeOfItsOwnUnlessDrawOrderIsIgnored) {
  for (bool ignore : {false, true}) {
    Device d;
    if (ignore) d->setparameter(d.get(), "ignoredraworder", "1");
    d.StartPage(100, 100);
    gfxcolor red = {255, 255, 0, 0};
    gfxline *a = Path({{1, 1}, {11, 1}, {11, 11}, {1, 1}});
    gfxline *b = Path({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
    d->fill(d.get(), a, &red);
    d->fill(d.get(), b, &red);
    gfxline_free(a);
    gfxline_free(b);
    SwfMovie movie = d.Finish(kFolder, ignore ? "fills_shared" : "fills_apart");
    std::vector<const SwfTag *> drawn = Drawn(movie);
    if (!ignore) {
      ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
      continue;
    }
    ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
    lwtest::ShapeTag s = Shape(drawn[0]);
    // ID 1 is already taken when the page has been started, so the first shape a test draws gets
    // 2.
    EXPECT_EQ(s.id, 2);
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].color, (lwtest::Rgba{255, 0, 0, 255}));
    ASSERT_EQ(s.lines.size(), 1u);
    // A plain fill still carries one line style, of width 0. The style record below then has to
    // switch it off by index.
    EXPECT_EQ(s.lines[0].width, 0);
    // Fill style switched on and the line style explicitly off (index 0).
    const lwtest::ShapeRecord &style = s.shape.records[0];
    ASSERT_EQ(style.kind, lwtest::ShapeRecord::StyleChange);
    // 10 is 2 + 8, the SWF flags for a new fill style 0 and a new line style. Without the 8 bit a
    // line index of 0 would only mean that the record leaves the line style alone.
    EXPECT_EQ(style.flags & 10, 10);
    EXPECT_EQ(style.fill0, 1u);
    EXPECT_EQ(style.line, 0u);
    std::vector<lwtest::PathPoint> path = lwtest::ShapePath(s.shape.records);
    // Two outlines of four points each, one move and three lines. Index 4 is thus the move that
    // starts the second outline, at 20 pixels * 20 = 400 twips.
    ASSERT_EQ(path.size(), 8u);
    EXPECT_EQ(path[4].op, lwtest::PathPoint::Move);
    EXPECT_EQ(path[4].x, 400);
    // Exact bounds of both areas (filled areas do not grow by a line width).
    EXPECT_EQ(s.bounds, (lwtest::Rect{20, 600, 20, 600}));
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[1]->body);
    EXPECT_EQ(p.id, 2);
    EXPECT_EQ(p.depth, 3);
  }
}

TEST(DeviceShapes, StrokesShareTheShapeWhileColourAndWidthStay) {
  Device d;
  d.StartPage(100, 100);
  gfxcolor blue = {255, 0, 0, 255}, green = {255, 0, 255, 0};
  gfxline *a = Path({{1, 1}, {50, 1}});
  gfxline *b = Path({{1, 5}, {50, 5}});
  d->stroke(d.get(), a, 1.0, &blue, 1, 1, 1);
  d->stroke(d.get(), b, 1.0, &blue, 1, 1, 1);
  // Draws the geometry of the first stroke again, so only the colour can be what starts the second
  // shape.
  d->stroke(d.get(), a, 1.0, &green, 1, 1, 1);
  gfxline_free(a);
  gfxline_free(b);
  SwfMovie movie = d.Finish(kFolder, "strokes");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
  lwtest::ShapeTag first = Shape(drawn[0]);
  // One pixel is 20 twips. The margin in the bounds below is therefore 30: the left edge, 20 - 30
  // = -10, is cut to 0, and the right edge becomes 1000 + 30.
  EXPECT_EQ(first.lines[0].width, 20);
  EXPECT_EQ(first.lines[0].color, (lwtest::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(lwtest::ShapePath(first.shape.records).size(), 4u);
  // A line's bounds grow by one and a half line widths.
  EXPECT_EQ(first.bounds, (lwtest::Rect{0, 1000 + 30, 0, 100 + 30}));  // cut at the page
}

TEST(DeviceShapes, LineWidthRounding) {
  // Widths become truncated twips, but a width above zero must not vanish: 0.01 * 20 = 0.2 gives
  // 1, while 0.0 stays 0.
  const std::pair<double, int> cases[] = {{1.0, 20}, {0.0, 0}, {0.01, 1}, {0.1, 2}, {2.5, 50}};
  for (auto [width, twips] : cases) {
    // A fresh device for each case keeps the previous width out of the result. No page is needed,
    // as only the state is read.
    Device d;
    swf_setlinewidth(d.get(), width);
    EXPECT_EQ(swf_state(d.get())->line_width, twips) << width;
  }
}

TEST(DeviceShapes, AFillNarrowerThanATwipBecomesAHairline) {
  Device d;
  d.StartPage(100, 100);
  gfxcolor c = {255, 10, 20, 30};
  // In twips the right edge is 10.02 * 20 = 200.4, which truncates to 200, the same as the left
  // edge. The rectangle loses its width but keeps its height from 200 to 600.
  gfxline *thin = Path({{10, 10}, {10.02, 10}, {10.02, 30}, {10, 30}, {10, 10}});
  d->fill(d.get(), thin, &c);
  gfxline_free(thin);
  // The replacement happens when the shape ends, not inside fill, so this call must come before
  // the state is checked.
  d->endclip(d.get());  // ends the shape
  // The line style of later strokes is again the caller's.
  EXPECT_EQ(swf_state(d.get())->line_width, 0);
  EXPECT_EQ(swf_state(d.get())->line_color.r, 0);
  SwfMovie movie = d.Finish(kFolder, "hairline");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
  lwtest::ShapeTag s = Shape(drawn[0]);
  EXPECT_EQ(s.id, 2);  // the cancelled shape's ID again
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].width, 1);  // trunc(0.05 * 20)
  EXPECT_EQ(s.lines[0].color, (lwtest::Rgba{10, 20, 30, 255}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(s.shape.records);
  // The five points of the outline are replaced by a single line, one move and one lineTo, along
  // the side that still has a length.
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].x, 200);
  EXPECT_EQ(path[0].y, 200);
  EXPECT_EQ(path[1].x, 200);
  EXPECT_EQ(path[1].y, 600);
  // The bounds are exactly the two end points and have no width: unlike a stroke's bounds, they
  // get no margin for the line.
  EXPECT_EQ(s.bounds, (lwtest::Rect{200, 200, 200, 600}));
}

TEST(DeviceShapes, AFillThatCollapsesToAPointIsDroppedAndItsIdReused) {
  Device d;
  d.StartPage(100, 100);
  gfxcolor c = {255, 1, 2, 3};
  // 10.01 * 20 = 200.2 truncates to 200 in both directions, so all four points coincide and not
  // even a hairline is left to draw.
  gfxline *dot = Path({{10, 10}, {10.01, 10}, {10.01, 10.01}, {10, 10}});
  d->fill(d.get(), dot, &c);
  gfxline_free(dot);
  // The open shape holds ID 2 until endclip ends it; only then is it found to be empty and the
  // counter set back to 1.
  EXPECT_EQ(swf_state(d.get())->id_counter, 2);
  d->endclip(d.get());
  EXPECT_EQ(swf_state(d.get())->id_counter, 1);
  float xs[3] = {0, 100, 0}, ys[3] = {0, 0, 100};
  // This visible triangle shows the reuse in the file: it gets ID 2, where a lost ID would have
  // made it 3. Its coordinates are twips, not pixels.
  d->fillpolygon(d.get(), xs, ys, 3, 9, 9, 9, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "dot");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
  EXPECT_EQ(Shape(drawn[0]).id, 2);
}

// The counter may only step back if the cancelled shape's ID was the last one given out. Here ID 3
// was taken meanwhile, so 2 stays a gap; stepping back would hand out 3 twice.
TEST(DeviceShapes, ACancelledShapeKeepsAnIdTakenAfterIt) {
  Device d;
  d.StartPage(100, 100);
  gfxcolor c = {255, 1, 2, 3};
  gfxline *dot = Path({{10, 10}, {10.01, 10}, {10, 10}});
  d->fill(d.get(), dot, &c);  // shape 2 open
  gfxline_free(dot);
  int other = swf_getnewid(d.get());  // e.g. a font loaded meanwhile
  EXPECT_EQ(other, 3);
  d->endclip(d.get());  // the shape is cancelled
  EXPECT_EQ(swf_state(d.get())->id_counter, 3);
  EXPECT_EQ(swf_getnewid(d.get()), 4);
}

TEST(DeviceShapes, GradientFills) {
  for (int type : {0, 1}) {
    Device d;
    d.StartPage(100, 100);
    // The stops form a linked list through their last member. They live on the stack, so nothing
    // has to free them, but the array must outlast the fillgradient call.
    gfxgradient stops[3] = {};
    stops[0] = {{255, 255, 0, 0}, 0.0f, &stops[1]};
    stops[1] = {{128, 0, 255, 0}, 0.5f, &stops[2]};
    stops[2] = {{255, 0, 0, 255}, 1.0f, nullptr};
    // The four scale and rotation entries all differ, so a mix-up of m01 and m10 in the written
    // matrix would show.
    gfxmatrix m = {0.3, 0.1, 10.5, -0.2, 0.4, 20.25};
    gfxline *area = Path({{5, 5}, {45, 5}, {45, 35}, {5, 35}, {5, 5}});
    d->fillgradient(d.get(), area, stops, type, &m);
    gfxline_free(area);
    SwfMovie movie = d.Finish(kFolder, type ? "gradient_linear" : "gradient_radial");
    std::vector<const SwfTag *> drawn = Drawn(movie);
    ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
    lwtest::ShapeTag s = Shape(drawn[0]);
    ASSERT_EQ(s.fills.size(), 1u);
    const lwtest::FillStyle &f = s.fills[0];
    // 0x10 is SWF's linear gradient and 0x12 its radial one, so type 1 means linear and type 0
    // radial.
    EXPECT_EQ(f.type, type ? 0x10 : 0x12);
    // The expected values repeat the device's arithmetic, truncation included: scale and rotation
    // times 80, as in 0.4 * 80 = 32, and translation times 20, as in 10.5 * 20 = 210.
    EXPECT_EQ(f.matrix.sx, (int)(m.m00 * 80));
    EXPECT_EQ(f.matrix.r1, (int)(m.m10 * 80));
    EXPECT_EQ(f.matrix.r0, (int)(m.m01 * 80));
    EXPECT_EQ(f.matrix.sy, (int)(m.m11 * 80));
    EXPECT_EQ(f.matrix.tx, (int)(m.tx * 20));
    EXPECT_EQ(f.matrix.ty, (int)(m.ty * 20));
    ASSERT_EQ(f.gradient.size(), 3u);
    EXPECT_EQ(f.gradient[0].first, 0);
    // Stop positions 0 to 1 map to 0 to 255 and are truncated: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(f.gradient[1].first, (uint8_t)(0.5f * 255.0));
    EXPECT_EQ(f.gradient[2].first, 255);
    // The stop was given as alpha, red, green, blue and is read back as red, green, blue, alpha.
    // Its alpha of 128 must survive.
    EXPECT_EQ(f.gradient[1].second, (lwtest::Rgba{0, 255, 0, 128}));
    // A gradient shape has no line style at all, whereas a plain fill writes one of width 0.
    EXPECT_TRUE(s.lines.empty());
    EXPECT_EQ(s.bounds, (lwtest::Rect{100, 900, 100, 700}));
    EXPECT_EQ(lwtest::ShapePath(s.shape.records).size(), 5u);
  }
}

TEST(DeviceShapes, AClipMasksWhatIsPlacedUntilItEnds) {
  Device d;
  d.StartPage(100, 100);
  gfxline *clip = Path({{0, 0}, {50, 0}, {50, 50}, {0, 0}});
  d->startclip(d.get(), clip);
  // The path is freed while the clip is still open, so startclip must not keep a pointer to it.
  gfxline_free(clip);
  float xs[3] = {0, 2000, 0}, ys[3] = {0, 0, 2000};
  d->fillpolygon(d.get(), xs, ys, 3, 1, 2, 3, 1.0f);
  d->fillpolygon(d.get(), xs, ys, 3, 4, 5, 6, 1.0f);
  d->endclip(d.get());
  d->fillpolygon(d.get(), xs, ys, 3, 7, 8, 9, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "clip");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2,
                                     kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
  lwtest::ShapeTag c = Shape(drawn[0]);
  EXPECT_EQ(c.fills[0].color, (lwtest::Rgba{0, 0, 0, 255}));
  lwtest::PlaceObject2 place = lwtest::DecodePlaceObject2(drawn[1]->body);
  EXPECT_EQ(place.id, c.id);
  EXPECT_EQ(place.depth, 3);
  // The clip sits at depth 3 and the fills inside at 4 and 5, so 5 is the last depth it masks. The
  // placement precedes those fills in the movie, yet its clip depth is known only once the clip
  // ends.
  EXPECT_EQ(place.clip_depth, 5);  // the two fills inside, not the third
  EXPECT_EQ(lwtest::DecodePlaceObject2(drawn[5]->body).depth, 5);
  EXPECT_EQ(lwtest::DecodePlaceObject2(drawn[7]->body).depth, 6);
}

TEST(DeviceShapes, AClipWithoutAreaIsOnlyMoves) {
  Device d;
  d.StartPage(100, 100);
  // A single point gives a path of one move and no area. The clip must still write a shape and a
  // placement, so that the following endclip has a level to close.
  gfxline *clip = Path({{12.7, 30.2}});
  d->startclip(d.get(), clip);
  d->endclip(d.get());
  d->startclip(d.get(), nullptr);
  d->endclip(d.get());
  gfxline_free(clip);
  SwfMovie movie = d.Finish(kFolder, "clip_empty");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(Shape(drawn[0]).shape.records);
  ASSERT_FALSE(path.empty());
  for (const auto &p : path) EXPECT_EQ(p.op, lwtest::PathPoint::Move);
  // 12.7 is cut to 12 pixels and then scaled, 12 * 20 = 240, where scaling first would give 254.
  // In the same way 30.2 gives 600, not 604.
  EXPECT_EQ(path.back().x, 240);  // the first point in whole pixels
  EXPECT_EQ(path.back().y, 600);
  path = lwtest::ShapePath(Shape(drawn[2]).shape.records);
  // A null path has no first point to go to, so the shape is a single move to the origin.
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].op, lwtest::PathPoint::Move);
  EXPECT_EQ(path[0].x, 0);
  EXPECT_EQ(path[0].y, 0);
}

TEST(DeviceShapes, TooManyClipLevelsLeaveNoEmptyPlacement) {
  Device d;
  d.StartPage(100, 100);
  gfxline *clip = Path({{0, 0}, {50, 0}, {50, 50}, {0, 0}});
  Diagnostics diag;
  // The device holds at most 127 levels. Calls 128 to 130 open none and log one warning each,
  // hence the count of 3.
  for (int k = 0; k < 130; k++) d->startclip(d.get(), clip);
  gfxline_free(clip);
  EXPECT_EQ(swf_state(d.get())->clip_count, 127);
  EXPECT_EQ(diag.count("<warning> Too many clip levels."), 3);
  // Finish calls endclip only once, so nearly all levels are still open when the page ends. Their
  // placements have to be completed there or in finish, or their bodies would stay empty.
  SwfMovie movie = d.Finish(kFolder, "clip_levels");
  int clips = 0;
  for (const SwfTag *t : TagsOf(movie, kPlaceObject2)) {
    ASSERT_FALSE(t->body.empty());
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(t->body);
    // 65535 marks the clip placement of the page itself, the same one Drawn looks for, and is not
    // one of the clips made here.
    if (p.clip_depth && *p.clip_depth != 65535) clips++;
  }
  // The three refused clips count too: they open no level but still leave a complete placement
  // with a clip depth.
  EXPECT_EQ(clips, 130);
}

TEST(DeviceShapes, EndClipWithoutALevelOnlyLogs) {
  Device d;
  d->startpage(d.get(), 10, 10);
  // Declared after the device and so destroyed first: the previous sink is back in place before
  // the device's destructor finishes the movie.
  Diagnostics diag;
  d->endclip(d.get());
  EXPECT_TRUE(diag.contains("<error> Invalid end of clipping region"));
}

TEST(DeviceShapes, DrawLineInTwips) {
  Device d;
  d.StartPage(100, 100);
  // Coordinates and width are twips already and are not scaled by 20. The width 25.7 is truncated
  // to 25. The alpha of 0.5 leaves no trace, as DefineShape2 stores colours without alpha.
  EXPECT_EQ(d->drawline(d.get(), 300.0f, 410.0f, 150.0f, 920.0f, 25.7f, 10, 20, 30, 0.5f), 0);
  SwfMovie movie = d.Finish(kFolder, "drawline");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape2, kPlaceObject2}));
  lwtest::ShapeTag s = Shape(drawn[0]);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].width, 25);
  EXPECT_EQ(s.lines[0].color, (lwtest::Rgba{10, 20, 30, 255}));  // RGB only
  EXPECT_TRUE(s.fills.empty());
  // The bounds are the sorted end points, since the line runs from right to left, and have no
  // margin for the width of 25.
  EXPECT_EQ(s.bounds, (lwtest::Rect{150, 300, 410, 920}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(s.shape.records);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].x, 300);
  EXPECT_EQ(path[0].y, 410);
  EXPECT_EQ(path[1].x, 150);
  EXPECT_EQ(path[1].y, 920);
  lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[1]->body);
  EXPECT_FALSE(p.matrix.has_value());
}

// Twips arrive as floats and are divided by 20 in double: every whole twip
// lands exactly where it was given.
TEST(DeviceShapes, WholeTwipsSurviveTheWayThroughPixels) {
  Device d;
  // 2000 pixels are 40000 twips, so all lines lie well inside the page.
  d->startpage(d.get(), 2000, 2000);
  // Each call makes a DefineShape2 of its own, which lets the loop below match the shapes to x by
  // their order. A value such as 3001 / 20 = 150.05 has no exact binary form, so a careless
  // conversion back could end at 3000.
  for (int x = 0; x < 4000; x += 1) d->drawline(d.get(), (float)x, 7.0f, (float)x + 1, 3001.0f, 1, 0, 0, 0, 1);
  gfxresult *r = d->finish(d.get());
  // With the result handed over, the Device's destructor destroys it. The tags walked below belong
  // to it and must live until then.
  d.result = r;
  int x = 0, mismatches = 0;
  for (TAG *t = ((SWF *)r->internal)->firstTag; t; t = t->next) {
    if (t->id != kDefineShape2) continue;
    SwfTag tag;
    tag.code = t->id;
    tag.body.assign(t->data, t->data + t->len);
    std::vector<lwtest::PathPoint> path = lwtest::ShapePath(lwtest::DecodeShapeTag(tag).shape.records);
    // Mismatches are counted, so a systematic rounding error gives one failure instead of
    // thousands. The size is tested first because the indices below it need two points.
    if (path.size() != 2 || path[0].x != x || path[0].y != 7 || path[1].x != x + 1 || path[1].y != 3001)
      mismatches++;
    x++;
  }
  EXPECT_EQ(x, 4000);
  EXPECT_EQ(mismatches, 0);
}

TEST(DeviceShapes, DrawPolyline) {
  Device d;
  d.StartPage(100, 100);
  // The last x is 50.5, which truncates to 50; that value turns up both in the left bound and in
  // the last point.
  float xs[4] = {100, 900, 900, 50.5f}, ys[4] = {100, 120, 700, 40};
  d->drawpolyline(d.get(), xs, ys, 1, 0, 1, 2, 3, 1.0f);  // one point: nothing
  d->drawpolyline(d.get(), xs, ys, 0, 0, 1, 2, 3, 1.0f);
  d->drawpolyline(d.get(), xs, ys, 4, 0, 1, 2, 3, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "polyline");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape2, kPlaceObject2}));
  lwtest::ShapeTag s = Shape(drawn[0]);
  // The width 0 passed to drawpolyline is raised to 1 twip, unlike in swf_setlinewidth, where 0
  // stays 0.
  EXPECT_EQ(s.lines[0].width, 1);
  EXPECT_EQ(s.bounds, (lwtest::Rect{50, 900, 40, 700}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(s.shape.records);
  // Four points in, four out: a polyline is not closed back to its start.
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[2].x, 900);
  EXPECT_EQ(path[2].y, 700);
  EXPECT_EQ(path[3].x, 50);
  EXPECT_EQ(path[3].y, 40);
}

TEST(DeviceShapes, FillPolygon) {
  Device d;
  d.StartPage(100, 100);
  float xs[4] = {100, 900, 500, 100}, ys[4] = {100, 100, 700, 100};
  // Two points enclose no area, so the call returns 0 and adds no shape; the tag list below holds
  // only the other two polygons.
  EXPECT_EQ(d->fillpolygon(d.get(), xs, ys, 2, 1, 2, 3, 1.0f), 0);
  EXPECT_EQ(d->fillpolygon(d.get(), xs, ys, 4, 1, 2, 3, 1.0f), 1);  // closed already
  // Only the first three points are passed, so the device must add the line back to (100, 100).
  // That makes four path points, as many as in the polygon closed by its caller.
  EXPECT_EQ(d->fillpolygon(d.get(), xs, ys, 3, 4, 5, 6, 0.5f), 1);  // closed by the device
  SwfMovie movie = d.Finish(kFolder, "fillpolygon");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
  std::vector<lwtest::PathPoint> closed = lwtest::ShapePath(Shape(drawn[0]).shape.records);
  std::vector<lwtest::PathPoint> open = lwtest::ShapePath(Shape(drawn[2]).shape.records);
  EXPECT_EQ(closed.size(), 4u);
  EXPECT_EQ(open.size(), 4u);
  EXPECT_EQ(open.back().x, 100);
  EXPECT_EQ(open.back().y, 100);
  // Opacity becomes a truncated byte: 255 * 0.5 = 127.5 gives 127.
  EXPECT_EQ(Shape(drawn[2]).fills[0].color, (lwtest::Rgba{4, 5, 6, (uint8_t)(int)(255 * 0.5f)}));
  // A transparent fill draws nothing.
  Device e;
  e.StartPage(100, 100);
  // Returns 1 although nothing is drawn: a transparent polygon counts as handled, unlike one with
  // too few points.
  EXPECT_EQ(e->fillpolygon(e.get(), xs, ys, 3, 4, 5, 6, 0.0f), 1);
  // Drawn returns pointers into the movie, which is a temporary here. Checking empty() in the same
  // expression is fine, but the vector must not be kept.
  EXPECT_TRUE(Drawn(e.Finish(kFolder, "fillpolygon_transparent")).empty());
}

TEST(DeviceShapes, NormalizedPositionsMoveTheShapeByItsFirstPoint) {
  for (bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "stroke" : "fill");
    Device d;
    d->setparameter(d.get(), "normalize_polygon_positions", "1");
    d.StartPage(100, 100);
    gfxcolor c = {255, 0, 0, 0};
    // The first point is (10, 20) pixels, or (200, 400) twips. That offset is taken out of the
    // outline and put into the placement's matrix, so the area stays where it was on the page.
    gfxline *area = Path({{10, 20}, {30, 20}, {30, 40}, {10, 20}});
    if (stroke)
      d->stroke(d.get(), area, 1, &c, gfx_capRound, gfx_joinRound, 4);
    else
      d->fill(d.get(), area, &c);
    gfxline_free(area);
    SwfMovie movie = d.Finish(kFolder, stroke ? "normalized_stroke" : "normalized");
    std::vector<const SwfTag *> drawn = Drawn(movie);
    ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
    std::vector<lwtest::PathPoint> path = lwtest::ShapePath(Shape(drawn[0]).shape.records);
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path[0].x, 0);
    EXPECT_EQ(path[0].y, 0);
    // Relative to the first point, 30 pixels become (30 - 10) * 20 = 400 twips; the matrix's 200
    // brings them back to 600.
    EXPECT_EQ(path[2].x, 400);
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[1]->body);
    ASSERT_TRUE(p.matrix.has_value());
    EXPECT_EQ(p.matrix->tx, 200);
    EXPECT_EQ(p.matrix->ty, 400);
  }
}

TEST(DeviceShapes, ShowClipShapesAndMarkAddVisibleExtras) {
  Device d;
  d->setparameter(d.get(), "showclipshapes", "1");
  d->setparameter(d.get(), "mark", "ABC");
  d.StartPage(100, 100);
  gfxline *clip = Path({{0, 0}, {50, 0}, {50, 50}, {0, 0}});
  d->startclip(d.get(), clip);
  gfxline_free(clip);
  d->endclip(d.get());
  SwfMovie movie = d.Finish(kFolder, "showclip");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  // One clip now gives two shapes: a line drawing of its outline, defined and placed first, and
  // then the mask itself.
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2, kDefineShape3, kPlaceObject2}));
  lwtest::ShapeTag outline = Shape(drawn[0]);
  ASSERT_EQ(outline.lines.size(), 1u);
  EXPECT_EQ(outline.lines[0].width, 1);
  lwtest::ShapeTag mask = Shape(drawn[2]);
  ASSERT_EQ(mask.fills.size(), 2u);
  // The mark's three characters become the red, green and blue of a second fill style, with alpha
  // 0.
  EXPECT_EQ(mask.fills[1].color, (lwtest::Rgba{'A', 'B', 'C', 0}));
}

}  // namespace

namespace {

// Numbers no page has: nothing may overflow or crash, and the movie stays
// readable.
TEST(DeviceShapes, OutlandishNumbersDrawSomethingOrNothingButNeverBreak) {
  // Converting NaN, infinity or a value out of range to an integer is undefined in C++, so the
  // device has to catch such numbers before it makes twips of them.
  const double inf = HUGE_VAL, nan = std::nan("");
  Device d;
  d.StartPage(100, 100);
  gfxcolor c = {255, 1, 2, 3};
  gfxline *paths[] = {
      Path({{0, 0}, {1e12, 0}, {1e12, -1e12}, {0, 0}}),
      Path({{nan, nan}, {inf, -inf}, {5, 5}}),
      Path({{-3e9, 3e9}, {3e9, -3e9}}),
  };
  // A path that begins with a line.
  gfxline *noMove = Path({{10, 10}, {20, 10}, {20, 20}});
  // Turns the leading move into a line, so the device gets a path with no current point to draw
  // from.
  noMove->type = gfx_lineTo;
  // These nodes are on the stack and so must not be passed to gfxline_free. This path also begins
  // without a move.
  gfxline spline[2] = {};
  spline[0] = gfxline{gfx_splineTo, 30, 30, 1e15, -1e15, &spline[1]};
  spline[1] = gfxline{gfx_splineTo, 40, 40, 35, 35, nullptr};
  for (gfxline *p : paths) {
    d->fill(d.get(), p, &c);
    d->stroke(d.get(), p, 1e9, &c, 1, 1, 1);
    // Each of the three passes leaves a clip open, so later drawing happens inside nested clips.
    // The three endclip calls near the end close them.
    d->startclip(d.get(), p);
    gfxmatrix m = {nan, inf, 1e300, -1e300, 0, nan};
    // The stop list is null and the matrix has no usable entry, so neither may be relied on to be
    // valid.
    d->fillgradient(d.get(), p, nullptr, 0, &m);
    d->drawlink(d.get(), p, "x.org");
  }
  d->fill(d.get(), noMove, &c);
  d->fill(d.get(), spline, &c);
  d->stroke(d.get(), spline, 2, &c, 1, 1, 1);
  for (gfxline *p : paths) gfxline_free(p);
  gfxline_free(noMove);
  // 3e38 is just below the largest float, so merely doubling it in float arithmetic gives
  // infinity.
  float xs[3] = {(float)nan, 3e38f, -3e38f}, ys[3] = {(float)inf, -1e30f, 1e30f};
  d->fillpolygon(d.get(), xs, ys, 3, 1, 2, 3, (float)nan);
  d->fillpolygon(d.get(), xs, ys, 3, 1, 2, 3, 1e30f);
  d->drawpolyline(d.get(), xs, ys, 3, 0, 1, 2, 3, 1.0f);
  d->drawline(d.get(), xs[0], ys[0], xs[1], ys[1], 3e38f, 1, 2, 3, -1e30f);
  d->linkrect(d.get(), (float)nan, 1e30f, (float)inf, -1e30f, "page3");
  // Differences of these arguments leave the int range: 2147483647 - (-2147483647) does not fit,
  // and signed overflow is undefined.
  d->drawtext(d.get(), "ab", -2147483647, -2147483647, 2147483647, 2147483647);
  d->drawglyph(d.get(), 65, (float)nan, 1e30f, 3e38f, 0, 1, 2, 3, 1.0f);
  for (int k = 0; k < 3; k++) d->endclip(d.get());
  SwfMovie movie = d.Finish(kFolder, "outlandish");
  // What was drawn is left open. Finish has already checked that the movie saves and reads back;
  // here the tag list must also run through to its End tag.
  EXPECT_EQ(movie.tags.back().code, kEnd);
}

}  // namespace
