// Polygon operations over paths: flattening, grouped displacement, fills,
// intersections, unions, strokes, simplify and check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tests/poly_oracle.h"

using oracle::Pt;
using oracle::Ring;
using oracle::Rings;

namespace {

// Runs paths through flattening, fills, strokes and polygon operations, then measures the
// resulting segments with the separate oracle functions for area, winding and crossings. Points
// are displaced by up to 0.001 using a shared random generator, so areas are compared within a
// tolerance, and tests that depend on exact draws reset the generator first. Line builds and owns
// an input path, while polygons are freed by hand. QuietDiag captures diagnostics for the length
// of a scope and then puts the previous sink back, so nested instances must end in reverse order.
class QuietDiag {
 public:
  // The sink keeps a pointer to this object, so it must stay at its address until the destructor
  // runs. The null defaults of old_ and old_context_ are applied before this body, so they do not
  // overwrite the saved values.
  QuietDiag() { old_ = swf_SetDiagSink(&QuietDiag::sink, this, &old_context_); }
  ~QuietDiag() { swf_SetDiagSink(old_, old_context_, nullptr); }
  const std::string& log() const { return log_; }
  const std::string& print() const { return print_; }

 private:
  // A static function, since the sink is a plain function pointer; the context brings the object
  // back. Every kind other than SWF_DIAG_LOG is collected in print_.
  static void sink(int kind, const char* message, void* context) {
    QuietDiag* self = static_cast<QuietDiag*>(context);
    (kind == SWF_DIAG_LOG ? self->log_ : self->print_) += message;
  }
  std::string log_, print_;
  swf_diag_sink old_ = nullptr;
  void* old_context_ = nullptr;
};

// A path of nodes; owned, freed with gfxline_free.
struct Line {
  gfxline* first = nullptr;
  // Points at the slot for the next node, at first inside this object. A copied Line would still
  // append through the original's slot and would free the same nodes again, so pass it by
  // reference.
  gfxline** link = &first;
  // Appends without walking the list. The next field is not set here: the zeroed allocation ends
  // the list after each call.
  Line& node(gfx_linetype type, double x, double y, double sx = 0, double sy = 0) {
    gfxline* n = (gfxline*)mem_calloc(sizeof(gfxline));
    n->type = type;
    n->x = x;
    n->y = y;
    n->sx = sx;
    n->sy = sy;
    *link = n;
    link = &n->next;
    return *this;
  }
  Line& move(double x, double y) { return node(gfx_moveTo, x, y); }
  Line& line(double x, double y) { return node(gfx_lineTo, x, y); }
  Line& spline(double sx, double sy, double x, double y) { return node(gfx_splineTo, x, y, sx, sy); }
  // Needs at least one point, since r[0] is read unchecked. The closing edge is added here, so a
  // ring of four corners gives one move and four lines.
  Line& ring(const Ring& r) {
    move(r[0].x, r[0].y);
    for (size_t i = 1; i < r.size(); i++) line(r[i].x, r[i].y);
    return line(r[0].x, r[0].y);
  }
  ~Line() { gfxline_free(first); }
};

Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Takes ownership of v and frees it after copying. vpath_len leaves out the VPATH_END entry, so
// the + 1 keeps it, and the sizes expected below count it too.
std::vector<vpath> entries(vpath* v) {
  std::vector<vpath> out(v, v + vpath_len(v) + 1);
  mem_free(v);
  return out;
}

TEST(GfxlineToVpath, ClosingSplinesAndShortSteps) {
  {
    // A path back at its start is closed; one that ends elsewhere is open.
    Line l;
    // Entries 0 to 4 are the ring, 5 and 6 the open line, and 7 the end marker.
    l.ring(rect(0, 0, 10, 10)).move(20, 20).line(30, 20);
    std::vector<vpath> v = entries(gfxline_to_vpath(l.first, 1));
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].code, (uint32_t)VPATH_MOVETO);
    EXPECT_EQ(v[5].code, (uint32_t)VPATH_MOVETO_OPEN);
    EXPECT_EQ(v[7].code, (uint32_t)VPATH_END);
  }
  {
    // A spline becomes n + 1 line-tos, the first repeating its start (and
    // dropped as a step shorter than 0.0001).
    Line l;
    l.move(0, 0).spline(10, -5, 10, 0);
    // Here sqrt(10 + 10) * 2.4 is about 10.7, so n is 10: one move, ten lines and the end marker
    // make 12 entries.
    int n = (int)(std::sqrt(std::fabs(10 - 2 * 10 + 0.0) + std::fabs(0 - 2 * -5 + 0.0)) * 2.4);
    std::vector<vpath> v = entries(gfxline_to_vpath(l.first, 1));
    ASSERT_EQ((int)v.size(), 1 + n + 1);
    double t = 1.0 / n;
    // The first point kept is at t = 0.1, which gives (1.9, -0.9).
    EXPECT_EQ(v[1].x, t * t * 10 + 2 * t * (1 - t) * 10 + (1 - t) * (1 - t) * 0);
    EXPECT_EQ(v[1].y, t * t * 0 + 2 * t * (1 - t) * -5 + (1 - t) * (1 - t) * 0);
    EXPECT_EQ(v[n].x, 10);
    EXPECT_EQ(v[n].y, 0);
  }
  {
    // Points closer than 0.0001 to the one before vanish, a move-to too.
    Line l;
    // The move is only about 0.00006 from (5, 0). Once it is dropped, the last line carries on
    // from (5, 0) and the two subpaths become one of three points.
    l.move(0, 0).line(5, 0).move(5.00004, 0.00004).line(5, 5);
    std::vector<vpath> v = entries(gfxline_to_vpath(l.first, 1));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].y, 5);
  }
  {
    // A path that does not begin with a move starts at (0, 0).
    Line l;
    l.line(0, 10).line(10, 10);
    std::vector<vpath> v = entries(gfxline_to_vpath(l.first, 1));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].code, (uint32_t)VPATH_MOVETO_OPEN);
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[0].y, 0);
  }
  // A null path still yields an array holding just the end marker. The temporary vector lives
  // until the whole expression has been evaluated, so data() stays valid for vpath_len.
  EXPECT_EQ(vpath_len(entries(gfxline_to_vpath(nullptr, 1)).data()), 0);
}

