// The package format: the stub program, a zip archive of the publication
// and a trailer, in one executable. The trailer (32 bytes at the very end,
// little-endian) gives where the archive starts and how long it is, and the
// publication's background colour for the viewer.
//
// Reading works on a byte buffer (the whole executable), so the stub reads
// its own file and tests and fuzzers read buffers the same way. Nothing in
// a package is trusted: the trailer must describe an archive that ends right
// before it, every entry name must be relative and stay inside the folder,
// and sizes are bounded.
//
// The archive holds the publication's files under their own names and the
// Flash player's web files under kPlayerFolder, for showing the publication
// in a web browser where no viewer is installed. The archive's comment holds
// "name=value" lines about the package: "program-folder" is the folder of
// the program that made it, where its viewer may still be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace package {

inline constexpr char kTrailerMagic[8] = {'L', 'W', 'P', 'K', 'G', 'E', 'N', 'D'};
inline constexpr size_t kTrailerSize = 32;
inline constexpr uint32_t kTrailerVersion = 1;
inline constexpr char kPlayerFolder[] = ".player/";

struct Trailer {
  uint64_t zipOffset = 0;
  uint64_t zipSize = 0;
  uint32_t background = 0x888888;  // 0x00RRGGBB
  uint32_t version = kTrailerVersion;
};

std::vector<uint8_t> EncodeTrailer(const Trailer& trailer);

struct Limits {
  uint64_t maxEntries = 100000;
  uint64_t maxEntrySize = uint64_t{1} << 30;   // 1 GiB
  uint64_t maxTotalSize = uint64_t{4} << 30;   // 4 GiB
};

struct Entry {
  std::string name;  // relative, '/' separated; folders end in '/'
  bool folder = false;
  uint64_t size = 0;
};

struct Listing {
  Trailer trailer;
  std::vector<Entry> entries;
  std::string programFolder;  // absolute; empty when the package names none
};

// The archive comment naming the program folder that made the package.
std::string EncodeComment(const std::string& programFolder);

// The program folder a comment names: an absolute path without control
// characters, else empty.
std::string ProgramFolderOf(const std::string& comment);

// True for a name that may be extracted: not empty, relative, no "." or ".."
// component, no empty component inside, no backslash, no control character.
bool IsSafeEntryName(const std::string& name);

// Reads the trailer and the archive's entries; false with a reason for a
// buffer that is no package, a damaged archive, an unsafe name or a size
// beyond the limits.
bool ReadPackage(const uint8_t* data, size_t size, Listing* listing, std::string* error,
                 const Limits& limits = Limits());

// Extracts the package into an existing empty folder (files are created,
// never overwritten, and never followed through links). Nothing is
// extracted when the listing is refused; on a failure part way, what was
// written stays for the caller to remove.
bool ExtractPackage(const uint8_t* data, size_t size, const std::string& folder, std::string* error,
                    const Limits& limits = Limits());

}  // namespace package
