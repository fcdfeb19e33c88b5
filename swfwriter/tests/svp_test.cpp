// Sorted vector paths: building, the sweep with the rewinding writer,
// union and the stroker, checked against independent oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/geom/svp.h"
#include "swfwriter/geom/svp_active.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tests/poly_oracle.h"

using oracle::Pt;
using oracle::Ring;
using oracle::Rings;

namespace {

// Collects the engine's messages instead of printing them.
class DiagCapture {
 public:
  // The old sink and its context are kept and put back by the destructor, so captures can nest as
  // long as they end in reverse order. The object registers its own address as the context, so it
  // must stay where it is while installed.
  DiagCapture() { old_ = swf_SetDiagSink(&DiagCapture::sink, this, &old_context_); }
  ~DiagCapture() { swf_SetDiagSink(old_, old_context_, nullptr); }
  const std::string& text() const { return text_; }

 private:
  // Static because the sink is a plain function pointer; the object comes back through the context
  // argument. Messages of a kind other than SWF_DIAG_PRINT are dropped, so text() holds printed
  // output alone.
  static void sink(int kind, const char* message, void* context) {
    if (kind == SWF_DIAG_PRINT) static_cast<DiagCapture*>(context)->text_ += message;
  }
  std::string text_;
  swf_diag_sink old_ = nullptr;
  void* old_context_ = nullptr;
};

// Runs rings through the whole chain: flat path, sorted segments, sweep into a rewinding writer,
// result. The caller owns the returned polygon and releases it with svp_free.
gfxpoly* rewind_rings(const Rings& rings, int rule) {
  std::vector<vpath> path = oracle::vpath_of(rings);
  gfxpoly* in = svp_from_vpath(path.data());
  svp_writer* w = svp_rewind_writer_new(rule);
  svp_intersector(in, w);
  // The input goes before the result is collected, so whatever the writer holds must not point
  // into it.
  svp_free(in);
  return svp_rewind_writer_reap(w);
}

// Turns a winding number into filled or not, independently of the engine. A winding of 2 is filled
// under nonzero, intersect and positive but not odd-even; -1 is filled under nonzero and odd-even
// alone, since -1 & 1 is 1.
bool fills(int rule, int w) {
  switch (rule) {
    case SVP_WIND_NONZERO: return w != 0;
    case SVP_WIND_INTERSECT: return w > 1;
    case SVP_WIND_ODDEVEN: return (w & 1) != 0;
    default: return w > 0;
  }
}

// Clockwise on the page (y down): winding -1 inside; reversed(): +1.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
// Reversing the points flips the sign of the winding. The intersect and positive rules fill only
// positive numbers, so their cases need reversed rectangles: two overlapping plain ones reach -2,
// which neither rule fills.
Ring reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Every property the output of a sweep must have: rewound, sound, no
// crossing edges, and the same filled area as the input under the rule at
// sample points away from the edges.
void expect_sound_rewind(const Rings& rings, int rule, const gfxpoly* out, std::mt19937* rng, int samples) {
  // A failed ASSERT leaves this helper only; the calling test carries on after it.
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(oracle::dirs_alternate(out));
  EXPECT_EQ(gfxpoly_check(out), 1);
  oracle::Edge e1{}, e2{};
  EXPECT_FALSE(oracle::edges_cross(out, 1e-7, &e1, &e2))
      << e1.a.x << "," << e1.a.y << "-" << e1.b.x << "," << e1.b.y << " x " << e2.a.x << "," << e2.a.y << "-"
      << e2.b.x << "," << e2.b.y;
  // The box starts inside out so that the first point sets all four sides. The rings must hold at
  // least one point, or the distributions below get a reversed range.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Ring& r : rings)
    for (Pt p : r) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  // One unit of margin on each side puts some samples outside the shape, where a stray filled area
  // would show.
  std::uniform_real_distribution<double> ux(x0 - 1, x1 + 1), uy(y0 - 1, y1 + 1);
  int checked = 0;
  // Skipped points do not count as checked, so the number of tries is capped at four times the
  // samples to make the loop end.
  for (int i = 0; i < samples * 4 && checked < samples; i++) {
    double x = ux(*rng), y = uy(*rng);
    // Rounded crossing points can shift an output edge slightly, so a point very near an input or
    // output edge could fall on different sides in the two tests.
    if (oracle::dist_to_rings(rings, x, y) < 1e-3 || oracle::dist_to_poly(out, x, y) < 1e-3) continue;
    checked++;
    // The rule is applied to the input's winding only. The output is already rewound, with edges
    // that alternate between entering and leaving, so plain parity tells its inside.
    EXPECT_EQ(fills(rule, oracle::winding(rings, x, y)), oracle::inside_oddeven(out, x, y))
        << "at " << x << "," << y;
  }
}

// The outline is cut where it turns between going down and going up the page. Here the rightward
// top edge belongs to the downward run and the leftward bottom edge to the upward one, giving two
// runs of three points.
TEST(SvpFromVpath, SquareGivesTwoSegmentsOrderedByFirstStep) {
  vpath path[] = {{VPATH_MOVETO, 0, 0},   {VPATH_LINETO, 10, 0}, {VPATH_LINETO, 10, 10},
                  {VPATH_LINETO, 0, 10},  {VPATH_LINETO, 0, 0},  {VPATH_END, 0, 0}};
  gfxpoly* p = svp_from_vpath(path);
  ASSERT_EQ(p->nsegs, 2);
  const svp_seg& a = p->segs[0];
  ASSERT_EQ(a.npoints, 3);
  // The path climbs this side, from (10, 10) by (0, 10) to (0, 0), yet the points are stored from
  // the top down; dir 0 keeps the original direction.
  EXPECT_EQ(a.dir, 0);
  EXPECT_EQ(a.points[0].x, 0);
  EXPECT_EQ(a.points[1].x, 0);
  EXPECT_EQ(a.points[1].y, 10);
  EXPECT_EQ(a.points[2].x, 10);
  EXPECT_EQ(a.points[2].y, 10);
  const svp_seg& b = p->segs[1];
  ASSERT_EQ(b.npoints, 3);
  EXPECT_EQ(b.dir, 1);
  EXPECT_EQ(b.points[1].x, 10);
  EXPECT_EQ(b.points[1].y, 0);
  EXPECT_EQ(b.bbox.x0, 0);
  EXPECT_EQ(b.bbox.x1, 10);
  EXPECT_EQ(b.bbox.y0, 0);
  EXPECT_EQ(b.bbox.y1, 10);
  // Both segments start at (0, 0), so the first point cannot order them. The next step does:
  // straight down comes before going right.
  EXPECT_EQ(svp_seg_compare(&a, &b), -1);
  EXPECT_EQ(svp_seg_compare(&b, &a), 1);
  svp_free(p);
}

TEST(SvpFromVpath, LineWithoutMoveStartsAtOriginAndLonePointsVanish) {
  vpath path[] = {{VPATH_LINETO, 0, 5}, {VPATH_MOVETO_OPEN, 3, 3}, {VPATH_MOVETO_OPEN, 1, 1}, {VPATH_END, 0, 0}};
  gfxpoly* p = svp_from_vpath(path);
  ASSERT_EQ(p->nsegs, 1);
  EXPECT_EQ(p->segs[0].points[0].y, 0);
  EXPECT_EQ(p->segs[0].points[1].y, 5);
  svp_free(p);
}

TEST(SvpMerge, KeepsSortOrderAndSharesPoints) {
  vpath a[] = {{VPATH_MOVETO, 0, 0}, {VPATH_LINETO, 1, 5}, {VPATH_LINETO, 2, 0}, {VPATH_END, 0, 0}};
  vpath b[] = {{VPATH_MOVETO, 0, -1}, {VPATH_LINETO, 1, 3}, {VPATH_LINETO, 5, 0}, {VPATH_END, 0, 0}};
  gfxpoly* pa = svp_from_vpath(a);
  gfxpoly* pb = svp_from_vpath(b);
  gfxpoly* m = svp_merge(pa, pb);
  // Each path goes down once and up once, which makes two segments apiece.
  ASSERT_EQ(m->nsegs, 4);
  for (int i = 0; i + 1 < m->nsegs; i++) EXPECT_EQ(svp_seg_compare(&m->segs[i], &m->segs[i + 1]), -1);
  // Path b starts at y -1, above a's 0, so its first segment leads. Comparing the pointers shows
  // that the point array itself was taken over, not copied.
  EXPECT_EQ(m->segs[0].points, pb->segs[0].points);
  // Only the merged header is released. Its points still belong to pa and pb, and svp_free here
  // would free them a second time below.
  mem_free(m);
  svp_free(pa);
  svp_free(pb);
}

struct AreaCase {
  const char* name;
  Rings rings;
  int rule;
  double area;
};

// Pentagram with outer radius R: the inner vertices lie at radius
// r = R cos 72 / cos 36; the whole star is ten triangles R, r, 36 degrees;
// its inner pentagon is five triangles r, r, 72 degrees.
Ring pentagram(double R) {
  Ring r;
  for (int i = 0; i < 5; i++) {
    // Starts at the top and steps 144 degrees, joining every second corner. Five steps make 720
    // degrees, two full turns, so the core is wound twice and the tips once; odd-even therefore
    // leaves the core empty.
    double t = -M_PI / 2 + i * 4 * M_PI / 5;
    r.push_back({50 + R * std::cos(t), 50 + R * std::sin(t)});
  }
  return r;
}
// Ten triangles of R * r * sin 36 / 2 each. For R = 40, r is about 15.28 and the area about
// 1796.1.
double star_area(double R) {
  double r = R * std::cos(72 * M_PI / 180) / std::cos(36 * M_PI / 180);
  return 5 * R * r * std::sin(36 * M_PI / 180);
}
// Five triangles of r * r * sin 72 / 2 each: about 555.0 for R = 40, which leaves about 1241.1 for
// the odd-even star.
double star_core(double R) {
  double r = R * std::cos(72 * M_PI / 180) / std::cos(36 * M_PI / 180);
  return 2.5 * r * r * std::sin(72 * M_PI / 180);
}

TEST(SvpIntersector, AreasOfRewoundPolygonsMatchClosedForms) {
  // Areas follow from the overlap. The first pair shares 5 x 5 = 25: nonzero counts it once, 100 +
  // 100 - 25 = 175; odd-even takes it from both, 200 - 50 = 150; intersect keeps the 25. For
  // holes, opposite windings cancel to 0 and leave 100 - 16 = 84, while equal ones add to -2,
  // which nonzero still fills.
  const std::vector<AreaCase> cases = {
      {"overlapping rectangles", {rect(0, 0, 10, 10), rect(5, 5, 15, 15)}, SVP_WIND_NONZERO, 175},
      {"overlapping, odd-even", {rect(0, 0, 10, 10), rect(5, 5, 15, 15)}, SVP_WIND_ODDEVEN, 150},
      {"overlap only (intersect rule)", {reversed(rect(0, 0, 10, 10)), reversed(rect(5, 5, 15, 15))}, SVP_WIND_INTERSECT, 25},
      {"disjoint rectangles", {rect(0, 0, 10, 10), rect(20, 0, 30, 5)}, SVP_WIND_NONZERO, 150},
      {"contained rectangle", {rect(0, 0, 10, 10), rect(2, 3, 6, 7)}, SVP_WIND_NONZERO, 100},
      {"contained, intersect rule", {reversed(rect(0, 0, 10, 10)), reversed(rect(2, 3, 6, 7))}, SVP_WIND_INTERSECT, 16},
      {"rectangles sharing an edge", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}, SVP_WIND_NONZERO, 200},
      {"sharing part of an edge", {rect(0, 0, 10, 10), rect(10, 5, 20, 15)}, SVP_WIND_NONZERO, 200},
      {"sharing a horizontal edge", {reversed(rect(0, 0, 10, 10)), reversed(rect(3, 10, 13, 20))}, SVP_WIND_POSITIVE, 200},
      {"same rectangle twice", {reversed(rect(0, 0, 10, 10)), reversed(rect(0, 0, 10, 10))}, SVP_WIND_INTERSECT, 100},
      {"square with a hole", {rect(0, 0, 10, 10), reversed(rect(3, 3, 7, 7))}, SVP_WIND_NONZERO, 84},
      {"hole by odd-even", {rect(0, 0, 10, 10), rect(3, 3, 7, 7)}, SVP_WIND_ODDEVEN, 84},
      {"hole wound the same way", {rect(0, 0, 10, 10), rect(3, 3, 7, 7)}, SVP_WIND_NONZERO, 100},
      {"bow tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, SVP_WIND_ODDEVEN, 50},
      {"pentagram, nonzero", {pentagram(40)}, SVP_WIND_NONZERO, star_area(40)},
      {"pentagram, odd-even", {pentagram(40)}, SVP_WIND_ODDEVEN, star_area(40) - star_core(40)},
      {"triangle fan at one vertex", {{{0, 0}, {10, 10}, {-10, 10}}, {{0, 0}, {10, -10}, {-10, -10}}},
       SVP_WIND_NONZERO, 200},
  };
  // One generator serves the whole table, so adding or moving a case changes the sample points of
  // those after it.
  std::mt19937 rng(7);
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiagCapture quiet;
    // The flag is global and is cleared by hand, so a leftover from earlier work would fail the
    // check at the end of this case.
    svp_error = 0;
    gfxpoly* out = rewind_rings(c.rings, c.rule);
    // The tolerance grows with the area and still has a floor near zero: for 175 it is 1.76e-7.
    EXPECT_NEAR(oracle::band_area(out), c.area, 1e-9 * (1 + c.area));
    expect_sound_rewind(c.rings, c.rule, out, &rng, 200);
    EXPECT_EQ(svp_error, 0);
    svp_free(out);
  }
}

