// Independent checks of polygons for the geometry tests: exact area by a
// band sweep, winding numbers by ray casting, crossing edges, and a small
// convex clipper. Nothing here uses the engine under test.
#ifndef LEAFWRIGHT_SWFWRITER_TESTS_POLY_ORACLE_H
#define LEAFWRIGHT_SWFWRITER_TESTS_POLY_ORACLE_H

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "swfwriter/geom/svp.h"

namespace oracle {

struct Pt {
  double x, y;
};

struct Edge {
  Pt a, b;  // a.y <= b.y for polygon output edges
  int dir;
};

// A closed contour list: each contour is a ring of points (the last point
// joins the first).
using Ring = std::vector<Pt>;
using Rings = std::vector<Ring>;

inline std::vector<Edge> edges_of(const gfxpoly* p) {
  std::vector<Edge> out;
  if (!p) return out;
  for (int i = 0; i < p->nsegs; i++)
    for (int j = 0; j + 1 < p->segs[i].npoints; j++)
      out.push_back({{p->segs[i].points[j].x, p->segs[i].points[j].y},
                     {p->segs[i].points[j + 1].x, p->segs[i].points[j + 1].y},
                     p->segs[i].dir});
  return out;
}

inline double x_at(const Edge& e, double y) {
  if (e.b.y == e.a.y) return e.a.x;
  return e.a.x + (e.b.x - e.a.x) * ((y - e.a.y) / (e.b.y - e.a.y));
}

// Area under the odd-even rule of a polygon's non-horizontal edges, exact
// for straight edges: in every band between two edge end ys, the covered
// width is linear in y, so its value at mid-band times the height is exact.
inline double band_area(const gfxpoly* p) {
  std::vector<Edge> edges = edges_of(p);
  std::vector<double> ys;
  for (const Edge& e : edges)
    if (e.a.y != e.b.y) {
      ys.push_back(e.a.y);
      ys.push_back(e.b.y);
    }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  double area = 0;
  for (size_t i = 0; i + 1 < ys.size(); i++) {
    double ym = (ys[i] + ys[i + 1]) / 2;
    std::vector<double> xs;
    for (const Edge& e : edges)
      if (e.a.y != e.b.y && std::min(e.a.y, e.b.y) <= ys[i] && std::max(e.a.y, e.b.y) >= ys[i + 1])
        xs.push_back(x_at(e, ym));
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) area += (xs[k + 1] - xs[k]) * (ys[i + 1] - ys[i]);
  }
  return area;
}

// Rewound output: in every band, the edges met from left to right must
// alternate between "filled to the right" (dir 1) and "empty to the right".
inline bool dirs_alternate(const gfxpoly* p) {
  std::vector<Edge> edges = edges_of(p);
  std::vector<double> ys;
  for (const Edge& e : edges)
    if (e.a.y != e.b.y) {
      ys.push_back(e.a.y);
      ys.push_back(e.b.y);
    }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (size_t i = 0; i + 1 < ys.size(); i++) {
    double ym = (ys[i] + ys[i + 1]) / 2;
    std::vector<std::pair<double, int>> xs;
    for (const Edge& e : edges)
      if (e.a.y != e.b.y && e.a.y <= ys[i] && e.b.y >= ys[i + 1]) xs.push_back({x_at(e, ym), e.dir});
    std::sort(xs.begin(), xs.end());
    // Edges that meet inside the band leave its order open: skip it.
    bool touching = false;
    for (size_t k = 0; k + 1 < xs.size(); k++)
      if (xs[k + 1].first - xs[k].first < 1e-9) touching = true;
    if (touching) continue;
    for (size_t k = 0; k < xs.size(); k++)
      if (xs[k].second != (k % 2 == 0 ? 1 : 0)) return false;
  }
  return true;
}

// Odd-even inside test on the polygon's edges (horizontal ones ignored).
inline bool inside_oddeven(const gfxpoly* p, double x, double y) {
  int n = 0;
  for (const Edge& e : edges_of(p)) {
    if (e.a.y == e.b.y) continue;
    double y0 = std::min(e.a.y, e.b.y), y1 = std::max(e.a.y, e.b.y);
    if (y < y0 || y >= y1) continue;
    if (x_at(e, y) < x) n++;
  }
  return n & 1;
}