TEST(GfxlineToVpath, OnePointStrokeIsLengthenedAndOpen) {
  Line l;
  l.move(3, 4).line(3, 4);
  // With 0 as the second argument the zero-length line is kept as a step of 0.01 in x. Its start
  // is marked open although the path ends where it began.
  std::vector<vpath> v = entries(gfxline_to_vpath(l.first, 0));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].code, (uint32_t)VPATH_MOVETO_OPEN);
  EXPECT_EQ(v[1].x, 3 + 0.01);
  // And its outline is not empty, displacement included.
  gfxpoly* p = gfxpoly_from_stroke(l.first, 2, 1, 1, 4);
  EXPECT_GT(p->nsegs, 0);
  // Two round caps of radius 1, as five-chord half circles, cover about 2.94, and the 0.01 step of
  // width 2 adds 0.02. That is about 2.96, just above the bound.
  EXPECT_GT(oracle::band_area(p), 2.9);
  gfxpoly_free(p);
}

TEST(VpathPerturbGrouped, CoincidentPointsStayTogether) {
  svp_random_reset();
  std::vector<vpath> v = {{VPATH_MOVETO, 0, 0}, {VPATH_LINETO, 5, 0}, {VPATH_LINETO, 5, 5},
                          {VPATH_LINETO, 0, 0}, {VPATH_MOVETO, 5, 5}, {VPATH_LINETO, 9, 9},
                          {VPATH_END, 0, 0}};
  std::vector<vpath> moved = v;
  // Entries 0 and 3 close a ring, and 2 and 4 meet across two subpaths. Separate displacements
  // would pull such points apart and open the ring.
  vpath_perturb_grouped(moved.data());
  EXPECT_EQ(moved[0].x, moved[3].x);
  EXPECT_EQ(moved[0].y, moved[3].y);
  EXPECT_EQ(moved[2].x, moved[4].x);
  EXPECT_EQ(moved[2].y, moved[4].y);
  for (size_t i = 0; i + 1 < v.size(); i++) {
    EXPECT_LE(std::fabs(moved[i].x - v[i].x), 0.001);
    EXPECT_LE(std::fabs(moved[i].y - v[i].y), 0.001);
    EXPECT_NE(moved[i].x, v[i].x);
  }
  // Sorted by y then x: (0,0) first, so it takes the first two draws.
  EXPECT_EQ(moved[0].x, 0 + 41 * 0.002 / 32767 - 0.001);
  EXPECT_EQ(moved[0].y, 0 + 18467 * 0.002 / 32767 - 0.001);
}