TEST(SvpIntersector, SquareGivesItsOutlineWhicheverWayItRuns) {
  for (bool reverse : {false, true}) {
    Ring r = rect(0, 0, 10, 10);
    if (reverse) r = reversed(r);
    gfxpoly* out = rewind_rings({r}, SVP_WIND_NONZERO);
    gfxpoly_simplify(out);
    ASSERT_EQ(out->nsegs, 2);
    // Direction in the output comes from the filling, not from the input: the left side has the
    // inside on its right and gets 1, the right side gets 0, for both ways of running the square.
    EXPECT_EQ(out->segs[0].dir, 1);
    EXPECT_EQ(out->segs[0].points[0].x, 0);
    EXPECT_EQ(out->segs[1].dir, 0);
    EXPECT_EQ(out->segs[1].points[0].x, 10);
    EXPECT_DOUBLE_EQ(oracle::band_area(out), 100);
    svp_free(out);
  }
}

TEST(SvpIntersector, BowTieMeetsAtTheCrossing) {
  gfxpoly* out = rewind_rings({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, SVP_WIND_ODDEVEN);
  gfxpoly_simplify(out);
  // Two triangles touching at (5, 5): every output edge starts or ends there.
  int at_centre = 0;
  for (int i = 0; i < out->nsegs; i++) {
    const svp_seg& s = out->segs[i];
    for (int j = 0; j < s.npoints; j++)
      if (s.points[j].x == 5 && s.points[j].y == 5) at_centre++;
  }
  // The crossing cuts the two diagonals into four halves, each with (5, 5) as its own end point.
  // Two chains running through the crossing would count only 2.
  EXPECT_EQ(at_centre, 4);
  svp_free(out);
}

TEST(SvpIntersector, EmptyAndDegenerateInputs) {
  svp_writer* w = svp_rewind_writer_new(SVP_WIND_NONZERO);
  // The same writer takes all three sweeps, so the null and the empty polygon must add nothing for
  // the final count of 1 to hold.
  svp_intersector(nullptr, w);
  gfxpoly* empty = svp_alloc(0);
  svp_intersector(empty, w);
  // Segments of fewer than 2 points ahead of real ones: the insertion must
  // read no point of an empty segment.
  gfxpoly* p = svp_alloc(3);
  p->nsegs = 3;
  p->segs[0] = {0, 1, {0, 0, 0, 0}, nullptr};
  // The point arrays are allocated with mem_alloc and handed to the polygon, which releases them
  // in svp_free; they are not freed separately.
  svp_point* lone = (svp_point*)mem_alloc(sizeof(svp_point));
  lone[0] = {-5, -5};
  p->segs[1] = {1, 1, {-5, -5, -5, -5}, lone};
  svp_point* two = (svp_point*)mem_alloc(2 * sizeof(svp_point));
  two[0] = {0, 0};
  two[1] = {0, 10};
  p->segs[2] = {2, 1, {0, 0, 0, 10}, two};
  DiagCapture diag;
  svp_error = 0;
  svp_intersector(p, w);
  gfxpoly* out = svp_rewind_writer_reap(w);
  EXPECT_EQ(diag.text().find("y decreased"), std::string::npos);
  EXPECT_EQ(svp_error, 0);
  // Only the two-point segment may come out. Its start at y 0 tells it apart from the lone point
  // at y -5.
  ASSERT_EQ(out->nsegs, 1);
  EXPECT_EQ(out->segs[0].points[0].y, 0);
  svp_free(out);
  svp_free(p);
  svp_free(empty);
}

TEST(SvpIntersector, BadInputIsReportedNotFollowed) {
  gfxpoly* p = svp_alloc(2);
  p->nsegs = 2;
  svp_point* up = (svp_point*)mem_alloc(2 * sizeof(svp_point));
  // Points within a segment must not go back up the page; this one runs from y 10 to y 0, while
  // the second segment is well formed.
  up[0] = {0, 10};
  up[1] = {0, 0};
  p->segs[0] = {2, 1, {0, 10, 0, 0}, up};
  svp_point* down = (svp_point*)mem_alloc(2 * sizeof(svp_point));
  down[0] = {5, 0};
  down[1] = {5, 10};
  p->segs[1] = {2, 0, {5, 0, 5, 10}, down};
  DiagCapture diag;
  svp_error = 0;
  svp_writer* w = svp_rewind_writer_new(SVP_WIND_NONZERO);
  svp_intersector(p, w);
  // The writer still has to be reaped after the failed sweep, and its result freed, or both would
  // leak.
  svp_free(svp_rewind_writer_reap(w));
  EXPECT_EQ(svp_error, 1);
  EXPECT_NE(diag.text().find("warn: bad input: contains a segment with descending y\n"), std::string::npos);
  EXPECT_NE(diag.text().find("0) 0.0000000000000000 10.0000000000000000\n"), std::string::npos);
  EXPECT_NE(diag.text().find("svp_intersect: bad input polygon 00000000, contains decreasing y values\n"),
            std::string::npos);
  // The error was raised on purpose; clearing it keeps the shared flag from reaching later tests.
  svp_error = 0;
  svp_free(p);
}

TEST(SvpActiveList, SwapOfNonNeighboursLeavesTheListIntact) {
  svp_active_seg n[3] = {};
  n[0].next = &n[1];
  n[1].prev = &n[0];
  n[1].next = &n[2];
  n[2].prev = &n[1];
  svp_active_seg* head = &n[0];
  DiagCapture diag;
  svp_error = 0;
  // The nodes have n[1] between them. Swapping is defined for neighbours, so the call must return
  // 0 and touch no link, as the checks below confirm one by one.
  EXPECT_EQ(svp_swap_active(&head, &n[0], &n[2]), 0);
  EXPECT_EQ(svp_error, 1);
  EXPECT_EQ(diag.text(), "warn: error: active list in disarray\n");
  EXPECT_EQ(head, &n[0]);
  EXPECT_EQ(n[0].next, &n[1]);
  EXPECT_EQ(n[1].next, &n[2]);
  EXPECT_EQ(n[2].prev, &n[1]);
  svp_error = 0;
  // Neighbours this time: the order becomes n[1], n[0], n[2]. The head is passed by address
  // because the first node changes.
  EXPECT_EQ(svp_swap_active(&head, &n[0], &n[1]), 1);
  EXPECT_EQ(head, &n[1]);
  EXPECT_EQ(n[1].next, &n[0]);
  EXPECT_EQ(n[0].prev, &n[1]);
  EXPECT_EQ(n[0].next, &n[2]);
  EXPECT_EQ(n[2].prev, &n[0]);
  EXPECT_EQ(n[1].prev, nullptr);
  EXPECT_EQ(svp_error, 0);
}

TEST(SvpRewindWriter, PointsAndSegments) {
  DiagCapture diag;
  svp_error = 0;
  svp_writer* w = svp_rewind_writer_new(SVP_WIND_NONZERO);
  EXPECT_EQ(w->add_segment(w, 1, 1, 0, 0), -1);  // filled on both sides
  // The arguments are the winding to the left, the change across the edge and the start point.
  // Left 0 plus 1 gives 1 on the right, so the edge borders a filled area on its right and gets
  // dir 1. The refused call before it used up no id.
  int id = w->add_segment(w, 0, 1, 2, 3);
  ASSERT_EQ(id, 0);
  w->add_point(w, id, 2, 3);  // equal to the last point: not stored
  w->add_point(w, id, 4, 6);
  w->add_point(w, -1, 9, 9);  // an unwanted segment takes nothing
  w->close_segment(w, id);
  // Left 1 minus 1 gives 0: filled on the left only, hence dir 0. It is closed with just its
  // starting point, which draws a warning but keeps the segment.
  int id2 = w->add_segment(w, 1, -1, 0, 0);
  w->close_segment(w, id2);
  // The last y was 6, so 5 raises the error flag and a warning. The point is stored all the same,
  // even though the segment was closed.
  w->add_point(w, id, 1, 5);  // going up
  gfxpoly* p = svp_rewind_writer_reap(w);
  ASSERT_EQ(p->nsegs, 2);
  EXPECT_EQ(p->segs[0].dir, 1);
  EXPECT_EQ(p->segs[1].dir, 0);
  ASSERT_EQ(p->segs[0].npoints, 3);
  EXPECT_EQ(p->segs[0].bbox.x0, 1);
  EXPECT_EQ(p->segs[0].bbox.x1, 4);
  // y1 follows the last point added, 5, and not the largest y, 6. The x range does cover all three
  // points, 1 to 4.
  EXPECT_EQ(p->segs[0].bbox.y1, 5);
  EXPECT_EQ(diag.text(),
            "warn: *** closing segment 1 with only 1 point\n"
            "warn: non-increasing segment (6.0000000000000000 -> 5.0000000000000000)\n");
  EXPECT_EQ(svp_error, 1);
  svp_error = 0;
  svp_free(p);
}

// The statement runs in a child process, so only that child exits. The DeathTest suffix makes
// gtest run this suite ahead of the ordinary ones.
TEST(SvpRewindWriterDeathTest, UnknownRuleEndsTheProcess) {
  EXPECT_EXIT(
      {
        svp_writer* w = svp_rewind_writer_new(4);
        w->add_segment(w, 0, 1, 0, 0);
      },
      ::testing::ExitedWithCode(1), "Unknown wind rule 4\n");
}

TEST(SvpUnion, UnitesAndKeepsInputs) {
  // Union wants rewound inputs (filled to the right where dir is 1).
  gfxpoly* pa = rewind_rings({rect(0, 0, 10, 10)}, SVP_WIND_NONZERO);
  // This rectangle covers 75, of which 5 x 5 = 25 lies inside the first, so the union gains 50.
  gfxpoly* pb = rewind_rings({rect(5, 0, 20, 5)}, SVP_WIND_NONZERO);
  gfxpoly* u = svp_union(pa, pb);
  EXPECT_DOUBLE_EQ(oracle::band_area(u), 100 + 50);
  EXPECT_TRUE(oracle::dirs_alternate(u));
  EXPECT_DOUBLE_EQ(oracle::band_area(pa), 100);
  svp_free(u);
  svp_free(pa);
  svp_free(pb);
}

// Random polygons: many crossings; every property of a sound sweep.
TEST(SvpIntersector, RandomPolygonsAgreeWithWindingNumbers) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(0, 100);
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    Rings rings;
    // Cycles through one, two and three rings, each with 3 to 11 corners. Corners are drawn
    // freely, so rings may cross themselves and wind either way, which makes the four rules
    // disagree.
    int nrings = 1 + round % 3;
    for (int k = 0; k < nrings; k++) {
      Ring r;
      int n = 3 + (int)(rng() % 9);
      for (int i = 0; i < n; i++) r.push_back({coord(rng), coord(rng)});
      rings.push_back(r);
    }
    for (int rule : {SVP_WIND_NONZERO, SVP_WIND_ODDEVEN, SVP_WIND_POSITIVE, SVP_WIND_INTERSECT}) {
      DiagCapture quiet;
      svp_error = 0;
      gfxpoly* out = rewind_rings(rings, rule);
      expect_sound_rewind(rings, rule, out, &rng, 60);
      EXPECT_EQ(svp_error, 0) << quiet.text();
      svp_free(out);
    }
  }
}

