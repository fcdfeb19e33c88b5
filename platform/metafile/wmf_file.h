// A parsed Windows metafile: the bytes after any placeable header, the
// placeable header when there was one, the metafile header, and the record
// list. Parsing refuses data whose header is not a metafile header; the
// record walk ends at the closing record, at the end of the data, or at a
// record whose size cannot be right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/metafile/wmf_records.h"

namespace lw::metafile {

struct WmfRecordRef {
  uint32_t offset;  // from the start of `bytes`
  uint32_t size;    // in bytes, the 6-byte frame included
  uint16_t function;
};

struct WmfFile {
  std::vector<uint8_t> bytes;  // the metafile without a placeable header
  std::optional<METAPLACEABLEHEADER> placeable;
  METAHEADER header{};
  std::vector<WmfRecordRef> records;  // the closing record not included

  // The parameter words of a record, bounds-checked: word i, or 0 beyond
  // the record.
  uint16_t word(const WmfRecordRef& r, size_t i) const;
  int16_t sword(const WmfRecordRef& r, size_t i) const { return static_cast<int16_t>(word(r, i)); }
  uint32_t dword(const WmfRecordRef& r, size_t i) const {
    return word(r, i) | (static_cast<uint32_t>(word(r, i + 1)) << 16);
  }
  size_t param_words(const WmfRecordRef& r) const { return (r.size - 6) / 2; }
  const uint8_t* params(const WmfRecordRef& r) const { return bytes.data() + r.offset + 6; }
  size_t param_bytes(const WmfRecordRef& r) const { return r.size - 6; }
};

// Parses plain or placeable data. Null when it is not a Windows metafile.
std::shared_ptr<const WmfFile> ParseWmf(const uint8_t* data, size_t size);

// The placeable header's picture size: MM_ANISOTROPIC with the bounding box
// in 0.01 mm (MulDiv by 2540 and the units per inch); none when the units
// per inch are 0.
std::optional<METAFILEPICT> PictureFromPlaceable(const METAPLACEABLEHEADER& h);

}  // namespace lw::metafile
