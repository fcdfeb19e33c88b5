// Bitmap tags: a picture of RGBA pixels written as a JPEG tag
// (DefineBitsJPEG2, or DefineBitsJPEG3 with a zlib alpha plane) or as a
// lossless tag (DefineBitsLossless, or DefineBitsLossless2 with alpha;
// colour-mapped for 2 to 256 colours, else 32-bit), whichever is smaller;
// and scaling with area averaging (blurring two-colour images that shrink a
// lot). Pixels are width x height RGBA {alpha, red, green, blue}, row by row.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_BITMAP_H
#define LEAFWRIGHT_SWFWRITER_TAGS_BITMAP_H

#include <zlib.h>

#include "swfwriter/tags/swf.h"

// Widths and heights are written as u16.
enum { SWF_BITMAP_MAX_SIZE = 65535 };

// Builds the lossless and the JPEG tag (character id `id`) and returns the
// chosen one, linked in directly behind `after` (which may be null). The JPEG
// tag is chosen when quality is 100 or less and it is not longer than the
// lossless one; a candidate whose compression failed is never chosen. With
// alpha, the caller's pixels are premultiplied in place. Null when the size
// is 0 or above 65535 or both candidates failed.
TAG *swf_MakeBitmapTag(TAG *after, int id, RGBA *pixels, int width, int height, int quality);

// The bitmaps one movie has made, so that drawing the same picture again
// (the same size, quality and pixels) makes a new bitmap character with the
// bytes of the first one instead of compressing the picture twice more.
typedef struct SWFBITMAPMEMO SWFBITMAPMEMO;
SWFBITMAPMEMO *swf_BitmapMemoCreate(void);
void swf_BitmapMemoFree(SWFBITMAPMEMO *memo);  // null is ignored
// swf_MakeBitmapTag through the memo: a picture made before gives a tag of
// the same kind and body with the new id; another one is made and
// remembered. The pixels may be premultiplied as by swf_MakeBitmapTag. A
// null memo makes the tag without remembering it.
TAG *swf_MakeBitmapTagMemo(SWFBITMAPMEMO *memo, TAG *after, int id, RGBA *pixels, int width,
                           int height, int quality);
// How many pictures the memo has served without compressing them.
int swf_BitmapMemoHits(const SWFBITMAPMEMO *memo);

// JPEG streams (tables stream, then image stream) of the colour channels.
// 0, or -1 for a bad size or when libjpeg failed.
int swf_WriteDefineBitsJPEG2(TAG *tag, int width, int height, const RGBA *pixels, int quality);
// u32 length of the JPEG part, the JPEG part, the zlib alpha plane. 0; -1 for
// a bad size or a libjpeg failure; -3, -4, -5 when zlib fails.
int swf_WriteDefineBitsJPEG3(TAG *tag, int width, int height, const RGBA *pixels, int quality);

// Sets the tag id to 36 (with alpha; the pixels are premultiplied in place)
// or 20, and writes colour-mapped or 32-bit data. 0, -1 for a bad size, -3
// when zlib fails.
int swf_WriteLosslessImage(TAG *tag, RGBA *pixels, int width, int height);
// format 5: `data` is RGBA pixels, written as they are; format 4: RGBA
// pixels written as 15-bit colours, rows padded to 4 bytes; format 3: rows of
// 8-bit indices, each row padded to a multiple of 4 bytes, with a 256-entry
// grey palette. Other formats -1; zlib failure -3; else 0.
int swf_WriteDefineBitsLossless(TAG *tag, int width, int height, const void *data, int format);
// Format 3 with the given palette (null: grey ramp of 256 entries) and rows
// of indices padded to a multiple of 4 bytes. ncolors outside 2..256 gives -1.
int swf_WriteDefineBitsLosslessPalette(TAG *tag, int width, int height, const U8 *indices,
                                       const RGBA *palette, int ncolors);

// 0 when every alpha is 252 or more; 2 as soon as an alpha from 4 to 251 is
// found; otherwise 1.
int swf_ImageHasAlpha(const RGBA *pixels, int width, int height);
// Number of distinct colours when 256 or fewer (copied to `palette`, which
// holds 256 entries, when given), else width x height.
int swf_ImageGetPalette(const RGBA *pixels, int width, int height, RGBA *palette);
// 1 when all pixels are equal, 2 for exactly two colours, else width x height.
int swf_ImageCountUpToTwoColors(const RGBA *pixels, int width, int height);
// In place: each colour channel becomes c * a / 255.
void swf_PremultiplyAlpha(RGBA *pixels, int width, int height);

// A new image of newWidth x newHeight (free with mem_free), or null when a
// size is below 1. A two-colour source is turned into a mask in place.
RGBA *swf_ScaleImage(RGBA *pixels, int width, int height, int newWidth, int newHeight);
// Gaussian blur of radius r in place.
void swf_BlurImage(RGBA *pixels, int width, int height, int r);

// The JPEG stream writer: tables stream and image stream appended to `tag`.
// Start gives null for a bad size or a libjpeg failure. WriteLine takes one
// row of RGBA pixels (the colour channels are used); 0 or -1. Finish ends
// and frees the writer whatever happened before: 0, or -1 when any step
// failed.
struct JPEGBITS;
typedef struct JPEGBITS JPEGBITS;
JPEGBITS *swf_JPEGStart(TAG *tag, int width, int height, int quality);
int swf_JPEGWriteLine(JPEGBITS *jpeg, const RGBA *row);
int swf_JPEGFinish(JPEGBITS *jpeg);

// Deflates the stream's pending input and appends all output to the tag;
// with `finish` it also finishes the stream. 0, or the zlib error code.
int swf_DeflateIntoTag(TAG *tag, z_stream *stream, int finish);

#endif
