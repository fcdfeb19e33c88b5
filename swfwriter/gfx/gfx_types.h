// The small geometry records that travel through the drawing-device
// operations: paths, colours, matrices, boxes, images, gradients, colour
// transforms and fonts. Plain structures; the tools are in gfx_tools.h.
#ifndef LEAFWRIGHT_SWFWRITER_GFX_GFX_TYPES_H
#define LEAFWRIGHT_SWFWRITER_GFX_GFX_TYPES_H

#include <cstdint>

// Kind of a path node.
enum gfx_linetype : uint32_t {
  gfx_moveTo = 0,
  gfx_lineTo = 1,
  gfx_splineTo = 2,
};

// A path: a singly linked chain of separately allocated nodes. Each node
// holds the end point of its segment; (sx, sy) is the control point of a
// quadratic gfx_splineTo and unused otherwise. A null pointer is the empty
// path. Every path is released with gfxline_free.
struct gfxline {
  gfx_linetype type;
  double x, y;
  double sx, sy;
  gfxline* next;
};

// Colour bytes, alpha first: the layout of the tag library's RGBA.
struct gfxcolor {
  uint8_t a;
  uint8_t r;
  uint8_t g;
  uint8_t b;
};
static_assert(sizeof(gfxcolor) == 4, "gfxcolor is four bytes");

// Affine transform: (x, y) -> (m00*x + m10*y + tx, m01*x + m11*y + ty).
struct gfxmatrix {
  double m00, m10, tx;
  double m01, m11, ty;
};

// Bounding box; all four values zero means empty.
struct gfxbbox {
  double xmin, ymin, xmax, ymax;
};

// width * height pixels, rows from top to bottom.
struct gfximage {
  gfxcolor* data;
  int width;
  int height;
};

// One gradient stop; a gradient is a list of stops in ascending position.
struct gfxgradient {
  gfxcolor color;
  float pos;  // 0.0 at the start, 1.0 at the end
  gfxgradient* next;
};

// Colour transform: one row per output channel (red, green, blue, alpha),
// each holding the multipliers of the red, green, blue and alpha inputs and
// an addend in colour units (0..255).
struct gfxcxform {
  float rr, rg, rb, ra, tr;
  float gr, gg, gb, ga, tg;
  float br, bg, bb, ba, tb;
  float ar, ag, ab, aa, ta;
};

struct gfxglyph {
  gfxline* line;  // outline
  double advance;
  int unicode;       // 0 or -1 when unknown
  const char* name;  // may be null
};

struct gfxfont {
  const char* id;  // identifying name
  int num_glyphs;
  int max_unicode;         // entries of unicode2glyph
  double ascent, descent;  // pixels, for the font drawn at size 1
  gfxglyph* glyphs;
  int* unicode2glyph;  // code point -> glyph index
};

// Cap of a stroke: any value other than butt or round is square.
enum gfx_captype {
  gfx_capButt = 0,
  gfx_capRound = 1,
  gfx_capSquare = 2,
};

// Joint of a stroke: any value other than miter or round is bevel.
enum gfx_jointype {
  gfx_joinMiter = 0,
  gfx_joinRound = 1,
  gfx_joinBevel = 2,
};

// Kind of a gradient fill: any value other than radial is linear.
enum gfx_gradienttype {
  gfx_gradient_radial = 0,
  gfx_gradient_linear = 1,
};

#endif
