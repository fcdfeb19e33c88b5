// The intersector: a sweep from the top (least y) down that finds every
// crossing of a polygon's segments and writes the polygon again, segment by
// segment, through a writer that knows the winding on both sides.
//
// Active segments cross the scan line and are kept in a list from left to
// right. Each one works on a piece: a part of one of its input steps that
// ends at the nearest point where something happens (its end, or a break
// point where another segment crosses or touches it). Break points wait on a
// per-segment stack, nearest last, and every one has an event in the heap.
// Segments whose piece starts on the current scan line, and the markers of
// horizontal moves, are collected in the horizontal list; at the end of the
// scan line the list is committed: windings are computed afresh there, new
// output segments are opened where the winding to the left changed, and
// horizontal output segments are written where a horizontal piece separates
// filled from empty area.
//
// Every walk over the active list is bounded; a walk that runs past its
// bound sets svp_error and stops.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "swfwriter/geom/svp.h"
#include "swfwriter/geom/svp_active.h"
#include "swfwriter/tags/mem.h"

namespace {

enum {
  FLAG_RIGHT = 1,     // the piece runs to the right
  FLAG_DELETED = 4,   // finished; freed at the end of the sweep
  FLAG_OUTPUT = 8,    // has an open output segment
  FLAG_IN_HORIZ = 16,  // in the horizontal list
  FLAG_COMMITTED = 32  // its winding was set by the running commit
};

enum { BREAK_LEFT = 1, BREAK_RIGHT = 2, BREAK_BOTH = 3 };

const double kTolerance = 1e-5;

using active_seg = svp_active_seg;

struct event {
  double x, y;
  active_seg* seg;  // null: insert the next input segment
  unsigned long order;
};

struct event_heap {
  event* items;
  int n, capacity;
  unsigned long counter;
};

bool event_less(const event& a, const event& b) {
  if (a.y != b.y) return a.y < b.y;
  if (a.x != b.x) return a.x < b.x;
  return a.order < b.order;
}

void heap_push(event_heap* h, double x, double y, active_seg* seg) {
  if (h->n >= h->capacity) {
    h->capacity = h->capacity ? h->capacity * 2 : 16;
    h->items = (event*)mem_realloc(h->items, sizeof(event) * (size_t)h->capacity);
  }
  event e{x, y, seg, h->counter++};
  int i = h->n++;
  while (i > 0) {
    int parent = (i - 1) / 2;
    if (!event_less(e, h->items[parent])) break;
    h->items[i] = h->items[parent];
    i = parent;
  }
  h->items[i] = e;
}

event heap_pop(event_heap* h) {
  event top = h->items[0];
  event last = h->items[--h->n];
  int i = 0;
  for (;;) {
    int child = 2 * i + 1;
    if (child >= h->n) break;
    if (child + 1 < h->n && event_less(h->items[child + 1], h->items[child])) child++;
    if (!event_less(h->items[child], last)) break;
    h->items[i] = h->items[child];
    i = child;
  }
  if (h->n > 0) h->items[i] = last;
  return top;
}

struct context {
  const gfxpoly* in;
  svp_writer* out;
  event_heap heap;
  active_seg* active;
  int active_count;
  double y;
  int next_seg;
  active_seg* horiz_first;
  active_seg* horiz_last;
  active_seg* graveyard;
  bool aborted;
  // Where to start looking for a point's place in the active list: per
  // x bucket, a segment seen there lately. Finished segments stay allocated
  // until the end of the sweep, so an entry is always safe to look at.
  active_seg** index;
  int index_n;
  double index_x0, index_scale;
  long index_age;  // events since the index was last rebuilt
};

// Bound for one walk over the active list.
long walk_limit(const context* ctx) { return 64 + 16L * (long)ctx->active_count; }

bool guard_exceeded(context* ctx, long* steps, long limit) {
  if (++*steps <= limit) return false;
  if (!ctx->aborted) svp_warn("iteration limit reached in the active list\n");
  svp_set_error();
  ctx->aborted = true;
  return true;
}

// Rounds to double precision: the value is stored before it is compared.
double round_double(double v) {
  volatile double r = v;
  return r;
}

double line_at(const active_seg* s, double x, double y) { return s->a * x + s->b * y + s->c; }

double min_x(const active_seg* s) { return s->x[0] < s->x[1] ? s->x[0] : s->x[1]; }
double max_x(const active_seg* s) { return s->x[0] > s->x[1] ? s->x[0] : s->x[1]; }

active_seg* left_live(active_seg* s) {
  s = s ? s->prev : nullptr;
  while (s && (s->flags & FLAG_DELETED)) s = s->prev;
  return s;
}

active_seg* right_live(active_seg* s) {
  s = s ? s->next : nullptr;
  while (s && (s->flags & FLAG_DELETED)) s = s->next;
  return s;
}

void push_event(context* ctx, double x, double y, active_seg* seg) { heap_push(&ctx->heap, x, y, seg); }

int index_bucket(const context* ctx, double x) {
  double b = (x - ctx->index_x0) * ctx->index_scale;
  if (!(b > 0)) return 0;
  if (b >= ctx->index_n - 1) return ctx->index_n - 1;
  return (int)b;
}

void index_note(context* ctx, active_seg* s) {
  if (ctx->index_n > 0 && !(s->flags & FLAG_DELETED)) ctx->index[index_bucket(ctx, s->hx)] = s;
}

// x of a live segment on the current scan line.
double x_on_scanline(const context* ctx, const active_seg* t) {
  if (t->flags & FLAG_IN_HORIZ) return t->hx;
  if (t->y0 >= ctx->y || t->y1 == t->y0) return t->x[0];
  if (t->y1 <= ctx->y) return t->x[1];
  return t->x[0] + (t->x[1] - t->x[0]) * ((ctx->y - t->y0) / (t->y1 - t->y0));
}

// Segments drift away from the bucket they were noted in as the scan line
// moves down: every so many events (as many as there are active segments,
// so the cost per event stays constant) the index is built afresh.
void index_refresh(context* ctx) {
  if (ctx->index_n <= 0 || ++ctx->index_age <= 16 + ctx->active_count) return;
  ctx->index_age = 0;
  memset(ctx->index, 0, sizeof(active_seg*) * (size_t)ctx->index_n);
  long steps = 0, limit = walk_limit(ctx);
  for (active_seg* t = ctx->active; t; t = t->next) {
    if (guard_exceeded(ctx, &steps, limit)) break;
    ctx->index[index_bucket(ctx, x_on_scanline(ctx, t))] = t;
  }
}

// A live segment near x on the current scan line, or null. Entries that
// have drifted away from their bucket are moved to where they are now, until
// one is found near x (or the search gives up and takes the nearest seen).
active_seg* index_find(context* ctx, double x) {
  if (ctx->index_n <= 0) return nullptr;
  int b = index_bucket(ctx, x);
  active_seg* best = nullptr;
  int best_distance = 0;
  for (int tries = 0; tries < 64; tries++) {
    active_seg* found = nullptr;
    int at = -1;
    for (int d = 0; d < ctx->index_n && !found; d++) {
      if (b - d < 0 && b + d >= ctx->index_n) break;
      for (int k : {b - d, b + d}) {
        if (k < 0 || k >= ctx->index_n) continue;
        active_seg* s = ctx->index[k];
        if (!s) continue;
        if (s->flags & FLAG_DELETED) {
          ctx->index[k] = nullptr;
          continue;
        }
        found = s;
        at = k;
        break;
      }
    }
    if (!found) break;
    int now = index_bucket(ctx, x_on_scanline(ctx, found));
    int distance = now > b ? now - b : b - now;
    if (!best || distance < best_distance) {
      best = found;
      best_distance = distance;
    }
    if (now - at <= 1 && at - now <= 1) break;  // a fresh entry: nothing nearer is noted
    ctx->index[at] = nullptr;
    if (!ctx->index[now]) ctx->index[now] = found;
  }
  return best;
}

// ---------------------------------------------------------------------------
// The horizontal list: hx ascending, then b descending.

void horiz_unlink(context* ctx, active_seg* s) {
  if (s->horiz_prev)
    s->horiz_prev->horiz_next = s->horiz_next;
  else
    ctx->horiz_first = s->horiz_next;
  if (s->horiz_next)
    s->horiz_next->horiz_prev = s->horiz_prev;
  else
    ctx->horiz_last = s->horiz_prev;
  s->horiz_prev = s->horiz_next = nullptr;
  s->flags &= ~FLAG_IN_HORIZ;
}

void horiz_insert(context* ctx, active_seg* s) {
  s->flags |= FLAG_IN_HORIZ;
  active_seg* after = ctx->horiz_last;
  while (after && !(after->hx < s->hx || (after->hx == s->hx && after->b >= s->b))) after = after->horiz_prev;
  s->horiz_prev = after;
  s->horiz_next = after ? after->horiz_next : ctx->horiz_first;
  if (after)
    after->horiz_next = s;
  else
    ctx->horiz_first = s;
  if (s->horiz_next)
    s->horiz_next->horiz_prev = s;
  else
    ctx->horiz_last = s;
}

void add_horiz(context* ctx, active_seg* s) {
  if (s->flags & FLAG_IN_HORIZ) {
    double len = std::sqrt((s->x[1] - s->x[0]) * (s->x[1] - s->x[0]) + (s->y1 - s->y0) * (s->y1 - s->y0));
    svp_warn("attempt to put segment %08x %.16f,%.16f (len:%.16f) in horiz list twice\n", (unsigned)s->index,
             s->x[0], s->y0, len);
    return;
  }
  horiz_insert(ctx, s);
}

// The segment's hx changed: keep the list in order.
void horiz_reposition(context* ctx, active_seg* s) {
  if (s->flags & FLAG_IN_HORIZ) horiz_unlink(ctx, s);
  horiz_insert(ctx, s);
}

// ---------------------------------------------------------------------------
// The active list

bool swap_active(context* ctx, active_seg* left, active_seg* right) {
  return svp_swap_active(&ctx->active, left, right) != 0;
}

void unlink_active(context* ctx, active_seg* s) {
  if (s->prev)
    s->prev->next = s->next;
  else if (ctx->active == s)
    ctx->active = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
  ctx->active_count--;
}

void bury(context* ctx, active_seg* s) {
  s->graveyard_next = ctx->graveyard;
  ctx->graveyard = s;
}

// ---------------------------------------------------------------------------
// Pieces

void set_line(active_seg* s, const svp_point& p0, const svp_point& p1) {
  double dx = p1.x - p0.x, dy = p1.y - p0.y;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len > 0) {
    s->a = dy / len;
    s->b = -dx / len;
  } else {
    s->a = 0;
    s->b = 0;
  }
  s->c = -(s->a * p0.x + s->b * p0.y);
  if (dx > 0)
    s->flags |= FLAG_RIGHT;
  else
    s->flags &= ~FLAG_RIGHT;
}

