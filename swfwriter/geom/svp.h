// Sorted vector paths: the geometric engine under the polygon operations.
//
// Two representations of a shape:
// - vpath, a flat array of move-to and line-to points ended by an end entry;
// - gfxpoly, a set of segments that each run monotonically downwards
//   (ascending y), sorted by their top point.
// The intersector sweeps a gfxpoly with a horizontal scan line, finds every
// crossing of its segments and writes the polygon again under a winding rule
// through a writer. On top of it: merge, union and the stroker.
//
// All memory comes from mem_alloc and friends. Diagnostics go to the
// writer's plain message stream (standard error by default); the
// inconsistencies among them also set the process-wide flag svp_error, which
// the polygon operations inspect and clear.
#ifndef LEAFWRIGHT_SWFWRITER_GEOM_SVP_H
#define LEAFWRIGHT_SWFWRITER_GEOM_SVP_H

#include <cstdint>

// vpath codes.
enum {
  VPATH_MOVETO = 0,       // move-to starting a closed subpath
  VPATH_MOVETO_OPEN = 1,  // move-to starting an open subpath
  VPATH_LINETO = 3,
  VPATH_END = 4
};

// One entry of a vpath; a path is an array of them ended by VPATH_END.
struct vpath {
  uint32_t code;
  double x;
  double y;
};

// Appends an entry to a growing vpath array (*n entries used, *capacity
// allocated; the capacity doubles, starting at 1).
void vpath_add_point(vpath** path, int* n, int* capacity, uint32_t code, double x, double y);
// Entries before the end entry.
int vpath_len(const vpath* path);

struct svp_point {
  double x;
  double y;
};

// x0, x1: least and greatest x; y0: first point's y; y1: last point's y.
struct svp_bbox {
  double x0, y0, x1, y1;
};

struct svp_seg {
  int npoints;
  // 1 when the segment ran downwards in its source, 0 when its points were
  // reversed; for segments written by the rewinding writer, 1 when the area
  // to the right of the segment is filled.
  int dir;
  svp_bbox bbox;
  svp_point* points;  // ascending y
};

// A polygon: nsegs segments kept in the same block as the record (segs
// points just behind it). Each segment owns its point array.
struct gfxpoly {
  int nsegs;
  svp_seg* segs;
};

// An empty polygon block with room for n segments (nsegs 0).
gfxpoly* svp_alloc(int n);
// Frees every segment's points and the polygon; null is ignored.
void svp_free(gfxpoly* poly);

// Sort order of segments: by first point (y, then x), then by the direction
// of the first step. Never 0.
int svp_seg_compare(const svp_seg* a, const svp_seg* b);
// Stable merge sort of segments with svp_seg_compare.
void svp_sort_segs(svp_seg* segs, int n);

// Monotone segments of the path, sorted.
gfxpoly* svp_from_vpath(const vpath* path);
// A new segment list with the segments of a and b in sorted order. The point
// arrays are shared: release the result with mem_free alone.
gfxpoly* svp_merge(const gfxpoly* a, const gfxpoly* b);

// Wind rules: when a winding number w counts as filled.
enum {
  SVP_WIND_NONZERO = 0,    // w != 0
  SVP_WIND_INTERSECT = 1,  // w > 1
  SVP_WIND_ODDEVEN = 2,    // w odd
  SVP_WIND_POSITIVE = 3    // w > 0
};

// Output interface of the intersector.
struct svp_writer {
  // A new output segment starting at (x, y), with winding wl to its left
  // and wd the winding change across it; the segment id, or -1 when the
  // segment is not wanted.
  int (*add_segment)(svp_writer* w, int wl, int wd, double x, double y);
  void (*add_point)(svp_writer* w, int id, double x, double y);
  void (*close_segment)(svp_writer* w, int id);
  void* internal;
};

// The rewinding writer: keeps the segments that separate filled from empty
// area under the rule. An unknown rule ends the process when the first
// segment arrives.
svp_writer* svp_rewind_writer_new(int rule);
// Takes the writer's polygon and frees the writer.
gfxpoly* svp_rewind_writer_reap(svp_writer* w);

// The sweep.
void svp_intersector(const gfxpoly* in, svp_writer* out);

// svp_merge, then the intersector under the positive rule.
gfxpoly* svp_union(const gfxpoly* a, const gfxpoly* b);

enum { SVP_JOIN_MITER = 0, SVP_JOIN_ROUND = 1, SVP_JOIN_BEVEL = 2 };
enum { SVP_CAP_BUTT = 0, SVP_CAP_ROUND = 1, SVP_CAP_SQUARE = 2 };

// The outline of a stroked path as a rewound polygon (nonzero rule).
gfxpoly* svp_stroke(const vpath* path, int join, int cap, double width, double miter_limit,
                    double flatness);
// The outline of a stroked path as closed subpaths.
vpath* svp_stroke_raw(const vpath* path, int join, int cap, double width, double miter_limit,
                      double flatness);

// A copy with every point displaced by [-0.001, 0.001) in x and y; a closed
// subpath stays closed.
vpath* vpath_perturb(const vpath* path);

// The engine's error flag: 0 at start, set by inconsistencies; the polygon
// operations read and clear it.
extern int svp_error;
void svp_set_error(void);

// The engine's own 15-bit generator (values 0 to 32767), process-wide, so a
// conversion repeats exactly. svp_random_reset starts the sequence again.
int svp_random(void);
void svp_random_reset(void);

// Diagnostics: "warn: " and the text; the text; the text and exit status 1.
void svp_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void svp_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void svp_die(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