// The stroker, unperturbed: areas against closed forms.
double stroke_area(const std::vector<vpath>& path, int join, int cap, double width, double miter) {
  // The path goes in as a bare pointer without a length, so it must finish with VPATH_END. The
  // flatness of 0.05 is repeated in the step formula of CapAreas and has to change with it.
  gfxpoly* p = svp_stroke(path.data(), join, cap, width, miter, 0.05);
  EXPECT_TRUE(oracle::dirs_alternate(p));
  EXPECT_EQ(gfxpoly_check(p), 1);
  double a = oracle::band_area(p);
  svp_free(p);
  return a;
}

TEST(SvpStroke, CapAreas) {
  std::vector<vpath> line = {{VPATH_MOVETO_OPEN, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_END, 0, 0}};
  // A butt cap leaves 10 x 2 = 20. A square cap adds half the width, 1, at both ends: 2 x (1 x 2)
  // = 4 more.
  EXPECT_NEAR(stroke_area(line, SVP_JOIN_MITER, SVP_CAP_BUTT, 2, 4), 20, 1e-9);
  EXPECT_NEAR(stroke_area(line, SVP_JOIN_MITER, SVP_CAP_SQUARE, 2, 4), 24, 1e-9);
  // Round caps: n steps per half disc, n from the flatness.
  double h = 1;
  // With half width h = 1 this is 3.1416 / 0.6325 = 4.97, rounded up to 5 steps. Each step is a
  // triangle of sin(36 degrees) / 2, so the half disc is about 1.469, less than the true 1.571.
  int n = (int)std::ceil(M_PI / (2 * std::sqrt(2.0) * std::sqrt(0.05 / h)));
  double half_disc = 0.5 * n * std::sin(M_PI / n) * h * h;
  EXPECT_NEAR(stroke_area(line, SVP_JOIN_MITER, SVP_CAP_ROUND, 2, 4), 20 + 2 * half_disc, 1e-9);
  EXPECT_NEAR(20 + 2 * half_disc, 22.939, 1e-3);
}

