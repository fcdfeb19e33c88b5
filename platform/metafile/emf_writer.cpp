/*
 * Assembles a metafile in memory. A record grows in a builder that starts with its type and a zero
 * size; take() pads it and fills the size in. Finished records are joined and counted, and Finish
 * puts a header before them and an EOF record after them.
 */
#include "platform/metafile/emf_writer.h"

#include <cstring>

namespace lw::metafile {

EmfRecordBuilder& EmfRecordBuilder::raw(const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  b_.insert(b_.end(), c, c + n);
  return *this;
}

// Overwrites in place, so at + 4 must not exceed the bytes already written.
void EmfRecordBuilder::put_u32(size_t at, uint32_t v) { std::memcpy(b_.data() + at, &v, 4); }

std::vector<uint8_t> EmfRecordBuilder::take() {
  pad4();
  put_u32(4, static_cast<uint32_t>(b_.size()));
  // The buffer is moved out, so a builder yields one record.
  return std::move(b_);
}

void EmfWriter::Append(std::vector<uint8_t> record) {
  body_.insert(body_.end(), record.begin(), record.end());
  ++count_;
}

std::vector<uint8_t> EmfWriter::Finish(const EmfHeaderInfo& info) const {
  EmfRecordBuilder h(EMR_HEADER);
  // Counts the terminator: "ab" gives 3, and the header record is 108 + 6 = 114 bytes, padded to
  // 116.
  const uint32_t desc_chars = info.description.empty() ? 0 : static_cast<uint32_t>(info.description.size() + 1);
  h.rect(info.bounds).rect(info.frame);
  h.u32(ENHMETA_SIGNATURE).u32(0x10000);
  h.u32(0);  // nBytes, set below
  h.u32(static_cast<uint32_t>(count_ + 2));
  h.u16(static_cast<uint16_t>(info.handles == 0 ? 1 : info.handles)).u16(0);
  h.u32(desc_chars).u32(desc_chars ? sizeof(ENHMETAHEADER) : 0);
  h.u32(0);
  h.i32(info.device.cx).i32(info.device.cy).i32(info.millimeters.cx).i32(info.millimeters.cy);
  h.u32(0).u32(0).u32(0);
  h.u32(static_cast<uint32_t>(int64_t{info.millimeters.cx} * 1000));
  h.u32(static_cast<uint32_t>(int64_t{info.millimeters.cy} * 1000));
  for (char16_t c : info.description) h.u16(c);
  if (desc_chars) h.u16(0);
  std::vector<uint8_t> out = h.take();
  EmfRecordBuilder eof(EMR_EOF);
  eof.u32(0).u32(16).u32(sizeof(EMREOF));  // no palette; nSizeLast
  std::vector<uint8_t> e = eof.take();
  // The body is copied once, into a buffer of the whole file's size.
  out.reserve(out.size() + body_.size() + e.size());
  out.insert(out.end(), body_.begin(), body_.end());
  out.insert(out.end(), e.begin(), e.end());
  const uint32_t total = static_cast<uint32_t>(out.size());
  // Offset 48 is nBytes, known only now.
  std::memcpy(out.data() + 48, &total, 4);
  return out;
}

}  // namespace lw::metafile
