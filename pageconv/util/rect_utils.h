// Rectangle helpers of the renderer.
#pragma once

#include "platform/core/win_types.h"

// Swaps left/right and top/bottom where they are reversed.
void NormalizeRect(RECT* rect);
// out = in with left <= right and top <= bottom.
void NormalizedRectCopy(RECT* out, const RECT* in);