void setup_piece(context* ctx, active_seg* s) {
  s->cursor++;
  const svp_point& p0 = s->source->points[s->cursor - 1];
  const svp_point& p1 = s->source->points[s->cursor];
  set_line(s, p0, p1);
  s->x[0] = p0.x;
  s->y0 = p0.y;
  s->x[1] = p1.x;
  s->y1 = p1.y;
  s->n_stack = 1;
  s->stack[0] = p1;
  push_event(ctx, p1.x, p1.y, s);
  if (p1.y < p0.y) {
    svp_warn("svp_intersect: bad input polygon %08x, contains decreasing y values\n", (unsigned)s->index);
    svp_set_error();
  }
}

void push_point(context* ctx, active_seg* s, double x, double y) {
  if (s->n_stack >= s->stack_capacity) {
    s->stack_capacity *= 2;
    s->stack = (svp_point*)mem_realloc(s->stack, sizeof(svp_point) * (size_t)s->stack_capacity);
  }
  s->stack[s->n_stack].x = x;
  s->stack[s->n_stack].y = y;
  s->n_stack++;
  if (y == s->y0) svp_warn("duplicate y coordinate (=y0) in point stack\n");
  if (s->n_stack >= 2 && s->stack[s->n_stack - 2].y < y) {
    svp_warn("bad shortening- segment got *longer*\n");
    svp_set_error();
  }
  s->x[1] = x;
  s->y1 = y;
  push_event(ctx, x, y, s);
}

