// The swf device's shapes: the open shape that strokes and fills share, the
// pen that writes edge records in twips, fills, gradients, clip levels, the
// system's lines, polylines and polygons, and the page background.
#include <cstring>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/place.h"

namespace {

constexpr U16 STYLE_OFF = 0x8000;  // present in the record, index 0: style off

bool rect_is_point(const SRECT &r) { return r.xmin == r.xmax && r.ymin == r.ymax; }

// Twips coordinates stay within +-2^29, far beyond any page, so that no sum
// or difference of two of them can overflow.
constexpr int MAX_TWIPS = 1 << 29;

// Both ends are included, and the difference of two clamped values is at most 2^30, which still
// fits an int.
int clamp_twips(long long v) { return (int)(v < -MAX_TWIPS ? -MAX_TWIPS : v > MAX_TWIPS ? MAX_TWIPS : v); }

// A pixel coordinate in twips.
int to_twips(double v) { return clamp_twips(swf_trunc(v * 20)); }

// Grows the open shape's bounds by a point of an edge.
void grow_bounds(swf_internal *i, int x, int y) {
  // A fill has no pen thickness, so its bounds grow by the bare point. A stroke grows them by a
  // disc of one and a half line widths in integer arithmetic: a width of 20 twips gives 30, a
  // width of 1 gives 1.
  if (i->dot_shape)
    ExpandRect(&i->shape_bbox, x, y);
  else
    ExpandRectByDisc(&i->shape_bbox, x, y, i->line_width * 3 / 2);
}

// Replaces the placeholder bounds of the open shape's tag by `bounds`, which
// may need a different number of bytes.
void patch_bounds(swf_internal *i, SRECT bounds) {
  TAG *tag = i->tag;
  U32 pos = (U32)i->bounds_pos;
  // A RECT starts with a 5-bit field giving the bit width of its four values, so the top five bits
  // of its first byte tell how long the placeholder is.
  int nbits = tag->data[pos] >> 3;
  // Rounded up to whole bytes, because what follows the rectangle starts on a byte boundary: with
  // nbits = 15 it is 5 + 60 = 65 bits, hence 9 bytes.
  U32 rectlen = (U32)(5 + 4 * nbits + 7) / 8;
  U32 restlen = tag->len - pos - rectlen;
  // The styles and edges written so far must be copied out before the tag is cut back, since the
  // new rectangle is written over their place.
  U8 *rest = (U8 *)mem_alloc(restlen);
  if (restlen) memcpy(rest, tag->data + pos + rectlen, restlen);
  tag->len = pos;
  tag->writeBit = 0;
  swf_SetRect(tag, &bounds);
  SetBlock(tag, rest, (int)restlen);
  mem_free(rest);
}

// Moves and lines in twips (the pen's own unit).
void moveto_twips(swf_internal *i, int x, int y) {
  // A move to where the pen already stands writes no record unless force_move is set, which the
  // style switches do so that the next subpath states its start again.
  if (x == i->pen_x && y == i->pen_y && !i->force_move) return;
  swf_ShapeSetMove(i->tag, i->shape, x, y);
  i->force_move = 0;
  i->pen_x = x;
  i->pen_y = y;
}

void lineto_twips(swf_internal *i, int x, int y) {
  if (i->pen_x == SWF_NO_POS || i->pen_y == SWF_NO_POS) {
    // An edge needs a start: a path that begins with a line begins there.
    bool force = i->force_move;
    // moveto_twips clears force_move, so the caller's value is put back afterwards. No edge is
    // written here and shape_empty keeps its value.
    i->force_move = 1;
    moveto_twips(i, x, y);
    i->force_move = force;
    return;
  }
  int dx = x - i->pen_x, dy = y - i->pen_y;
  // A line of no length writes no record and leaves the bounds alone, yet it clears shape_empty
  // below. swf_endshape therefore tests the bounds as well as that flag.
  if (dx || dy) {
    swf_ShapeSetLine(i->tag, i->shape, dx, dy);
    grow_bounds(i, i->pen_x, i->pen_y);
    grow_bounds(i, x, y);
  }
  i->shape_empty = 0;
  i->pen_x = x;
  i->pen_y = y;
}

// A shape of its own that outlines a clip area (option showclipshapes).
void show_clip_shape(gfxdevice *dev, gfxline *line) {
  // The outline is a line of one twip in opaque black (RGBA lists alpha first). It takes its own
  // id and depth, and its bounds come from the path in advance, so nothing is patched later.
  swf_internal *i = swf_state(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  RGBA black = {0xFF, 0, 0, 0};
  int ls = swf_ShapeAddLineStyle(shape, 1, &black);
  int id = swf_getnewid(dev);
  swf_beginshapetag(dev, tag, shape, id, swf_linebbox(line), ls, 0, SWF_NO_POS, SWF_NO_POS);
  swf_drawintoshape(dev, shape, line, 0);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)id, swf_getnewdepth(dev), nullptr, nullptr, nullptr);
}

