/*
 * Clears the core's settable state in one call.
 */
#include "platform/core/win32.h"

namespace lw {

void ResetCoreState() {
  ResetMachineProfile();
  ResetMessageSeam();
  ResetAppProfile();
  ResetProcessState();
  SetProgramFolder({});
  SetErrorMode(0);
  // Last, so no error left by the steps above remains.
  SetLastError(ERROR_SUCCESS);
}

}  // namespace lw
