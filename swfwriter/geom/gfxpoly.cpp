// Polygon operations over gfxline paths.
#include "swfwriter/geom/gfxpoly.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "swfwriter/tags/mem.h"

namespace {

// Splines get more pieces as this grows; see spline_pieces.
const double kSplineFactor = 2.4;
// Shortest step between neighbouring points that gfxline_to_vpath keeps, measured as |dx| + |dy|.
const double kMinStep = 0.0001;
// Must stay above kMinStep, or the pass that drops close points would remove the nudged point
// again.
const double kDotNudge = 0.01;
const double kStrokeFlatness = 0.05;

// Number of straight pieces of a quadratic spline from p through c to e.
int spline_pieces(double px, double py, double cx, double cy, double ex, double ey) {
  // The sums measure how far the control point lies from the middle of the chord. From (0, 0)
  // through (50, 100) to (100, 0) they are 0 and 200, so v = 14.14 * 2.4 = 33.9 and the curve gets
  // 33 pieces. A control point exactly in the middle gives 0, hence one piece.
  double v = std::sqrt(std::fabs(ex - 2 * cx + px) + std::fabs(ey - 2 * cy + py)) * kSplineFactor;
  // Not a number, or absurdly curved: keep the count a sane int.
  if (!(v >= 1)) return 1;
  if (v > 1000000) return 1000000;
  return (int)v;
}

}  // namespace

int gfxline_len(const gfxline* line) {
  int n = 0;
  for (; line; line = line->next) n++;
  return n;
}

// Runs over the path twice: first to count entries for a single allocation, then to write them.
// Both runs must follow px, py in the same way and call spline_pieces with the same values, or the
// writes would not match the space counted.
vpath* gfxline_to_vpath(const gfxline* line, int fill) {
  // Count the entries.
  long count = 0;
  double px = 0, py = 0;
  if (line && line->type != gfx_moveTo) count++;  // implicit start at (0, 0)
  for (const gfxline* l = line; l; l = l->next) {
    if (l->type == gfx_splineTo)
      count += spline_pieces(px, py, l->sx, l->sy, l->x, l->y) + 1;
    else
      count++;
    px = l->x;
    py = l->y;
  }
  // The extra room holds the VPATH_END entry, so even a null line yields a valid, empty path.
  vpath* path = (vpath*)mem_alloc(sizeof(vpath) * (size_t)(count + 2));
  int n = 0;
  int start = -1;  // move-to entry of the current subpath
  px = py = 0;
  if (line && line->type != gfx_moveTo) {
    // A path that does not begin with a move starts at the origin.
    path[n].code = VPATH_MOVETO_OPEN;
    path[n].x = 0;
    path[n].y = 0;
    start = n++;
  }
  for (const gfxline* l = line; l; l = l->next) {
    if (l->type == gfx_moveTo) {
      path[n].code = VPATH_MOVETO_OPEN;
      path[n].x = l->x;
      path[n].y = l->y;
      start = n++;
    } else if (l->type == gfx_splineTo) {
      int pieces = spline_pieces(px, py, l->sx, l->sy, l->x, l->y);
      // Emits pieces + 1 points, as t = 0 is included. That first one repeats the current point
      // and is removed by the closeness pass below. At t = 1 the formula gives exactly the end
      // point, which the closing test relies on.
      for (int i = 0; i <= pieces; i++) {
        double t = (double)i / pieces;
        path[n].code = VPATH_LINETO;
        path[n].x = t * t * l->x + 2 * t * (1 - t) * l->sx + (1 - t) * (1 - t) * px;
        path[n].y = t * t * l->y + 2 * t * (1 - t) * l->sy + (1 - t) * (1 - t) * py;
        n++;
      }
    } else {
      path[n].code = VPATH_LINETO;
      path[n].x = l->x;
      path[n].y = l->y;
      n++;
    }
    // Runs at the last entry of each subpath. Only when that ends exactly on its first point does
    // the move-to change from open to closed; vpath_perturb later uses the code to keep the two
    // ends together.
    if (l->type != gfx_moveTo && (!l->next || l->next->type == gfx_moveTo) && start >= 0 &&
        l->x == path[start].x && l->y == path[start].y)
      path[start].code = VPATH_MOVETO;
    px = l->x;
    py = l->y;
  }
  path[n].code = VPATH_END;
  path[n].x = 0;
  path[n].y = 0;

  if (!fill) {
    // A subpath of one point gets a length to stroke; it is open then, so
    // the closing rule of the displacement does not pull it back.
    for (int i = 1; i < n; i++) {
      const vpath& m = path[i - 1];
      vpath& e = path[i];
      // Matches a move followed by a single line to the same place. A dot at (5, 5) becomes a line
      // from (5, 5) to (5.01, 5).
      if (e.code == VPATH_LINETO && (m.code == VPATH_MOVETO || m.code == VPATH_MOVETO_OPEN) &&
          path[i + 1].code != VPATH_LINETO && e.x == m.x && e.y == m.y) {
        e.x += kDotNudge;
        path[i - 1].code = VPATH_MOVETO_OPEN;
      }
    }
  }

  // Drop points too close to the point before them (the one before in the
  // path as it was: in place works, as no write reaches an entry still to
  // be read).
  if (n > 0) {
    int k = 1;
    for (int i = 1; i < n; i++) {
      // A step of 0.00004 in x and 0.00005 in y sums to 0.00009 and is dropped. The first entry is
      // kept in any case, as k starts at 1.
      if (std::fabs(path[i].x - path[i - 1].x) + std::fabs(path[i].y - path[i - 1].y) < kMinStep) continue;
      path[k++] = path[i];
    }
    path[k].code = VPATH_END;
    path[k].x = 0;
    path[k].y = 0;
  }
  return path;
}

