/*
 * Assembles a Windows metafile in memory, record by record, for tests. The drawing and object
 * methods lay out their parameters with a ByteWriter and pass them, directly or through record(),
 * to emit(), which adds the size and function number and appends the result to the shared record
 * bytes. Records therefore come out in the order of the calls. Object creation also tracks handle
 * slots the way a player assigns them, and build() puts the highest slot count and the largest
 * record size into the header in front of the records.
 */
#include "testsupport/wmf_builder.h"

#include <algorithm>
#include <cstddef>

namespace testsupport {

WmfBuilder::WmfBuilder() = default;

// Only stores the values; build() writes them ahead of the standard header, so this may be called
// before or after the records are added.
WmfBuilder& WmfBuilder::placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch) {
  placeable_ = true;
  pl_[0] = left;
  pl_[1] = top;
  pl_[2] = right;
  pl_[3] = bottom;
  inch_ = inch;
  return *this;
}

// The size field counts 16-bit words and includes its own four bytes and the function number. Five
// parameter bytes make 11, padded to 12, so the size is 6. It is written as 0 first and patched
// once the padded length is known.
WmfBuilder& WmfBuilder::emit(uint16_t func, const std::vector<uint8_t>& params) {
  ByteWriter r;
  r.u32(0).u16(func).bytes(params).pad(2);
  const uint32_t words = static_cast<uint32_t>(r.size() / 2);
  r.put_u32(0, words);
  max_record_ = std::max(max_record_, words);
  records_.insert(records_.end(), r.data().begin(), r.data().end());
  return *this;
}

WmfBuilder& WmfBuilder::record(uint16_t func, std::initializer_list<uint16_t> params) {
  return record_words(func, std::vector<uint16_t>(params));
}

WmfBuilder& WmfBuilder::record_words(uint16_t func, const std::vector<uint16_t>& params) {
  ByteWriter p;
  for (uint16_t v : params) p.u16(v);
  return emit(func, p.data());
}

WmfBuilder& WmfBuilder::record_bytes(uint16_t func, const std::vector<uint8_t>& params) {
  return emit(func, params);
}

// Writes the size exactly as given, adds no padding and leaves max_record_ alone, so a record can
// declare a length that differs from its content.
WmfBuilder& WmfBuilder::record_with_size(uint16_t func, uint32_t size_words, const std::vector<uint8_t>& params) {
  ByteWriter r;
  r.u32(size_words).u16(func).bytes(params);
  records_.insert(records_.end(), r.data().begin(), r.data().end());
  return *this;
}

// Reuses the lowest free slot before growing the table, as a metafile player does when it assigns
// object indexes. With slots 0 to 2 in use, deleting 1 makes the next object take 1, and
// max_slots_ stays 3. Each creation method must call this once per record, or later slot numbers
// no longer match the player's.
int WmfBuilder::take_slot() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = true;
      return static_cast<int>(i);
    }
  }
  slots_.push_back(true);
  max_slots_ = std::max(max_slots_, slots_.size());
  return static_cast<int>(slots_.size() - 1);
}

WmfBuilder& WmfBuilder::delete_object(uint16_t slot) {
  // A slot that was never handed out changes no state here, but its delete record is still
  // written.
  if (slot < slots_.size()) slots_[slot] = false;
  return record(kDeleteObject, {slot});
}

WmfBuilder& WmfBuilder::create_pen(uint16_t style, int16_t width, uint32_t color, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  // The width is stored as a point, hence the 0 for its y. The colour goes in as two words, low
  // word first.
  return record(kCreatePenIndirect, {style, w(width), 0, lo(color), hi(color)});
}

WmfBuilder& WmfBuilder::create_brush(uint16_t style, uint32_t color, uint16_t hatch, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  return record(kCreateBrushIndirect, {style, lo(color), hi(color), hatch});
}

WmfBuilder& WmfBuilder::create_font(const Font& f, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  ByteWriter p;
  p.i16(f.height).i16(f.width).i16(f.escapement).i16(f.orientation).i16(f.weight);
  p.u8(f.italic).u8(f.underline).u8(f.strike_out).u8(f.char_set);
  p.u8(f.out_precision).u8(f.clip_precision).u8(f.quality).u8(f.pitch_and_family);
  // The face name is cut to 31 bytes so that it fits the 32-byte field with its terminating zero.
  // "Arial" gives 18 + 5 + 1 = 24 bytes; emit() pads odd totals.
  p.bytes(f.face.data(), std::min<size_t>(f.face.size(), 31)).u8(0);
  return emit(kCreateFontIndirect, p.data());
}

WmfBuilder& WmfBuilder::create_palette(const std::vector<uint32_t>& entries, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  ByteWriter p;
  p.u16(0x300).u16(static_cast<uint16_t>(entries.size()));
  // Colours hold red in the lowest byte: 0x00332211 is written as 11 22 33 and a zero flags byte.
  for (uint32_t c : entries) p.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
  return emit(kCreatePalette, p.data());
}