TEST(GfxpolyFromFill, SquareKeepsItsAreaAndGoesBackToALine) {
  Line l;
  l.ring(rect(0, 0, 10, 10));
  gfxpoly* p = gfxpoly_from_fill(l.first);
  ASSERT_NE(p, nullptr);
  // Shifting an outline of length 40 by up to 0.001 changes the area by about 0.04 at most.
  EXPECT_NEAR(oracle::band_area(p), 100, 0.05);
  EXPECT_EQ(gfxpoly_check(p), 1);
  gfxline* back = gfxpoly_to_gfxline(p);
  int moves = 0, nodes = 0;
  for (gfxline* n = back; n; n = n->next) {
    nodes++;
    if (n->type == gfx_moveTo) moves++;
  }
  int points = 0;
  for (int i = 0; i < p->nsegs; i++) points += p->segs[i].npoints;
  // Each segment comes back as its own subpath: one move for its first point and one line for each
  // further point.
  EXPECT_EQ(moves, p->nsegs);
  EXPECT_EQ(nodes, points);
  gfxline_free(back);
  gfxpoly_free(p);
  // An empty path: no segments, and no line back.
  gfxpoly* e = gfxpoly_from_fill(nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nsegs, 0);
  EXPECT_EQ(gfxpoly_to_gfxline(e), nullptr);
  gfxpoly_free(e);
}

TEST(GfxpolyIntersect, RectanglesAndBoxes) {
  Line a, b, far;
  a.ring(rect(0, 0, 10, 10));
  b.ring(rect(5, 5, 20, 20));
  far.ring(rect(30, 30, 40, 40));
  gfxpoly* pa = gfxpoly_from_fill(a.first);
  gfxpoly* pb = gfxpoly_from_fill(b.first);
  gfxpoly* pf = gfxpoly_from_fill(far.first);
  gfxpoly* ab = gfxpoly_intersect(pa, pb);
  ASSERT_NE(ab, nullptr);
  EXPECT_NEAR(oracle::band_area(ab), 25, 0.05);
  gfxpoly* none = gfxpoly_intersect(pa, pf);
  // No overlap gives a polygon with zero segments, not null; null is what a failed operation
  // returns.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->nsegs, 0);
  EXPECT_EQ(gfxpoly_to_gfxline(none), nullptr);
  // Box corners in any order give the same box.
  for (int order = 0; order < 4; order++) {
    // Bit 0 of order swaps the x values and bit 1 the y values. The box is always 2 to 8 by 1 to
    // 9, which lies inside pa and has area 48.
    double x1 = order & 1 ? 8 : 2, x2 = order & 1 ? 2 : 8;
    double y1 = order & 2 ? 9 : 1, y2 = order & 2 ? 1 : 9;
    gfxpoly* box = gfxpoly_createbox(x1, y1, x2, y2);
    gfxpoly* clipped = gfxpoly_intersect(box, pa);
    ASSERT_NE(clipped, nullptr) << order;
    EXPECT_NEAR(oracle::band_area(clipped), 48, 0.05) << order;
    gfxpoly_free(clipped);
    gfxpoly_free(box);
  }
  gfxpoly* u = gfxpoly_union(pa, pb);
  EXPECT_NEAR(oracle::band_area(u), 100 + 225 - 25, 0.1);
  EXPECT_NEAR(oracle::band_area(pa), 100, 0.05);  // inputs unchanged
  gfxpoly_free(u);
  gfxpoly_free(none);
  gfxpoly_free(ab);
  gfxpoly_free(pa);
  gfxpoly_free(pb);
  gfxpoly_free(pf);
}

