// Sorted vector paths: building, sorting, merging, the rewinding writer,
// union, displacement and the engine's diagnostics.
#include "swfwriter/geom/svp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "swfwriter/tags/mem.h"

// Shared by the engine: rewind_add_point and gfxpoly_rewind raise it through svp_set_error, and
// gfxpoly_rewind clears it after turning it into a null result.
int svp_error = 0;

void svp_set_error(void) { svp_error = 1; }

namespace {

uint32_t g_random_state = 1;

// Measures with a copy of args, because the first vsnprintf uses its list up and a long text needs
// a second pass. A formatting error gives an empty string.
std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n does not count the terminator, so 511 characters still fit the buffer and 512 take the long
  // way.
  if ((size_t)n < sizeof small) return std::string(small, (size_t)n);
  // One byte more than the text for the terminator vsnprintf writes; the resize below takes it off
  // again.
  std::string big((size_t)n + 1, '\0');
  vsnprintf(big.data(), big.size(), format, args);
  big.resize((size_t)n);
  return big;
}

}  // namespace

// A linear congruential generator whose unsigned state wraps at 32 bits. From state 1 the next
// state is 214013 + 2531011 = 2745024, and its upper half gives 41. Results lie in 0 to 32767, the
// range the displacement code divides by.
int svp_random(void) {
  g_random_state = g_random_state * 214013u + 2531011u;
  return (int)((g_random_state >> 16) & 0x7FFF);
}

// Back to the starting state, so the same calls afterwards draw the same displacements.
void svp_random_reset(void) { g_random_state = 1; }

void svp_warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  swf_Print("warn: %s", text.c_str());
}

void svp_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  swf_Print("%s", text.c_str());
}

// Does not return; rule_fills depends on that, having no value to give after its call.
void svp_die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  // The text goes through "%s" so that a percent sign in it is not read as a format again.
  swf_Print("%s", text.c_str());
  exit(1);
}

// ---------------------------------------------------------------------------
// vpath

void vpath_add_point(vpath** path, int* n, int* capacity, uint32_t code, double x, double y) {
  // Doubles the room, from 0 to 1, 2, 4 and so on. The array may move, which is why the caller's
  // pointer is passed by address. The VPATH_END entry is not added by itself; the caller appends
  // it like a point.
  if (*n >= *capacity) {
    int cap = *capacity > 0 ? *capacity * 2 : 1;
    *path = (vpath*)mem_realloc(*path, sizeof(vpath) * (size_t)cap);
    *capacity = cap;
  }
  vpath* e = &(*path)[*n];
  e->code = code;
  e->x = x;
  e->y = y;
  (*n)++;
}

// Entries before VPATH_END, moves included; a null path counts as empty. The array must be
// terminated, or the loop runs past it.
int vpath_len(const vpath* path) {
  int n = 0;
  if (!path) return 0;
  while (path[n].code != VPATH_END) n++;
  return n;
}

// ---------------------------------------------------------------------------
// gfxpoly blocks

gfxpoly* svp_alloc(int n) {
  if (n < 0) n = 0;
  // Header and segment array share one block, with segs pointing just behind the header. Code that
  // reallocates the block must therefore set segs again. n is only room: nsegs starts at 0.
  gfxpoly* poly = (gfxpoly*)mem_calloc(sizeof(gfxpoly) + sizeof(svp_seg) * (size_t)n);
  poly->nsegs = 0;
  poly->segs = (svp_seg*)(poly + 1);
  return poly;
}

void svp_free(gfxpoly* poly) {
  if (!poly) return;
  // Each segment owns its point array separately, while the segment array goes with the block. A
  // polygon from svp_merge does not own its points and must not come here.
  for (int i = 0; i < poly->nsegs; i++) mem_free(poly->segs[i].points);
  mem_free(poly);
}

// Orders by the first point's y, then x, then by the direction of the first edge. Each segment
// needs at least one point.
int svp_seg_compare(const svp_seg* a, const svp_seg* b) {
  const svp_point& pa = a->points[0];
  const svp_point& pb = b->points[0];
  if (pa.y > pb.y) return 1;
  if (pa.y < pb.y) return -1;
  if (pa.x > pb.x) return 1;
  if (pa.x < pb.x) return -1;
  double dxa = a->npoints > 1 ? a->points[1].x - pa.x : 0;
  double dya = a->npoints > 1 ? a->points[1].y - pa.y : 0;
  double dxb = b->npoints > 1 ? b->points[1].x - pb.x : 0;
  double dyb = b->npoints > 1 ? b->points[1].y - pb.y : 0;
  // For two segments leaving the same point, a by (-1, 1) and b by (1, 1), the cross product is -1
  // * 1 - 1 * 1 = -2, so the left one comes first. Parallel edges give 0 and thus -1 whichever way
  // round they are compared.
  return dxa * dyb - dya * dxb > 0 ? 1 : -1;
}

