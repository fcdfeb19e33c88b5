// Shape styles, shape records, the shape drawer and its cubic approximation,
// read back with the independent test reader.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "swfwriter/tags/place.h"
#include "swfwriter/tags/shape.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_decoders.h"

using lwtest::PathPoint;
using lwtest::ShapeRecord;
using swf_test::Body;
using swf_test::DiagRecorder;

namespace {

const char *kFolder = "shape_test";

// Owns one free-standing tag. The destructor deletes it, so a failed ASSERT that leaves the test
// early still frees the tag.
struct TagHolder {
  TAG *tag;
  explicit TagHolder(U16 id = ST_DEFINESHAPE) : tag(InsertTag(nullptr, id)) {}
  ~TagHolder() { DeleteTag(nullptr, tag); }
};

// The records hold style indexes without saying how wide they are, so fillbits and linebits must
// be the widths used in writing. With other widths, everything after the first style index is
// misread.
lwtest::ShapeRecords Decode(const std::vector<uint8_t> &bytes, int fillbits, int linebits, size_t pos = 0) {
  lwtest::BitReader r(bytes, pos);
  return lwtest::DecodeShapeRecords(r, fillbits, linebits);
}

// Records of a drawer's own tag (after the placeholder byte).
lwtest::ShapeRecords DrawerRecords(DRAWER *d, int fillbits, int linebits) {
  // The drawer should be finished by now, or DrawerToShape emits a warning. The returned shape is
  // separate from the drawer: it is destroyed here once its bytes are copied, and the caller still
  // has to Destroy the drawer.
  SHAPE *s = DrawerToShape(d);
  std::vector<uint8_t> bytes(s->data, s->data + s->bitlen / 8);
  swf_ShapeDestroy(s);
  return Decode(bytes, fillbits, linebits);
}

// Expected twips (1/20 pixel) for a pixel coordinate. The 0.001 lifts floats that fall just short:
// 4.1f * 20 is 81.999998 and still gives 82. Truncation goes toward zero, so whole negative values
// lose one: -1.0 gives -19.999 and then -19.
S32 Twips(float v) { return (S32)std::trunc((double)v * 20 + 0.001); }

}  // namespace