// Adds the fill of option "mark": a colour no edge uses.
void add_mark_fill(swf_internal *i, SHAPE *shape) {
  // Its index is not kept and its alpha is 0. Callers must add it before the shape's styles are
  // written to the tag, because the table cannot grow after that.
  if (!i->mark) return;
  RGBA c = {0, (U8)i->mark[0], (U8)i->mark[1], (U8)i->mark[2]};
  swf_ShapeAddSolidFill(shape, &c);
}

// A filled area narrower or lower than a twip becomes a hairline in its fill
// colour; a single point is left for swf_endshape to drop.
void fix_dot_shape(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // A copy, because swf_startshape below resets shape_bbox while the old bounds are still needed
  // as the hairline's ends.
  SRECT b = i->shape_bbox;
  if (i->shape_empty || !i->dot_shape) return;
  if (b.xmax - b.xmin != 0 && b.ymax - b.ymin != 0) return;
  // Written as a negated comparison so that a NaN width also leaves the shape as it is.
  if (!(i->minlinewidth >= 0.001f)) return;
  LogMessage("<debug> Shape has size 0: width=%.2f height=%.2f", (b.xmax - b.xmin) / 20.0,
             (b.ymax - b.ymin) / 20.0);
  if (rect_is_point(b)) return;
  // The flat fill has to go first, as swf_startshape does nothing while a shape is open. shift_x
  // and shift_y survive the cancelling, so the hairline is placed with the same offset.
  swf_cancelshape(dev);
  int saved_width = i->line_width;
  RGBA saved_color = i->line_color;
  // Colour and width must be in place before swf_startshape, which writes them into the style
  // table. A minlinewidth of 0.04 comes to 0.8 twips, truncates to 0 and is raised to 1.
  i->line_color = i->fill_color;
  i->line_width = swf_trunc(i->minlinewidth * 20);
  if (i->line_width == 0) i->line_width = 1;
  swf_startshape(dev);
  swf_stopfill(dev);
  moveto_twips(i, clamp_twips(b.xmin), clamp_twips(b.ymin));
  lineto_twips(i, clamp_twips(b.xmax), clamp_twips(b.ymax));
  // Assigned directly, since swf_setlinewidth and swf_setlinecolor would call swf_endshape on the
  // hairline that was just drawn.
  i->line_width = saved_width;
  i->line_color = saved_color;
}

// Counts the stops first to size both arrays. An empty list gives num 0 and null arrays; otherwise
// the caller releases them with FreeGradient.
GRADIENT convert_gradient(gfxgradient *stops) {
  GRADIENT g = {0, nullptr, nullptr};
  for (gfxgradient *s = stops; s; s = s->next) g.num++;
  if (!g.num) return g;
  g.ratios = (U8 *)mem_calloc(g.num);
  g.rgba = (RGBA *)mem_calloc(sizeof(RGBA) * g.num);
  int k = 0;
  for (gfxgradient *s = stops; s; s = s->next, k++) {
    // Stop positions from 0 to 1 become ratios from 0 to 255, so 0.5 is 127.5 and is stored as
    // 127.
    g.ratios[k] = (U8)swf_trunc(s->pos * 255.0);
    g.rgba[k] = RGBA{s->color.a, s->color.r, s->color.g, s->color.b};
  }
  return g;
}