// x of the segment's current input step at y; breaks the piece there.
double intersect_break(context* ctx, active_seg* s, double y) {
  const svp_point& p0 = s->source->points[s->cursor - 1];
  const svp_point& p1 = s->source->points[s->cursor];
  double x;
  if (p1.y == p0.y)
    x = s->x[0];
  else if (y == p1.y)
    x = p1.x;
  else if (y == p0.y)
    x = p0.x;
  else
    x = p0.x + (p1.x - p0.x) * ((y - p0.y) / (p1.y - p0.y));
  if (y < p0.y || y > p1.y) {
    svp_warn("!! bad break %.16f of %.16f-%.16f\n", y, p0.y, p1.y);
    svp_set_error();
    return x;
  }
  double lo = p0.x < p1.x ? p0.x : p1.x, hi = p0.x < p1.x ? p1.x : p0.x;
  if (!(x >= lo && x <= hi)) {
    // Rounding alone can put x one step outside; only a value that is
    // really off (or not a number) is an error.
    double slack = 1e-9 * (std::fabs(lo) + std::fabs(hi) + 1);
    if (!(x >= lo - slack && x <= hi + slack)) {
      if (p0.x >= p1.x)
        svp_warn("bad x value %.16f in intersect_break:  not between %.16f and %.16f\n", x, p1.x, p0.x);
      else
        svp_warn("bad x value %.16f in intersect_break: not between %.16f and %.16f\n", x, p0.x, p1.x);
      svp_set_error();
    }
    x = x < lo ? lo : (x > hi ? hi : x);
    if (x != x) x = lo;
  }
  if (y <= ctx->y) {
    if (y < ctx->y) {
      svp_warn("intersect_break at a y above the current scanline (%.16f < %.16f)", y, ctx->y);
      svp_set_error();
    }
    s->x[0] = x;
    s->y0 = y;
    s->hx = x;
    horiz_reposition(ctx, s);
  } else {
    push_point(ctx, s, x, y);
  }
  return x;
}

