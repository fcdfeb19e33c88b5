// Reading gzip-compressed page files through zlib's gzip reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lw::document {

// Reading a regular file only: a FIFO or a device would block or never end.
// The descriptor, or -1.
int OpenRegularFileForReading(const char* path);

// The decompressed stream in blocks of 32768 bytes, up to its end. False on
// a read error (a stream cut short included), when the file cannot be
// opened, or when the data would grow beyond `limit` bytes.
bool ReadGzipFile(const char* path, size_t limit, std::vector<uint8_t>* out);

// Up to `size` bytes from the start of the decompressed stream: the number
// read, or -1 when the file cannot be opened or reading fails.
int ReadGzipHead(const char* path, uint8_t* buffer, unsigned size);

// Most bytes a compressed page may decompress to (as for any metafile file).
inline constexpr size_t kMaxDecompressedBytes = size_t{512} << 20;

}  // namespace lw::document
