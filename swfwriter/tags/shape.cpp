// Shape styles and shape records.
#include "swfwriter/tags/shape.h"

#include <cstring>

// Collects fill and line styles in a SHAPE and writes them, together with bit-packed shape
// records, into a TAG. Adding a style returns its number, which the record functions later take to
// select it. swf_WriteShapeHeader writes the style tables, then derives the index widths fillbits
// and linebits and writes those too. Style changes are packed with these widths, so they must be
// computed after the last style is added and before the first style change. Moves, lines and
// curves follow, and swf_ShapeSetEnd closes the list.
int swf_ShapeCreate(SHAPE **out) {
  if (!out) return -1;
  *out = (SHAPE *)mem_calloc(sizeof(SHAPE));
  return 0;
}

void swf_ShapeDestroy(SHAPE *shape) {
  if (!shape) return;
  mem_free(shape->linestyles);
  mem_free(shape->fillstyles);
  mem_free(shape->data);
  mem_free(shape);
}

int swf_ShapeAddFillStyle(SHAPE *shape, U8 type, const MATRIX *matrix, const RGBA *color, U16 bitmapId,
                          const GRADIENT *gradient) {
  if (!shape) return -1;
  // The array may move when it grows, so a pointer to an earlier fill style must not be kept
  // across this call.
  shape->fillstyles =
      (FILLSTYLE *)mem_realloc(shape->fillstyles, sizeof(FILLSTYLE) * (size_t)(shape->numfillstyles + 1));
  FILLSTYLE *f = &shape->fillstyles[shape->numfillstyles];
  // The grown part is uninitialised. Clearing it gives the default colour its zero red, green and
  // blue, so a missing colour means opaque black.
  memset(f, 0, sizeof *f);
  f->type = type;
  if (color) {
    f->color = *color;
  } else {
    f->color.a = 255;
  }
  if (matrix) {
    f->m = *matrix;
  } else {
    f->m.sx = 65536;
    f->m.sy = 65536;
  }
  f->id_bitmap = bitmapId;
  if (gradient) f->gradient = *gradient;
  // Numbers start at 1, because 0 means "no style given" in swf_ShapeSetMoveAndStyle.
  return ++shape->numfillstyles;
}

int swf_ShapeAddSolidFill(SHAPE *shape, const RGBA *color) {
  return swf_ShapeAddFillStyle(shape, FILL_SOLID, nullptr, color, 0, nullptr);
}

int swf_ShapeAddBitmapFill(SHAPE *shape, const MATRIX *matrix, U16 bitmapId, int clipped) {
  return swf_ShapeAddFillStyle(shape, clipped ? FILL_CLIPPED : FILL_TILED, matrix, nullptr, bitmapId, nullptr);
}

int swf_ShapeAddGradientFill(SHAPE *shape, const MATRIX *matrix, const GRADIENT *gradient, int radial) {
  return swf_ShapeAddFillStyle(shape, radial ? FILL_RADIAL : FILL_LINEAR, matrix, nullptr, 0, gradient);
}

int swf_ShapeAddLineStyle(SHAPE *shape, U16 width, const RGBA *color) {
  if (!shape) return -1;
  shape->linestyles =
      (LINESTYLE *)mem_realloc(shape->linestyles, sizeof(LINESTYLE) * (size_t)(shape->numlinestyles + 1));
  LINESTYLE *l = &shape->linestyles[shape->numlinestyles];
  l->width = width;
  if (color) {
    l->color = *color;
  } else {
    l->color.a = 255;
    l->color.r = l->color.g = l->color.b = 0;
  }
  return ++shape->numlinestyles;
}

int swf_WriteFillStyle(TAG *tag, FILLSTYLE *fill) {
  if (!tag || !fill) return -1;
  SetU8(tag, fill->type);
  switch (fill->type) {
    case FILL_SOLID:
      // Colours carry alpha only in a DefineShape3 tag, so the tag id must be set before styles
      // are written.
      if (tag->id == ST_DEFINESHAPE3)
        SetRGBA(tag, &fill->color);
      else
        SetRGB(tag, &fill->color);
      break;
    case FILL_LINEAR:
    case FILL_RADIAL:
      SetMatrix(tag, &fill->m);
      SetGradient(tag, &fill->gradient, tag->id == ST_DEFINESHAPE3);
      break;
    case FILL_TILED:
    case FILL_CLIPPED:
      SetU16(tag, fill->id_bitmap);
      SetMatrix(tag, &fill->m);
      break;
    default:
      break;
  }
  return 0;
}