TEST(ShapeStyles, CountsAndStyleBytes) {
  {
    TagHolder h;
    // A count below 255 takes one byte. 255 is the escape value, so it is written as 0xFF followed
    // by the count in 16 bits, low byte first: FF FF 00.
    EXPECT_EQ(swf_WriteStyleCount(h.tag, 254), 1);
    EXPECT_EQ(swf_WriteStyleCount(h.tag, 255), 3);
    EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0x00}));
  }
  SHAPE *shape;
  ASSERT_EQ(swf_ShapeCreate(&shape), 0);
  RGBA red = {0x80, 200, 10, 20};
  // The add functions return the index that shape records use. Indexes start at 1 because 0 means
  // no style, and fills and lines are numbered separately.
  EXPECT_EQ(swf_ShapeAddSolidFill(shape, &red), 1);
  EXPECT_EQ(swf_ShapeAddSolidFill(shape, nullptr), 2);  // opaque black
  MATRIX m = {65536 * 2, 0, 100, 0, 65536 * 2, -100};
  EXPECT_EQ(swf_ShapeAddBitmapFill(shape, &m, 7, 1), 3);
  EXPECT_EQ(swf_ShapeAddBitmapFill(shape, nullptr, 8, 0), 4);
  U8 ratios[2] = {0, 255};
  RGBA colors[2] = {{255, 255, 0, 0}, {0x40, 0, 0, 255}};
  GRADIENT g = {2, ratios, colors};
  EXPECT_EQ(swf_ShapeAddGradientFill(shape, &m, &g, 1), 5);
  EXPECT_EQ(swf_ShapeAddGradientFill(shape, nullptr, &g, 0), 6);
  EXPECT_EQ(swf_ShapeAddLineStyle(shape, 40, &red), 1);
  EXPECT_EQ(swf_ShapeAddLineStyle(shape, 1, nullptr), 2);

  // The same shape goes into both tag kinds. DefineShape stores colors as RGB and DefineShape3
  // adds alpha, so the writer has to choose by the tag's id, and writing must leave the shape
  // usable for the second pass.
  for (U16 id : {ST_DEFINESHAPE, ST_DEFINESHAPE3}) {
    bool alpha = id == ST_DEFINESHAPE3;
    TagHolder h(id);
    SetU16(h.tag, 1);
    SRECT bounds = {0, 0, 100, 100};
    swf_SetRect(h.tag, &bounds);
    swf_WriteShapeHeader(h.tag, shape);
    swf_ShapeSetEnd(h.tag);
    // Index 0 needs room too: six fills mean values 0 to 6, which take 3 bits, and two lines mean
    // 0 to 2, which take 2 bits.
    EXPECT_EQ(shape->fillbits, 3);
    EXPECT_EQ(shape->linebits, 2);
    // Solid fill bytes right after the id and bounds.
    std::vector<uint8_t> body = Body(h.tag);
    // A RECT's length depends on its values, so the same bounds are written to a scratch tag to
    // measure it.
    TagHolder rect;
    swf_SetRect(rect.tag, &bounds);
    size_t at = 2 + rect.tag->len;  // after the id and the bounds
    ASSERT_EQ(body[at], 6);
    // One type byte, then three or four color bytes. RGBA lists alpha first in memory, but the tag
    // stores it last, so 0x80 moves to the end.
    std::vector<uint8_t> solid(body.begin() + at + 1, body.begin() + at + (alpha ? 6 : 5));
    EXPECT_EQ(solid, alpha ? (std::vector<uint8_t>{0x00, 200, 10, 20, 0x80}) : (std::vector<uint8_t>{0x00, 200, 10, 20}));

    lwtest::SwfTag t;
    t.code = id;
    t.body = body;
    lwtest::ShapeTag d = lwtest::DecodeShapeTag(t);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.fills.size(), 6u);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.fillbits, 3);
    EXPECT_EQ(d.linebits, 2);
    EXPECT_EQ(d.fills[1].color, (lwtest::Rgba{0, 0, 0, 255}));
    // The last argument of the add calls selects the type: 1 gives a clipped bitmap (0x41) or a
    // radial gradient (0x12), 0 a tiled bitmap (0x40) or a linear gradient (0x10).
    EXPECT_EQ(d.fills[2].type, 0x41);
    EXPECT_EQ(d.fills[2].bitmap_id, 7);
    EXPECT_EQ(d.fills[2].matrix.sx, m.sx);
    EXPECT_EQ(d.fills[2].matrix.ty, m.ty);
    EXPECT_EQ(d.fills[3].type, 0x40);
    // A null matrix is written as identity, which needs no scale field.
    EXPECT_FALSE(d.fills[3].matrix.has_scale);
    EXPECT_EQ(d.fills[4].type, 0x12);
    EXPECT_EQ(d.fills[5].type, 0x10);
    ASSERT_EQ(d.fills[4].gradient.size(), 2u);
    EXPECT_EQ(d.fills[4].gradient[1].first, 255);
    EXPECT_EQ(d.fills[4].gradient[1].second, (lwtest::Rgba{0, 0, 255, (U8)(alpha ? 0x40 : 255)}));
    EXPECT_EQ(d.lines[0].width, 40);
    EXPECT_EQ(d.lines[0].color.a, alpha ? 0x80 : 255);
    EXPECT_EQ(d.lines[1].color, (lwtest::Rgba{0, 0, 0, 255}));
  }
  swf_ShapeDestroy(shape);
  EXPECT_EQ(swf_ShapeCreate(nullptr), -1);
}