// Sorting an index array brings equal points next to each other while the path keeps its order.
// Each group then gets one random offset, so lines that met in a point still meet there.
void vpath_perturb_grouped(vpath* path) {
  int n = vpath_len(path);
  if (n <= 0) return;
  // Indices sorted by y, then x (a stable merge sort).
  int* idx = (int*)mem_alloc(sizeof(int) * (size_t)n);
  int* tmp = (int*)mem_alloc(sizeof(int) * (size_t)n);
  for (int i = 0; i < n; i++) idx[i] = i;
  auto before = [&](int a, int b) {
    if (path[a].y != path[b].y) return path[a].y < path[b].y;
    return path[a].x < path[b].x;
  };
  // Merges runs of 1, 2, 4 and so on entries; taking the right one only when it is strictly before
  // keeps equal points in path order.
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      int mid = lo + width < n ? lo + width : n;
      int hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = before(idx[j], idx[i]) ? idx[j++] : idx[i++];
      while (i < mid) tmp[k++] = idx[i++];
      while (j < hi) tmp[k++] = idx[j++];
    }
    memcpy(idx, tmp, sizeof(int) * (size_t)n);
  }
  // The group is measured in full before it is moved. Later groups are still undisplaced when
  // their turn comes, so the comparison always sees original coordinates.
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && path[idx[j]].x == path[idx[i]].x && path[idx[j]].y == path[idx[i]].y) j++;
    // svp_random gives 0 to 32767, so each offset lies between -0.001 and 0.001.
    double dx = svp_random() * 0.002 / 32767 - 0.001;
    double dy = svp_random() * 0.002 / 32767 - 0.001;
    for (int k = i; k < j; k++) {
      path[idx[k]].x += dx;
      path[idx[k]].y += dy;
    }
    i = j;
  }
  mem_free(tmp);
  mem_free(idx);
}

// The flattened path is only an intermediate and is freed here; the polygon belongs to the caller.
gfxpoly* gfxpoly_from_gfxline(const gfxline* line, int perturb) {
  vpath* path = gfxline_to_vpath(line, 1);
  LogMessage("<verbose> Casting gfxline of %d segments (%d line segments) to a gfxpoly", gfxline_len(line),
             vpath_len(path));
  if (perturb) vpath_perturb_grouped(path);
  gfxpoly* poly = svp_from_vpath(path);
  mem_free(path);
  return poly;
}

