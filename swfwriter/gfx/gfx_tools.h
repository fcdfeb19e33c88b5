// Tools on the gfx records. All allocation goes through the tag library's
// memory functions, which end the process when memory runs out.
#ifndef LEAFWRIGHT_SWFWRITER_GFX_GFX_TOOLS_H
#define LEAFWRIGHT_SWFWRITER_GFX_GFX_TOOLS_H

#include "swfwriter/gfx/gfx_types.h"

// Node-by-node copy; null for the null path.
gfxline* gfxline_clone(const gfxline* line);
// Frees every node; a null path is ignored.
void gfxline_free(gfxline* line);
// 1 when the path has no node other than moves (also for the null path).
int gfxline_isempty(const gfxline* line);
// Box of the drawn points: moves that no segment follows add nothing; the
// control point of a spline counts.
gfxbbox gfxline_getbbox(const gfxline* line);
// Box grown to contain (x, y); an empty box becomes the point.
gfxbbox gfxbbox_expand(gfxbbox box, double x, double y);
// Maps every end point, and the control point of every spline, in place.
void gfxline_transform(gfxline* line, const gfxmatrix* matrix);
void gfxmatrix_unit(gfxmatrix* m);
// out = a after b: out(p) = a(b(p)). out may be a or b.
void gfxmatrix_multiply(const gfxmatrix* a, const gfxmatrix* b, gfxmatrix* out);
// Closed rectangle: move to (x1, y1), lines to (x2, y1), (x2, y2), (x1, y2),
// (x1, y1).
gfxline* gfxline_makerectangle(int x1, int y1, int x2, int y2);
// Reads a PNG file; null (and a log line) when it cannot be read.
gfximage* gfximage_loadpng(const char* filename);
// Frees the pixels and the record; null is ignored.
void gfximage_free(gfximage* img);

#endif
