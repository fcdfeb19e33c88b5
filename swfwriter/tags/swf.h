// SWF records, tag data I/O, the tag list and movie writing.
//
// A movie is an SWF record with a doubly linked list of TAGs. Values are
// appended to a tag's body with the Set* functions (bit fields pack without
// gaps; every byte-wise write starts on a fresh byte) and read back with the
// Get* functions (every byte-wise read first skips a partly read byte).
// WriteSWF writes the whole movie as "FWS" or "CWS" through a WRITER.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_SWF_H
#define LEAFWRIGHT_SWFWRITER_TAGS_SWF_H

#include <cstdint>

#include "swfwriter/tags/bitio.h"
#include "swfwriter/tags/mem.h"

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef int8_t S8;
typedef int16_t S16;
typedef int32_t S32;

// Tag codes the library itself looks at.
enum {
  ST_END = 0,
  ST_SHOWFRAME = 1,
  ST_DEFINESHAPE = 2,
  ST_PLACEOBJECT = 4,
  ST_DEFINEBITS = 6,
  ST_DEFINEBUTTON = 7,
  ST_SETBACKGROUNDCOLOR = 9,
  ST_DEFINEFONT = 10,
  ST_DEFINETEXT = 11,
  ST_DOACTION = 12,
  ST_SOUNDSTREAMBLOCK = 19,
  ST_DEFINEBITSLOSSLESS = 20,
  ST_DEFINEBITSJPEG2 = 21,
  ST_DEFINESHAPE2 = 22,
  ST_PLACEOBJECT2 = 26,
  ST_REMOVEOBJECT2 = 28,
  ST_DEFINESHAPE3 = 32,
  ST_DEFINETEXT2 = 33,
  ST_DEFINEBUTTON2 = 34,
  ST_DEFINEBITSJPEG3 = 35,
  ST_DEFINEBITSLOSSLESS2 = 36,
  ST_DEFINESPRITE = 39,
  ST_DEFINEFONT2 = 48,
  ST_DOINITACTION = 59,
  ST_FILEATTRIBUTES = 69,
  ST_DOABC = 82
};

// Colour: alpha, red, green, blue (the drawing layer's gfxcolor has the same
// layout).
typedef struct RGBA {
  U8 a;
  U8 r;
  U8 g;
  U8 b;
} RGBA;

// Rectangle in twips; all four zero means "empty".
typedef struct SRECT {
  S32 xmin;
  S32 ymin;
  S32 xmax;
  S32 ymax;
} SRECT;

// A point in twips.
typedef struct SPOINT {
  S32 x;
  S32 y;
} SPOINT;

// x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty; scales and rotations 16.16,
// translations in twips.
typedef struct MATRIX {
  S32 sx;
  S32 r1;
  S32 tx;
  S32 r0;
  S32 sy;
  S32 ty;
} MATRIX;

// Colour transform: ?0 multipliers in 8.8 (256 = 1.0), ?1 addends.
typedef struct CXFORM {
  S16 a0, a1;
  S16 r0, r1;
  S16 g0, g1;
  S16 b0, b1;
} CXFORM;

// Gradient entries; the record owns both arrays.
typedef struct GRADIENT {
  int num;
  U8 *ratios;
  RGBA *rgba;
} GRADIENT;

typedef struct TAG {
  U16 id;
  U8 *data;
  U32 memsize;
  U32 len;
  U32 pos;
  struct TAG *next;
  struct TAG *prev;
  U8 readBit;   // mask of the next bit to read in data[pos]; 0 = aligned
  U8 writeBit;  // mask of the next free bit in data[len-1]; 0 = aligned
} TAG;

typedef struct SWF {
  U8 version;
  U8 compressed;  // 0 compress from version 6, 1 always, 8 body only
  U32 fileSize;
  SRECT movieSize;
  U16 frameRate;  // 8.8 frames per second
  U16 frameCount;
  TAG *firstTag;
  U32 fileAttributes;
} SWF;

// ---- Tag accessors
U16 GetTagID(const TAG *tag);
TAG *GetNextTag(const TAG *tag);
U32 GetTagLen(const TAG *tag);
U32 GetTagPos(const TAG *tag);

// ---- Writing (appends at len)
int SetBlock(TAG *tag, const U8 *src, int n);  // n, or 0 for a null tag
int SetU8(TAG *tag, U8 v);                     // 0 / -1
int SetU16(TAG *tag, U16 v);
int SetS16(TAG *tag, int v);
int SetU32(TAG *tag, U32 v);
int SetBits(TAG *tag, U32 v, int nbits);
int SetRGB(TAG *tag, const RGBA *color);
int SetRGBA(TAG *tag, const RGBA *color);
int swf_SetRect(TAG *tag, const SRECT *r);
int SetMatrix(TAG *tag, const MATRIX *m);
// Without alpha the record's a0/a1 are set to 256/0 first. Values outside
// 15 signed bits are clamped with a warning.
int SetCXForm(TAG *tag, CXFORM *cx, U8 alpha);
int SetGradient(TAG *tag, GRADIENT *gradient, int alpha);
int SetString(TAG *tag, const char *s);

// ---- Reading
void SetTagPos(TAG *tag, U32 pos);  // also resets the bit cursor
U8 GetU8(TAG *tag);
U16 GetU16(TAG *tag);
int GetBlock(TAG *tag, U8 *dst, int n);
U32 GetBits(TAG *tag, int nbits);
S32 GetSBits(TAG *tag, int nbits);
int GetRGB(TAG *tag, RGBA *color);
int GetRGBA(TAG *tag, RGBA *color);
int GetRect(TAG *tag, SRECT *r);
int GetMatrix(TAG *tag, MATRIX *m);
int GetCXForm(TAG *tag, CXFORM *cx, U8 alpha);
int GetGradient(TAG *tag, GRADIENT *gradient, int alpha);
void FreeGradient(GRADIENT *gradient);

// ---- Rectangles and matrices
int CountUBits(U32 v, int nbits);
int CountBits(S32 v, int nbits);
SRECT ClipRect(SRECT border, SRECT r);
void ExpandRect(SRECT *r, S32 x, S32 y);
void ExpandRectByRect(SRECT *r, SRECT r2);
void ExpandRectByDisc(SRECT *r, S32 x, S32 y, S32 radius);
SPOINT TurnPoint(S32 x, S32 y, const MATRIX *m);
SRECT TurnRect(SRECT r, const MATRIX *m);

// ---- Tag list
TAG *InsertTag(TAG *after, U16 id);
TAG *InsertTagCopy(TAG *after, const TAG *src);
TAG *DeleteTag(SWF *swf, TAG *tag);  // returns the old successor
void FreeTags(SWF *swf);
SWF *CopySWF(const SWF *swf);  // free with FreeTags and mem_free

// ---- Writing tags and movies (a null writer only measures)
int WriteTag(WRITER *writer, TAG *tag);
int WriteTagToFile(int fd, TAG *tag);
U32 GetSpriteLen(TAG *tag);
int IsFoldedSprite(const TAG *tag);
int WriteFileAttributes(SWF *swf, WRITER *writer);
int WriteSWF(WRITER *writer, SWF *swf);
int SaveSWF(int fd, SWF *swf);

#endif