// The comparator never returns 0, which std::sort does not allow; a stable
// merge sort gives the same order on every platform.
void svp_sort_segs(svp_seg* segs, int n) {
  if (n < 2) return;
  svp_seg* tmp = (svp_seg*)mem_alloc(sizeof(svp_seg) * (size_t)n);
  // Sorted runs double in length each round: with n = 5 the widths are 1, 2 and 4. Only the
  // segment records move; their point arrays stay where they are.
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      int mid = lo + width < n ? lo + width : n;
      int hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right run only when the left one is strictly after.
        if (svp_seg_compare(&segs[i], &segs[j]) > 0 && svp_seg_compare(&segs[j], &segs[i]) < 0)
          tmp[k++] = segs[j++];
        else
          tmp[k++] = segs[i++];
      }
      while (i < mid) tmp[k++] = segs[i++];
      while (j < hi) tmp[k++] = segs[j++];
    }
    memcpy(segs, tmp, sizeof(svp_seg) * (size_t)n);
  }
  mem_free(tmp);
}

// ---------------------------------------------------------------------------
// svp_from_vpath

namespace {

// Collects consecutive points going the same vertical way until the path turns; run_close then
// makes them a segment. points is null when no run is open. Only x bounds are tracked, as the y
// bounds are the ends of the run.
struct run_builder {
  gfxpoly* poly;
  int seg_capacity;
  svp_point* points;
  int n, capacity;
  int direction;  // 0 none yet, +1 downwards, -1 upwards
  double minx, maxx;
};

// Overwrites points without freeing, so any open run has to be closed first.
void run_start(run_builder* b, double x, double y) {
  b->capacity = 4;
  b->points = (svp_point*)mem_alloc(sizeof(svp_point) * 4);
  b->points[0].x = x;
  b->points[0].y = y;
  b->n = 1;
  b->direction = 0;
  b->minx = b->maxx = x;
}

void run_append(run_builder* b, double x, double y) {
  if (b->n >= b->capacity) {
    b->capacity *= 2;
    b->points = (svp_point*)mem_realloc(b->points, sizeof(svp_point) * (size_t)b->capacity);
  }
  b->points[b->n].x = x;
  b->points[b->n].y = y;
  b->n++;
  if (x < b->minx) b->minx = x;
  if (x > b->maxx) b->maxx = x;
}

// Turns the current run into a segment when it has 2 points or more, else
// drops it.
void run_close(run_builder* b) {
  if (!b->points) return;
  // A lone point, such as a move followed by another move, has no edge to contribute.
  if (b->n < 2) {
    mem_free(b->points);
    b->points = nullptr;
    return;
  }
  if (b->poly->nsegs >= b->seg_capacity) {
    b->seg_capacity *= 2;
    b->poly = (gfxpoly*)mem_realloc(b->poly, sizeof(gfxpoly) + sizeof(svp_seg) * (size_t)b->seg_capacity);
    // The reallocation may have moved the block, which leaves the old segs pointing into freed
    // memory.
    b->poly->segs = (svp_seg*)(b->poly + 1);
  }
  svp_seg* s = &b->poly->segs[b->poly->nsegs++];
  if (b->direction >= 0) {
    s->dir = 1;
  } else {
    s->dir = 0;
    // Segments are stored with y ascending, so an upward run is reversed and dir 0 remembers that
    // it was.
    for (int i = 0, j = b->n - 1; i < j; i++, j--) {
      svp_point t = b->points[i];
      b->points[i] = b->points[j];
      b->points[j] = t;
    }
  }
  s->npoints = b->n;
  s->points = b->points;
  s->bbox.x0 = b->minx;
  s->bbox.x1 = b->maxx;
  s->bbox.y0 = b->points[0].y;
  s->bbox.y1 = b->points[b->n - 1].y;
  // The array now belongs to the segment; null tells svp_from_vpath that no run is open.
  b->points = nullptr;
}

}  // namespace