// A convex clip of a simple polygon against Sutherland-Hodgman.
TEST(GfxpolyIntersect, ConvexClipMatchesSutherlandHodgman) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> radius(10, 50), jitter(-0.2, 0.2);
  for (int round = 0; round < 25; round++) {
    SCOPED_TRACE(round);
    // A star-shaped (so simple) subject around (50, 50).
    Ring subject;
    int n = 5 + round % 20;
    for (int i = 0; i < n; i++) {
      // Each point stays within 0.3 to 0.7 of its own slice, so the angles keep rising. Even with
      // five points the widest gap is about 101 degrees, below the 180 at which the centre could
      // fall outside.
      double t = 2 * M_PI * (i + 0.5 + jitter(rng)) / n;
      double r = radius(rng);
      subject.push_back({50 + r * std::cos(t), 50 + r * std::sin(t)});
    }
    // A convex clip: a regular polygon, counter-clockwise by the cross
    // product's sense.
    Ring clip;
    int m = 3 + round % 6;
    // The clip drifts from (40, 55) to (64, 43) over the rounds, and adding round to the angle
    // turns it, so the overlap differs each time.
    double cx = 40 + round, cy = 55 - round * 0.5, cr = 25;
    for (int i = 0; i < m; i++) {
      double t = 2 * M_PI * i / m + round;
      clip.push_back({cx + cr * std::cos(t), cy + cr * std::sin(t)});
    }
    double expected = oracle::ring_area(oracle::clip_convex(subject, clip));
    Line ls, lc;
    ls.ring(subject);
    lc.ring(clip);
    QuietDiag quiet;
    gfxpoly* ps = gfxpoly_from_fill(ls.first);
    gfxpoly* pc = gfxpoly_from_fill(lc.first);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(pc, nullptr);
    gfxpoly* r = gfxpoly_intersect(ps, pc);
    ASSERT_NE(r, nullptr);
    // Points move by at most 0.001 in x and y.
    double perimeter = 0;
    // The modulo brings in the closing edge from the last point back to the first.
    for (size_t i = 0; i < subject.size(); i++) {
      Pt a = subject[i], b = subject[(i + 1) % subject.size()];
      perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    // Allows three times the largest shift along both outlines. The circle's circumference stands
    // in for the clip's perimeter, which is shorter; it contributes about 0.47.
    EXPECT_NEAR(oracle::band_area(r), expected, 0.003 * (perimeter + 2 * M_PI * cr));
    EXPECT_TRUE(oracle::dirs_alternate(r));
    EXPECT_FALSE(oracle::edges_cross(r, 1e-7));
    EXPECT_EQ(gfxpoly_check(r), 1);
    gfxpoly_free(r);
    gfxpoly_free(ps);
    gfxpoly_free(pc);
  }
}

TEST(GfxpolyFromStroke, AreasNearTheUnperturbedOnes) {
  Line straight, corner;
  straight.move(0, 0).line(10, 0);
  corner.move(0, 0).line(10, 0).line(10, 10);
  struct Case {
    const gfxline* line;
    int cap, join;
    double miter, area;
  };
  // h is half the stroke width of 2. The formula gives n = 5 chords for each half circle, so the
  // two round caps add 5 * sin(36 degrees), about 2.94, to the 20 of the bare line.
  double h = 1;
  int n = (int)std::ceil(M_PI / (2 * std::sqrt(2.0) * std::sqrt(0.05 / h)));
  // At the corner the two 10 by 2 legs cover 39, as they share a unit square. The outer corner
  // adds 1 for a miter, 0.5 for a bevel and 0.75 for three 30-degree slices of a round join. The
  // miter ratio at 90 degrees is about 1.41, under the limit of 2, so it is not cut.
  const std::vector<Case> cases = {
      {straight.first, 0, 0, 4, 20},
      {straight.first, 2, 0, 4, 24},
      {straight.first, 3, 0, 4, 24},  // any cap above 2 is square
      {straight.first, 1, 0, 4, 20 + n * std::sin(M_PI / n)},
      {corner.first, 0, 0, 2, 40},
      {corner.first, 0, 2, 2, 39.5},
      {corner.first, 0, 3, 2, 39.5},  // any join above 2 is bevel
      {corner.first, 0, 1, 2, 39.75},
  };
  for (const Case& c : cases) {
    gfxpoly* p = gfxpoly_from_stroke(c.line, 2, c.cap, c.join, c.miter);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(oracle::band_area(p), c.area, 0.05) << c.cap << " " << c.join;
    EXPECT_EQ(gfxpoly_check(p), 1);
    gfxpoly_free(p);
  }
}

