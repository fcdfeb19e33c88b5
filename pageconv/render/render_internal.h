// Helpers the renderer's drawing files share: output-mode drawing through
// the controller in twips, and the clip combination of a path.
#pragma once

#include <cstddef>
#include <vector>

#include "pageconv/render/emf_renderer.h"

namespace renderinternal {

// A value cut toward zero to an int, held to the int range (NaN gives 0),
// so that coordinates of damaged records cannot overflow.
inline int TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// The em the swf device draws for a glyph of a given size: it writes the
// text height trunc(size · 0.6), and its fonts hold their outlines at 64
// pixels an em (1280 twips) where the movie's em square is 1024, so the em
// drawn is 0.75 of the size given. A text run sends its font's em over
// this factor.
inline constexpr double kDrawnEmPerGlyphSize = 0.6 * 1280.0 / 1024.0;

// The glyph size, in twips, that makes the swf device draw an em of `em`
// logical units on the page (twips scale s, text scale t).
inline float GlyphSizeForEm(double em, float textScale, float s) {
  return static_cast<float>(textScale * em * s / kDrawnEmPerGlyphSize);
}

// True when the renderer draws through a controller (SWF output mode).
bool CanDraw(const CEmfRenderer& r);
// Logical points to the twips arrays the device takes.
void MapPoints(const CEmfRenderer& r, const POINT* pts, size_t n, std::vector<float>* xs, std::vector<float>* ys);
// FillPolygon over the points with the colour.
void FillPoints(CEmfRenderer& r, const POINT* pts, size_t n, COLORREF color);
// DrawPolyline over the points with the current pen's colour and width.
void OutlinePoints(CEmfRenderer& r, const POINT* pts, size_t n);
// FillPolygon over the four corners of a box (normalised) with the colour.
void FillRect(CEmfRenderer& r, const RECTL& box, COLORREF color);

// The combine mode of a region mode (RGN_AND .. RGN_COPY; others replace).
Gdiplus::CombineMode CombineModeOf(int mode);
// Combines the path into the renderer's clip by the region mode; RGN_COPY
// then keeps it inside the page clip box.
void ClipToPath(CEmfRenderer& r, const Gdiplus::GraphicsPath* path, int mode);

}  // namespace renderinternal
