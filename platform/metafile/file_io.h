// Metafile files: the largest one read into memory, and copying their bytes
// out. Whole files are read and written with platform/core/whole_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lw::metafile {

// Largest metafile file read into memory.
inline constexpr size_t kMaxFileBytes = size_t{512} * 1024 * 1024;
// A metafile's bytes into a caller's buffer of `size` bytes, as many as fit:
// the number copied, or without a buffer the number the whole file needs.
uint32_t CopyBytesOut(const std::vector<uint8_t>& bytes, uint32_t size, void* buffer);

}  // namespace lw::metafile
