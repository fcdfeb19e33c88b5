// Finding an installed GDI+ image encoder by its MIME type.
#pragma once

#include "platform/gdiplus/codecs.h"

// Index of the first encoder whose MIME type equals mimeType exactly (case
// matters), its class identifier stored in *clsid; -1 when there is none or
// the encoder list cannot be had.
int GetEncoderClsid(const WCHAR* mimeType, CLSID* clsid);
