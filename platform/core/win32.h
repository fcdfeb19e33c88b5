// Everything of the core platform layer in one include.
#pragma once

#include "platform/core/codepage.h"
#include "platform/core/crt.h"
#include "platform/core/cstring.h"
#include "platform/core/files.h"
#include "platform/core/kernel.h"
#include "platform/core/machine_profile.h"
#include "platform/core/message_box.h"
#include "platform/core/module.h"
#include "platform/core/muldiv.h"
#include "platform/core/path.h"
#include "platform/core/process.h"
#include "platform/core/profile.h"
#include "platform/core/temp_folder.h"
#include "platform/core/win_types.h"

namespace lw {
// Test hook: the machine profile, message seam, application profile name,
// process arguments and program folder back to their defaults.
void ResetCoreState();
}  // namespace lw