TEST(ShapeRecords, StraightEdges) {
  struct Case {
    S32 dx, dy;
    int pieces;
  };
  // An edge delta has at most 17 signed bits, -65536 to 65535, and longer lines are halved until
  // each piece fits. 300000 goes to 150000, 75000 and 37500, so three halvings make 8 pieces
  // although 5 could cover it. 131071 halves into 65535, which fits, and 65536, which is halved
  // again: 3 pieces. A zero line still writes one edge.
  const Case cases[] = {{100, 0, 1},     {0, 100, 1},   {100, -50, 1},  {0, 0, 1},       {-1, 0, 1},
                        {65535, 0, 1},   {131071, 0, 3}, {70000, 0, 2}, {70001, -3, 2}, {-70001, 70001, 2},
                        {300000, 5, 8},  {-4194303, 0, 64}};
  for (const Case &c : cases) {
    TagHolder h;
    EXPECT_EQ(swf_ShapeSetLine(h.tag, nullptr, c.dx, c.dy), 0);
    swf_ShapeSetEnd(h.tag);
    lwtest::ShapeRecords s = Decode(Body(h.tag), 0, 0);
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.records.size(), (size_t)c.pieces + 1) << c.dx;
    // Odd deltas do not halve evenly, so the sums prove that no twip is lost between the pieces.
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < c.pieces; i++) {
      const ShapeRecord &r = s.records[i];
      EXPECT_EQ(r.kind, ShapeRecord::Straight);
      EXPECT_LE(r.nbits, 17);
      // The short forms are used whenever one delta is 0.
      EXPECT_EQ(r.general, r.dx != 0 && r.dy != 0);
      sx += r.dx;
      sy += r.dy;
    }
    EXPECT_EQ(sx, c.dx);
    EXPECT_EQ(sy, c.dy);
  }
  // The example layout: 11 0110 00 then 100 in 8 bits.
  TagHolder h;
  // 100 needs 8 signed bits, and the width field stores the width less 2, hence 0110. The edge
  // fills exactly two bytes.
  swf_ShapeSetLine(h.tag, nullptr, 100, 0);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0xD8, 0x64}));

  DiagRecorder diag;
  TagHolder too_long;
  // The table above still accepts a length of 4194303. Past the limit the call must fail before
  // writing, so the tag stays empty.
  EXPECT_EQ(swf_ShapeSetLine(too_long.tag, nullptr, 5000000, 0), -1);
  EXPECT_EQ(too_long.tag->len, 0u);
  EXPECT_EQ(diag.text(), "Warning: Line to 5000000.00,0.00 is too long\n");
}

TEST(ShapeRecords, CurvesMovesAndStyleChanges) {
  // The record writers need only the index widths from the shape, so no styles are added. Two fill
  // bits hold index 3, and one line bit holds index 1.
  SHAPE shape{};
  shape.fillbits = 2;
  shape.linebits = 1;
  TagHolder h;
  swf_ShapeSetMove(h.tag, &shape, -300, 4000);
  // All four deltas of a curve share one width, so 65535 alone forces 17 bits on the small ones.
  swf_ShapeSetCurve(h.tag, &shape, 10, -20, 30, 65535);
  // The arguments after the position are line, fill0, fill1. Flags read back as 1 for a move, 2
  // for fill0, 4 for fill1 and 8 for line. A style passed as 0 is left out of the record, so the
  // next two calls set only flag 4 and only flag 8.
  swf_ShapeSetMoveAndStyle(h.tag, &shape, 7, 8, 1, 3, 2);
  swf_ShapeSetStyle(h.tag, &shape, 0, 0, 1);
  swf_ShapeSetMoveAndStyle(h.tag, &shape, SWF_NO_MOVE, SWF_NO_MOVE, 1, 0, 0);
  swf_ShapeSetEnd(h.tag);
  lwtest::ShapeRecords s = Decode(Body(h.tag), 2, 1);
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.records.size(), 6u);
  EXPECT_EQ(s.records[0].flags, 1);
  EXPECT_EQ(s.records[0].move_x, -300);
  EXPECT_EQ(s.records[0].move_y, 4000);
  EXPECT_EQ(s.records[1].kind, ShapeRecord::Curved);
  EXPECT_EQ(s.records[1].nbits, 17);
  EXPECT_EQ(s.records[1].cdx, 10);
  EXPECT_EQ(s.records[1].cdy, -20);
  EXPECT_EQ(s.records[1].adx, 30);
  EXPECT_EQ(s.records[1].ady, 65535);
  EXPECT_EQ(s.records[2].flags, 1 | 2 | 4 | 8);
  EXPECT_EQ(s.records[2].move_x, 7);
  EXPECT_EQ(s.records[2].fill0, 3u);
  EXPECT_EQ(s.records[2].fill1, 2u);
  EXPECT_EQ(s.records[2].line, 1u);
  EXPECT_EQ(s.records[3].flags, 4);
  EXPECT_EQ(s.records[4].flags, 8);

  // A style change that changes nothing is not written: it would read as the
  // end of the shape.
  TagHolder empty;
  EXPECT_EQ(swf_ShapeSetStyle(empty.tag, &shape, 0, 0, 0), 0);
  swf_ShapeSetMoveAndStyle(empty.tag, &shape, SWF_NO_MOVE, SWF_NO_MOVE, 0, 0, 0);
  EXPECT_EQ(empty.tag->len, 0u);
  // A null drawer must be tolerated; the check is simply that the call returns.
  swf_ShapeDrawerInit(nullptr, nullptr, 0, 0);
  DRAWER plain;
  // With no fill and no line bits the drawer writes no style record, and without a fill it adds no
  // closing edge.
  swf_ShapeDrawerInit(&plain, nullptr, 0, 0);
  FPOINT a = {1, 1}, b = {2, 3};
  plain.MoveTo(&plain, &a);
  plain.LineTo(&plain, &b);
  plain.Finish(&plain);
  lwtest::ShapeRecords ps = DrawerRecords(&plain, 0, 0);
  ASSERT_TRUE(ps.ok) << ps.error;
  EXPECT_EQ(ps.records.size(), 3u);  // move, edge, end
  plain.Destroy(&plain);

  DiagRecorder diag;
  TagHolder wide;
  // Unlike a line, a curve is not split: 70000 needs 18 bits, so the writer warns and still emits
  // a record of width 17. No end record follows, so only the first record is examined.
  swf_ShapeSetCurve(wide.tag, &shape, 70000, 0, 0, 0);
  EXPECT_EQ(diag.text(), "Bit overflow in swf_ShapeSetCurve- 18 (0,0,70000,0)\n");
  lwtest::ShapeRecords ws = Decode(Body(wide.tag), 0, 0);
  EXPECT_EQ(ws.records[0].nbits, 17);
}

