// The library's module object and its handle.
#pragma once

#include "platform/com/object.h"

// The library's instance handle (g_hInstance): taken at the first call into
// the library, not while the loader is still loading it, since asking for
// it then would make the platform keep the library loaded for good.
HINSTANCE SidecarInstance();
