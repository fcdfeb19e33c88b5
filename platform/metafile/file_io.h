// Whole-file reads and writes for metafile files, and copying their bytes out.
#pragma once

#include <cstdint>
#include <vector>

namespace lw::metafile {

// Reads a whole file (at most 512 MB); false when it cannot be read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
// Creates or replaces a file with the bytes.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes);
// A metafile's bytes into a caller's buffer of `size` bytes, as many as fit:
// the number copied, or without a buffer the number the whole file needs.
uint32_t CopyBytesOut(const std::vector<uint8_t>& bytes, uint32_t size, void* buffer);

}  // namespace lw::metafile
