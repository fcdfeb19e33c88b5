// The shape drawer: drawing operations in pixels turned into shape records
// in twips, with a bounding box and a cubic-to-quadratic approximation.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "swfwriter/tags/shape.h"

namespace {

// What a DRAWER keeps behind its internal pointer. The operations append records to tag as they
// come; first and last hold the current subpath's start and the pen position in twips, so each
// record can be written as a difference from the rounded position.
struct drawer_state {
  SHAPE *shape;  // only fillbits and linebits
  TAG *tag;
  int ownsTag;
  U32 start;  // offset of the placeholder byte in tag
  SPOINT first;
  SPOINT last;
  SRECT bbox;
  int finished;
};

// Null for a null drawer and for one that op_destroy has already cleared, so the operations below
// turn into no-ops in both cases.
drawer_state *state_of(DRAWER *drawer) { return drawer ? (drawer_state *)drawer->internal : nullptr; }

// The fraction is dropped, not rounded: 1.99 pixels is 39.8 and gives 39. The 0.001 catches
// products that float precision leaves just under a whole twip: 1.15f * 20 is about 22.9999995 and
// still gives 23.
S32 to_twips(float v) { return (S32)std::trunc((double)v * 20 + 0.001); }

SPOINT to_twips(const FPOINT *p) { return SPOINT{to_twips(p->x), to_twips(p->y)}; }

void grow(drawer_state *s, SPOINT p) {
  if (p.x < s->bbox.xmin) s->bbox.xmin = p.x;
  if (p.y < s->bbox.ymin) s->bbox.ymin = p.y;
  if (p.x > s->bbox.xmax) s->bbox.xmax = p.x;
  if (p.y > s->bbox.ymax) s->bbox.ymax = p.y;
}

// The difference is taken between positions already in twips, so rounding errors do not add up
// along a path. The start point enters the box here because op_move_to does not grow it; a move
// with nothing drawn after it therefore leaves no trace in the box.
void line_to_twips(drawer_state *s, SPOINT t) {
  grow(s, s->last);
  grow(s, t);
  swf_ShapeSetLine(s->tag, s->shape, t.x - s->last.x, t.y - s->last.y);
  s->last = t;
}

// Filled outlines are always closed. The closing edge is written in twips
// (first - last), not through pixels, which could be a twip off.
void close_subpath(DRAWER *drawer, drawer_state *s) {
  // With fillbits at 0 the shape has only lines, and an open path stays open.
  if ((s->last.x != s->first.x || s->last.y != s->first.y) && s->shape->fillbits) {
    line_to_twips(s, s->first);
    drawer->pos.x = (float)(s->first.x / 20.0);
    drawer->pos.y = (float)(s->first.y / 20.0);
  }
}

// Style calls are accepted and ignored: the one line and fill style is selected in
// swf_ShapeDrawerInit.
void op_style(DRAWER *, void *) {}

void op_move_to(DRAWER *drawer, const FPOINT *to) {
  drawer_state *s = state_of(drawer);
  if (!s || !to) return;
  // The old subpath has to be closed before first and last are overwritten, since the closing edge
  // is computed from them.
  close_subpath(drawer, s);
  SPOINT t = to_twips(to);
  swf_ShapeSetMove(s->tag, s->shape, t.x, t.y);
  s->first = s->last = t;
  drawer->pos = *to;
}

void op_line_to(DRAWER *drawer, const FPOINT *to) {
  drawer_state *s = state_of(drawer);
  if (!s || !to) return;
  line_to_twips(s, to_twips(to));
  drawer->pos = *to;
}

void op_spline_to(DRAWER *drawer, const FPOINT *control, const FPOINT *to) {
  drawer_state *s = state_of(drawer);
  if (!s || !control || !to) return;
  SPOINT c = to_twips(control);
  SPOINT a = to_twips(to);
  grow(s, s->last);
  grow(s, a);
  // A quadratic curve lies inside the triangle of its end points and control point, so the box is
  // certain to hold it, though it can be larger than the curve itself.
  grow(s, c);
  // The control point is relative to the pen, the end point relative to the control point.
  swf_ShapeSetCurve(s->tag, s->shape, c.x - s->last.x, c.y - s->last.y, a.x - c.x, a.y - c.y);
  s->last = a;
  drawer->pos = *to;
}

void op_finish(DRAWER *drawer) {
  drawer_state *s = state_of(drawer);
  // A second Finish does nothing, so the end record is written once.
  if (!s || s->finished) return;
  close_subpath(drawer, s);
  // No line or curve was drawn, as with a space glyph: the inverted start values become an empty
  // box at 0.
  if (s->bbox.xmin == INT_MAX) memset(&s->bbox, 0, sizeof s->bbox);
  s->finished = 1;
  swf_ShapeSetEnd(s->tag);
}

void op_destroy(DRAWER *drawer) {
  drawer_state *s = state_of(drawer);
  if (!s) return;
  // A tag passed in by the caller stays the caller's; only the one made in swf_ShapeDrawerInit is
  // deleted.
  if (s->ownsTag) DeleteTag(nullptr, s->tag);
  swf_ShapeDestroy(s->shape);
  mem_free(s);
  drawer->internal = nullptr;
}

}  // namespace