// A line-only DefineShape2 of `width` twips with the given bounds, placed at
// a new depth; `draw` writes the edges.
template <typename Draw>
void line_shape(gfxdevice *dev, int width, RGBA color, SRECT bounds, Draw draw) {
  swf_internal *i = swf_state(dev);
  // The open shape and text run end before the new tags are inserted, which keeps their placements
  // below this line and leaves no open shape for the pen to disturb.
  swf_endshape(dev);
  swf_endtext(dev);
  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE2);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  int ls = swf_ShapeAddLineStyle(shape, (U16)width, &color);
  swf_beginshapetag(dev, tag, shape, id, bounds, ls, 0, SWF_NO_POS, SWF_NO_POS);
  SHAPE *saved = i->shape;
  U8 saved_force = i->force_move;
  // The pen writes to i->tag with the style bits of i->shape, so the local shape stands in while
  // `draw` runs. It also changes shape_bbox and shape_empty, which is harmless because
  // swf_startshape resets both.
  i->shape = shape;
  i->force_move = 1;
  draw();
  i->force_move = saved_force;
  i->shape = saved;
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)id, swf_getnewdepth(dev), nullptr, nullptr, nullptr);
}

// Alpha runs from 0 to 1 and is scaled to a byte, so 0.5 gives 127. The other three components are
// expected as 0 to 255.
RGBA color_of(int r, int g, int b, float alpha) {
  return RGBA{(U8)swf_trunc(255 * alpha), (U8)r, (U8)g, (U8)b};
}

// The node is zeroed, so it ends the list until another is linked behind it. The caller passes the
// address of its `next` field to append again, and frees the whole list.
gfxline *append_node(gfxline **link, gfx_linetype type, double x, double y) {
  gfxline *node = (gfxline *)mem_calloc(sizeof(gfxline));
  node->type = type;
  node->x = x;
  node->y = y;
  *link = node;
  return node;
}

}  // namespace

// Converts pixels to twips and adds nothing for a line's width.
SRECT swf_linebbox(gfxline *line) {
  gfxbbox b = gfxline_getbbox(line);
  return SRECT{swf_trunc(b.xmin * 20), swf_trunc(b.ymin * 20), swf_trunc(b.xmax * 20),
               swf_trunc(b.ymax * 20)};
}

// Control points move together with end points, otherwise curves would change their form. The
// input stays untouched and the caller frees the copy.
gfxline *swf_shiftedline(gfxline *line, double dx, double dy) {
  gfxline *copy = gfxline_clone(line);
  for (gfxline *l = copy; l; l = l->next) {
    l->x += dx;
    l->y += dy;
    l->sx += dx;
    l->sy += dy;
  }
  return copy;
}

// Writes the start of a shape tag in the order the format demands: id, bounds, styles, then the
// first style change. All styles must therefore be in `shape` beforehand. With SWF_NO_POS the pen
// has no position, and the first element of the path sets it.
void swf_beginshapetag(gfxdevice *dev, TAG *tag, SHAPE *shape, int id, SRECT bounds, int ls, int fs,
                       int x, int y) {
  swf_internal *i = swf_state(dev);
  SetU16(tag, (U16)id);
  bounds = ClipRect(i->page_clip, bounds);
  swf_SetRect(tag, &bounds);
  swf_WriteShapeHeader(tag, shape);
  swf_ShapeSetMoveAndStyle(tag, shape, x, y, ls, fs, 0);
  i->pen_x = x;
  i->pen_y = y;
}

void swf_drawintoshape(gfxdevice *dev, SHAPE *shape, gfxline *line, int dot) {
  // The pen functions write with the device's current shape's style bits.
  swf_internal *i = swf_state(dev);
  // Only the style bits are switched here; the records still go to i->tag, so the tag of `shape`
  // must be the one inserted last.
  SHAPE *saved = i->shape;
  i->shape = shape;
  swf_drawgfxline(dev, line, dot);
  i->shape = saved;
}

// ---- The open shape