// Breaks the segments around seg that (x, y) lies on, and returns the
// segment after which a segment starting at (x, y) belongs (null: the head).
active_seg* intersect_add_point(context* ctx, double x, double y, active_seg* seg, int flags) {
  double xmin = x, xmax = x;
  active_seg* left = seg;
  active_seg* right = seg ? seg->next : ctx->active;
  bool left_on = (flags & BREAK_LEFT) != 0;
  bool right_on = (flags & BREAK_RIGHT) != 0;
  long steps = 0, limit = walk_limit(ctx);
  while (left_on || right_on) {
    if (guard_exceeded(ctx, &steps, limit)) break;
    if (left_on) {
      if (left && x <= max_x(left) && y != left->y0 && y < left->y1 && line_at(left, xmin, y) < kTolerance) {
        double nx = intersect_break(ctx, left, y);
        if (nx < xmin) xmin = nx;
        if (nx > xmax) {
          xmax = nx;
          if (flags & BREAK_RIGHT) right_on = true;
        }
        left = left->prev;
      } else {
        left_on = false;
      }
      continue;
    }
    if (right && x >= min_x(right) && y != right->y0 && y < right->y1 && line_at(right, xmax, y) > -kTolerance) {
      double nx = intersect_break(ctx, right, y);
      if (nx > xmax) xmax = nx;
      if (nx < xmin) {
        xmin = nx;
        if (flags & BREAK_LEFT) left_on = true;
      }
      right = right->next;
    } else {
      right_on = false;
    }
  }
  // Where does (x, y) go among the segments that now pass through it?
  active_seg* result = left;
  double last_x = 0;
  bool first = true;
  steps = 0;
  for (active_seg* s = left ? left->next : ctx->active; s && s != right; s = s->next) {
    if (guard_exceeded(ctx, &steps, limit)) break;
    double sx;
    if (y == s->y0) {
      sx = s->x[0];
    } else if (y == s->y1) {
      sx = s->x[1];
    } else {
      svp_warn("internal error in add_point: y=%.16f is between %.16f and %.16f\n", y, s->y0, s->y1);
      svp_set_error();
      sx = s->x[1];
    }
    if (!first && sx < last_x) svp_warn("svp_intersect_add_point: non-ascending x\n");
    first = false;
    last_x = sx;
    if (sx <= x) result = s;
  }
  return result;
}

int test_cross(context* ctx, active_seg* left, active_seg* right, int flags);

void test_neighbours(context* ctx, active_seg* seg) {
  active_seg* lseg = seg;
  active_seg* rseg = seg;
  bool left_on = true, right_on = true;
  long steps = 0, limit = walk_limit(ctx);
  while (left_on || right_on) {
    if (guard_exceeded(ctx, &steps, limit)) return;
    if (left_on) {
      active_seg* l = left_live(lseg);
      if (l && test_cross(ctx, l, lseg, BREAK_LEFT)) {
        // lseg moved one place to the left: go on with it; the segment it
        // passed needs a look to its right.
        if (rseg == lseg || !right_on) {
          rseg = l;
          right_on = true;
        }
      } else {
        left_on = false;
      }
      continue;
    }
    active_seg* r = right_live(rseg);
    if (r && test_cross(ctx, rseg, r, BREAK_RIGHT)) {
      // r moved to the left of rseg: look at its new left neighbour.
      lseg = r;
      left_on = true;
    } else {
      right_on = false;
    }
  }
}

void horiz_move(context* ctx, active_seg* s, double x0, double x1);

void process_piece(context* ctx, active_seg* s) {
  if (s->y0 == s->y1) {
    horiz_move(ctx, s, s->x[0], s->x[1]);
  } else {
    test_neighbours(ctx, s);
    add_horiz(ctx, s);
  }
  index_note(ctx, s);
}

