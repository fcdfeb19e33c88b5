// Filter devices: drawing devices that sit in front of another device (the
// output device) and pass every operation on after changing it.
//
// rescale maps the page onto a target size; removeclippings replaces clipping
// by geometry, intersecting every drawn shape with the current clip polygon
// and forwarding the result as a fill. Both fill only the general slots
// (setparameter to endpage, and finish); the swf device's own slots stay
// empty. finish frees the filter's state and returns the output device's
// finish result (null without an output device).
#ifndef LEAFWRIGHT_SWFWRITER_FILTERS_FILTERS_H
#define LEAFWRIGHT_SWFWRITER_FILTERS_FILTERS_H

#include "swfwriter/gfx/gfx_device.h"

// Target width and height: 0 derives one from the other; both 0 keep the
// plain scale. The parameter "keepratio" (an integer) keeps the aspect
// ratio, centring horizontally.
void gfxdevice_rescale_init(gfxdevice* dev, gfxdevice* out, int targetwidth, int targetheight, double scale);

// out may be null: every operation is then dropped.
void gfxdevice_removeclippings_init(gfxdevice* dev, gfxdevice* out);

#endif