void swf_startshape(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // An open shape is simply reused, which is how consecutive strokes and fills come to share one
  // tag.
  if (i->shape_id >= 0) return;
  swf_endtext(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  swf_ShapeCreate(&i->shape);
  // Line and fill style are both registered now because the style table precedes the edges. A
  // later change of colour or line width therefore has to end the shape, as the setters do.
  i->line_style = swf_ShapeAddLineStyle(i->shape, (U16)i->line_width, &i->line_color);
  i->fill_style = swf_ShapeAddSolidFill(i->shape, &i->fill_color);
  add_mark_fill(i, i->shape);
  i->shape_id = swf_getnewid(dev);
  if (swf_tracing()) LogMessage("<debug> Using shape id %d", i->shape_id);
  SetU16(tag, (U16)i->shape_id);
  // The final bounds are known only after the last edge, so the page area holds their place and
  // patch_bounds finds it again through this position.
  i->bounds_pos = (int)tag->len;
  swf_SetRect(tag, &i->page_clip);
  i->shape_bbox = SRECT{0, 0, 0, 0};
  swf_WriteShapeStyles(tag, i->shape);
  swf_ShapeComputeBits(i->shape, nullptr, nullptr);
  swf_WriteShapeBits(tag, i->shape);
  i->pen_x = i->pen_y = SWF_NO_POS;
  // Neither fill nor line mode, so the first swf_startfill or swf_stopfill is sure to write its
  // style.
  i->style_mode = -1;
  i->shape_empty = 1;
}

gfxline *swf_startpathshape(gfxdevice *dev, gfxline *line) {
  swf_internal *i = swf_state(dev);
  // A null result tells the caller to draw the line it passed in; otherwise it draws the returned
  // copy and frees it.
  if (!i->normalize_polygon_positions) {
    swf_startshape(dev);
    return nullptr;
  }
  // A shape of its own, so that its placement can carry the offset.
  swf_endshape(dev);
  // Only a leading move supplies an offset. A path starting at (100, 50) is drawn from (0, 0), and
  // its placement is moved by 2000 and 1000 twips.
  double x0 = 0, y0 = 0;
  if (line->type == gfx_moveTo) {
    x0 = line->x;
    y0 = line->y;
  }
  gfxline *shifted = swf_shiftedline(line, -x0, -y0);
  swf_startshape(dev);
  // Set only after swf_endshape above, which applies the previous shape's offset and then zeroes
  // both fields.
  i->shift_x = to_twips(x0);
  i->shift_y = to_twips(y0);
  return shifted;
}

void swf_cancelshape(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  TAG *shapetag = i->tag;
  // The current tag steps back before the deletion so that later insertions continue from a live
  // one. This relies on the shape's tag still being the current tag.
  i->tag = shapetag->prev;
  DeleteTag(i->swf, shapetag);
  swf_ShapeDestroy(i->shape);
  i->shape = nullptr;
  // The ID is handed out again only when nothing took a later one meanwhile
  // (a font loaded while the shape was open keeps its own).
  if (i->shape_id == i->id_counter) i->id_counter--;
  i->shape_id = -1;
  i->bounds_pos = -1;
}

void swf_endshape(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (i->shape_id < 0) return;
  // This may replace the open shape by a hairline with a new tag, id and bounds, so none of them
  // may be read before it.
  fix_dot_shape(dev);
  if (!i->shape_empty && !rect_is_point(i->shape_bbox)) {
    // The end record goes in before the bounds are patched, because patch_bounds moves everything
    // behind the rectangle as whole bytes and resets the bit position.
    swf_ShapeSetEnd(i->tag);
    patch_bounds(i, ClipRect(i->page_clip, i->shape_bbox));
    if (swf_tracing()) LogMessage("<trace> Placing shape ID %d", i->shape_id);
    int id = i->shape_id;
    TAG *tag = swf_inserttag(i, ST_PLACEOBJECT2);
    // The offset is added to a copy, since page_matrix also serves the other placements of the
    // page.
    MATRIX m = i->page_matrix;
    m.tx += i->shift_x;
    m.ty += i->shift_y;
    swf_PlaceObject(tag, (U16)id, swf_getnewdepth(dev), &m, nullptr, nullptr);
    if (i->animate) swf_inserttag(i, ST_SHOWFRAME);
    swf_ShapeDestroy(i->shape);
    i->shape = nullptr;
    i->shape_id = -1;
    i->bounds_pos = -1;
    i->dot_shape = 0;
    i->shift_x = i->shift_y = 0;
  } else {
    const SRECT &b = i->shape_bbox;
    LogMessage("<debug> cancelling shape: bbox is (%f,%f,%f,%f)", b.xmin / 20.0, b.ymin / 20.0,
               b.xmax / 20.0, b.ymax / 20.0);
    swf_cancelshape(dev);
  }
}

void swf_startfill(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // A shape must be open here. Staying in the same mode writes nothing, so successive fills of one
  // shape need a single style change.
  if (i->style_mode == 1) return;
  swf_ShapeSetStyle(i->tag, i->shape, STYLE_OFF, i->fill_style, 0);
  i->force_move = 1;
  i->style_mode = 1;
}

void swf_stopfill(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (i->style_mode == 0) return;
  swf_ShapeSetStyle(i->tag, i->shape, i->line_style, STYLE_OFF, 0);
  i->force_move = 1;
  i->style_mode = 0;
}

static bool same_color(const RGBA &c, U8 r, U8 g, U8 b, U8 a) {
  return c.r == r && c.g == g && c.b == b && c.a == a;
}

void swf_setfillcolor(gfxdevice *dev, U8 r, U8 g, U8 b, U8 a) {
  swf_internal *i = swf_state(dev);
  // An unchanged colour keeps the shape open, so paths of the same colour can go on sharing it.
  if (same_color(i->fill_color, r, g, b, a)) return;
  swf_endshape(dev);
  i->fill_color = RGBA{a, r, g, b};
}

void swf_setlinecolor(gfxdevice *dev, U8 r, U8 g, U8 b, U8 a) {
  swf_internal *i = swf_state(dev);
  if (same_color(i->line_color, r, g, b, a)) return;
  swf_endshape(dev);
  i->line_color = RGBA{a, r, g, b};
}

void swf_setlinewidth(gfxdevice *dev, double width) {
  swf_internal *i = swf_state(dev);
  // Adding 0.95 before truncation rounds nearly every fraction up, so a thin line keeps some
  // width: 0.01 pixels gives 0.2 + 0.95 = 1.15 and becomes 1 twip, while 0 stays 0.
  int w = (U16)swf_trunc(width * 20 + 0.95);
  if (w == i->line_width) return;
  swf_endshape(dev);
  i->line_width = w;
}

// ---- The pen (pixels in, twips in the records)

int swf_moveto(gfxdevice *dev, double x, double y) {
  // Returns 1 when a move record was written and 0 when the pen was already there. The comparison
  // is made in twips, so differences below a twip do not count.
  swf_internal *i = swf_state(dev);
  int tx = to_twips(x), ty = to_twips(y);
  if (tx == i->pen_x && ty == i->pen_y && !i->force_move) return 0;
  moveto_twips(i, tx, ty);
  return 1;
}

void swf_lineto(gfxdevice *dev, double x, double y) {
  lineto_twips(swf_state(dev), to_twips(x), to_twips(y));
}

void swf_splineto(gfxdevice *dev, double cx, double cy, double x, double y) {
  swf_internal *i = swf_state(dev);
  // Without a start point no curve can be written, so this becomes a plain move to the curve's end
  // and the control point is dropped.
  if (i->pen_x == SWF_NO_POS || i->pen_y == SWF_NO_POS) {
    lineto_twips(i, to_twips(x), to_twips(y));
    return;
  }
  int x0 = i->pen_x, y0 = i->pen_y;
  // Curve records hold the control point relative to the pen and the anchor relative to the
  // control point. From (0, 0) with control (1, 0) and end (1, 1) in pixels, the deltas are (20,
  // 0) and (0, 20) twips.
  int cdx = to_twips(cx) - i->pen_x, cdy = to_twips(cy) - i->pen_y;
  i->pen_x += cdx;
  i->pen_y += cdy;
  int adx = to_twips(x) - i->pen_x, ady = to_twips(y) - i->pen_y;
  i->pen_x += adx;
  i->pen_y += ady;
  i->shape_empty = 0;
  bool control_zero = !cdx && !cdy, anchor_zero = !adx && !ady;
  if (control_zero && anchor_zero) return;
  // A control point that coincides with the start or the end leaves a straight segment, written as
  // a line over the sum of both deltas.
  if (control_zero || anchor_zero)
    swf_ShapeSetLine(i->tag, i->shape, cdx + adx, cdy + ady);
  else
    swf_ShapeSetCurve(i->tag, i->shape, cdx, cdy, adx, ady);
  grow_bounds(i, x0, y0);
  // A quadratic curve lies within the triangle of its three points, so including the control point
  // makes the bounds large enough without finding the extremes.
  grow_bounds(i, x0 + cdx, y0 + cdy);
  grow_bounds(i, i->pen_x, i->pen_y);
}

void swf_drawgfxline(gfxdevice *dev, gfxline *line, int dot) {
  swf_internal *i = swf_state(dev);
  // Fills pass 1 and strokes 0. The flag belongs to the whole open shape, so the path drawn last
  // decides how grow_bounds and fix_dot_shape treat it.
  i->dot_shape = (U8)dot;
  int lines = 0, splines = 0;
  for (gfxline *l = line; l; l = l->next) {
    if (l->type == gfx_moveTo) {
      swf_moveto(dev, l->x, l->y);
    } else if (l->type == gfx_lineTo) {
      swf_lineto(dev, l->x, l->y);
      lines++;
    } else if (l->type == gfx_splineTo) {
      swf_splineto(dev, l->sx, l->sy, l->x, l->y);
      splines++;
    }
  }
  if (swf_tracing()) LogMessage("<trace> drawgfxline, %d lines, %d splines", lines, splines);
}

// ---- Fills and gradients

void swf_fill(gfxdevice *dev, gfxline *line, gfxcolor *color) {
  swf_internal *i = swf_state(dev);
  if (gfxline_isempty(line) || !color || color->a == 0) return;
  swf_endtext(dev);
  // By default each fill begins a shape of its own, which keeps the drawing order; with
  // ignoredraworder it may join the open one.
  if (!i->ignoredraworder) swf_endshape(dev);
  // The colour comes before swf_startpathshape because changing it ends the open shape, and the
  // new one takes its fill style from fill_color.
  swf_setfillcolor(dev, color->r, color->g, color->b, color->a);
  gfxline *shifted = swf_startpathshape(dev, line);
  swf_startfill(dev);
  swf_drawgfxline(dev, shifted ? shifted : line, 1);
  gfxline_free(shifted);
  if (swf_tracing()) LogMessage("<trace> end of swf_fill (shapeid=%d)", i->shape_id);
}

void swf_fillgradient(gfxdevice *dev, gfxline *line, gfxgradient *gradient, int type,
                      gfxmatrix *matrix) {
  swf_internal *i = swf_state(dev);
  // Tested before the stops are converted, so there is nothing to free on this way out.
  if (gfxline_isempty(line) || !matrix) return;
  GRADIENT g = convert_gradient(gradient);
  swf_endshape(dev);
  swf_endtext(dev);
  // The scale terms are 16.16 fixed point and SWF's gradient square reaches 16384 units from its
  // centre. With m00 = 1 the edge lands at 16384 * 80 / 65536 = 20 twips, one pixel.
  MATRIX m = {swf_trunc(matrix->m00 * 80), swf_trunc(matrix->m10 * 80), swf_trunc(matrix->tx * 20),
              swf_trunc(matrix->m01 * 80), swf_trunc(matrix->m11 * 80), swf_trunc(matrix->ty * 20)};
  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  int fs = swf_ShapeAddGradientFill(shape, &m, &g, type == 0);
  swf_beginshapetag(dev, tag, shape, id, swf_linebbox(line), 0, fs, SWF_NO_POS, SWF_NO_POS);
  swf_drawintoshape(dev, shape, line, 1);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  int depth = swf_getnewdepth(dev);
  LogMessage("<trace> Placing gradient, shape ID %d, depth %d", id, depth);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)id, (U16)depth, &i->page_matrix, nullptr, nullptr);
  FreeGradient(&g);
}

