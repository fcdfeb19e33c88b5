// What the page reader's tests read back of a zone's picture: the records
// of the EMF its Windows metafile carries.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"

namespace pdftest {

constexpr double kUnits = 2540.0 / 72.0;  // 0.01 mm a point

// The records of a page picture: the EMF its Windows metafile carries.
struct Records {
  std::vector<uint8_t> emf;
  std::vector<std::pair<DWORD, size_t>> list;  // type, offset
  template <typename T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, emf.data() + offset, sizeof(T));
    return v;
  }
  std::vector<size_t> Of(DWORD type) const {
    std::vector<size_t> out;
    for (const auto& [t, o] : list)
      if (t == type) out.push_back(o);
    return out;
  }
};

inline bool ReadRecords(const lw::pdf::ZonePicture& picture, Records* out) {
  const auto wmf = lw::metafile::ParseWmf(picture.data.data(), picture.data.size());
  if (!wmf) return false;
  auto emf = lw::metafile::ExtractEmbeddedEmf(*wmf);
  if (!emf) return false;
  const auto parsed = lw::metafile::ParseEmf(*emf);
  if (!parsed) return false;
  out->emf = *emf;
  for (const auto& r : parsed->records)
    if (r.valid) out->list.emplace_back(r.type, r.offset);
  return true;
}

inline const lw::pdf::ZonePicture& Picture(const lw::pdf::PageZones& zones, lw::pdf::Zone zone) {
  return zones.pictures[size_t(zone)];
}

}  // namespace pdftest