WmfBuilder& WmfBuilder::create_region(const std::vector<EmfRect>& rects, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  EmfRect bound{};
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    // The first rectangle seeds the bounds; starting from the zeroed value would pull them to the
    // origin. An empty list leaves them all zero.
    if (i == 0) {
      bound = r;
    } else {
      bound.left = std::min(bound.left, r.left);
      bound.top = std::min(bound.top, r.top);
      bound.right = std::max(bound.right, r.right);
      bound.bottom = std::max(bound.bottom, r.bottom);
    }
  }
  ByteWriter p;
  // The fixed part takes 22 bytes and each rectangle 12, so two rectangles give 46.
  const uint16_t size = static_cast<uint16_t>(22 + rects.size() * 12);
  p.u16(0).u16(6).u32(0).u16(size).u16(static_cast<uint16_t>(rects.size())).u16(2);
  p.i16(static_cast<int16_t>(bound.left)).i16(static_cast<int16_t>(bound.top));
  p.i16(static_cast<int16_t>(bound.right)).i16(static_cast<int16_t>(bound.bottom));
  // Each rectangle becomes a scan of its own: the count of x values, top, bottom, left, right, and
  // the count again.
  for (const auto& r : rects) {
    p.u16(2).i16(static_cast<int16_t>(r.top)).i16(static_cast<int16_t>(r.bottom));
    p.i16(static_cast<int16_t>(r.left)).i16(static_cast<int16_t>(r.right)).u16(2);
  }
  return emit(kCreateRegion, p.data());
}

WmfBuilder& WmfBuilder::dib_create_pattern_brush(const Dib& dib, uint16_t usage, int* slot) {
  int s = take_slot();
  if (slot) *slot = s;
  ByteWriter p;
  // The DIB header and the pixels follow each other with no offset field, so a reader has to work
  // out from the header where the pixels start.
  p.u16(5).u16(usage).bytes(dib.info).bytes(dib.bits);
  return emit(kDibCreatePatternBrush, p.data());
}

WmfBuilder& WmfBuilder::points(uint16_t func, const std::vector<EmfPoint>& pts) {
  ByteWriter p;
  // The count is of points, not of coordinates. Coordinates are narrowed to 16 bits, so they have
  // to fit that range.
  p.u16(static_cast<uint16_t>(pts.size()));
  for (const auto& pt : pts) p.i16(static_cast<int16_t>(pt.x)).i16(static_cast<int16_t>(pt.y));
  return emit(func, p.data());
}

WmfBuilder& WmfBuilder::poly_polygon(const std::vector<std::vector<EmfPoint>>& polys) {
  ByteWriter p;
  p.u16(static_cast<uint16_t>(polys.size()));
  // All the counts precede all the points: a triangle and a square give 2, 3, 4 and then seven
  // points.
  for (const auto& poly : polys) p.u16(static_cast<uint16_t>(poly.size()));
  for (const auto& poly : polys)
    for (const auto& pt : poly) p.i16(static_cast<int16_t>(pt.x)).i16(static_cast<int16_t>(pt.y));
  return emit(kPolyPolygon, p.data());
}

WmfBuilder& WmfBuilder::text_out(int16_t x, int16_t y, std::string_view bytes) {
  ByteWriter p;
  // The count is the unpadded length, while the string fills whole words so that the coordinates
  // after it stay aligned. Three characters give 3, four bytes, then y before x.
  p.u16(static_cast<uint16_t>(bytes.size())).bytes(bytes.data(), bytes.size()).pad(2);
  p.i16(y).i16(x);
  return emit(kTextOut, p.data());
}

WmfBuilder& WmfBuilder::ext_text_out(int16_t x, int16_t y, uint16_t options, std::string_view bytes,
                                     const std::vector<int16_t>& dx, const EmfRect* rect) {
  ByteWriter p;
  p.i16(y).i16(x).u16(static_cast<uint16_t>(bytes.size())).u16(options);
  // The options word is written as given, so the caller has to pass flags that match the presence
  // of the rectangle.
  if (rect) {
    p.i16(static_cast<int16_t>(rect->left)).i16(static_cast<int16_t>(rect->top));
    p.i16(static_cast<int16_t>(rect->right)).i16(static_cast<int16_t>(rect->bottom));
  }
  p.bytes(bytes.data(), bytes.size()).pad(2);
  for (int16_t d : dx) p.i16(d);
  return emit(kExtTextOut, p.data());
}