TEST(ShapeRecords, WriteShapeMeasuresAndWritesAlignedBytes) {
  SHAPE shape{};
  shape.fillbits = 1;
  uint8_t records[3] = {0xD8, 0x64, 0x00};
  // The shape borrows this stack array, so it must not reach swf_ShapeDestroy.
  shape.data = records;
  shape.bitlen = 20;
  // 20 bits round up to 3 bytes, plus one byte for the index widths. A null tag only measures.
  EXPECT_EQ(swf_WriteShape(nullptr, &shape), 4);
  TagHolder h;
  // Leaves a partly used byte, 0x80. The shape must start on the next byte with 0x10 (fill width
  // 1, line width 0), and the returned 4 does not count the padding.
  SetBits(h.tag, 1, 1);
  EXPECT_EQ(swf_WriteShape(h.tag, &shape), 4);
  SetU8(h.tag, 0xEE);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x80, 0x10, 0xD8, 0x64, 0x00, 0xEE}));
  shape.data = nullptr;
}

// Runs the same two edges once as a fill and once as a stroke. Only the fill gets an edge back to
// the start, giving 4 path points instead of 3, and that edge also moves the drawer's position.
// The style record comes first and carries no move.
TEST(ShapeDrawer, ClosesFilledOutlinesAndKeepsTheBox) {
  for (int fillbits : {1, 0}) {
    DRAWER d;
    swf_ShapeDrawerInit(&d, nullptr, fillbits, fillbits ? 0 : 1);
    FPOINT p0 = {0, 0}, p1 = {10, 0}, p2 = {10, 10};
    d.MoveTo(&d, &p0);
    d.LineTo(&d, &p1);
    d.LineTo(&d, &p2);
    d.Finish(&d);
    d.Finish(&d);  // a second call does nothing
    SRECT box = swf_ShapeDrawerGetBBox(&d);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.ymin, 0);
    EXPECT_EQ(box.xmax, 200);
    EXPECT_EQ(box.ymax, 200);
    lwtest::ShapeRecords s = DrawerRecords(&d, fillbits, fillbits ? 0 : 1);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.records[0].kind, ShapeRecord::StyleChange);
    EXPECT_EQ(s.records[0].flags, fillbits ? 2 : 8);  // fill0 = 1 or line = 1
    std::vector<PathPoint> path = lwtest::ShapePath(s.records);
    ASSERT_EQ(path.size(), fillbits ? 4u : 3u);
    EXPECT_EQ(path[1].x, 200);
    EXPECT_EQ(path[2].y, 200);
    if (fillbits) {
      EXPECT_EQ(path[3].x, 0);
      EXPECT_EQ(path[3].y, 0);
      EXPECT_EQ(d.pos.x, 0);
    }
    d.Destroy(&d);
    EXPECT_EQ(d.internal, nullptr);
  }
}

