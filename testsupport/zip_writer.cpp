/*
 * Builds a zip in memory in one pass: each member's header and content go into one string while
 * its directory entry grows in a second, which is appended at the end.
 */
#include "testsupport/zip_writer.h"

#include <zlib.h>

#include <cstdint>

namespace lwtest {

namespace {

// Appends the low bytes first, as zip requires whatever the host's byte order: 0x04034b50 in 4
// bytes becomes 50 4B 03 04.
void Le(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string zip, directory;
  for (const auto& [name, bytes] : members) {
    // Taken before the local header is written, since the directory entry must point at that
    // header. After a first member with an 8-byte name and 20 bytes of content, the next offset is
    // 30 + 8 + 20 = 58.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const uint32_t length = static_cast<uint32_t>(name.size());
    Le(&zip, 0x04034b50, 4);
    for (const uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) Le(&zip, v, 2);  // version, flags, stored, time, date
    // Stored data has equal compressed and uncompressed sizes, so size is written twice.
    Le(&zip, crc, 4), Le(&zip, size, 4), Le(&zip, size, 4), Le(&zip, length, 2), Le(&zip, 0, 2);
    zip += name + bytes;
    Le(&directory, 0x02014b50, 4);
    for (const uint32_t v : {20u, 20u, 0u, 0u, 0u, 0x21u}) Le(&directory, v, 2);
    Le(&directory, crc, 4), Le(&directory, size, 4), Le(&directory, size, 4), Le(&directory, length, 2);
    for (int i = 0; i < 4; ++i) Le(&directory, 0, 2);  // extra, comment, disk, internal attributes
    Le(&directory, 0, 4), Le(&directory, offset, 4);
    directory += name;
  }
  // Must be read before the directory is appended, because the end record gives where the
  // directory starts.
  const uint32_t at = static_cast<uint32_t>(zip.size());
  zip += directory;
  Le(&zip, 0x06054b50, 4), Le(&zip, 0, 2), Le(&zip, 0, 2);
  Le(&zip, static_cast<uint32_t>(members.size()), 2), Le(&zip, static_cast<uint32_t>(members.size()), 2);
  Le(&zip, static_cast<uint32_t>(directory.size()), 4), Le(&zip, at, 4), Le(&zip, 0, 2);
  return zip;
}

}  // namespace lwtest
