// Path splitting. A path splits at its last '\' or '/', so the system's
// own splitting rules work on native paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

// The run-time library's split into drive ("C:" when the path starts with a
// letter and a colon), folder (up to and including the last separator),
// name and extension (from the last '.' of the name on). Any output may be
// null; each is cut to its _MAX_ size.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// The reverse: drive + folder (a '/' added when it ends without a
// separator) + name + extension (a '.' added when it has none).
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

namespace lw {

inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }
// Index of the last '\' or '/', or npos.
size_t last_separator(std::string_view path);
// The text after the last separator (the whole path when there is none).
std::string_view path_file_name(std::string_view path);
// The text up to and including the last separator (empty when none).
std::string_view path_folder(std::string_view path);

struct SplitPathParts {
  std::string drive, dir, fname, ext;
};
SplitPathParts split_path(std::string_view path);

}  // namespace lw