void swf_ShapeDrawerInit(DRAWER *drawer, TAG *tag, int fillbits, int linebits) {
  if (!drawer) return;
  memset(drawer, 0, sizeof *drawer);
  drawer->SetLineStyle = op_style;
  drawer->SetFillStyle = op_style;
  drawer->MoveTo = op_move_to;
  drawer->LineTo = op_line_to;
  drawer->SplineTo = op_spline_to;
  drawer->Finish = op_finish;
  drawer->Destroy = op_destroy;

  drawer_state *s = (drawer_state *)mem_calloc(sizeof(drawer_state));
  drawer->internal = s;
  if (!tag) {
    tag = InsertTag(nullptr, ST_DEFINESHAPE);
    s->ownsTag = 1;
  }
  s->tag = tag;
  // Taken before the placeholder is written, so that start + 1 is the first byte of the shape
  // records, even in a tag that already has content.
  s->start = tag->len;
  // The place of the bits byte, which DrawerToShape leaves out.
  SetU8(tag, 0);
  swf_ShapeCreate(&s->shape);
  s->shape->fillbits = (U16)fillbits;
  s->shape->linebits = (U16)linebits;
  // An inverted box: the first point that grow sees sets all four sides.
  s->bbox.xmin = s->bbox.ymin = INT_MAX;
  s->bbox.xmax = s->bbox.ymax = INT_MIN;
  swf_ShapeSetStyle(tag, s->shape, linebits ? 1 : 0, fillbits ? 1 : 0, 0);
}

void swf_ShapeDrawerInitGlyph(DRAWER *drawer, TAG *tag) { swf_ShapeDrawerInit(drawer, tag, 1, 0); }

// Read it after Finish. Until then a drawer that has drawn nothing still gives the inverted
// INT_MAX/INT_MIN box.
SRECT swf_ShapeDrawerGetBBox(DRAWER *drawer) {
  drawer_state *s = state_of(drawer);
  SRECT r = {0, 0, 0, 0};
  return s ? s->bbox : r;
}

SHAPE *DrawerToShape(DRAWER *drawer) {
  drawer_state *s = state_of(drawer);
  if (!s) return nullptr;
  if (!s->finished) {
    swf_Print("Warning: you should Finish() your drawer before calling DrawerToShape");
    drawer->Finish(drawer);
  }
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  shape->fillbits = s->shape->fillbits;
  shape->linebits = s->shape->linebits;
  // The copy runs from behind the placeholder to the end of the tag, so nothing else may be
  // appended to the tag before this call. The result has its own data and outlives the drawer.
  U32 from = s->start + 1;
  U32 bytes = s->tag->len > from ? s->tag->len - from : 0;
  shape->data = (U8 *)mem_alloc(bytes);
  if (bytes) memcpy(shape->data, s->tag->data + from, bytes);
  // Counts whole bytes, including padding bits after the end record: 10 bytes give 80.
  shape->bitlen = bytes * 8;
  return shape;
}

void drawer_conic(DRAWER *drawer, const FPOINT *control, const FPOINT *to) {
  if (!drawer || !control || !to) return;
  FPOINT p0 = drawer->pos;
  FPOINT c1, c2;
  // Raises the quadratic to an equal cubic. From (0,0) over (3,3) to (6,0) the control points
  // become (2,2) and (4,2); drawer_cubic then finds the control point (3,3) again from the start
  // slope and needs just one piece.
  c1.x = (float)((2.0 * control->x + p0.x) / 3);
  c1.y = (float)((2.0 * control->y + p0.y) / 3);
  c2.x = (float)((2.0 * control->x + to->x) / 3);
  c2.y = (float)((2.0 * control->y + to->y) / 3);
  drawer_cubic(drawer, &c1, &c2, to);
  drawer->pos = *to;
}

