// The stroker: the outline of a stroked vpath as closed subpaths, with caps
// and joins, and as a rewound polygon.
#include <cmath>

#include "swfwriter/geom/svp.h"
#include "swfwriter/tags/mem.h"

namespace {

// Builds the outline of a stroked path by walking each subpath once and collecting two offset
// sides at half the width: fwd on one side, rev on the other. Each interior vertex adds its join
// to both sides. An open subpath becomes one loop: fwd, the end cap, rev read backwards, then the
// start cap. A subpath closed on itself becomes two loops running in opposite directions. These
// loops may overlap themselves, so the polygon form passes them through a non-zero rewind.
struct path_builder {
  vpath* entries;
  int n, capacity;
};

void pb_init(path_builder* p) {
  p->capacity = 16;
  p->n = 0;
  p->entries = (vpath*)mem_alloc(sizeof(vpath) * 16);
}

void pb_add(path_builder* p, uint32_t code, double x, double y) { vpath_add_point(&p->entries, &p->n, &p->capacity, code, x, y); }

void pb_line(path_builder* p, double x, double y) { pb_add(p, VPATH_LINETO, x, y); }

// Squared distance, so the 1e-12 limits used on it mean points closer than 1e-6.
double dist2(const vpath& a, const vpath& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// Number of steps of an arc: a half width that is not positive (or not a
// number) gives none; a huge one is bounded.
int arc_steps(double value) {
  // The negated test also catches NaN, which a plain value <= 0 would let through to the cast.
  if (!(value > 0)) return 0;
  // Infinity, as from a flatness of zero, ends here too; converting it to int would be undefined.
  if (value > 100000) return 100000;
  return (int)value;
}

// Arc around c from c + s to c + e; r <= 0 turns by increasing angle,
// r > 0 by decreasing angle.
void stroke_arc(path_builder* p, double cx, double cy, double sx, double sy, double ex, double ey, double r,
                double flatness) {
  double ar = std::fabs(r);
  double t0 = std::atan2(sy, sx), t1 = std::atan2(ey, ex);
  int n = 0;
  if (ar > 0) {
    // A chord spanning angle a strays about r*a*a/8 from its arc; setting that equal to flatness
    // gives this step. With radius 8 and flatness 1 the step is 1 radian, so a quarter turn (1.57)
    // takes 2 steps.
    double step = 2 * std::sqrt(2.0) * std::sqrt(flatness / ar);
    if (r <= 0) {
      // atan2 jumps at 180 degrees. Going from 170 to -170, the end becomes 190 and the sweep is
      // 20 degrees, not -340.
      if (t1 < t0) t1 += 2 * M_PI;
      n = arc_steps(std::ceil((t1 - t0) / step));
    } else {
      if (t0 < t1) t0 += 2 * M_PI;
      n = arc_steps(std::ceil((t0 - t1) / step));
    }
  }
  // Both end points are written exactly as given, not from cos and sin, so the arc meets the
  // neighbouring edges; with n of 0 or 1 it is just one chord.
  pb_line(p, cx + sx, cy + sy);
  for (int i = 1; i < n; i++) {
    double t = t0 + (t1 - t0) * i / n;
    pb_line(p, cx + ar * std::cos(t), cy + ar * std::sin(t));
  }
  pb_line(p, cx + ex, cy + ey);
}

// The join at vertex p1 between the steps p0-p1 and p1-p2.
void render_seg(path_builder* fwd, path_builder* rev, const vpath& p0, const vpath& p1, const vpath& p2, int join,
                double h, double miter_limit, double flatness) {
  double d0x = p1.x - p0.x, d0y = p1.y - p0.y;
  double d1x = p2.x - p1.x, d1y = p2.y - p1.y;
  double l0 = std::sqrt(d0x * d0x + d0y * d0y), l1 = std::sqrt(d1x * d1x + d1y * d1y);
  // Each step's direction turned a quarter and scaled to h. Both lengths must be non-zero, which
  // the caller ensures by skipping repeated points.
  double dl0x = d0y * h / l0, dl0y = -d0x * h / l0;
  double dl1x = d1y * h / l1, dl1y = -d1x * h / l1;
  double dmx = (dl0x + dl1x) / 2, dmy = (dl0y + dl1y) / 2;
  double r2 = dmx * dmx + dmy * dmy;
  // h / sqrt(r2) is the miter length over the stroke width. A right-angle turn gives 1.414, so a
  // limit of 1 falls back to bevel and a limit of 4 keeps the point. This must run before dmx and
  // dmy are rescaled.
  if (join == SVP_JOIN_MITER && h * h > r2 * miter_limit * miter_limit) join = SVP_JOIN_BEVEL;
  if (r2 > 1e-12) {
    // Stretches the averaged offset to reach the crossing of the two offset edges. For h = 1 and a
    // right angle, (0.5, -0.5) becomes (1, -1).
    double scale = h * h / r2;
    dmx *= scale;
    dmy *= scale;
  }
  double cross = d1x * d0y - d0x * d1y;
  double dot = d0x * d1x + d0y * d1y;
  // Going straight on needs one point per side. A reversal also has a cross product near zero, but
  // its negative dot product sends it on to a real join.
  if (cross * cross < 1e-12 && dot >= 0) {
    pb_line(fwd, p1.x - dl0x, p1.y - dl0y);
    pb_line(rev, p1.x + dl0x, p1.y + dl0y);
    return;
  }
  if (cross <= 0) {
    // The forward side is inside the turn.
    if (r2 > 1e-12 && (d0x - dmx) * d0x + (d0y - dmy) * d0y > 0 && (d1x + dmx) * d1x + (d1y + dmy) * d1y > 0) {
      pb_line(fwd, p1.x - dmx, p1.y - dmy);
    } else {
      // The inner crossing would lie beyond the end of one of the steps, so the side goes through
      // the vertex itself. The resulting overlap is left for the non-zero rewind.
      pb_line(fwd, p1.x - dl0x, p1.y - dl0y);
      pb_line(fwd, p1.x, p1.y);
      pb_line(fwd, p1.x - dl1x, p1.y - dl1y);
    }
    if (join == SVP_JOIN_BEVEL) {
      pb_line(rev, p1.x + dl0x, p1.y + dl0y);
      pb_line(rev, p1.x + dl1x, p1.y + dl1y);
    } else if (join == SVP_JOIN_MITER) {
      pb_line(rev, p1.x + dmx, p1.y + dmy);
    } else {
      stroke_arc(rev, p1.x, p1.y, dl0x, dl0y, dl1x, dl1y, -h, flatness);
    }
  } else {
    if (r2 > 1e-12 && (d0x + dmx) * d0x + (d0y + dmy) * d0y > 0 && (d1x - dmx) * d1x + (d1y - dmy) * d1y > 0) {
      pb_line(rev, p1.x + dmx, p1.y + dmy);
    } else {
      pb_line(rev, p1.x + dl0x, p1.y + dl0y);
      pb_line(rev, p1.x, p1.y);
      pb_line(rev, p1.x + dl1x, p1.y + dl1y);
    }
    if (join == SVP_JOIN_BEVEL) {
      pb_line(fwd, p1.x - dl0x, p1.y - dl0y);
      pb_line(fwd, p1.x - dl1x, p1.y - dl1y);
    } else if (join == SVP_JOIN_MITER) {
      pb_line(fwd, p1.x - dmx, p1.y - dmy);
    } else {
      stroke_arc(fwd, p1.x, p1.y, -dl0x, -dl0y, -dl1x, -dl1y, h, flatness);
    }
  }
}

// The cap at p1, the last of the two points p0, p1.
void render_cap(path_builder* p, const vpath& p0, const vpath& p1, int cap, double h, double flatness) {
  // The cap runs from the fwd side to the rev side as seen when travelling from p0 to p1; calling
  // it with the points swapped therefore caps the start of a path.
  double dx = p1.x - p0.x, dy = p1.y - p0.y;
  double len = std::sqrt(dx * dx + dy * dy);
  double dlx = dy * h / len, dly = -dx * h / len;
  switch (cap) {
    case SVP_CAP_BUTT:
      pb_line(p, p1.x - dlx, p1.y - dly);
      pb_line(p, p1.x + dlx, p1.y + dly);
      break;
    case SVP_CAP_ROUND: {
      int n = h > 0 ? arc_steps(std::ceil(M_PI / (2 * std::sqrt(2.0) * std::sqrt(flatness / h)))) : 0;
      pb_line(p, p1.x - dlx, p1.y - dly);
      for (int i = 1; i < n; i++) {
        double t = M_PI * i / n;
        // Sweeps half a turn from -dl to +dl, bulging forwards: for travel along +x, t = pi/2
        // gives p1 + (h, 0).
        pb_line(p, p1.x - dlx * std::cos(t) - dly * std::sin(t), p1.y - dly * std::cos(t) + dlx * std::sin(t));
      }
      pb_line(p, p1.x + dlx, p1.y + dly);
      break;
    }
    case SVP_CAP_SQUARE:
      pb_line(p, p1.x - dlx - dly, p1.y - dly + dlx);
      pb_line(p, p1.x + dlx - dly, p1.y + dly + dlx);
      break;
    default:
      break;
  }
}

}  // namespace

vpath* svp_stroke_raw(const vpath* path, int join, int cap, double width, double miter_limit, double flatness) {
  double h = width / 2;
  path_builder fwd, rev, result;
  pb_init(&fwd);
  pb_init(&rev);
  pb_init(&result);
  int n = vpath_len(path);
  int start = 0;
  while (start < n) {
    // The subpath: from a move-to to the entry before the next move-to. A
    // line without a move before it starts at the origin.
    vpath origin{VPATH_MOVETO_OPEN, 0, 0};
    bool implicit = path[start].code == VPATH_LINETO;
    int end = start + 1;
    while (end < n && path[end].code == VPATH_LINETO) end++;
    // pt(k) for k in [begin, end): the subpath's points.
    int begin = implicit ? start - 1 : start;
    // Only a line at index 0 can lack a move, since the scan for end swallows later ones; begin is
    // then -1 and maps to the origin.
    auto pt = [&](int k) -> const vpath& { return k < start ? origin : path[k]; };
    bool closed = !implicit && path[start].code == VPATH_MOVETO;
    int next_start = end;

    fwd.n = 0;
    rev.n = 0;
    // The first distinct point after the start.
    int first = begin + 1;
    while (first < end && dist2(pt(first), pt(begin)) <= 1e-12) first++;
    // A subpath whose points all coincide has no direction, so it yields no outline, not even a
    // round dot.
    if (first >= end) {
      start = next_start;
      continue;
    }
    int prev = begin, cur = first;
    for (;;) {
      int next = cur + 1;
      while (next < end && dist2(pt(next), pt(cur)) <= 1e-12) next++;
      if (next >= end) break;
      render_seg(&fwd, &rev, pt(prev), pt(cur), pt(next), join, h, miter_limit, flatness);
      prev = cur;
      cur = next;
    }
    const vpath& last = pt(end - 1);
    // Needs both the closed move code and an exactly equal last point; otherwise the subpath is
    // capped as open.
    if (closed && last.x == pt(begin).x && last.y == pt(begin).y) {
      // Here cur lies at the start point, so this join links the last step to the first one.
      render_seg(&fwd, &rev, pt(prev), pt(cur), pt(first), join, h, miter_limit, flatness);
      if (fwd.n > 0) {
        // Starting from the last fwd point makes the loop end where it began.
        pb_add(&result, VPATH_MOVETO, fwd.entries[fwd.n - 1].x, fwd.entries[fwd.n - 1].y);
        for (int i = 0; i < fwd.n; i++) pb_line(&result, fwd.entries[i].x, fwd.entries[i].y);
      }
      if (rev.n > 0) {
        pb_add(&result, VPATH_MOVETO, rev.entries[0].x, rev.entries[0].y);
        for (int i = rev.n - 1; i >= 0; i--) pb_line(&result, rev.entries[i].x, rev.entries[i].y);
      }
    } else {
      // For a line from (0,0) to (10,0) with width 2 and butt caps, the loop is (10,1), (10,-1),
      // (0,-1), (0,1), (10,1).
      render_cap(&fwd, pt(prev), pt(cur), cap, h, flatness);
      pb_add(&result, VPATH_MOVETO, fwd.entries[0].x, fwd.entries[0].y);
      for (int i = 1; i < fwd.n; i++) pb_line(&result, fwd.entries[i].x, fwd.entries[i].y);
      for (int i = rev.n - 1; i >= 0; i--) pb_line(&result, rev.entries[i].x, rev.entries[i].y);
      render_cap(&result, pt(first), pt(begin), cap, h, flatness);
      pb_line(&result, fwd.entries[0].x, fwd.entries[0].y);
    }
    start = next_start;
  }
  pb_add(&result, VPATH_END, 0, 0);
  mem_free(fwd.entries);
  mem_free(rev.entries);
  // The caller owns this array and releases it with mem_free.
  return result.entries;
}

gfxpoly* svp_stroke(const vpath* path, int join, int cap, double width, double miter_limit, double flatness) {
  vpath* outline = svp_stroke_raw(path, join, cap, width, miter_limit, flatness);
  gfxpoly* raw = svp_from_vpath(outline);
  mem_free(outline);
  // Non-zero winding merges overlapping parts of the outline, while the opposite loops of a closed
  // subpath leave its inside empty.
  svp_writer* w = svp_rewind_writer_new(SVP_WIND_NONZERO);
  svp_intersector(raw, w);
  svp_free(raw);
  return svp_rewind_writer_reap(w);
}
