// Rasterising a metafile file for Bitmap: the EMF (a WMF is converted first)
// is played record by record straight onto a cairo image surface over white:
// shapes, paths and clips, text from the cached glyph outlines of its fonts
// (glyph_cache.h), bitmaps with their alpha, gradients. Reentrant: pictures
// may be rasterised on several threads at once. Internal to the GDI+
// stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/image_io.h"

namespace Gdiplus::detail {

// Largest thumbnail edge in pixels; a larger frame is scaled down to fit.
inline constexpr UINT kMaxRasterEdge = 8192;

// The pixel size of a metafile picture: its frame (0.01 mm) at 96 dpi, or,
// when the frame is empty, its bounds in device units. False when neither
// gives a positive size.
bool MetafilePixelSize(const std::vector<uint8_t>& emf, UINT* width, UINT* height);

// An EMF's bytes drawn at `width` x `height` pixels over white.
bool RasterizeEmf(const std::vector<uint8_t>& emf, UINT width, UINT height, Pixels* out);

// The EMF of a metafile file's bytes: an EMF as it is, a WMF (placeable or
// not) converted. False for anything else.
bool MetafileFileToEmf(const std::vector<uint8_t>& file, std::vector<uint8_t>* emf);

// A metafile file rasterised at its own pixel size.
bool RasterizeMetafileFile(const std::vector<uint8_t>& file, Pixels* out);

}  // namespace Gdiplus::detail