TEST(SvpStroke, JoinAreas) {
  std::vector<vpath> corner = {
      {VPATH_MOVETO_OPEN, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_LINETO, 10, 10}, {VPATH_END, 0, 0}};
  // The two arms of 20 overlap in a 1 x 1 square inside the corner, leaving 39; the miter fills
  // the 1 x 1 square outside it, back to 40. A bevel fills half of that square, 39.5.
  EXPECT_NEAR(stroke_area(corner, SVP_JOIN_MITER, SVP_CAP_BUTT, 2, 2), 40, 1e-9);
  // A miter limit of 1 turns the right-angle miter into a bevel.
  EXPECT_NEAR(stroke_area(corner, SVP_JOIN_MITER, SVP_CAP_BUTT, 2, 1), 39.5, 1e-9);
  EXPECT_NEAR(stroke_area(corner, SVP_JOIN_BEVEL, SVP_CAP_BUTT, 2, 2), 39.5, 1e-9);
  // The quarter disc is made of three 30 degree steps: 3 x sin(30 degrees) / 2 = 0.75, added to
  // 39.
  EXPECT_NEAR(stroke_area(corner, SVP_JOIN_ROUND, SVP_CAP_BUTT, 2, 2), 39.75, 1e-9);
  // The same corner turning the other way.
  std::vector<vpath> mirrored = {
      {VPATH_MOVETO_OPEN, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_LINETO, 10, -10}, {VPATH_END, 0, 0}};
  EXPECT_NEAR(stroke_area(mirrored, SVP_JOIN_ROUND, SVP_CAP_BUTT, 2, 2), 39.75, 1e-9);
  EXPECT_NEAR(stroke_area(mirrored, SVP_JOIN_MITER, SVP_CAP_BUTT, 2, 2), 40, 1e-9);
}

