// The GDI stand-in: object table and stock objects, device contexts with
// their state and mapping, regions, fonts and text measurement, and DIBs.
#pragma once

#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/object_table.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/region.h"
