// Writes enhanced-metafile bytes: records appended one by one (padded to four
// bytes, their size filled in) and, at the end, the header with its counts
// and the EOF record. Used by the recorder and by the WMF conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/metafile/emf_records.h"

namespace lw::metafile {

class EmfRecordBuilder {
 public:
  explicit EmfRecordBuilder(DWORD type) { u32(type).u32(0); }
  EmfRecordBuilder& u8(uint8_t v) { b_.push_back(v); return *this; }
  EmfRecordBuilder& u16(uint16_t v) { return raw(&v, 2); }
  EmfRecordBuilder& u32(uint32_t v) { return raw(&v, 4); }
  EmfRecordBuilder& i32(int32_t v) { return raw(&v, 4); }
  EmfRecordBuilder& f32(float v) { return raw(&v, 4); }
  EmfRecordBuilder& rect(const RECTL& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
  EmfRecordBuilder& raw(const void* p, size_t n);
  EmfRecordBuilder& zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  EmfRecordBuilder& pad4() { while (b_.size() % 4) b_.push_back(0); return *this; }
  void put_u32(size_t at, uint32_t v);
  size_t size() const { return b_.size(); }
  // The finished record: padded, its size field set.
  std::vector<uint8_t> take();

 private:
  std::vector<uint8_t> b_;
};

struct EmfHeaderInfo {
  RECTL bounds{0, 0, -1, -1};  // device units, inclusive
  RECTL frame{0, 0, -1, -1};   // 0.01 mm, inclusive
  SIZEL device{1920, 1080};    // pixels
  SIZEL millimeters{508, 286};
  std::u16string description;  // written with its terminating zeros when not empty
  uint32_t handles = 1;        // handle-table size, entry 0 included
};

class EmfWriter {
 public:
  // Appends a finished record (its size a multiple of 4).
  void Append(std::vector<uint8_t> record);
  void Append(EmfRecordBuilder& rec) { Append(rec.take()); }
  size_t RecordCount() const { return count_; }
  // Header, the records, and EOF.
  std::vector<uint8_t> Finish(const EmfHeaderInfo& info) const;

 private:
  std::vector<uint8_t> body_;
  size_t count_ = 0;
};

}  // namespace lw::metafile