// Works in place: points move down within their segment and kept segments move down within the
// array. The block itself is not shrunk.
void gfxpoly_simplify(gfxpoly* poly) {
  if (!poly) return;
  int points_before = 0, points_after = 0, segs_before = poly->nsegs;
  int kept_segs = 0;
  for (int i = 0; i < poly->nsegs; i++) {
    svp_seg seg = poly->segs[i];
    points_before += seg.npoints;
    int k = seg.npoints > 0 ? 1 : 0;
    for (int j = 1; j < seg.npoints; j++) {
      // Compares with the last point kept, not the last one read, so of ys 0, 0, 5, 5, 9 the
      // points at 0, 5 and 9 remain.
      if (seg.points[j].y == seg.points[k - 1].y) continue;
      seg.points[k++] = seg.points[j];
    }
    seg.npoints = k;
    if (k < 2) {
      // A dropped segment's points are freed now, since the slot may be overwritten and svp_free
      // will not reach it once nsegs is lowered.
      mem_free(seg.points);
      continue;
    }
    double x0 = seg.points[0].x, x1 = x0;
    for (int j = 1; j < k; j++) {
      if (seg.points[j].x < x0) x0 = seg.points[j].x;
      if (seg.points[j].x > x1) x1 = seg.points[j].x;
    }
    seg.bbox.x0 = x0;
    seg.bbox.x1 = x1;
    // The first and last points can stand for the y bounds because ys ascend within a segment; x
    // may swing either way and needs the scan above.
    seg.bbox.y0 = seg.points[0].y;
    seg.bbox.y1 = seg.points[k - 1].y;
    points_after += k;
    poly->segs[kept_segs++] = seg;
  }
  poly->nsegs = kept_segs;
  if (points_after != points_before || kept_segs != segs_before)
    LogMessage("<verbose> Simplified polygon from %d points to %d points, %d to %d segs", points_before,
               points_after, segs_before, kept_segs);
}

namespace {

struct check_event {
  double y;
  int delta;
};

}  // namespace

// Sweeps the edge ends from low to high y and keeps a count of open edges. Null fails the check,
// while a polygon without segments passes.
int gfxpoly_check(const gfxpoly* poly) {
  if (!poly) return 0;
  long npoints = 0;
  for (int i = 0; i < poly->nsegs; i++) {
    if (poly->segs[i].npoints <= 0) {
      LogMessage("<error> svp contains segment with zero points\n");
      return 0;
    }
    npoints += poly->segs[i].npoints;
  }
  // Each edge starts (+1) and ends (-1) once; a band between two ys must be
  // crossed by an even number of edges.
  check_event* events = (check_event*)mem_alloc(sizeof(check_event) * (size_t)(2 * npoints + 1));
  int nevents = 0, nedges = 0;
  for (int i = 0; i < poly->nsegs; i++) {
    const svp_seg& s = poly->segs[i];
    for (int j = 0; j + 1 < s.npoints; j++) {
      double ya = s.points[j].y, yb = s.points[j + 1].y;
      if (ya > yb) {
        LogMessage("<error> bad svp, y in seg is non-increasing %.16f -> %.16f\n", ya, yb);
        continue;
      }
      // A horizontal edge spans no band, so it takes no part in the count.
      if (ya == yb) continue;
      events[nevents++] = {ya, 1};
      events[nevents++] = {yb, -1};
      nedges++;
    }
  }
  qsort(events, (size_t)nevents, sizeof(check_event), [](const void* a, const void* b) {
    const check_event* ea = (const check_event*)a;
    const check_event* eb = (const check_event*)b;
    if (ea->y != eb->y) return ea->y < eb->y ? -1 : 1;
    return ea->delta - eb->delta;
  });
  int count = 0;
  bool odd_seen = false;
  double odd_y = 0, end_y = 0;
  int odd_count = 0;
  for (int i = 0; i < nevents;) {
    double y = events[i].y;
    while (i < nevents && events[i].y == y) count += events[i++].delta;
    // Parity is tested only after all events at this y are summed. With edges from 0 to 10 and
    // from 0 to 8 the count is 2 at y = 0 but 1 at y = 8, so the band from 8 to 10 is reported.
    // Every +1 has its -1, so the count ends even and an odd stretch always finds its end.
    if (count & 1) {
      odd_seen = true;
      odd_y = y;
      odd_count = count;
    } else if (odd_seen) {
      end_y = y;
      break;
    }
  }
  mem_free(events);
  if (odd_seen) {
    LogMessage("<verbose> svp bleeds from y=%.16f to y=%.16f (%d/%d active segments)\n", odd_y, end_y, odd_count,
               nedges);
    return 0;
  }
  return 1;
}

// The order matters: the intersector fills the writer, reaping frees the writer and yields the
// polygon, and simplifying comes before the check, so the check sees the segments the caller would
// get.
gfxpoly* gfxpoly_rewind(const gfxpoly* poly, int rule) {
  svp_writer* w = svp_rewind_writer_new(rule);
  svp_intersector(poly, w);
  gfxpoly* result = svp_rewind_writer_reap(w);
  gfxpoly_simplify(result);
  if (!gfxpoly_check(result)) svp_set_error();
  if (svp_error) {
    LogMessage("<verbose> Error in polygon processing");
    svp_free(result);
    // The flag is global and stays set until cleared; left at 1 it would make the next call fail
    // too.
    svp_error = 0;
    return nullptr;
  }
  return result;
}