// Cuts the path wherever it changes between down and up. The triangle (0, 0), (10, 10), (0, 20),
// (0, 0) gives (0, 0), (10, 10), (0, 20) with dir 1 and, after the turn, (0, 0), (0, 20) with dir
// 0. Open and closed moves are treated alike, and no closing line is added.
gfxpoly* svp_from_vpath(const vpath* path) {
  run_builder b;
  b.seg_capacity = 16;
  b.poly = svp_alloc(16);
  b.points = nullptr;
  b.n = b.capacity = 0;
  b.direction = 0;
  b.minx = b.maxx = 0;
  if (path) {
    for (int i = 0; path[i].code != VPATH_END; i++) {
      const vpath& e = path[i];
      if (e.code == VPATH_MOVETO || e.code == VPATH_MOVETO_OPEN) {
        run_close(&b);
        run_start(&b, e.x, e.y);
        continue;
      }
      if (e.code != VPATH_LINETO) continue;
      // A line without a move before it starts at the origin.
      if (!b.points) run_start(&b, 0, 0);
      // A copy, not a reference: run_close may reverse the array, and the next run has to start at
      // the point where this one ended.
      const svp_point prev = b.points[b.n - 1];
      // A level edge counts as down when it goes right and as up otherwise, so it joins a
      // neighbouring run instead of needing a third direction.
      int direction = (e.y > prev.y || (e.y == prev.y && e.x > prev.x)) ? 1 : -1;
      if (b.direction != 0 && direction != b.direction) {
        run_close(&b);
        run_start(&b, prev.x, prev.y);
      }
      b.direction = direction;
      run_append(&b, e.x, e.y);
    }
  }
  // The last run has no move after it to close it.
  run_close(&b);
  svp_sort_segs(b.poly->segs, b.poly->nsegs);
  return b.poly;
}

// Merges two sorted segment lists into one sorted list; a null polygon counts as empty. Segments
// are copied with their point pointers, so a and b must outlive the result, which is released with
// mem_free.
gfxpoly* svp_merge(const gfxpoly* a, const gfxpoly* b) {
  int na = a ? a->nsegs : 0, nb = b ? b->nsegs : 0;
  gfxpoly* m = svp_alloc(na + nb);
  int i = 0, j = 0, k = 0;
  while (i < na && j < nb) {
    if (svp_seg_compare(&a->segs[i], &b->segs[j]) == 1)
      m->segs[k++] = b->segs[j++];
    else
      m->segs[k++] = a->segs[i++];
  }
  while (i < na) m->segs[k++] = a->segs[i++];
  while (j < nb) m->segs[k++] = b->segs[j++];
  m->nsegs = k;
  return m;
}

// ---------------------------------------------------------------------------
// The rewinding writer

namespace {

// The polygon being built, with point_capacity running parallel to its segments: entry id holds
// the room in segment id's point array.
struct rewind_state {
  int rule;
  gfxpoly* poly;
  int seg_capacity;
  int* point_capacity;
};

// Tells whether winding number w counts as inside. For w = 2, nonzero, intersect and positive say
// yes while odd-even says no.
int rule_fills(int rule, int w) {
  switch (rule) {
    case SVP_WIND_NONZERO: return w != 0;
    case SVP_WIND_INTERSECT: return w > 1;
    case SVP_WIND_ODDEVEN: return (w & 1) != 0;
    case SVP_WIND_POSITIVE: return w > 0;
  }
  svp_die("Unknown wind rule %d\n", rule);
}

int rewind_add_segment(svp_writer* w, int wl, int wd, double x, double y) {
  rewind_state* s = (rewind_state*)w->internal;
  int left = rule_fills(s->rule, wl);
  int right = rule_fills(s->rule, wl + wd);
  // Filled on both sides or on neither, the edge is no border of the result. Under the positive
  // rule wl = 1, wd = 1 is dropped, while wl = 0, wd = 1 is kept with dir 1. The -1 serves as an
  // id that the other two callbacks ignore.
  if (left == right) return -1;
  if (s->poly->nsegs >= s->seg_capacity) {
    // Doubling keeps large outputs linear.
    int cap = s->seg_capacity < 10 ? 10 : s->seg_capacity * 2;
    s->poly = (gfxpoly*)mem_realloc(s->poly, sizeof(gfxpoly) + sizeof(svp_seg) * (size_t)cap);
    s->poly->segs = (svp_seg*)(s->poly + 1);
    s->point_capacity = (int*)mem_realloc(s->point_capacity, sizeof(int) * (size_t)cap);
    s->seg_capacity = cap;
  }
  int id = s->poly->nsegs++;
  svp_seg* seg = &s->poly->segs[id];
  seg->npoints = 1;
  seg->dir = right;
  seg->bbox.x0 = seg->bbox.x1 = x;
  seg->bbox.y0 = seg->bbox.y1 = y;
  seg->points = (svp_point*)mem_alloc(sizeof(svp_point) * 4);
  seg->points[0].x = x;
  seg->points[0].y = y;
  s->point_capacity[id] = 4;
  return id;
}

// Extends the segment and its box. A point equal to the last is skipped; one with a smaller y is
// still stored but raises the error flag, which makes gfxpoly_rewind return null.
void rewind_add_point(svp_writer* w, int id, double x, double y) {
  rewind_state* s = (rewind_state*)w->internal;
  if (id < 0 || id >= s->poly->nsegs) return;
  svp_seg* seg = &s->poly->segs[id];
  const svp_point& last = seg->points[seg->npoints - 1];
  if (last.x == x && last.y == y) return;
  if (last.y > y) {
    svp_warn("non-increasing segment (%.16f -> %.16f)\n", last.y, y);
    svp_set_error();
  }
  if (seg->npoints >= s->point_capacity[id]) {
    s->point_capacity[id] *= 2;
    seg->points = (svp_point*)mem_realloc(seg->points, sizeof(svp_point) * (size_t)s->point_capacity[id]);
  }
  seg->points[seg->npoints].x = x;
  seg->points[seg->npoints].y = y;
  seg->npoints++;
  if (x < seg->bbox.x0) seg->bbox.x0 = x;
  if (x > seg->bbox.x1) seg->bbox.x1 = x;
  seg->bbox.y1 = y;
}

// Nothing is left to finish, as rewind_add_point keeps the segment and box current. A segment that
// is too short only draws a warning here; gfxpoly_simplify removes it for gfxpoly_rewind.
void rewind_close_segment(svp_writer* w, int id) {
  rewind_state* s = (rewind_state*)w->internal;
  if (id < 0 || id >= s->poly->nsegs) return;
  int count = s->poly->segs[id].npoints;
  if (count < 2) svp_warn("*** closing segment %d with only %d point%s\n", id, count, count == 1 ? "" : "s");
}

}  // namespace