TEST(SvpStroke, ClosedSquareIsARing) {
  // The area also equals the centre line's length of 40 times the width of 2, so a closed path
  // gets no caps.
  std::vector<vpath> sq = oracle::vpath_of({rect(0, 0, 10, 10)});
  // Outer 12 x 12 less inner 8 x 8 with miter corners.
  EXPECT_NEAR(stroke_area(sq, SVP_JOIN_MITER, SVP_CAP_BUTT, 2, 4), 144 - 64, 1e-9);
}

TEST(SvpStroke, DegeneratePaths) {
  // All points coincide: no outline.
  std::vector<vpath> dot = {{VPATH_MOVETO_OPEN, 3, 3}, {VPATH_LINETO, 3, 3}, {VPATH_END, 0, 0}};
  // Without two distinct points there is no direction to stroke along, so even round caps give
  // nothing. The empty result is still an allocation to free.
  vpath* raw = svp_stroke_raw(dot.data(), SVP_JOIN_MITER, SVP_CAP_ROUND, 2, 4, 0.05);
  EXPECT_EQ(vpath_len(raw), 0);
  mem_free(raw);
  // A zero or negative width gives no intermediate cap points: as many
  // points as butt caps.
  std::vector<vpath> line = {{VPATH_MOVETO_OPEN, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_END, 0, 0}};
  vpath* butt = svp_stroke_raw(line.data(), SVP_JOIN_ROUND, SVP_CAP_BUTT, 2, 4, 0.05);
  for (double width : {0.0, -2.0}) {
    raw = svp_stroke_raw(line.data(), SVP_JOIN_ROUND, SVP_CAP_ROUND, width, 4, 0.05);
    EXPECT_EQ(vpath_len(raw), vpath_len(butt));
    // The step formula seen in CapAreas divides by the half width: 0 makes the quotient infinite
    // and -1 makes the square root NaN. Neither may reach a coordinate.
    for (int i = 0; i < vpath_len(raw); i++) EXPECT_TRUE(std::isfinite(raw[i].x) && std::isfinite(raw[i].y));
    mem_free(raw);
  }
  mem_free(butt);
  // Caps look at the last two distinct points.
  std::vector<vpath> repeated = {{VPATH_MOVETO_OPEN, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_LINETO, 10, 0},
                                 {VPATH_END, 0, 0}};
  // The last two points are equal and give no direction; the cap must still face along the line,
  // for the same 24 as without the repeat.
  EXPECT_NEAR(stroke_area(repeated, SVP_JOIN_MITER, SVP_CAP_SQUARE, 2, 4), 24, 1e-9);
}

