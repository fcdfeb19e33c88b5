// Whole files: a file read into memory in one call, and bytes written as
// the whole of a file. Paths are native. Nothing here sets the last error;
// callers that report one take errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lw {

// Reads the whole file into `out` (replacing what it held). False when the
// file cannot be opened or read, is a folder, or holds more than `limit`
// bytes; a file over the limit is not read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* out, size_t limit = SIZE_MAX);

enum class WholeFileWrite {
  // The file is created or truncated and written where it is.
  kInPlace,
  // Written to path + ".part" (never through a link there) and renamed over
  // the file, so a reader sees the old file or the whole new one; the part
  // file is removed when that fails.
  kReplace,
};

// Writes `size` bytes as the whole file (mode 0666 less the umask). False
// when the file cannot be created, or a write or the close fails.
bool write_whole_file(const std::string& path, const void* data, size_t size,
                      WholeFileWrite how = WholeFileWrite::kInPlace);
inline bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes,
                             WholeFileWrite how = WholeFileWrite::kInPlace) {
  return write_whole_file(path, bytes.data(), bytes.size(), how);
}

}  // namespace lw
