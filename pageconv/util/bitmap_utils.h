// Bitmap helpers of the renderer: monochrome masks, DIB sections with an
// alpha mask, the monochrome target test and colours, and the full codes of
// ternary raster operations.
#pragma once

#include <memory>

#include "platform/gdi/gdi_types.h"

// width x height bytes, 1 where the one-bit source has a set bit and 0
// elsewhere (the most significant bit is the leftmost pixel). Sampling
// starts at row startRow and bit startBit of each row, both taken modulo the
// source's size; at the end of a source row it goes back to the start
// column, after the last row to the start row, so the source repeats over
// the output. With topDown the output rows are written first to last,
// otherwise last to first. Null for a bad header or an empty size.
std::unique_ptr<BYTE[]> ExpandMonoBits(int width, int height, int startBit, int startRow, const BYTE* bits,
                                       const BITMAPINFOHEADER* header, BOOL topDown);

// A 32-bit DIB section on the screen with the source's size (top-down when
// flip is set) holding the source picture, each pixel's alpha 0xFF where
// mask (one byte per pixel, in the section's memory order) is 1 and 0
// elsewhere. Null when the source cannot be read or the section made.
HBITMAP CreateAlphaDib(const void* bits, const BITMAPINFO* info, UINT usage, const BYTE* mask, BOOL flip);

// 1 when the bitmap selected into the DC has one plane and one bit per pixel.
int IsMonochromeTarget(HDC dc);

// out[0..3] = the DC's text colour, out[4..7] = its background colour, each
// as red, green, blue, 0.
void GetMonoColors(HDC dc, BYTE out[8]);

// The full ternary raster-operation code for the operation index in bits
// 16-23 of `rop` (the published table of the 256 operations).
DWORD RopFromRop3(DWORD rop);