int swf_WriteLineStyle(TAG *tag, LINESTYLE *line) {
  if (!tag || !line) return -1;
  SetU16(tag, line->width);
  if (tag->id == ST_DEFINESHAPE3)
    SetRGBA(tag, &line->color);
  else
    SetRGB(tag, &line->color);
  return 0;
}

int swf_WriteStyleCount(TAG *tag, int n) {
  if (!tag) return -1;
  // A first byte of 255 announces a 16-bit count, so 255 itself already needs the long form. 254
  // takes one byte, while 300 becomes 255, 44, 1. The return value is the number of bytes written.
  if (n <= 254) {
    SetU8(tag, (U8)n);
    return 1;
  }
  SetU8(tag, 255);
  SetU16(tag, (U16)n);
  return 3;
}

int swf_WriteShapeStyles(TAG *tag, SHAPE *shape) {
  if (!tag || !shape) return -1;
  swf_WriteStyleCount(tag, shape->numfillstyles);
  for (int i = 0; i < shape->numfillstyles; i++) swf_WriteFillStyle(tag, &shape->fillstyles[i]);
  swf_WriteStyleCount(tag, shape->numlinestyles);
  for (int i = 0; i < shape->numlinestyles; i++) swf_WriteLineStyle(tag, &shape->linestyles[i]);
  return 0;
}

int swf_ShapeComputeBits(SHAPE *shape, int *fillbits, int *linebits) {
  if (!shape) return -1;
  // Style numbers run from 0 to the count, so the width has to hold the count itself: 3 styles
  // need 2 bits.
  shape->fillbits = (U16)CountUBits((U32)shape->numfillstyles, 0);
  shape->linebits = (U16)CountUBits((U32)shape->numlinestyles, 0);
  if (fillbits) *fillbits = shape->fillbits;
  if (linebits) *linebits = shape->linebits;
  return 0;
}

int swf_WriteShapeBits(TAG *tag, SHAPE *shape) {
  if (!tag || !shape) return -1;
  tag->writeBit = 0;
  SetBits(tag, shape->fillbits, 4);
  SetBits(tag, shape->linebits, 4);
  return 0;
}

int swf_WriteShapeHeader(TAG *tag, SHAPE *shape) {
  if (!tag || !shape) return -1;
  swf_WriteShapeStyles(tag, shape);
  swf_ShapeComputeBits(shape, nullptr, nullptr);
  swf_WriteShapeBits(tag, shape);
  return 0;
}

int swf_WriteShape(TAG *tag, SHAPE *shape) {
  if (!shape) return -1;
  // Bits are rounded up to whole bytes, and the extra byte returned is for the two 4-bit widths:
  // 13 bits give 2 + 1 = 3. A null tag only asks for this size.
  int bytes = (int)((shape->bitlen + 7) / 8);
  if (tag) {
    tag->writeBit = 0;
    SetBits(tag, shape->fillbits, 4);
    SetBits(tag, shape->linebits, 4);
    SetBlock(tag, shape->data, bytes);
    tag->writeBit = 0;
  }
  return bytes + 1;
}

int swf_ShapeSetMove(TAG *tag, SHAPE *, S32 x, S32 y) {
  if (!tag) return -1;
  SetBits(tag, 0, 1);
  SetBits(tag, 1, 5);
  // Both coordinates share one width, so the result for x is passed on as the minimum for y.
  int n = CountBits(y, CountBits(x, 0));
  if (n > 31) {
    swf_Print("Warning: bad moveTo (%f,%f)\n", x / 20.0, y / 20.0);
    n = 31;
  }
  SetBits(tag, (U32)n, 5);
  SetBits(tag, (U32)x, n);
  SetBits(tag, (U32)y, n);
  return 0;
}