// Two neighbours: do they cross below? Returns 1 when they were swapped.
int test_cross(context* ctx, active_seg* left, active_seg* right, int flags) {
  if (ctx->aborted) return 0;
  if (left->y0 == right->y0 && left->x[0] == right->x[0]) {
    // Both pieces start at the same point: put them in order now.
    if (left->y1 == right->y1) {
      if (left->x[1] <= right->x[1]) return 0;
    } else if (left->y1 > right->y1) {
      double rx = right->x[1], ry = right->y1;
      if (rx > max_x(left) || ry == left->y0) return 0;
      double d = line_at(left, rx, ry);
      if (d > kTolerance) return 0;
      if (d > -kTolerance) {
        double x = intersect_break(ctx, left, ry);
        if (x <= rx) return 0;
      }
    } else {
      double lx = left->x[1], ly = left->y1;
      if (lx < min_x(right) || ly == right->y0) return 0;
      double d = line_at(right, lx, ly);
      if (d < -kTolerance) return 0;
      if (d < kTolerance) {
        double x = intersect_break(ctx, right, ly);
        if (x >= lx) return 0;
      }
    }
    return swap_active(ctx, left, right) ? 1 : 0;
  }

  // Different starts: do the pieces end in the wrong order?
  if (left->y1 == right->y1) {
    if (left->x[1] <= right->x[1]) return 0;
  } else if (left->y1 > right->y1) {
    double rx = right->x[1], ry = right->y1;
    if (ry < left->y0) {
      svp_warn("left_y1 < right_seg->y0\n");
      return 0;
    }
    if (rx > max_x(left) || ry == left->y0) return 0;
    double d = line_at(left, rx, ry);
    if (d > kTolerance) return 0;
    if (d > -kTolerance) {
      double x = intersect_break(ctx, left, ry);
      if (x <= rx) return 0;
    }
  } else {
    double lx = left->x[1], ly = left->y1;
    if (ly < right->y0) {
      svp_warn("left_y1 < right_seg->y0\n");
      return 0;
    }
    if (lx < min_x(right) || ly == right->y0) return 0;
    double d = line_at(right, lx, ly);
    if (d < -kTolerance) return 0;
    if (d < kTolerance) {
      double x = intersect_break(ctx, right, ly);
      if (x >= lx) return 0;
    }
  }

  // They cross: where, on the left segment's input step?
  const svp_point& p0 = left->source->points[left->cursor - 1];
  const svp_point& p1 = left->source->points[left->cursor];
  double d0 = line_at(right, p0.x, p0.y);
  double d1 = line_at(right, p1.x, p1.y);
  double x, y;
  if (d0 == d1) {
    x = p0.x;
    y = p0.y;
  } else {
    double t = d0 / (d0 - d1);
    if (t <= 0) {
      x = p0.x;
      y = p0.y;
    } else if (t >= 1) {
      x = p1.x;
      y = p1.y;
    } else {
      x = p0.x + t * (p1.x - p0.x);
      y = p0.y + t * (p1.y - p0.y);
    }
  }
  // Keep it on the right piece.
  if (y < right->y0) {
    x = right->x[0];
    y = right->y0;
  } else if (y > right->y1) {
    x = right->x[1];
    y = right->y1;
  } else {
    if (x < min_x(right)) x = min_x(right);
    if (x > max_x(right)) x = max_x(right);
  }
  x = round_double(x);
  y = round_double(y);

  if (y < ctx->y) {
    // Missed on an earlier scan line (or rounded upwards): handle it here,
    // on the current one, so the two never stay out of order.
    svp_warn("previously unhandled intersection point %.16f %.16f (dy=%.16f)\n", x, y, ctx->y - y);
    // More than rounding: the output between there and here is not to be
    // trusted.
    if (ctx->y - y > kTolerance) svp_set_error();
    y = ctx->y;
    x = round_double(x_on_scanline(ctx, right));
  }
  if (y > left->y1) return 0;

  if (y != left->y0) {
    // Segments that pass through the crossing point (within the
    // tolerance) are broken there too, on both sides: a coincident segment
    // left unbroken would cross the output of the others.
    (void)flags;
    if (y == right->y0) {
      push_point(ctx, left, x, y);
      active_seg* l = left_live(left);
      if (l) intersect_add_point(ctx, x, y, l, BREAK_BOTH);
    } else {
      push_point(ctx, left, x, y);
      push_point(ctx, right, x, y);
      active_seg* l = left_live(left);
      if (l) intersect_add_point(ctx, x, y, l, BREAK_BOTH);
      intersect_add_point(ctx, x, y, right, BREAK_BOTH);
    }
    return 0;
  }
  if (y != right->y0) {
    push_point(ctx, right, x, y);
    intersect_add_point(ctx, x, y, right, BREAK_BOTH);
    return 0;
  }

  // Both start on this scan line and touch right there: the steeper one
  // keeps its place, the other joins it, and they change places. Two that
  // start apart are merely out of order (a crossing above was missed): they
  // change places where they are, as moving one across the gap would bend
  // its output away from its own line.
  double gap = left->x[0] - right->x[0];
  if (gap > kTolerance || gap < -kTolerance) {
    svp_warn("previously unhandled intersection point %.16f %.16f (dy=%.16f)\n", x, y, 0.0);
    return swap_active(ctx, left, right) ? 1 : 0;
  }
  active_seg* winner = left->a > right->a ? left : right;
  active_seg* loser = winner == left ? right : left;
  loser->x[0] = winner->x[0];
  loser->hx = winner->x[0];
  loser->hwind += loser->wind_delta;
  winner->hwind -= loser->wind_delta;
  if (loser->flags & FLAG_IN_HORIZ) horiz_reposition(ctx, loser);
  return swap_active(ctx, left, right) ? 1 : 0;
}