// Winding number of rings at a point (edges directed as the ring runs;
// downward edges count +1, the engine's convention).
inline int winding(const Rings& rings, double x, double y) {
  int w = 0;
  for (const Ring& r : rings)
    for (size_t i = 0; i < r.size(); i++) {
      Pt a = r[i], b = r[(i + 1) % r.size()];
      if (a.y == b.y) continue;
      bool down = b.y > a.y;
      double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
      if (y < y0 || y >= y1) continue;
      double xx = a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y));
      if (xx < x) w += down ? 1 : -1;
    }
  return w;
}

inline double seg_dist(Pt p, Pt a, Pt b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

inline double dist_to_rings(const Rings& rings, double x, double y) {
  double d = 1e300;
  for (const Ring& r : rings)
    for (size_t i = 0; i < r.size(); i++) d = std::min(d, seg_dist({x, y}, r[i], r[(i + 1) % r.size()]));
  return d;
}

inline double dist_to_poly(const gfxpoly* p, double x, double y) {
  double d = 1e300;
  for (const Edge& e : edges_of(p)) d = std::min(d, seg_dist({x, y}, e.a, e.b));
  return d;
}

// Two output edges that cross in their interiors (by more than eps on both
// sides) are a fault of the engine.
inline bool edges_cross(const gfxpoly* p, double eps, Edge* first = nullptr, Edge* second = nullptr) {
  std::vector<Edge> edges = edges_of(p);
  auto side = [](Pt a, Pt b, Pt c) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return 0.0;
    return ((c.x - a.x) * dy - (c.y - a.y) * dx) / len;
  };
  for (size_t i = 0; i < edges.size(); i++)
    for (size_t j = i + 1; j < edges.size(); j++) {
      const Edge& e = edges[i];
      const Edge& f = edges[j];
      double s1 = side(e.a, e.b, f.a), s2 = side(e.a, e.b, f.b);
      double s3 = side(f.a, f.b, e.a), s4 = side(f.a, f.b, e.b);
      if (((s1 > eps && s2 < -eps) || (s1 < -eps && s2 > eps)) &&
          ((s3 > eps && s4 < -eps) || (s3 < -eps && s4 > eps))) {
        if (first) *first = e;
        if (second) *second = f;
        return true;
      }
    }
  return false;
}

inline double ring_area(const Ring& r) {
  double a = 0;
  for (size_t i = 0; i < r.size(); i++) {
    Pt p = r[i], q = r[(i + 1) % r.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

// Sutherland-Hodgman: a polygon clipped by a convex, counter-clockwise (in
// the x-right, y-up sense of the cross product) clip ring.
inline Ring clip_convex(const Ring& subject, const Ring& clip) {
  Ring out = subject;
  for (size_t i = 0; i < clip.size() && !out.empty(); i++) {
    Pt a = clip[i], b = clip[(i + 1) % clip.size()];
    auto inside = [&](Pt p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) >= 0; };
    auto cut = [&](Pt p, Pt q) {
      double d1 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      double d2 = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
      double t = d1 / (d1 - d2);
      return Pt{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    };
    Ring in = out;
    out.clear();
    for (size_t k = 0; k < in.size(); k++) {
      Pt p = in[k], q = in[(k + 1) % in.size()];
      if (inside(q)) {
        if (!inside(p)) out.push_back(cut(p, q));
        out.push_back(q);
      } else if (inside(p)) {
        out.push_back(cut(p, q));
      }
    }
  }
  return out;
}

// A vpath of closed rings (each ring closed by repeating its first point).
inline std::vector<vpath> vpath_of(const Rings& rings) {
  std::vector<vpath> v;
  for (const Ring& r : rings) {
    if (r.empty()) continue;
    v.push_back({VPATH_MOVETO, r[0].x, r[0].y});
    for (size_t i = 1; i < r.size(); i++) v.push_back({VPATH_LINETO, r[i].x, r[i].y});
    v.push_back({VPATH_LINETO, r[0].x, r[0].y});
  }
  v.push_back({VPATH_END, 0, 0});
  return v;
}

}  // namespace oracle

#endif