int swf_ShapeSetMoveAndStyle(TAG *tag, SHAPE *shape, S32 x, S32 y, int line, int fill0, int fill1) {
  if (!tag || !shape) return -1;
  // The move is left out only when both coordinates are SWF_NO_MOVE.
  bool move = !(x == SWF_NO_MOVE && y == SWF_NO_MOVE);
  U32 flags = (move ? 1u : 0u) | (fill0 ? 2u : 0u) | (fill1 ? 4u : 0u) | (line ? 8u : 0u);
  // A style change record without any flag would read as the end of the shape.
  if (!flags) return 0;
  SetBits(tag, 0, 1);
  SetBits(tag, flags, 5);
  if (move) {
    int n = CountBits(y, CountBits(x, 0));
    SetBits(tag, (U32)n, 5);
    SetBits(tag, (U32)x, n);
    SetBits(tag, (U32)y, n);
  }
  // The values must follow in this order, each only if its flag was set, because a reader finds
  // them by the flags alone.
  if (fill0) SetBits(tag, (U32)fill0, shape->fillbits);
  if (fill1) SetBits(tag, (U32)fill1, shape->fillbits);
  if (line) SetBits(tag, (U32)line, shape->linebits);
  return 0;
}

int swf_ShapeSetStyle(TAG *tag, SHAPE *shape, int line, int fill0, int fill1) {
  return swf_ShapeSetMoveAndStyle(tag, shape, SWF_NO_MOVE, SWF_NO_MOVE, line, fill0, fill1);
}

int swf_ShapeSetLine(TAG *tag, SHAPE *shape, S32 dx, S32 dy) {
  if (!tag) return -1;
  // The minimum is 2 because the record stores n - 2 in four bits. That field ends at 15, so 17
  // bits is the widest edge, and longer ones are split below.
  int n = CountBits(dy, CountBits(dx, 2));
  if (n >= 24) {
    swf_Print("Warning: Line to %.2f,%.2f is too long\n", (double)dx, (double)dy);
    return -1;
  }
  if (n >= 18) {
    // Two halves that add up to the whole edge; each may be split again.
    S32 s = dx < 0 ? -1 : 1;
    // Moving the second half away from zero by one before dividing recovers the lost remainder: 5
    // splits into 2 and 3, -5 into -2 and -3.
    S32 t = dy < 0 ? -1 : 1;
    S32 hx = dx / 2, hy = dy / 2;
    int r1 = swf_ShapeSetLine(tag, shape, hx, hy);
    int r2 = swf_ShapeSetLine(tag, shape, (S32)(((int64_t)dx + s) / 2), (S32)(((int64_t)dy + t) / 2));
    return r1 < 0 || r2 < 0 ? -1 : 0;
  }
  SetBits(tag, 1, 1);
  SetBits(tag, 1, 1);
  SetBits(tag, (U32)(n - 2), 4);
  // An edge along one axis stores a single delta, with one more bit telling horizontal (0) from
  // vertical (1). An edge of length zero ends up in the vertical form.
  if (dx && dy) {
    SetBits(tag, 1, 1);
    SetBits(tag, (U32)dx, n);
    SetBits(tag, (U32)dy, n);
  } else if (dx) {
    SetBits(tag, 0, 1);
    SetBits(tag, 0, 1);
    SetBits(tag, (U32)dx, n);
  } else {
    SetBits(tag, 0, 1);
    SetBits(tag, 1, 1);
    SetBits(tag, (U32)dy, n);
  }
  return 0;
}

int swf_ShapeSetCurve(TAG *tag, SHAPE *, S32 cdx, S32 cdy, S32 adx, S32 ady) {
  if (!tag) return -1;
  // All four deltas share one width, again at least 2 because n - 2 is stored.
  int n = CountBits(adx, 2);
  n = CountBits(ady, n);
  n = CountBits(cdx, n);
  n = CountBits(cdy, n);
  if (n >= 18) {
    swf_Print("Bit overflow in swf_ShapeSetCurve- %d (%d,%d,%d,%d)\n", n, adx, ady, cdx, cdy);
    n = 17;
  }
  SetBits(tag, 1, 1);
  SetBits(tag, 0, 1);
  SetBits(tag, (U32)(n - 2), 4);
  SetBits(tag, (U32)cdx, n);
  SetBits(tag, (U32)cdy, n);
  SetBits(tag, (U32)adx, n);
  SetBits(tag, (U32)ady, n);
  return 0;
}

int swf_ShapeSetEnd(TAG *tag) {
  if (!tag) return -1;
  // One type bit and five empty flags mark the end of the shape. Resetting writeBit makes whatever
  // follows start on a fresh byte.
  SetBits(tag, 0, 6);
  tag->writeBit = 0;
  return 0;
}
