// Saving the clipboard's picture (CF_METAFILEPICT) as a Windows metafile
// file that the metafile document opens: a white rectangle of the box
// fitted to the picture's aspect, then the picture played into it.
#pragma once

#include "platform/core/win_types.h"

// The longest path the metafile file may have.
inline constexpr size_t kMaxPicturePath = 1023;

// path: the metafile file (replaced). cx, cy: the box in points (a third
// of it is drawn). On success *width and *height are the picture's extent
// (0.01 mm for the anisotropic pictures a word processor copies). FALSE,
// with the extents untouched, when the clipboard holds no picture, the
// picture cannot be read, the path is too long or the file cannot be made;
// a file made before the failure is left empty.
BOOL SaveClipboardPicture(LPCSTR path, int cx, int cy, float* width, float* height);
