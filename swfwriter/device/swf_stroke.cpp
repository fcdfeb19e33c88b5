// The swf device's stroke: SWF line styles of this version draw round caps
// and joins only, so a stroke wider than caplinewidth with other caps or
// joins, and any dot, is drawn as its filled outline; everything else as
// line edges of the open shape.
#include "swfwriter/device/swf_stroke.h"

#include <cmath>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"

namespace {

// The sum of both axis distances is never less than the straight distance: 3 across and 4 down
// give 7, not 5.
double manhattan(double x0, double y0, double x1, double y1) { return std::fabs(x1 - x0) + std::fabs(y1 - y0); }

}  // namespace

int swf_linetype(const gfxline *line) {
  int nodes = 0, lines = 0, splines = 0, max_lines = 0, max_splines = 0;
  for (const gfxline *l = line; l; l = l->next) {
    nodes++;
    if (l->type == gfx_moveTo) {
      // Counts restart with each subpath and only the largest are kept. Several separate single
      // lines thus stay type 1, while two joined lines give 3.
      lines = splines = 0;
    } else if (l->type == gfx_lineTo) {
      if (++lines > max_lines) max_lines = lines;
    } else if (l->type == gfx_splineTo) {
      if (++splines > max_splines) max_splines = splines;
    }
  }
  if (nodes > 400) return 5;
  if (max_lines == 0 && max_splines == 0) return 0;
  if (max_lines == 1 && max_splines == 0) return 1;
  if (max_lines == 0 && max_splines == 1) return 2;
  return max_splines == 0 ? 3 : 4;
}

int swf_hasdots(const gfxline *line) {
  double px = 0, py = 0, len = 0;
  bool segments = false, started_close = false;
  for (const gfxline *l = line; l; l = l->next) {
    if (l->type == gfx_moveTo) {
      bool near = manhattan(px, py, l->x, l->y) < 1.0;
      // A subpath is judged when the next move arrives, because that move's distance is part of
      // the test.
      if (segments && len < 1.0 && !near && !started_close) return 1;
      len = 0;
      segments = false;
      started_close = near;
    } else if (l->type == gfx_lineTo) {
      len += manhattan(px, py, l->x, l->y);
      segments = true;
    } else if (l->type == gfx_splineTo) {
      len += manhattan(px, py, l->sx, l->sy) + manhattan(l->sx, l->sy, l->x, l->y);
      segments = true;
    }
    px = l->x;
    py = l->y;
  }
  // No move follows the last subpath, so only its length and its start count.
  return segments && len < 1.0 && !started_close ? 1 : 0;
}

void swf_fixdots(gfxline *line) {
  double px = 0, py = 0;
  for (gfxline *l = line; l; l = l->next) {
    if (l->type == gfx_lineTo) {
      // The longer end becomes the start for the next measurement, so following segments are
      // compared with the path as changed.
      if (manhattan(px, py, l->x, l->y) < 0.01) l->x += 0.01;
    } else if (l->type == gfx_splineTo) {
      if (manhattan(px, py, l->sx, l->sy) + manhattan(l->sx, l->sy, l->x, l->y) < 0.01) l->x += 0.01;
    }
    px = l->x;
    py = l->y;
  }
}

void swf_stroke(gfxdevice *dev, gfxline *line, double width, gfxcolor *color, int cap, int joint,
                double miterlimit) {
  swf_internal *i = swf_state(dev);
  if (gfxline_isempty(line) || !color) return;
  int type = swf_linetype(line);
  int dots = swf_hasdots(line);
  // Joins matter only above type 2, since the lower types have no two segments meeting within a
  // subpath. Caps matter for every type, and a dot is converted whatever its width.
  if (!i->disable_polygon_conversion &&
      (dots || (width > i->caplinewidth && (cap != gfx_capRound || (joint != gfx_joinRound && type > 2))))) {
    LogMessage("<trace> draw as polygon, type=%d dots=%d", type, dots);
    // A segment without length has no direction to build an outline from, so it is stretched
    // first; this alters the caller's path.
    if (dots) swf_fixdots(line);
    gfxpoly *poly = gfxpoly_from_stroke(line, width, cap, joint, miterlimit);
    // Without a polygon the stroke is drawn as line edges below.
    if (poly) {
      gfxline *outline = gfxpoly_to_gfxline(poly);
      dev->fill(dev, outline, color);
      gfxline_free(outline);
      gfxpoly_free(poly);
      return;
    }
  }
  LogMessage("<trace> draw as stroke, type=%d dots=%d", type, dots);
  swf_endtext(dev);
  // Colour and width are set before swf_startpathshape, as a change to either ends the open shape
  // and the next one registers its line style on opening.
  swf_setlinecolor(dev, color->r, color->g, color->b, color->a);
  swf_setlinewidth(dev, width);
  gfxline *shifted = swf_startpathshape(dev, line);
  swf_stopfill(dev);
  swf_drawgfxline(dev, shifted ? shifted : line, 0);
  gfxline_free(shifted);
}
