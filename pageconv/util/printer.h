// The default printer as a reference device.
#pragma once

#include "platform/gdi/gdi_types.h"

// A device context for the default printer, or null when there is none
// (the machine profile has no printer unless it is configured). The caller
// deletes the DC.
HDC GetDefaultPrinterDC(HWND owner);