namespace {

struct dpoint {
  double x, y;
};

struct cubic {
  dpoint p0, c1, c2, p;

  dpoint at(double t) const {
    double m = 1 - t;
    double a = m * m * m, b = 3 * m * m * t, c = 3 * m * t * t, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p.x, a * p0.y + b * c1.y + c * c2.y + d * p.y};
  }

  dpoint slope(double t) const {
    double m = 1 - t;
    double a = 3 * m * m, b = 6 * m * t, c = 3 * t * t;
    return {a * (c1.x - p0.x) + b * (c2.x - c1.x) + c * (p.x - c2.x),
            a * (c1.y - p0.y) + b * (c2.y - c1.y) + c * (p.y - c2.y)};
  }
};

dpoint quad_at(dpoint q0, dpoint q1, dpoint q2, double u) {
  double m = 1 - u;
  return {u * u * q2.x + 2 * u * m * q1.x + m * m * q0.x, u * u * q2.y + 2 * u * m * q1.y + m * m * q0.y};
}

constexpr double kTolerance = 1.0;  // squared distance, pixels
constexpr int kMaxPieces = 128;

}  // namespace

// Walks the curve from start to end, halving the current interval until one quadratic fits it, and
// sends each piece to SplineTo. The interval is kept as integers in units of 1/2^31, so halving
// and merging are exact and the pieces meet without gaps.
void drawer_cubic(DRAWER *drawer, const FPOINT *c1, const FPOINT *c2, const FPOINT *to) {
  if (!drawer || !c1 || !c2 || !to) return;
  // The start point is copied here because each SplineTo below moves drawer->pos.
  cubic b{{drawer->pos.x, drawer->pos.y}, {c1->x, c1->y}, {c2->x, c2->y}, {to->x, to->y}};
  const uint64_t whole = 1ull << 31;
  uint64_t s = 0, w = whole;
  int d = 0, k = 0;
  while (s < whole) {
    double t0 = (double)s / whole, t1 = (double)(s + w) / whole;
    double dt = t1 - t0;
    dpoint q0 = b.at(t0), q2 = b.at(t1), q1;
    if (t0 < 0.5) {
      dpoint v = b.slope(t0);
      // A quadratic's slope at its start is twice the way to its control point, hence half the
      // cubic's slope, scaled to the interval. Pieces starting at 0.5 or later use the slope at
      // their end instead.
      q1 = {q0.x + v.x * dt / 2, q0.y + v.y * dt / 2};
    } else {
      dpoint v = b.slope(t1);
      q1 = {q2.x - v.x * dt / 2, q2.y - v.y * dt / 2};
    }
    bool ok = true;
    for (int i = 0; i < 15 && ok; i++) {
      // Samples at 1/60, 3/60 up to 29/60 and their mirror images, 30 points in all, each compared
      // with the cubic at the same parameter.
      double u = (2 * i + 1) / 60.0;
      for (double uu : {u, 1 - u}) {
        dpoint a = quad_at(q0, q1, q2, uu);
        dpoint c = b.at(t0 + dt * uu);
        double dx = a.x - c.x, dy = a.y - c.y;
        if (dx * dx + dy * dy > kTolerance) {
          ok = false;
          break;
        }
      }
    }
    // d is the depth of halving and k the number of pieces written. Once they add up to
    // kMaxPieces, or the interval is one unit wide, the piece is written even if it misses the
    // tolerance.
    if (!ok && w >= 2 && k < kMaxPieces - d) {
      w /= 2;
      d++;
      continue;
    }
    k++;
    FPOINT control = {(float)q1.x, (float)q1.y};
    FPOINT end = {(float)q2.x, (float)q2.y};
    drawer->SplineTo(drawer, &control, &end);
    s += w;
    // Goes back up to the next interval still to be done. After the piece from 1/4 to 1/2, s is
    // 1/2 and the width grows from 1/4 to 1/2; after the piece from 0 to 1/4 it stays 1/4.
    while (s < whole && !(s & w)) {
      w *= 2;
      d--;
    }
  }
}