TEST(ShapeDrawer, NegativeOutlinesCloseExactly) {
  // The closing edge is first - last in twips; a detour through pixels
  // would land a twip off for negative coordinates.
  DRAWER d;
  swf_ShapeDrawerInitGlyph(&d, nullptr);
  // These values expose the truncation: the start (-1.0, -0.05) becomes (-19, 0) in twips.
  FPOINT pts[] = {{-1.0f, -0.05f}, {5.3f, -1.0f}, {-2.71f, -7.77f}};
  d.MoveTo(&d, &pts[0]);
  d.LineTo(&d, &pts[1]);
  d.LineTo(&d, &pts[2]);
  FPOINT next = {-3.33f, 4.1f};
  d.MoveTo(&d, &next);  // closes the first subpath
  d.LineTo(&d, &pts[0]);
  d.Finish(&d);
  lwtest::ShapeRecords s = DrawerRecords(&d, 1, 0);
  ASSERT_TRUE(s.ok) << s.error;
  std::vector<PathPoint> path = lwtest::ShapePath(s.records);
  // The first subpath has a move, two lines and a closing line; the second has a move, a line and
  // a closing line.
  ASSERT_EQ(path.size(), 7u);
  EXPECT_EQ(path[0].x, Twips(-1.0f));
  EXPECT_EQ(path[0].x, -19);
  EXPECT_EQ(path[0].y, 0);
  EXPECT_EQ(path[3].op, PathPoint::Line);
  EXPECT_EQ(path[3].x, path[0].x);
  EXPECT_EQ(path[3].y, path[0].y);
  EXPECT_EQ(path[4].op, PathPoint::Move);
  EXPECT_EQ(path[6].x, path[4].x);
  EXPECT_EQ(path[6].y, path[4].y);
  SRECT box = swf_ShapeDrawerGetBBox(&d);
  EXPECT_EQ(box.xmin, Twips(-3.33f));
  EXPECT_EQ(box.xmax, Twips(5.3f));
  EXPECT_EQ(box.ymin, Twips(-7.77f));
  EXPECT_EQ(box.ymax, Twips(4.1f));
  d.Destroy(&d);
}

TEST(ShapeDrawer, OnlyMovedAndUnfinishedDrawers) {
  DRAWER d;
  swf_ShapeDrawerInitGlyph(&d, nullptr);
  FPOINT p = {3, 4};
  d.MoveTo(&d, &p);
  DiagRecorder diag;
  SHAPE *s = DrawerToShape(&d);  // finishes it, with a warning
  EXPECT_EQ(diag.text(), "Warning: you should Finish() your drawer before calling DrawerToShape");
  // A move alone does not grow the box, which would otherwise reach (60, 80).
  SRECT box = swf_ShapeDrawerGetBBox(&d);
  EXPECT_EQ(box.xmin, 0);
  EXPECT_EQ(box.xmax, 0);
  EXPECT_EQ(box.ymax, 0);
  EXPECT_EQ(s->fillbits, 1);
  EXPECT_EQ(s->linebits, 0);
  EXPECT_EQ(s->numfillstyles, 0);
  swf_ShapeDestroy(s);
  d.Destroy(&d);

  // A drawer writing into a tag of the caller's leaves the tag to the caller.
  TagHolder h;
  swf_ShapeDrawerInitGlyph(&d, h.tag);
  d.MoveTo(&d, &p);
  d.Finish(&d);
  // The holder deletes the tag later, so a Destroy that also freed it would delete it twice.
  // Reading len afterwards relies on the tag still being alive.
  d.Destroy(&d);
  EXPECT_GT(h.tag->len, 1u);
}

