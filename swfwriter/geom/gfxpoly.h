// Polygon operations over gfxline paths: the area a path fills, intersection
// and union of polygons, the outline of a stroked path, rectangles, and the
// way back to a path. Polygons returned here belong to the caller, who
// releases them with gfxpoly_free. Messages go to LogMessage.
#ifndef LEAFWRIGHT_SWFWRITER_GEOM_GFXPOLY_H
#define LEAFWRIGHT_SWFWRITER_GEOM_GFXPOLY_H

#include "swfwriter/geom/svp.h"
#include "swfwriter/gfx/gfx_types.h"

// The area the path fills under the odd-even rule, rewound; null when the
// polygon could not be computed.
gfxpoly* gfxpoly_from_fill(const gfxline* line);
// The outline of the stroked path (cap: 0 butt, 1 round, else square; join:
// 0 miter, 1 round, else bevel); never null.
gfxpoly* gfxpoly_from_stroke(const gfxline* line, double width, int cap, int join, double miter_limit);
// The area covered by both, rewound; null when it could not be computed.
gfxpoly* gfxpoly_intersect(const gfxpoly* a, const gfxpoly* b);
// The area covered by either; never null.
gfxpoly* gfxpoly_union(const gfxpoly* a, const gfxpoly* b);
// The rectangle with these corners (in any order), not rewound.
gfxpoly* gfxpoly_createbox(double x1, double y1, double x2, double y2);
// Each segment as a move-to and line-tos; null for a polygon without points.
gfxline* gfxpoly_to_gfxline(const gfxpoly* poly);
void gfxpoly_free(gfxpoly* poly);

// The steps behind them.
// Flattened path (fill 1: for a fill; 0: for a stroke, where a one-point
// subpath is lengthened so it has something to stroke). Free with mem_free.
vpath* gfxline_to_vpath(const gfxline* line, int fill);
gfxpoly* gfxpoly_from_gfxline(const gfxline* line, int perturb);
// Displaces every point; points that coincide move together.
void vpath_perturb_grouped(vpath* path);
// The intersector under the rule, then simplify and check; null (and the
// error flag cleared) when anything went wrong. poly is not changed.
gfxpoly* gfxpoly_rewind(const gfxpoly* poly, int rule);
// Drops repeated ys within segments and segments left with fewer than 2
// points.
void gfxpoly_simplify(gfxpoly* poly);
// 1 when every horizontal band is crossed by an even number of edges.
int gfxpoly_check(const gfxpoly* poly);
int gfxline_len(const gfxline* line);

#endif