// ---- Clipping

void swf_startclip(gfxdevice *dev, gfxline *line) {
  swf_internal *i = swf_state(dev);
  // What is still buffered belongs outside the new clip, so it has to be placed before the clip
  // takes its depth.
  swf_endtext(dev);
  swf_endshape(dev);
  // Ending one level here keeps clip_count at SWF_MAX_CLIPS - 1 or less after the increment below,
  // within the index range of the three clip arrays.
  if (i->clip_count > SWF_MAX_CLIPS - 2) {
    LogMessage("<warning> Too many clip levels.");
    // The new level takes the innermost one's place; that level ends here so
    // that its placement is complete.
    swf_endclip(dev);
  }
  if (i->showclipshapes) show_clip_shape(dev, line);

  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  RGBA black = {0xFF, 0, 0, 0};
  int fs = swf_ShapeAddSolidFill(shape, &black);
  add_mark_fill(i, shape);
  swf_beginshapetag(dev, tag, shape, id, swf_linebbox(line), 0, fs, SWF_NO_POS, SWF_NO_POS);
  // No shape is open at this point, so the flag is free to tell whether the path contains a line
  // or curve: the pen clears it on the first one.
  i->shape_empty = 1;
  swf_drawintoshape(dev, shape, line, 1);
  if (i->shape_empty) {
    // An area without edges hides everything it clips.
    int x = line ? swf_trunc(line->x) : 0, y = line ? swf_trunc(line->y) : 0;
    SHAPE *saved = i->shape;
    i->shape = shape;
    swf_moveto(dev, x, y);
    swf_lineto(dev, x, y);
    swf_lineto(dev, x, y);
    i->shape = saved;
  }
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  LogMessage("<trace> Placing clip ID %d", id);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  // The placement stays unwritten for now, as its clip depth is known only in swf_endclip. Its own
  // depth is taken already, so that everything drawn from here on lies above it.
  i->clip_tags[i->clip_count] = tag;
  i->clip_ids[i->clip_count] = id;
  i->clip_depths[i->clip_count] = swf_getnewdepth(dev);
  i->clip_count++;
}

