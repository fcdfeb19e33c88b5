// A parsed enhanced metafile: its bytes, its header, and the list of its
// records with a validity flag each. Parsing refuses a file whose header is
// bad; a record that is bad in itself (an offset, count or index outside the
// record or the handle table) is kept in the list but marked invalid, and
// enumeration skips it without any side effect. The record walk ends at the
// EOF record, at the end of the data, or at a record whose size cannot be
// right (under 8 bytes, not a multiple of 4, or past the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/metafile/emf_records.h"

namespace lw::metafile {

struct EmfRecordRef {
  uint32_t offset;  // from the start of the file
  uint32_t size;
  uint32_t type;
  bool valid;
};

// What the first comment record says about EMF+ content.
enum class EmfPlusKind { kPlainEmf = 0, kEmfPlusOnly = 1, kEmfPlusDual = 2 };

struct EmfFile {
  std::vector<uint8_t> bytes;  // the metafile, cut to the header's nBytes
  ENHMETAHEADER header{};      // the header (zero-filled beyond its nSize)
  std::vector<EmfRecordRef> records;  // header record first
  EmfPlusKind plus_kind = EmfPlusKind::kPlainEmf;

  const ENHMETARECORD* record_at(const EmfRecordRef& r) const {
    return reinterpret_cast<const ENHMETARECORD*>(bytes.data() + r.offset);
  }
};

// Parses and validates. Null when the data is not an EMF or its header is bad.
std::shared_ptr<const EmfFile> ParseEmf(const uint8_t* data, size_t size);
std::shared_ptr<const EmfFile> ParseEmf(std::vector<uint8_t> bytes);

// Checks the header record at the start of the data; on success `usable`
// is the number of bytes the metafile occupies.
bool CheckEmfHeader(const uint8_t* data, size_t size, size_t* usable);

// Checks one record (its nSize bytes are readable) against its own layout
// and the header's handle count. The header record itself is not accepted.
bool ValidateEmfRecord(const uint8_t* record, size_t size, uint32_t handle_count);

// Checks a packed DIB inside a record: the BITMAPINFO at off_bmi (cb_bmi
// bytes) and the bits at off_bits (cb_bits bytes); header form, colour
// table, bit count and the rows the bits must hold. `usage` is the colour
// usage (DIB_PAL_COLORS tables hold 16-bit indexes).
bool ValidateRecordDib(const uint8_t* record, size_t size, uint32_t off_bmi, uint32_t cb_bmi,
                       uint32_t off_bits, uint32_t cb_bits, uint32_t usage);

// Checks RGNDATA of cb bytes at off inside a record.
bool ValidateRecordRgnData(const uint8_t* record, size_t size, uint32_t off, uint32_t cb);

// EMF+ content as the first comment record shows it.
EmfPlusKind DetectEmfPlus(const EmfFile& file);

// Limits on what a record may ask for.
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 26;  // 64 M pixels
inline constexpr int32_t kMaxDibSide = 1 << 16;

}  // namespace lw::metafile