WmfBuilder& WmfBuilder::stretch_dib(EmfRect dest, EmfRect src, const Dib& dib, uint32_t rop, uint16_t usage) {
  ByteWriter p;
  p.u32(rop).u16(usage);
  // Heights come before widths and tops before lefts, with the source ahead of the destination. A
  // source from (0, 0) to (16, 8) gives 8, 16, 0, 0. Extents are differences, so a reversed
  // rectangle gives negative ones.
  p.i16(static_cast<int16_t>(src.bottom - src.top)).i16(static_cast<int16_t>(src.right - src.left));
  p.i16(static_cast<int16_t>(src.top)).i16(static_cast<int16_t>(src.left));
  p.i16(static_cast<int16_t>(dest.bottom - dest.top)).i16(static_cast<int16_t>(dest.right - dest.left));
  p.i16(static_cast<int16_t>(dest.top)).i16(static_cast<int16_t>(dest.left));
  p.bytes(dib.info).bytes(dib.bits);
  return emit(kStretchDib, p.data());
}

WmfBuilder& WmfBuilder::escape(uint16_t func, const std::vector<uint8_t>& data) {
  ByteWriter p;
  p.u16(func).u16(static_cast<uint16_t>(data.size())).bytes(data);
  return emit(kEscape, p.data());
}

WmfBuilder& WmfBuilder::wmfc(const WmfcPiece& piece) {
  ByteWriter d;
  d.u32(0x43464D57);  // "WMFC"
  d.u32(piece.comment_type).u32(piece.version).u16(piece.checksum).u32(piece.flags);
  d.u32(piece.record_count);
  // size_adjust shifts only the declared length, not the data, so a test can make the two
  // disagree; 0 keeps them equal.
  d.u32(static_cast<uint32_t>(static_cast<int64_t>(piece.data.size()) + piece.size_adjust));
  d.u32(piece.remaining_bytes).u32(piece.total_size);
  d.bytes(piece.data);
  return escape(0x000F, d.data());
}

// Rounds the piece count up: 10 bytes in pieces of 4 give sizes 4, 4, 2 with 6, 2, 0 bytes
// remaining. An empty EMF still gives one empty piece. Otherwise piece_size must be above zero, as
// it is the divisor.
std::vector<WmfcPiece> WmfBuilder::split_emf(const std::vector<uint8_t>& emf, size_t piece_size) {
  std::vector<WmfcPiece> pieces;
  const size_t n = emf.empty() ? 1 : (emf.size() + piece_size - 1) / piece_size;
  // The checksum word makes the 16-bit sum of the EMF's words zero.
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < emf.size(); i += 2) sum = static_cast<uint16_t>(sum + (emf[i] | (emf[i + 1] << 8)));
  size_t done = 0;
  for (size_t k = 0; k < n; ++k) {
    WmfcPiece p;
    const size_t take = std::min(piece_size, emf.size() - done);
    p.data.assign(emf.begin() + static_cast<ptrdiff_t>(done), emf.begin() + static_cast<ptrdiff_t>(done + take));
    done += take;
    p.record_count = static_cast<uint32_t>(n);
    p.remaining_bytes = static_cast<uint32_t>(emf.size() - done);
    p.total_size = static_cast<uint32_t>(emf.size());
    // Only the first piece carries the checksum. Words 1 and 2 sum to 3, so it holds 0xFFFD.
    p.checksum = k == 0 ? static_cast<uint16_t>(0 - sum) : 0;
    pieces.push_back(std::move(p));
  }
  return pieces;
}

WmfBuilder& WmfBuilder::embed_emf(const std::vector<uint8_t>& emf, size_t piece_size) {
  for (const auto& p : split_emf(emf, piece_size)) wmfc(p);
  return *this;
}

std::vector<uint8_t> WmfBuilder::build() const {
  ByteWriter out;
  if (placeable_) {
    ByteWriter h;
    h.u32(0x9AC6CDD7).u16(0).i16(pl_[0]).i16(pl_[1]).i16(pl_[2]).i16(pl_[3]).u16(inch_).u32(0);
    uint16_t sum = 0;
    // The placeable header's checksum is the XOR of its first ten words, which is why it is
    // computed before being appended.
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(h.data()[i] | (h.data()[i + 1] << 8));
    h.u16(sum);
    out.bytes(h.data());
  }
  // The file size counts from the standard header and leaves the placeable one out, so its start
  // is remembered for the patch at the end.
  const size_t header_at = out.size();
  out.u16(1).u16(9).u16(0x300).u32(0);
  // An override of 0 counts as none, and the tracked slot maximum is used.
  out.u16(static_cast<uint16_t>(objects_override_ ? objects_override_ : max_slots_));
  out.u32(max_record_).u16(0);
  out.bytes(records_);
  if (eof_) out.u32(3).u16(kEof);
  // The size field lies 6 bytes into the header. With no records, the 18-byte header and the
  // 6-byte end record give 12 words.
  out.put_u32(header_at + 6, static_cast<uint32_t>((out.size() - header_at) / 2));
  return out.data();
}

}  // namespace testsupport
