// Text measurement for the player: per-character advances of a run on a
// device context, measured without the font's escapement.
#pragma once

#include "platform/gdi/gdi_types.h"

// Fills dx[0..count) with the advance of each code unit in logical units.
// 1 on success, 0 when dx is missing.
int GetCharAdvances(HDC dc, const WCHAR* text, int count, int* dx);

// Cumulative extents of the first 1, 2, ... count code units, one
// measurement per prefix.
int GetCumulativeExtents(HDC dc, const WCHAR* text, int count, int* dx);
