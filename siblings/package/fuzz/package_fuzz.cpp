// libFuzzer target for the package stub's reading of its own file: the
// trailer, the archive before it and its listing, then the extraction into
// an empty folder. A package may come from anywhere, so whatever is
// extracted must be a listed, safe name inside the folder, made of plain
// files and folders only, within the limits.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "siblings/package/archive/package_archive.h"
#include "testsupport/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

// Small limits, so an input's cost stays small too.
package::Limits FuzzLimits() {
  package::Limits limits;
  limits.maxEntries = 64;
  limits.maxEntrySize = uint64_t{1} << 20;
  limits.maxTotalSize = uint64_t{4} << 20;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const package::Limits limits = FuzzLimits();
  package::Listing listing;
  std::string error;
  const bool listed = package::ReadPackage(data, size, &listing, &error, limits);
  std::set<std::string> names;
  uint64_t total = 0;
  if (listed) {
    if (listing.entries.size() > limits.maxEntries) __builtin_trap();
    for (const package::Entry& e : listing.entries) {
      if (!package::IsSafeEntryName(e.name) || e.size > limits.maxEntrySize) __builtin_trap();
      std::string name = e.name;
      if (e.folder) name.pop_back();
      names.insert(name);
      total += e.size;
    }
    if (total > limits.maxTotalSize) __builtin_trap();
  }

  const lwfuzz::ScratchFolder& scratch = lwfuzz::Scratch();
  scratch.Empty();
  const std::string folder = scratch.Path() + "/out";
  fs::create_directory(folder);
  const bool extracted = package::ExtractPackage(data, size, folder, &error, limits);
  if (extracted && !listed) __builtin_trap();

  // Only listed names (and the folders above them) appear, never a link.
  std::error_code ec;
  uint64_t written = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) __builtin_trap();
    const std::string rel = fs::relative(entry.path(), folder).generic_string();
    bool known = names.count(rel) > 0;
    for (auto n = names.lower_bound(rel + "/"); !known && n != names.end() && n->rfind(rel + "/", 0) == 0; ++n)
      known = true;
    if (!known) __builtin_trap();
    if (entry.is_regular_file()) written += entry.file_size();
  }
  if (written > total) __builtin_trap();
  return 0;
}