void swf_endclip(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // Pending text and shapes are placed first, so they get depths that the clip still covers.
  swf_endtext(dev);
  swf_endshape(dev);
  if (i->clip_count <= 0) {
    LogMessage("<error> Invalid end of clipping region");
    return;
  }
  i->clip_count--;
  int k = i->clip_count;
  // A clip masks the depths above its own up to the given clip depth. For a clip at depth 5 with
  // the counter at 9, depths 6 to 9 are masked and later content is not.
  swf_PlaceObjectClip(i->clip_tags[k], (U16)i->clip_ids[k], (U16)i->clip_depths[k],
                      &i->page_matrix, nullptr, nullptr, (U16)i->depth_counter);
}

// ---- The system's lines, polylines, polygons and background (twips)

int swf_drawline(gfxdevice *dev, float x1, float y1, float x2, float y2, float width, int r,
                 int g, int b, float alpha) {
  swf_internal *i = swf_state(dev);
  RGBA color = color_of(r, g, b, alpha);
  // The end points may come in either order, so each axis is sorted to keep the minimum at or
  // below the maximum.
  SRECT bounds = {swf_trunc(x1 < x2 ? x1 : x2), swf_trunc(y1 < y2 ? y1 : y2),
                  swf_trunc(x1 < x2 ? x2 : x1), swf_trunc(y1 < y2 ? y2 : y1)};
  line_shape(dev, swf_trunc(width), color, bounds, [&] {
    // The arguments are twips but the pen takes pixels and multiplies by 20 itself, hence the
    // division.
    swf_moveto(dev, (double)x1 / 20, (double)y1 / 20);
    swf_lineto(dev, (double)x2 / 20, (double)y2 / 20);
  });
  (void)i;
  return 0;
}

