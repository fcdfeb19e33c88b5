// SWF shapes: fill and line styles, shape records, and the shape drawer.
//
// Page shapes are written with the style and edge functions directly; glyph
// outlines go through the drawer, which takes points in pixels, writes shape
// records in twips, keeps a bounding box and hands the result over as a SHAPE
// (DrawerToShape).
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_SHAPE_H
#define LEAFWRIGHT_SWFWRITER_TAGS_SHAPE_H

#include "swfwriter/tags/swf.h"

enum {
  FILL_SOLID = 0x00,
  FILL_LINEAR = 0x10,
  FILL_RADIAL = 0x12,
  FILL_TILED = 0x40,
  FILL_CLIPPED = 0x41
};

typedef struct LINESTYLE {
  U16 width;  // twips
  RGBA color;
} LINESTYLE;

// The gradient's arrays stay owned by whoever passed them in.
typedef struct FILLSTYLE {
  U8 type;
  RGBA color;
  MATRIX m;
  U16 id_bitmap;
  GRADIENT gradient;
} FILLSTYLE;

typedef struct SHAPE {
  LINESTYLE *linestyles;
  int numlinestyles;
  FILLSTYLE *fillstyles;
  int numfillstyles;
  U16 fillbits;
  U16 linebits;
  U8 *data;    // shape records
  U32 bitlen;  // length of data in bits
} SHAPE;

// ---- Shapes and styles
int swf_ShapeCreate(SHAPE **out);
void swf_ShapeDestroy(SHAPE *shape);
// These return the new number of styles (the 1-based index of the new one).
int swf_ShapeAddFillStyle(SHAPE *shape, U8 type, const MATRIX *matrix, const RGBA *color, U16 bitmapId,
                          const GRADIENT *gradient);
int swf_ShapeAddSolidFill(SHAPE *shape, const RGBA *color);
int swf_ShapeAddBitmapFill(SHAPE *shape, const MATRIX *matrix, U16 bitmapId, int clipped);
int swf_ShapeAddGradientFill(SHAPE *shape, const MATRIX *matrix, const GRADIENT *gradient, int radial);
int swf_ShapeAddLineStyle(SHAPE *shape, U16 width, const RGBA *color);

int swf_WriteFillStyle(TAG *tag, FILLSTYLE *fill);
int swf_WriteLineStyle(TAG *tag, LINESTYLE *line);
int swf_WriteStyleCount(TAG *tag, int n);  // bytes written: 1 or 3
int swf_WriteShapeStyles(TAG *tag, SHAPE *shape);
int swf_ShapeComputeBits(SHAPE *shape, int *fillbits, int *linebits);
int swf_WriteShapeBits(TAG *tag, SHAPE *shape);
int swf_WriteShapeHeader(TAG *tag, SHAPE *shape);
// The SHAPE record of a glyph: bit widths byte and records. Returns the byte
// count; a null tag only measures.
int swf_WriteShape(TAG *tag, SHAPE *shape);

// ---- Shape records (coordinates in twips)
// Style indices of 0 mean "unchanged"; no move when x and y are both
// SWF_NO_MOVE. A record that would change nothing is not written.
enum { SWF_NO_MOVE = 2147483647 };
int swf_ShapeSetMove(TAG *tag, SHAPE *shape, S32 x, S32 y);
int swf_ShapeSetStyle(TAG *tag, SHAPE *shape, int line, int fill0, int fill1);
int swf_ShapeSetMoveAndStyle(TAG *tag, SHAPE *shape, S32 x, S32 y, int line, int fill0, int fill1);
int swf_ShapeSetLine(TAG *tag, SHAPE *shape, S32 dx, S32 dy);  // -1 when too long
int swf_ShapeSetCurve(TAG *tag, SHAPE *shape, S32 cdx, S32 cdy, S32 adx, S32 ady);
int swf_ShapeSetEnd(TAG *tag);

// ---- Shape drawer (points in pixels)
typedef struct FPOINT {
  float x;
  float y;
} FPOINT;

struct DRAWER;
typedef struct DRAWER DRAWER;
struct DRAWER {
  void *internal;
  FPOINT pos;
  void (*SetLineStyle)(DRAWER *drawer, void *style);  // does nothing
  void (*SetFillStyle)(DRAWER *drawer, void *style);  // does nothing
  void (*MoveTo)(DRAWER *drawer, const FPOINT *to);
  void (*LineTo)(DRAWER *drawer, const FPOINT *to);
  void (*SplineTo)(DRAWER *drawer, const FPOINT *control, const FPOINT *to);
  void (*Finish)(DRAWER *drawer);
  void (*Destroy)(DRAWER *drawer);
};

// With a null tag the drawer makes and owns its own DefineShape tag.
void swf_ShapeDrawerInit(DRAWER *drawer, TAG *tag, int fillbits, int linebits);
void swf_ShapeDrawerInitGlyph(DRAWER *drawer, TAG *tag);
SRECT swf_ShapeDrawerGetBBox(DRAWER *drawer);
// A new SHAPE with the drawer's records (free with swf_ShapeDestroy); the
// drawer stays valid.
SHAPE *DrawerToShape(DRAWER *drawer);
// Quadratic and cubic curves from the drawer's pos, drawn as quadratic
// splines.
void drawer_conic(DRAWER *drawer, const FPOINT *control, const FPOINT *to);
void drawer_cubic(DRAWER *drawer, const FPOINT *c1, const FPOINT *c2, const FPOINT *to);

#endif