TEST(ShapeDrawer, CubicsBecomeFewAccurateQuadratics) {
  struct Case {
    const char *name;
    FPOINT p0, c1, c2, p;
    int min_pieces, max_pieces;
  };
  // A quadratic raised to a cubic: (2c + p0) / 3 and (2c + p) / 3 with
  // p0 = (0, 0), c = (30, 60), p = (90, 0).
  const Case cases[] = {
      {"quadratic", {0, 0}, {20, 40}, {50, 40}, {90, 0}, 1, 1},
      {"s-curve", {0, 0}, {300, -400}, {-200, 700}, {150, 300}, 3, 128},
      {"loop", {0, 0}, {20000, 20000}, {-20000, 20000}, {1, 0}, 2, 128},
  };
  for (const Case &c : cases) {
    DRAWER d;
    // Stroke only, so Finish adds no closing line and the path's last point is the end of the last
    // curve.
    swf_ShapeDrawerInit(&d, nullptr, 0, 1);
    d.MoveTo(&d, &c.p0);
    drawer_cubic(&d, &c.c1, &c.c2, &c.p);
    EXPECT_NEAR(d.pos.x, c.p.x, 1e-3) << c.name;
    EXPECT_NEAR(d.pos.y, c.p.y, 1e-3) << c.name;
    d.Finish(&d);
    lwtest::ShapeRecords s = DrawerRecords(&d, 0, 1);
    ASSERT_TRUE(s.ok) << s.error;
    std::vector<PathPoint> path = lwtest::ShapePath(s.records);
    int pieces = 0;
    for (const PathPoint &pt : path) {
      if (pt.op != PathPoint::Curve) continue;
      pieces++;
    }
    EXPECT_GE(pieces, c.min_pieces) << c.name;
    EXPECT_LE(pieces, c.max_pieces) << c.name;
    // Each piece's end lies on the cubic; the last one at its end point.
    const PathPoint &last = path.back();
    // Each piece is rounded to twips, so the end may drift slightly; 2 twips is a tenth of a
    // pixel.
    EXPECT_NEAR(last.x, Twips(c.p.x), 2) << c.name;
    EXPECT_NEAR(last.y, Twips(c.p.y), 2) << c.name;
    d.Destroy(&d);
  }

  // drawer_conic gives the same single piece as the raised quadratic.
  DRAWER q;
  swf_ShapeDrawerInit(&q, nullptr, 0, 1);
  FPOINT start = {0, 0}, control = {30, 60}, end = {90, 0};
  q.MoveTo(&q, &start);
  drawer_conic(&q, &control, &end);
  EXPECT_EQ(q.pos.x, 90);
  q.Finish(&q);
  std::vector<PathPoint> path = lwtest::ShapePath(DrawerRecords(&q, 0, 1).records);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[1].op, PathPoint::Curve);
  EXPECT_EQ(path[1].cx, Twips(30));
  EXPECT_EQ(path[1].cy, Twips(60));
  EXPECT_EQ(path[1].x, Twips(90));
  q.Destroy(&q);
}