// A horizontal piece from x0 to x1 on the current scan line: a marker keeps
// the winding change at x0, and the segment moves across its neighbours to
// x1.
void horiz_move(context* ctx, active_seg* s, double x0, double x1) {
  if (x0 == x1) return;
  active_seg* marker = (active_seg*)mem_calloc(sizeof(active_seg));
  marker->flags = FLAG_DELETED | (s->flags & FLAG_OUTPUT);
  marker->out_id = s->out_id;
  marker->index = s->index;
  marker->b = s->b;
  if (s->flags & FLAG_OUTPUT) ctx->out->add_point(ctx->out, s->out_id, x0, ctx->y);
  marker->hx = x0;
  marker->hwind = s->wind_delta;
  s->hwind -= s->wind_delta;
  add_horiz(ctx, marker);
  bury(ctx, marker);

  bool to_right = x0 < x1;
  double y = ctx->y;
  bool swapped = false;
  long steps = 0, limit = walk_limit(ctx);
  for (;;) {
    if (guard_exceeded(ctx, &steps, limit)) break;
    active_seg* n = to_right ? right_live(s) : left_live(s);
    if (!n) break;
    if (to_right) {
      if (min_x(n) > x1) break;
      if (max_x(n) >= x1 && line_at(n, x1, y) <= 0) break;
    } else {
      if (max_x(n) < x1) break;
      if (min_x(n) <= x1 && line_at(n, x1, y) >= 0) break;
    }
    if (n->y0 != y && n->y1 != y) intersect_break(ctx, n, y);
    bool ok = to_right ? swap_active(ctx, s, n) : swap_active(ctx, n, s);
    if (!ok) break;
    if (!swapped) {
      swapped = true;
      // The passed neighbour now meets the segment s left behind.
      active_seg* a = to_right ? left_live(n) : n;
      active_seg* b = to_right ? n : right_live(n);
      if (a && b && test_cross(ctx, a, b, BREAK_RIGHT)) {
        test_neighbours(ctx, a);
        test_neighbours(ctx, b);
      }
    }
  }
  s->x[0] = s->x[1] = x1;
  s->hx = x1;
  s->flags &= ~FLAG_OUTPUT;
}

void insert_line(context* ctx, int index) {
  const svp_seg* src = &ctx->in->segs[index];
  active_seg* s = (active_seg*)mem_calloc(sizeof(active_seg));
  s->stack_capacity = 4;
  s->stack = (svp_point*)mem_alloc(sizeof(svp_point) * 4);
  s->source = src;
  s->index = index;
  s->cursor = 0;
  s->out_id = -1;
  setup_piece(ctx, s);
  double x = src->points[0].x, y = src->points[0].y;

  // The segments the point lies right of (or on) come first in the list:
  // find the last of them, starting from a segment noted near x.
  auto passes = [&](const active_seg* t) { return max_x(t) <= x || (min_x(t) <= x && line_at(t, x, y) >= 0); };
  active_seg* left = nullptr;
  long steps = 0, limit = walk_limit(ctx);
  active_seg* start = index_find(ctx, x);
  if (start && passes(start)) {
    left = start;
    for (active_seg* t = start->next; t && passes(t); t = t->next) {
      if (guard_exceeded(ctx, &steps, limit)) break;
      left = t;
    }
  } else if (start) {
    for (active_seg* t = start->prev; t; t = t->prev) {
      if (guard_exceeded(ctx, &steps, limit)) break;
      if (passes(t)) {
        left = t;
        break;
      }
    }
  } else {
    for (active_seg* t = ctx->active; t && passes(t); t = t->next) {
      if (guard_exceeded(ctx, &steps, limit)) break;
      left = t;
    }
  }
  left = intersect_add_point(ctx, x, y, left, BREAK_BOTH);
  s->prev = left;
  s->next = left ? left->next : ctx->active;
  if (left)
    left->next = s;
  else
    ctx->active = s;
  if (s->next) s->next->prev = s;
  ctx->active_count++;
  s->wind_delta = src->dir > 0 ? 1 : -1;
  s->hx = x;
  process_piece(ctx, s);
}

