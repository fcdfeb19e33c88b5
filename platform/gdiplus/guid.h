// The 16-byte class and format identifiers that image encoders are named by.
#pragma once

#include <cstring>

#include "platform/core/guid_type.h"
#include "platform/core/win_types.h"