TEST(SvpPerturb, ClosedSubpathsStayClosedAndMovesAreSmall) {
  svp_random_reset();
  std::vector<vpath> path = {{VPATH_MOVETO, 0, 0}, {VPATH_LINETO, 10, 0}, {VPATH_LINETO, 0, 0},
                             {VPATH_MOVETO_OPEN, 5, 5}, {VPATH_LINETO, 5, 5}, {VPATH_END, 0, 0}};
  vpath* p = vpath_perturb(path.data());
  // The first subpath returns to its start. Moving both ends by separate draws would open it, so
  // the last point must take exactly the first one's new position.
  EXPECT_EQ(p[2].x, p[0].x);
  EXPECT_EQ(p[2].y, p[0].y);
  EXPECT_NE(p[4].x, p[3].x);  // open: not pulled together
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(p[i].code, path[i].code);
    // A draw from 0 to 32767 is scaled to 0 to 0.002 and shifted by -0.001, so a move is at most
    // 0.001 either way; 1e-12 allows for rounding.
    EXPECT_LT(std::fabs(p[i].x - path[i].x), 0.001 + 1e-12);
    EXPECT_LT(std::fabs(p[i].y - path[i].y), 0.001 + 1e-12);
  }
  EXPECT_EQ(p[5].code, (uint32_t)VPATH_END);
  // The first draws of the generator.
  EXPECT_EQ(p[0].x, 0 + 41 * 0.002 / 32767 - 0.001);
  // x takes the first draw and y the second: 41 moves x by about -0.0009975 and 18467 moves y by
  // about +0.000127. Equality is exact, so the order of the arithmetic matters too.
  EXPECT_EQ(p[0].y, 0 + 18467 * 0.002 / 32767 - 0.001);
  mem_free(p);
}

// vpath_perturb draws from this generator, so a change in the sequence changes perturbed geometry.
// Its state is global: tests that expect particular values must reset it first, whatever ran
// before.
TEST(SvpRandom, FifteenBitSequenceAndReset) {
  svp_random_reset();
  EXPECT_EQ(svp_random(), 41);
  EXPECT_EQ(svp_random(), 18467);
  EXPECT_EQ(svp_random(), 6334);
  EXPECT_EQ(svp_random(), 26500);
  EXPECT_EQ(svp_random(), 19169);
  svp_random_reset();
  EXPECT_EQ(svp_random(), 41);
}

}  // namespace