svp_writer* svp_rewind_writer_new(int rule) {
  svp_writer* w = (svp_writer*)mem_calloc(sizeof(svp_writer));
  rewind_state* s = (rewind_state*)mem_calloc(sizeof(rewind_state));
  s->rule = rule;
  // No room yet: the first kept segment grows the block to 10, then it doubles.
  s->seg_capacity = 0;
  s->poly = svp_alloc(0);
  s->point_capacity = nullptr;
  w->add_segment = rewind_add_segment;
  w->add_point = rewind_add_point;
  w->close_segment = rewind_close_segment;
  w->internal = s;
  return w;
}

// Ends the writer's life and hands the polygon to the caller. w is freed, so it can be reaped only
// once.
gfxpoly* svp_rewind_writer_reap(svp_writer* w) {
  rewind_state* s = (rewind_state*)w->internal;
  gfxpoly* poly = s->poly;
  mem_free(s->point_capacity);
  mem_free(s);
  mem_free(w);
  return poly;
}

gfxpoly* svp_union(const gfxpoly* a, const gfxpoly* b) {
  gfxpoly* merged = svp_merge(a, b);
  // Any winding number above 0 is inside, so places covered once and places covered twice both
  // belong to the union.
  svp_writer* w = svp_rewind_writer_new(SVP_WIND_POSITIVE);
  svp_intersector(merged, w);
  mem_free(merged);
  return svp_rewind_writer_reap(w);
}

// ---------------------------------------------------------------------------
// Displacement

static double svp_random_offset(void) { return svp_random() * 0.002 / 32767 - 0.001; }

// Returns a displaced copy and leaves path as it was; null gives an empty path. Unlike
// vpath_perturb_grouped, coinciding points move apart here, except that a closed subpath's last
// point follows its first.
vpath* vpath_perturb(const vpath* path) {
  int n = vpath_len(path);
  vpath* out = (vpath*)mem_alloc(sizeof(vpath) * (size_t)(n + 1));
  int start = -1;  // first entry of the current closed subpath
  for (int i = 0; i < n; i++) {
    out[i].code = path[i].code;
    if (path[i].code == VPATH_MOVETO)
      start = i;
    else if (path[i].code == VPATH_MOVETO_OPEN)
      start = -1;
    // Reading entry i + 1 is fine even for the last point, as VPATH_END follows it. Open subpaths
    // have start at -1 and never match.
    bool last_of_closed = start >= 0 && i > start && path[i].code == VPATH_LINETO &&
                          path[i + 1].code != VPATH_LINETO;
    if (last_of_closed) {
      // The closing point takes the first point's displaced place.
      out[i].x = out[start].x;
      out[i].y = out[start].y;
      continue;
    }
    // x draws its random number before y, while a closing point draws none; changing either would
    // shift every displacement that follows.
    out[i].x = path[i].x + svp_random_offset();
    out[i].y = path[i].y + svp_random_offset();
  }
  out[n].code = VPATH_END;
  out[n].x = path ? path[n].x : 0;
  out[n].y = path ? path[n].y : 0;
  return out;
}