TEST(GfxpolySimplify, DropsRepeatedYsAndShortSegments) {
  gfxpoly* p = svp_alloc(3);
  p->nsegs = 3;
  // Gives the segment its own allocation, because the polygon frees the points of each segment
  // separately. The box takes its y range from the first and last points, so pts must not be empty
  // and must run in rising y; its x range is left at 0.
  auto seg = [](std::vector<svp_point> pts) {
    svp_point* a = (svp_point*)mem_alloc(sizeof(svp_point) * pts.size());
    for (size_t i = 0; i < pts.size(); i++) a[i] = pts[i];
    return svp_seg{(int)pts.size(), 1, {0, pts.front().y, 0, pts.back().y}, a};
  };
  p->segs[0] = seg({{0, 0}, {5, 0}});             // horizontal: goes
  p->segs[1] = seg({{0, 0}, {1, 0}, {2, 10}});    // keeps (0,0) and (2,10)
  p->segs[2] = seg({{3, 3}});                     // one point: goes
  QuietDiag diag;
  gfxpoly_simplify(p);  // the removed segments' points are freed (asan)
  ASSERT_EQ(p->nsegs, 1);
  EXPECT_EQ(p->segs[0].npoints, 2);
  EXPECT_EQ(p->segs[0].points[1].x, 2);
  // The 6 points are 2 + 3 + 1 over the three segments.
  EXPECT_EQ(diag.log(), "<verbose> Simplified polygon from 6 points to 2 points, 3 to 1 segs");
  gfxpoly_free(p);
}

TEST(GfxpolyCheck, FindsOddBands) {
  // Room for two segments is reserved now, so the second can be filled in later without a new
  // allocation.
  gfxpoly* p = svp_alloc(2);
  p->nsegs = 1;
  svp_point* a = (svp_point*)mem_alloc(2 * sizeof(svp_point));
  a[0] = {0, 0};
  a[1] = {0, 10};
  p->segs[0] = {2, 1, {0, 0, 0, 10}, a};
  QuietDiag diag;
  // A lone segment means that the whole band from 0 to 10 is crossed an odd number of times, so
  // the area has no second side.
  EXPECT_EQ(gfxpoly_check(p), 0);
  EXPECT_EQ(diag.log(),
            "<verbose> svp bleeds from y=0.0000000000000000 to y=10.0000000000000000 (1/1 active segments)\n");
  svp_point* b = (svp_point*)mem_alloc(2 * sizeof(svp_point));
  b[0] = {5, 2};
  b[1] = {5, 10};
  p->segs[1] = {2, 0, {5, 2, 5, 10}, b};
  p->nsegs = 2;
  EXPECT_EQ(gfxpoly_check(p), 0);  // [0, 2) is crossed once
  // b still points at the array the polygon now owns, so this edits the polygon in place. The
  // segment's box keeps its old top of 2, and the check passes all the same, so it goes by the
  // points. Both segments now span 0 to 10 and each band is crossed twice.
  b[0].y = 0;
  EXPECT_EQ(gfxpoly_check(p), 1);
  gfxpoly_free(p);
}

TEST(GfxpolyRewind, ErrorGivesNullAndClearsTheFlag) {
  // An open path leaves a band crossed once: not a sound polygon.
  Line open;
  open.move(0, 0).line(10, 0).line(10, 10);
  QuietDiag diag;
  // Cleared first so that an error left by earlier work cannot influence this conversion.
  svp_error = 0;
  EXPECT_EQ(gfxpoly_from_fill(open.first), nullptr);
  EXPECT_EQ(svp_error, 0);
  EXPECT_NE(diag.log().find("<verbose> Error in polygon processing"), std::string::npos);
}