void advance_cursor(context* ctx, active_seg* s) {
  if (s->flags & FLAG_OUTPUT) ctx->out->add_point(ctx->out, s->out_id, s->x[1], s->y1);
  if (s->cursor + 1 < s->source->npoints) {
    s->hx = s->x[1];
    setup_piece(ctx, s);
    process_piece(ctx, s);
    return;
  }
  s->flags |= FLAG_DELETED;
  s->hx = s->x[1];
  add_horiz(ctx, s);
  active_seg* l = s->prev;
  active_seg* r = s->next;
  unlink_active(ctx, s);
  bury(ctx, s);
  if (l && r && test_cross(ctx, l, r, BREAK_BOTH)) {
    // They changed places: each has a new neighbour to look at.
    test_neighbours(ctx, r);
    test_neighbours(ctx, l);
  }
}

void pop_stacked_point(active_seg* s) {
  s->n_stack--;
  const svp_point& reached = s->stack[s->n_stack];
  const svp_point& next = s->stack[s->n_stack - 1];
  s->x[0] = reached.x;
  s->y0 = reached.y;
  s->x[1] = next.x;
  s->y1 = next.y;
  s->hx = s->x[0];
}

// Below-winding just right of x on the current scan line, from the active
// list (used where the horizontal list has no live segment at x).
int winding_right_of(context* ctx, double x) {
  int w = 0;
  long steps = 0, limit = walk_limit(ctx);
  for (active_seg* t = ctx->active; t; t = t->next) {
    if (guard_exceeded(ctx, &steps, limit)) break;
    if (t->flags & FLAG_DELETED) continue;
    double tx = x_on_scanline(ctx, t);
    if (tx > x) break;
    w = t->winding + t->wind_delta;
  }
  return w;
}

// Gives a run of neighbours in the horizontal list their windings below the
// scan line, left to right in the active list, each from the segment left of
// the run. Runs follow the active list rather than the exact hx values, so a
// segment never takes its winding from a neighbour that is still to be
// updated on this scan line.
void commit_run(context* ctx, active_seg* t, double y, long limit) {
  svp_writer* out = ctx->out;
  active_seg* s = t;
  long walk = 0;
  while (s->prev && (s->prev->flags & FLAG_IN_HORIZ) && !(s->prev->flags & FLAG_COMMITTED)) {
    if (guard_exceeded(ctx, &walk, limit)) break;
    s = s->prev;
  }
  int wind = s->prev ? s->prev->winding + s->prev->wind_delta : 0;
  walk = 0;
  for (; s && (s->flags & FLAG_IN_HORIZ) && !(s->flags & FLAG_COMMITTED); s = s->next) {
    if (guard_exceeded(ctx, &walk, limit)) break;
    if (!(s->flags & FLAG_OUTPUT) || s->winding != wind) {
      if (s->flags & FLAG_OUTPUT) {
        out->add_point(out, s->out_id, s->hx, y);
        out->close_segment(out, s->out_id);
      }
      s->out_id = out->add_segment(out, wind, s->wind_delta, s->hx, y);
      s->flags |= FLAG_OUTPUT;
    } else {
      // The output goes on through the point where the piece starts (a
      // crossing or a touching point), so the output edges that meet there
      // share it as a vertex.
      out->add_point(out, s->out_id, s->hx, y);
    }
    s->flags |= FLAG_COMMITTED;
    s->winding = wind;
    wind += s->wind_delta;
  }
}

// End of a scan line: windings of the segments that start on it, output
// segments where they changed, horizontal output segments where a
// horizontal piece separates filled from empty area.
void commit_horiz(context* ctx) {
  double y = ctx->y;
  svp_writer* out = ctx->out;
  int hwind = 0;  // winding above minus winding below, along the scan line
  int below = 0;  // winding below the scan line, just right of prev_x
  double prev_x = 0;
  bool have_prev = false;
  active_seg* e = ctx->horiz_first;
  long limit = walk_limit(ctx) + 64;
  while (e) {
    double x = e->hx;
    if (hwind != 0 && have_prev) {
      int id = out->add_segment(out, below, hwind, prev_x, y);
      out->add_point(out, id, x, y);
      out->close_segment(out, id);
    }
    active_seg* group_end = e;
    while (group_end && group_end->hx == x) group_end = group_end->horiz_next;
    for (active_seg* t = e; t != group_end; t = t->horiz_next)
      if (!(t->flags & (FLAG_DELETED | FLAG_COMMITTED))) commit_run(ctx, t, y, limit);
    for (active_seg* t = e; t != group_end;) {
      active_seg* next = t->horiz_next;
      t->flags &= ~(FLAG_IN_HORIZ | FLAG_COMMITTED);
      t->horiz_prev = t->horiz_next = nullptr;
      hwind += t->hwind;
      t->hwind = 0;
      if ((t->flags & FLAG_DELETED) && (t->flags & FLAG_OUTPUT)) {
        out->close_segment(out, t->out_id);
        t->flags &= ~FLAG_OUTPUT;
      }
      t = next;
    }
    if (hwind != 0) below = winding_right_of(ctx, x);
    prev_x = x;
    have_prev = true;
    e = group_end;
  }
  ctx->horiz_first = ctx->horiz_last = nullptr;
}

