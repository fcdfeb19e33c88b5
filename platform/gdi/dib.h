// Device-independent bitmaps: parsing and decoding of every BITMAPINFO that
// metafiles carry (core, info, V4 and V5 headers; 1, 4, 8, 16, 24 and 32 bits;
// BI_RGB, BI_BITFIELDS, BI_RLE4, BI_RLE8; top-down and bottom-up; colour
// tables of RGB values or of indexes into a logical palette) into 32-bit
// pixels. Every size, count and offset is checked against the bytes given; a
// bad DIB is refused and nothing is read past the end of its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace lw::gdi {

// Largest bitmap the decoder accepts, in pixels (a 300 dpi A3 page is 17 M).
inline constexpr uint64_t kMaxDibPixels = uint64_t{1} << 26;

// What a BITMAPINFO says, once checked.
struct DibLayout {
  DWORD headerSize = 0;    // 12, 40, 52, 56, 108 or 124
  LONG width = 0;          // > 0
  LONG height = 0;         // > 0 (the number of rows)
  bool topDown = false;    // negative biHeight
  WORD bitCount = 0;       // 1, 4, 8, 16, 24 or 32
  DWORD compression = BI_RGB;
  DWORD colorCount = 0;    // colour-table entries that index pixels (<= 2^bitCount)
  DWORD tableEntries = 0;  // entries physically present after the header
  DWORD masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha for 16 and 32 bits
  bool alphaMask = false;  // masks[3] comes from the header (V3 and later)
  size_t infoSize = 0;     // header + masks + colour table, in bytes
  size_t stride = 0;       // bytes per row of uncompressed bits
  size_t imageSize = 0;    // bytes of bits needed (RLE: biSizeImage when given)
  DWORD sizeImage = 0;     // biSizeImage as stored
};

// Checks a BITMAPINFO of `size` bytes (header, masks and colour table must fit)
// for the colour usage DIB_RGB_COLORS or DIB_PAL_COLORS. With shortTable, a
// colour table cut short by the end of the info is accepted with the entries
// that are there (the others index black), as metafile writers produce them.
bool ParseDibInfo(const void* info, size_t size, UINT usage, DibLayout* out, bool shortTable = false);

// A decoded bitmap: top-down 0xAARRGGBB pixels. Alpha is the bitmap's own for
// 32-bit pixels (hasAlpha tells whether any is nonzero), 0xFF for every other
// format, and 0 for pixels that a run-length bitmap leaves unwritten.
struct DibImage {
  LONG width = 0;
  LONG height = 0;
  WORD bitCount = 0;
  bool hasAlpha = false;
  std::vector<uint32_t> pixels;
  // For 1, 4 and 8 bits: the colour table resolved to 0x00RRGGBB and the
  // index of each pixel, top-down (what monochrome patterns recolour).
  std::vector<uint32_t> colors;
  std::vector<uint8_t> indices;
};

// Decodes bits of bitsSize bytes described by a BITMAPINFO of infoSize bytes
// (a colour table cut short by infoSize is accepted).
// With DIB_PAL_COLORS the colour table holds 16-bit indexes into `palette`
// (the logical palette selected in the device context); an index outside it
// gives black.
bool DecodeDib(const void* info, size_t infoSize, const void* bits, size_t bitsSize, UINT usage,
               const PALETTEENTRY* palette, size_t paletteCount, DibImage* out);

// A packed DIB: BITMAPINFO immediately followed by its bits. Returns the bytes
// it occupies when it fits in `available`, else 0.
size_t PackedDibSize(const void* packed, size_t available, UINT usage);
bool DecodePackedDib(const void* packed, size_t size, UINT usage, const PALETTEENTRY* palette,
                     size_t paletteCount, DibImage* out);

// Size of a packed DIB trusted to be complete in memory (the address came from
// this process, as CreateDIBPatternBrushPt's does); 0 for a bad header.
size_t TrustedPackedDibSize(const void* packed, UINT usage);

// The twenty static colours of the default palette.
const PALETTEENTRY* DefaultPaletteEntries();
inline constexpr size_t kDefaultPaletteSize = 20;

}  // namespace lw::gdi
