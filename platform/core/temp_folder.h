// The private temporary folder: $TMPDIR/leafwright-<uid>/ (or /tmp when
// TMPDIR is not an absolute path). The fixed temporary names of the system
// live there, never directly in a shared folder. The folder is created with
// mode 0700 and used only when it is a real folder (not a symbolic link)
// owned by the user; a group or world permission on it is taken away.
#pragma once

#include <string>

#include "platform/core/win_types.h"

// Writes the folder with a trailing '/' and returns its length; when the
// buffer is too small, returns the size needed (terminator included) and
// writes nothing; 0 with the last error set when the folder cannot be made
// safe (ERROR_ACCESS_DENIED for a link or a folder owned by someone else).
DWORD GetTempPathA(DWORD size, LPSTR buffer);

namespace lw {
// The same for a given base folder and owner; empty on failure (last error
// set). Used by GetTempPathA with the real base and user, and by tests.
std::string prepare_private_temp_folder(const std::string& base, unsigned uid);
}  // namespace lw