// A conversion repeats exactly: the same path gives the same polygon, point
// for point, once the generator starts again.
TEST(GfxpolyFromFill, RepeatsExactly) {
  Line l;
  l.ring({{0, 0}, {30, 5}, {10, 20}, {25, 25}, {-5, 15}}).ring(rect(5, 5, 20, 12));
  std::vector<std::vector<double>> runs;
  for (int k = 0; k < 2; k++) {
    // Displacements use up draws, so without the reset the second run would start further along
    // the sequence and give different points.
    svp_random_reset();
    gfxpoly* p = gfxpoly_from_fill(l.first);
    ASSERT_NE(p, nullptr);
    std::vector<double> v;
    for (int i = 0; i < p->nsegs; i++)
      for (int j = 0; j < p->segs[i].npoints; j++) {
        v.push_back(p->segs[i].points[j].x);
        v.push_back(p->segs[i].points[j].y);
      }
    runs.push_back(v);
    gfxpoly_free(p);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Two empty results would also compare equal.
  EXPECT_FALSE(runs[0].empty());
}

// Random polygons on a coarse grid: many collinear edges and shared points.
// No crash, no hang; every polygon the operations give back is sound and
// agrees with the inputs' winding numbers away from the edges, for fills,
// intersections and unions.
TEST(GfxpolyStress, CoarseGridPolygons) {
  // Makes the displacements independent of which tests ran earlier.
  svp_random_reset();
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> grid(0, 4);
  // The grid covers 0 to 40, so samples also fall up to 5 units outside it, where nothing may be
  // filled.
  std::uniform_real_distribution<double> where(-5, 45);
  auto random_rings = [&](int count) {
    Rings rings;
    for (int k = 0; k < count; k++) {
      Ring r;
      int n = 3 + (int)(rng() % 6);
      // Points may repeat or lie on one line. Braced initializers are evaluated left to right, so
      // x is drawn before y and the sequence is repeatable.
      for (int i = 0; i < n; i++) r.push_back({(double)grid(rng) * 10, (double)grid(rng) * 10});
      rings.push_back(r);
    }
    return rings;
  };
  int computed = 0, failed = 0;
  for (int round = 0; round < 400; round++) {
    SCOPED_TRACE(round);
    Rings rings = random_rings(1 + round % 3), other = random_rings(2);
    Line l, lo;
    for (const Ring& r : rings) l.ring(r);
    for (const Ring& r : other) lo.ring(r);
    QuietDiag quiet;
    gfxpoly* p = gfxpoly_from_fill(l.first);
    gfxpoly* q = gfxpoly_from_fill(lo.first);
    // A null result is tolerated on such degenerate input and only counted; the share of failures
    // is judged after the loop.
    if (!p || !q) {
      failed++;
    } else {
      computed++;
      EXPECT_TRUE(oracle::dirs_alternate(p));
      EXPECT_FALSE(oracle::edges_cross(p, 1e-7));
      gfxpoly* both = gfxpoly_intersect(p, q);
      gfxpoly* either = gfxpoly_union(p, q);
      if (both) {
        EXPECT_TRUE(oracle::dirs_alternate(both));
        EXPECT_FALSE(oracle::edges_cross(both, 1e-7));
        EXPECT_EQ(gfxpoly_check(both), 1);
      }
      for (int s = 0; s < 40; s++) {
        double x = where(rng), y = where(rng);
        // Displacement can carry an edge past a sample that lies very close to it. The margin of
        // 0.01 is ten times the largest shift in a coordinate, so the remaining samples have a
        // clear answer.
        if (oracle::dist_to_rings(rings, x, y) < 0.01 || oracle::dist_to_rings(other, x, y) < 0.01) continue;
        // The low bit of the winding number is the odd-even rule: a winding of 2 counts as
        // outside, and -1 as inside.
        bool in_p = (oracle::winding(rings, x, y) & 1) != 0, in_q = (oracle::winding(other, x, y) & 1) != 0;
        EXPECT_EQ(in_p, oracle::inside_oddeven(p, x, y)) << "fill at " << x << "," << y;
        if (both) {
          EXPECT_EQ(in_p && in_q, oracle::inside_oddeven(both, x, y)) << "intersection at " << x << "," << y;
        }
        EXPECT_EQ(in_p || in_q, oracle::inside_oddeven(either, x, y)) << "union at " << x << "," << y;
      }
      gfxpoly_free(both);
      gfxpoly_free(either);
    }
    // Reached after a failed round too, where one or both of these can be null.
    gfxpoly_free(p);
    gfxpoly_free(q);
    gfxpoly* s = gfxpoly_from_stroke(l.first, 3, round % 3, round % 3, 4);
    EXPECT_NE(s, nullptr);
    gfxpoly_free(s);
    // The flag outlives a call, so it is cleared to keep one round's error from reaching the next.
    svp_error = 0;
  }
  // Nearly all such polygons can be computed.
  EXPECT_GT(computed, failed * 9) << computed << " computed, " << failed << " failed";
}

}  // namespace