TEST(ShapeMovie, ShapesAndAGlyphOutlineAreAccepted) {
  SWF swf = swf_test::NewMovie(6);
  TAG *t = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  swf.firstTag = t;
  RGBA white = {255, 255, 255, 255};
  SetRGB(t, &white);

  // DefineShape3 with a gradient fill, a solid fill and a line style.
  t = InsertTag(t, ST_DEFINESHAPE3);
  SHAPE *shape;
  swf_ShapeCreate(&shape);
  U8 ratios[2] = {0, 255};
  RGBA colors[2] = {{255, 255, 0, 0}, {128, 0, 0, 255}};
  GRADIENT g = {2, ratios, colors};
  // Gradients are defined on a square from -16384 to 16384. Scaled by 1/8 and centred at 2000, it
  // spans -48 to 4048 and so covers the 4000-twip bounds.
  MATRIX gm = {65536 / 8, 0, 2000, 0, 65536 / 8, 2000};
  RGBA blue = {200, 0, 0, 200};
  int gradient = swf_ShapeAddGradientFill(shape, &gm, &g, 0);
  int solid = swf_ShapeAddSolidFill(shape, &blue);
  int line = swf_ShapeAddLineStyle(shape, 40, nullptr);
  SetU16(t, 1);
  SRECT bounds = {0, 0, 4000, 4000};
  swf_SetRect(t, &bounds);
  swf_WriteShapeHeader(t, shape);
  // The pen runs around the square and returns to (0, 0). A curve's end is relative to its control
  // point: from (4000, 4000) the control is (2000, 4500) and the end (0, 4000).
  swf_ShapeSetMoveAndStyle(t, shape, 0, 0, line, gradient, 0);
  swf_ShapeSetLine(t, shape, 4000, 0);
  swf_ShapeSetLine(t, shape, 0, 4000);
  swf_ShapeSetCurve(t, shape, -2000, 500, -2000, -500);
  swf_ShapeSetLine(t, shape, 0, -4000);
  swf_ShapeSetMoveAndStyle(t, shape, 1000, 1000, 0, solid, 0);
  swf_ShapeSetLine(t, shape, 500, 500);
  swf_ShapeSetLine(t, shape, -500, 0);
  swf_ShapeSetLine(t, shape, 0, -500);
  swf_ShapeSetEnd(t);
  // Must come after the last record call, since those calls take the shape's index widths.
  swf_ShapeDestroy(shape);
  t = InsertTag(t, ST_PLACEOBJECT2);
  swf_PlaceObject(t, 1, 1, nullptr, nullptr, nullptr);

  // A glyph-like outline drawn with the drawer, put into a DefineShape.
  DRAWER d;
  swf_ShapeDrawerInitGlyph(&d, nullptr);
  FPOINT a = {0, 0}, c = {50, -60}, b = {100, 0}, c1 = {120, 60}, c2 = {-20, 80}, e = {0, 0};
  d.MoveTo(&d, &a);
  d.SplineTo(&d, &c, &b);
  drawer_cubic(&d, &c1, &c2, &e);
  d.Finish(&d);
  // The shape and box are taken while the drawer exists; both remain usable after its Destroy.
  SHAPE *glyph = DrawerToShape(&d);
  SRECT gbox = swf_ShapeDrawerGetBBox(&d);
  d.Destroy(&d);
  t = InsertTag(t, ST_DEFINESHAPE);
  SetU16(t, 2);
  swf_SetRect(t, &gbox);
  SHAPE *styles;
  swf_ShapeCreate(&styles);
  RGBA black = {255, 0, 0, 0};
  swf_ShapeAddSolidFill(styles, &black);
  // Writes the styles without the index widths, because swf_WriteShape below supplies that byte.
  // The drawer's records select fill 1, the one style added here.
  swf_WriteShapeStyles(t, styles);
  swf_ShapeDestroy(styles);
  swf_WriteShape(t, glyph);  // bits byte (fill 1, line 0) and the records
  swf_ShapeDestroy(glyph);
  t = InsertTag(t, ST_PLACEOBJECT2);
  MATRIX at = {65536, 0, 6000, 0, 65536, 3000};
  swf_PlaceObject(t, 2, 2, &at, nullptr, nullptr);
  t = InsertTag(t, ST_SHOWFRAME);
  InsertTag(t, ST_END);

  lwtest::SwfMovie movie;
  ::testing::AssertionResult saved = swf_test::SaveAndReadMovie(&swf, kFolder, "shapes.swf", &movie);
  // The tags are freed before the assertion, so a failed save does not leak them.
  FreeTags(&swf);
  ASSERT_TRUE(saved);
  int shapes = 0;
  for (const lwtest::SwfTag &tag : movie.tags) {
    if (tag.code != ST_DEFINESHAPE && tag.code != ST_DEFINESHAPE3) continue;
    lwtest::ShapeTag st = lwtest::DecodeShapeTag(tag);
    EXPECT_TRUE(st.ok) << st.error;
    shapes++;
    if (st.id == 2) {
      // The glyph outline is closed: its path ends where it started.
      std::vector<PathPoint> p = lwtest::ShapePath(st.shape.records);
      ASSERT_FALSE(p.empty());
      EXPECT_EQ(p.back().x, p.front().x);
      EXPECT_EQ(p.back().y, p.front().y);
    }
  }
  // Guards against the loop passing merely because no shape tag was found.
  EXPECT_EQ(shapes, 2);
}