int swf_drawpolyline(gfxdevice *dev, float *xs, float *ys, int count, int ignored, int r, int g,
                     int b, float alpha) {
  (void)ignored;
  swf_internal *i = swf_state(dev);
  // Fewer than two points or a missing array draws nothing; the result is 0 in that case too.
  if (count < 2 || !xs || !ys) return 0;
  RGBA color = color_of(r, g, b, alpha);
  SRECT bounds = {swf_trunc(xs[0]), swf_trunc(ys[0]), swf_trunc(xs[0]), swf_trunc(ys[0])};
  for (int k = 1; k < count; k++) {
    int x = swf_trunc(xs[k]), y = swf_trunc(ys[k]);
    if (x < bounds.xmin) bounds.xmin = x;
    if (x > bounds.xmax) bounds.xmax = x;
    if (y < bounds.ymin) bounds.ymin = y;
    if (y > bounds.ymax) bounds.ymax = y;
  }
  line_shape(dev, 1, color, bounds, [&] {
    swf_moveto(dev, (double)xs[0] / 20, (double)ys[0] / 20);
    for (int k = 1; k < count; k++) {
      swf_lineto(dev, (double)xs[k] / 20, (double)ys[k] / 20);
      // Dividing by 20 and multiplying again can round to a neighbouring twip, so the pen is set
      // to the point's own truncated value, from which the next edge is measured.
      i->pen_x = clamp_twips(swf_trunc(xs[k]));
      i->pen_y = clamp_twips(swf_trunc(ys[k]));
    }
  });
  return 0;
}