void free_seg(active_seg* s) {
  mem_free(s->stack);
  mem_free(s);
}

}  // namespace

int svp_swap_active(svp_active_seg** head, svp_active_seg* left, svp_active_seg* right) {
  if (!left || !right || left->next != right || right->prev != left) {
    svp_warn("error: active list in disarray\n");
    svp_set_error();
    return 0;
  }
  svp_active_seg* p = left->prev;
  svp_active_seg* n = right->next;
  if (p)
    p->next = right;
  else
    *head = right;
  right->prev = p;
  right->next = left;
  left->prev = right;
  left->next = n;
  if (n) n->prev = left;
  return 1;
}

void svp_intersector(const gfxpoly* in, svp_writer* out) {
  if (!in || in->nsegs <= 0) return;
  int first = 0;
  while (first < in->nsegs && in->segs[first].npoints < 2) first++;
  if (first >= in->nsegs) return;

  context ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.in = in;
  ctx.out = out;
  ctx.y = in->segs[first].points[0].y;
  ctx.next_seg = first;
  push_event(&ctx, in->segs[first].points[0].x, in->segs[first].points[0].y, nullptr);

  long total_points = 0;
  double xmin = 0, xmax = 0;
  bool have_x = false;
  for (int i = 0; i < in->nsegs; i++) {
    total_points += in->segs[i].npoints;
    for (int k = 0; k < in->segs[i].npoints; k++) {
      double x = in->segs[i].points[k].x;
      if (!have_x || x < xmin) xmin = x;
      if (!have_x || x > xmax) xmax = x;
      have_x = true;
    }
  }
  if (xmax > xmin && std::isfinite(xmax - xmin)) {
    ctx.index_n = in->nsegs < 64 ? 4 : (in->nsegs > (1 << 20) ? (1 << 16) : in->nsegs / 16);
    ctx.index = (active_seg**)mem_calloc(sizeof(active_seg*) * (size_t)ctx.index_n);
    ctx.index_x0 = xmin;
    ctx.index_scale = ctx.index_n / (xmax - xmin);
  }
  // Events on one scan line are bounded by the work the segments can make;
  // a run past this bound is a numerical ping-pong and stops.
  long line_limit = 1024 + 64 * total_points;
  long line_events = 0;
  double last_y = -1e16;

  while (ctx.heap.n > 0 && !ctx.aborted) {
    event ev = heap_pop(&ctx.heap);
    if (ev.y != ctx.y) {
      commit_horiz(&ctx);
      ctx.y = ev.y;
      line_events = 0;
    }
    if (ctx.y < last_y) {
      svp_warn("y decreased\n");
      svp_set_error();
    }
    last_y = ctx.y;
    if (++line_events > line_limit) {
      svp_warn("iteration limit reached on one scan line\n");
      svp_set_error();
      break;
    }
    index_refresh(&ctx);
    if (ev.seg) {
      active_seg* s = ev.seg;
      if (s->flags & FLAG_DELETED) continue;
      if (s->n_stack >= 2) {
        pop_stacked_point(s);
        process_piece(&ctx, s);
      } else {
        advance_cursor(&ctx, s);
      }
      continue;
    }
    // Insert the next input segment that has at least 2 points.
    int i = ctx.next_seg;
    while (i < in->nsegs && in->segs[i].npoints < 2) i++;
    if (i >= in->nsegs) continue;
    const svp_seg* src = &in->segs[i];
    bool descending = false;
    for (int k = 0; k + 1 < src->npoints; k++)
      if (src->points[k].y > src->points[k + 1].y) descending = true;
    if (descending) {
      svp_warn("bad input: contains a segment with descending y\n");
      for (int k = 0; k < src->npoints; k++) svp_print("%d) %.16f %.16f\n", k, src->points[k].x, src->points[k].y);
      svp_set_error();
    }
    insert_line(&ctx, i);
    i++;
    while (i < in->nsegs && in->segs[i].npoints < 2) i++;
    ctx.next_seg = i;
    if (i < in->nsegs) push_event(&ctx, in->segs[i].points[0].x, in->segs[i].points[0].y, nullptr);
  }
  if (!ctx.aborted) commit_horiz(&ctx);

  // Close what an aborted sweep left open, then free everything.
  for (active_seg* s = ctx.active; s;) {
    active_seg* next = s->next;
    if (s->flags & FLAG_OUTPUT) out->close_segment(out, s->out_id);
    free_seg(s);
    s = next;
  }
  for (active_seg* s = ctx.graveyard; s;) {
    active_seg* next = s->graveyard_next;
    free_seg(s);
    s = next;
  }
  mem_free(ctx.heap.items);
  mem_free(ctx.index);
}
