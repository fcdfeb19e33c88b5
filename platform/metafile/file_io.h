// Whole-file reads and writes for metafile files.
#pragma once

#include <cstdint>
#include <vector>

namespace lw::metafile {

// Reads a whole file (at most 512 MB); false when it cannot be read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
// Creates or replaces a file with the bytes.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace lw::metafile