int swf_fillpolygon(gfxdevice *dev, float *xs, float *ys, int count, int r, int g, int b,
                    float alpha) {
  swf_internal *i = swf_state(dev);
  if (count < 3 || !xs || !ys) return 0;
  gfxcolor color = {(U8)swf_trunc(255 * alpha), (U8)r, (U8)g, (U8)b};
  gfxline *path = nullptr;
  gfxline **link = &path;
  for (int k = 0; k < count; k++)
    link = &append_node(link, k ? gfx_lineTo : gfx_moveTo, (double)xs[k] / 20, (double)ys[k] / 20)
                ->next;
  // Adds the closing edge unless the last point already repeats the first. Three distinct corners
  // become a move and three lines.
  if (xs[count - 1] != xs[0] || ys[count - 1] != ys[0])
    append_node(link, gfx_lineTo, (double)xs[0] / 20, (double)ys[0] / 20);
  U8 saved = i->force_move;
  i->force_move = 1;
  swf_fill(dev, path, &color);
  i->force_move = saved;
  // swf_fill does not take over the path, so it is freed here.
  gfxline_free(path);
  return 1;
}

// A white rectangle (twips) that is shown and then clips everything after it.
static void white_rect(gfxdevice *dev, int x1, int y1, int x2, int y2) {
  swf_internal *i = swf_state(dev);
  // One shape is defined and placed twice: first as visible paper, then as a mask. The mask takes
  // the later depth, so the paper itself lies beneath it.
  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE2);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  RGBA white = {0xFF, 0xFF, 0xFF, 0xFF};
  int fs = swf_ShapeAddSolidFill(shape, &white);
  SetU16(tag, (U16)id);
  SRECT bounds = {x1, y1, x2, y2};
  swf_SetRect(tag, &bounds);
  swf_WriteShapeHeader(tag, shape);
  swf_ShapeSetMoveAndStyle(tag, shape, x1, y1, 0, fs, 0);
  // The four deltas add up to zero, which brings the outline back to (x1, y1).
  swf_ShapeSetLine(tag, shape, x2 - x1, 0);
  swf_ShapeSetLine(tag, shape, 0, y2 - y1);
  swf_ShapeSetLine(tag, shape, x1 - x2, 0);
  swf_ShapeSetLine(tag, shape, 0, y1 - y2);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)id, swf_getnewdepth(dev), nullptr, nullptr, nullptr);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  // 65535 is the largest 16-bit depth, so this mask needs no matching end.
  swf_PlaceObjectClip(tag, (U16)id, swf_getnewdepth(dev), nullptr, nullptr, nullptr, 65535);
}

int swf_drawbackground(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // Called right after startpage, when nothing is open; should a shape or a
  // run be open all the same, it ends first so that the tag order holds.
  swf_endshape(dev);
  swf_endtext(dev);
  white_rect(dev, i->page_clip.xmin, i->page_clip.ymin, i->page_clip.xmax, i->page_clip.ymax);
  return 0;
}
