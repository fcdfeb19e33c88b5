/*
 * Splits and joins paths as plain text, without touching the file system. Both '/' and '\\'
 * separate folders when reading, while joining adds '/'.
 */
#include "platform/core/path.h"

#include <cstring>

namespace lw {

size_t last_separator(std::string_view path) { return path.find_last_of("/\\"); }

std::string_view path_file_name(std::string_view path) {
  const size_t s = last_separator(path);
  return s == std::string_view::npos ? path : path.substr(s + 1);
}

// Keeps the trailing separator, so folder plus file name gives back the path. The view points into
// the argument's characters and must not outlive them.
std::string_view path_folder(std::string_view path) {
  const size_t s = last_separator(path);
  return s == std::string_view::npos ? std::string_view() : path.substr(0, s + 1);
}

// "C:\\docs\\a.tar.gz" gives "C:", "\\docs\\", "a.tar" and ".gz". A name such as ".profile" is all
// extension.
SplitPathParts split_path(std::string_view path) {
  SplitPathParts parts;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  parts.dir = std::string(path_folder(path));
  const std::string_view name = path_file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    parts.fname = std::string(name);
  } else {
    parts.fname = std::string(name.substr(0, dot));
    parts.ext = std::string(name.substr(dot));
  }
  return parts;
}

}  // namespace lw

namespace {

// Capacity counts the terminator and must be at least 1: with 4, "abcdef" becomes "abc". A null
// output means the caller does not want that part.
void copy_part(char* out, const std::string& part, size_t capacity) {
  if (!out) return;
  const size_t n = part.size() < capacity ? part.size() : capacity - 1;
  std::memcpy(out, part.data(), n);
  out[n] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  const lw::SplitPathParts parts = lw::split_path(path ? path : "");
  copy_part(drive, parts.drive, _MAX_DRIVE);
  copy_part(dir, parts.dir, _MAX_DIR);
  copy_part(fname, parts.fname, _MAX_FNAME);
  copy_part(ext, parts.ext, _MAX_EXT);
}

// The result is built aside and copied last, so path may also be one of the inputs. Only the first
// character of drive counts: "C" and "C:" both give "C:".
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  if (!path) return;
  std::string out;
  if (drive && *drive) {
    out += drive[0];
    out += ':';
  }
  if (dir && *dir) {
    out += dir;
    if (!lw::is_path_separator(out.back())) out += '/';
  }
  if (fname) out += fname;
  if (ext && *ext) {
    if (*ext != '.') out += '.';
    out += ext;
  }
  copy_part(path, out, _MAX_PATH);
}
