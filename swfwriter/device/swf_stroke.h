// The swf device's stroke and the path tests behind its choice between SWF
// line edges and a filled outline.
#ifndef LEAFWRIGHT_SWFWRITER_DEVICE_SWF_STROKE_H
#define LEAFWRIGHT_SWFWRITER_DEVICE_SWF_STROKE_H

#include "swfwriter/gfx/gfx_device.h"

// 5 for more than 400 nodes; 0 without segments; 1 at most one line per
// subpath and no splines; 2 no lines and at most one spline per subpath;
// otherwise 3 without splines, 4 with.
int swf_linetype(const gfxline *line);
// 1 when some subpath is an isolated dot: shorter than one pixel (sum of
// |dx| + |dy|), neither starting nor followed by a move less than one pixel
// away.
int swf_hasdots(const gfxline *line);
// Lengthens every line and spline shorter than 0.01 (in |dx| + |dy|) by 0.01
// in x, in place.
void swf_fixdots(gfxline *line);

#endif