gfxpoly* gfxpoly_from_fill(const gfxline* line) {
  gfxpoly* poly = gfxpoly_from_gfxline(line, 1);
  // Odd-even looks only at the lowest bit of the winding number, and +1 and -1 flip that bit
  // alike, so the direction of the path can be levelled out.
  for (int i = 0; i < poly->nsegs; i++) poly->segs[i].dir = 1;
  gfxpoly* result = gfxpoly_rewind(poly, SVP_WIND_ODDEVEN);
  svp_free(poly);
  return result;
}

gfxpoly* gfxpoly_intersect(const gfxpoly* a, const gfxpoly* b) {
  LogMessage("<verbose> Intersecting two polygons of %d and %d segments", a ? a->nsegs : 0, b ? b->nsegs : 0);
  gfxpoly* merged = svp_merge(a, b);
  // The rule fills where the winding number is above 1. With inputs that count 1 inside, the
  // overlap reaches 2 and passes; a polygon that already counts 2 somewhere would pass there by
  // itself, so inputs should be rewound.
  gfxpoly* result = gfxpoly_rewind(merged, SVP_WIND_INTERSECT);
  // Frees only the merged block: its segments share their point arrays with a and b, which
  // svp_free would release.
  mem_free(merged);
  return result;
}

gfxpoly* gfxpoly_union(const gfxpoly* a, const gfxpoly* b) {
  LogMessage("<verbose> Unifying two polygons of %d and %d segments", a ? a->nsegs : 0, b ? b->nsegs : 0);
  return svp_union(a, b);
}

// Flattens with fill 0 so that dots survive, displaces the points, then lets svp_stroke build the
// outline. Both intermediate paths are freed here.
gfxpoly* gfxpoly_from_stroke(const gfxline* line, double width, int cap, int join, double miter_limit) {
  vpath* path = gfxline_to_vpath(line, 0);
  LogMessage("<verbose> Casting gfxline of %d segments to a stroke-polygon", gfxline_len(line));
  vpath* perturbed = vpath_perturb(path);
  mem_free(path);
  int svp_cap = cap == 0 ? SVP_CAP_BUTT : cap == 1 ? SVP_CAP_ROUND : SVP_CAP_SQUARE;
  int svp_join = join == 0 ? SVP_JOIN_MITER : join == 1 ? SVP_JOIN_ROUND : SVP_JOIN_BEVEL;
  gfxpoly* result = svp_stroke(perturbed, svp_join, svp_cap, width, miter_limit, kStrokeFlatness);
  mem_free(perturbed);
  return result;
}

gfxpoly* gfxpoly_createbox(double x1, double y1, double x2, double y2) {
  // Corners in order, so the box always winds the same way.
  double xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
  double ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
  // For corners (0, 0) and (10, 5) svp_from_vpath makes two segments: (0, 0), (0, 5), (10, 5) with
  // dir 1, and (0, 0), (10, 0), (10, 5) with dir 0.
  vpath path[6] = {{VPATH_MOVETO, xa, ya}, {VPATH_LINETO, xa, yb}, {VPATH_LINETO, xb, yb},
                   {VPATH_LINETO, xb, ya}, {VPATH_LINETO, xa, ya}, {VPATH_END, 0, 0}};
  return svp_from_vpath(path);
}

gfxline* gfxpoly_to_gfxline(const gfxpoly* poly) {
  LogMessage("<verbose> Casting polygon of %d segments back to gfxline", poly ? poly->nsegs : 0);
  if (!poly) return nullptr;
  gfxline* first = nullptr;
  // link points at the place where the next node's address belongs, first the list head and then
  // the last node's next field, so the first node needs no special case. The zeroed nodes leave
  // the list terminated.
  gfxline** link = &first;
  for (int i = 0; i < poly->nsegs; i++) {
    const svp_seg& s = poly->segs[i];
    for (int j = 0; j < s.npoints; j++) {
      gfxline* node = (gfxline*)mem_calloc(sizeof(gfxline));
      node->type = j == 0 ? gfx_moveTo : gfx_lineTo;
      node->x = s.points[j].x;
      node->y = s.points[j].y;
      *link = node;
      link = &node->next;
    }
  }
  return first;
}

void gfxpoly_free(gfxpoly* poly) { svp_free(poly); }
