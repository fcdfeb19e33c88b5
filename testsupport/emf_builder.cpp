/*
 * Assembles Windows enhanced metafiles in memory, byte by byte, so that a test can state precisely
 * which records a file holds. ByteWriter appends little-endian values and can patch earlier ones.
 * Each record method of EmfBuilder fills a ByteWriter of its own and appends the finished record
 * to one shared byte list, so call order is playback order. The size of a record is patched in
 * once its body is complete. build() comes last: it puts the header in front, whose totals depend
 * on everything added before, and leaves the builder unchanged.
 */
#include "testsupport/emf_builder.h"

#include <cstring>

namespace testsupport {

// ---------------------------------------------------------------------------
// ByteWriter

ByteWriter& ByteWriter::u8(uint8_t v) {
  b_.push_back(v);
  return *this;
}
ByteWriter& ByteWriter::u16(uint16_t v) {
  b_.push_back(static_cast<uint8_t>(v));
  b_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}
ByteWriter& ByteWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}
// Copies the bit pattern of the float, so the value is stored exactly and not converted to an
// integer.
ByteWriter& ByteWriter::f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}
ByteWriter& ByteWriter::rect(const EmfRect& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
ByteWriter& ByteWriter::point(const EmfPoint& p) { return i32(p.x).i32(p.y); }
ByteWriter& ByteWriter::bytes(const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  b_.insert(b_.end(), c, c + n);
  return *this;
}
ByteWriter& ByteWriter::zeros(size_t n) {
  b_.insert(b_.end(), n, 0);
  return *this;
}
// Counts from the start of this writer, which for a record is the start of the record. A size that
// is already a multiple adds nothing; the multiple must not be zero.
ByteWriter& ByteWriter::pad(size_t multiple) {
  while (b_.size() % multiple) b_.push_back(0);
  return *this;
}
// Overwrites four bytes that must already exist; the writer does not grow here.
void ByteWriter::put_u32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void ByteWriter::put_u16(size_t at, uint16_t v) {
  b_[at] = static_cast<uint8_t>(v);
  b_[at + 1] = static_cast<uint8_t>(v >> 8);
}

// ---------------------------------------------------------------------------
// DIBs

Dib make_dib(int width, int height, int bit_count, const std::vector<uint32_t>& pixels,
             const std::vector<uint32_t>& palette) {
  // Pixels are given row by row from the top of the picture. For 24 and 32 bits and for palette
  // entries the lowest byte is blue, as DIBs store it, so 0x00FF0000 is red. With fewer bits each
  // pixel is a palette index.
  Dib d;
  ByteWriter h;
  // The 40-byte BITMAPINFOHEADER: one plane, no compression, and a positive height, which marks
  // the rows as bottom-up. 3780 pixels per metre is about 96 dpi.
  h.u32(40).i32(width).i32(height).u16(1).u16(static_cast<uint16_t>(bit_count)).u32(0);
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits use 9 bytes, and (72 + 31) / 32 * 4
  // gives 12.
  const uint32_t stride = ((static_cast<uint32_t>(width) * bit_count + 31) / 32) * 4;
  h.u32(stride * static_cast<uint32_t>(height)).i32(3780).i32(3780);
  h.u32(static_cast<uint32_t>(palette.size())).u32(0);
  for (uint32_t c : palette) h.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
  d.info = h.data();
  // Must start as zeros, since the 4-bit and 1-bit cases only OR their bits in and the row padding
  // is never written.
  d.bits.assign(static_cast<size_t>(stride) * height, 0);
  for (int row = 0; row < height; ++row) {
    // Bottom-up: the file's first row is the picture's last.
    uint8_t* line = d.bits.data() + static_cast<size_t>(height - 1 - row) * stride;
    for (int x = 0; x < width; ++x) {
      size_t i = static_cast<size_t>(row) * width + x;
      // A pixel list that is too short is filled up with zeros.
      uint32_t p = i < pixels.size() ? pixels[i] : 0;
      switch (bit_count) {
        case 32:
          line[x * 4] = p & 0xFF;
          line[x * 4 + 1] = (p >> 8) & 0xFF;
          line[x * 4 + 2] = (p >> 16) & 0xFF;
          line[x * 4 + 3] = (p >> 24) & 0xFF;  // the fourth byte: alpha where a record takes it
          break;
        case 24:
          line[x * 3] = p & 0xFF;
          line[x * 3 + 1] = (p >> 8) & 0xFF;
          line[x * 3 + 2] = (p >> 16) & 0xFF;
          break;
        case 8:
          line[x] = static_cast<uint8_t>(p);
          break;
        case 4:
          // The left pixel of each pair goes into the high half of the byte.
          line[x / 2] |= static_cast<uint8_t>((p & 0xF) << ((x % 2) ? 0 : 4));
          break;
        case 1:
          // The leftmost pixel is the highest bit, so x = 0 sets 0x80 and x = 9 sets 0x40 in the
          // second byte.
          if (p & 1) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        default:
          break;
      }
    }
  }
  return d;
}

// ---------------------------------------------------------------------------
// EmfBuilder

EmfBuilder::EmfBuilder() = default;

EmfBuilder& EmfBuilder::set_device(int32_t px_x, int32_t px_y, int32_t mm_x, int32_t mm_y) {
  dev_x_ = px_x;
  dev_y_ = px_y;
  mm_x_ = mm_x;
  mm_y_ = mm_y;
  return *this;
}

// The second word is a placeholder for the record size, at offset 4, where emit() or
// record_with_size() overwrites it.
ByteWriter EmfBuilder::begin(uint32_t type) {
  ByteWriter w;
  w.u32(type).u32(0);
  return w;
}

// Padding has to come before the size is stored, because the size includes it: a 5-byte body makes
// 13 bytes, is padded to 16 and is stored as 16. The count goes into the file header later.
EmfBuilder& EmfBuilder::emit(ByteWriter& rec) {
  rec.pad(4);
  rec.put_u32(4, static_cast<uint32_t>(rec.size()));
  records_.insert(records_.end(), rec.data().begin(), rec.data().end());
  ++count_;
  return *this;
}

EmfBuilder& EmfBuilder::record(uint32_t type, std::initializer_list<uint32_t> fields) {
  ByteWriter w = begin(type);
  for (uint32_t f : fields) w.u32(f);
  return emit(w);
}

EmfBuilder& EmfBuilder::record_bytes(uint32_t type, const std::vector<uint8_t>& body) {
  ByteWriter w = begin(type);
  w.bytes(body);
  return emit(w);
}

// Stores the given size as it is and adds no padding, so the size field may disagree with the
// bytes that follow. The record still counts towards the header's total.
EmfBuilder& EmfBuilder::record_with_size(uint32_t type, uint32_t size_field,
                                         const std::vector<uint8_t>& body) {
  ByteWriter w = begin(type);
  w.bytes(body);
  w.put_u32(4, size_field);
  records_.insert(records_.end(), w.data().begin(), w.data().end());
  ++count_;
  return *this;
}

EmfBuilder& EmfBuilder::set_world_transform(const EmfXform& x) {
  ByteWriter w = begin(kSetWorldTransform);
  w.f32(x.m11).f32(x.m12).f32(x.m21).f32(x.m22).f32(x.dx).f32(x.dy);
  return emit(w);
}

EmfBuilder& EmfBuilder::modify_world_transform(const EmfXform& x, uint32_t mode) {
  ByteWriter w = begin(kModifyWorldTransform);
  w.f32(x.m11).f32(x.m12).f32(x.m21).f32(x.m22).f32(x.dx).f32(x.dy).u32(mode);
  return emit(w);
}

// GDI keeps a pen's width as a point and uses only its x, so y is written as 0. The handle is
// noted first, as in the other methods that create objects, for the handle count in the header.
EmfBuilder& EmfBuilder::create_pen(uint32_t ih, uint32_t style, int32_t width, uint32_t color) {
  note_handle(ih);
  return record(kCreatePen, {ih, style, u(width), 0, color});
}

EmfBuilder& EmfBuilder::create_brush(uint32_t ih, uint32_t style, uint32_t color, uint32_t hatch) {
  note_handle(ih);
  return record(kCreateBrushIndirect, {ih, style, color, hatch});
}

EmfBuilder& EmfBuilder::ext_create_font(uint32_t ih, const EmfFont& f) {
  note_handle(ih);
  ByteWriter w = begin(kExtCreateFontIndirectW);
  w.u32(ih).i32(f.height).i32(f.width).i32(f.escapement).i32(f.orientation).i32(f.weight);
  w.u8(f.italic).u8(f.underline).u8(f.strike_out).u8(f.char_set);
  w.u8(f.out_precision).u8(f.clip_precision).u8(f.quality).u8(f.pitch_and_family);
  // The face name fills 32 UTF-16 units, with zeros after a shorter name. With the five 32-bit
  // numbers and eight single bytes before it, that makes 20 + 8 + 64 = 92 bytes, the figure
  // subtracted below.
  for (size_t i = 0; i < 32; ++i) w.u16(i < f.face.size() ? f.face[i] : 0);
  // The rest of an extended logical font (full name, style, script, and the
  // design-vector fields) as Windows writes it: 320 bytes in all.
  w.zeros(320 - 92);
  return emit(w);
}

EmfBuilder& EmfBuilder::ext_create_pen(uint32_t ih, uint32_t style, uint32_t width,
                                       uint32_t brush_style, uint32_t color,
                                       const std::vector<uint32_t>& dashes) {
  note_handle(ih);
  ByteWriter w = begin(kExtCreatePen);
  w.u32(ih).u32(0).u32(0).u32(0).u32(0);  // no brush bitmap
  // The zero behind the colour is the hatch. The dash count must match the entries that follow, so
  // it is taken from the list itself.
  w.u32(style).u32(width).u32(brush_style).u32(color).u32(0).u32(static_cast<uint32_t>(dashes.size()));
  for (uint32_t d : dashes) w.u32(d);
  return emit(w);
}

EmfBuilder& EmfBuilder::create_palette(uint32_t ih, const std::vector<uint32_t>& entries) {
  note_handle(ih);
  ByteWriter w = begin(kCreatePalette);
  w.u32(ih).u16(0x300).u16(static_cast<uint16_t>(entries.size()));
  // Palette records store red first, so the lowest byte of an entry is red here, whereas in
  // make_dib it is blue.
  for (uint32_t c : entries) w.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
  return emit(w);
}

EmfBuilder& EmfBuilder::create_mono_brush(uint32_t ih, const Dib& dib) {
  note_handle(ih);
  ByteWriter w = begin(kCreateMonoBrush);
  // Offsets count from the start of the record: 8 bytes of type and size plus six 32-bit fields
  // put the bitmap header at 32. The bits follow it directly, so a DIB with a 40-byte header and
  // no palette has them at 72.
  const uint32_t off_bmi = 32;
  const uint32_t off_bits = off_bmi + static_cast<uint32_t>(dib.info.size());
  w.u32(ih).u32(0).u32(off_bmi).u32(static_cast<uint32_t>(dib.info.size()));
  w.u32(off_bits).u32(static_cast<uint32_t>(dib.bits.size()));
  w.bytes(dib.info).bytes(dib.bits);
  return emit(w);
}

// Same layout as create_mono_brush, but the caller picks the colour usage, which is fixed at 0
// there.
EmfBuilder& EmfBuilder::create_dib_pattern_brush(uint32_t ih, const Dib& dib, uint32_t usage) {
  note_handle(ih);
  ByteWriter w = begin(kCreateDIBPatternBrushPt);
  const uint32_t off_bmi = 32;
  const uint32_t off_bits = off_bmi + static_cast<uint32_t>(dib.info.size());
  w.u32(ih).u32(usage).u32(off_bmi).u32(static_cast<uint32_t>(dib.info.size()));
  w.u32(off_bits).u32(static_cast<uint32_t>(dib.bits.size()));
  w.bytes(dib.info).bytes(dib.bits);
  return emit(w);
}

namespace {
// The bounds include their right and bottom edges, so a single point gives equal corners. That is
// why no points at all are written as -1 on the right and bottom: a rectangle of zeros would still
// cover one pixel.
EmfRect bounds_of(const std::vector<EmfPoint>& pts) {
  if (pts.empty()) return {0, 0, -1, -1};
  EmfRect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) {
    if (p.x < r.left) r.left = p.x;
    if (p.x > r.right) r.right = p.x;
    if (p.y < r.top) r.top = p.y;
    if (p.y > r.bottom) r.bottom = p.y;
  }
  return r;
}
}  // namespace

EmfBuilder& EmfBuilder::poly(uint32_t type, const std::vector<EmfPoint>& pts) {
  ByteWriter w = begin(type);
  w.rect(bounds_of(pts)).u32(static_cast<uint32_t>(pts.size()));
  for (const auto& p : pts) w.point(p);
  return emit(w);
}

// Bounds keep the full 32-bit values, but each coordinate is cut to its low 16 bits: 70000 is
// stored as 4464.
EmfBuilder& EmfBuilder::poly16(uint32_t type, const std::vector<EmfPoint>& pts) {
  ByteWriter w = begin(type);
  w.rect(bounds_of(pts)).u32(static_cast<uint32_t>(pts.size()));
  for (const auto& p : pts) w.i16(static_cast<int16_t>(p.x)).i16(static_cast<int16_t>(p.y));
  return emit(w);
}

// Writes the number of polygons, the total of points, the length of each polygon and then all
// points in one run. Polygons of 3 and 4 points give 2, 7, 3, 4 and seven points. The bounds cover
// all polygons together.
EmfBuilder& EmfBuilder::poly_poly(uint32_t type, const std::vector<std::vector<EmfPoint>>& polys) {
  std::vector<EmfPoint> all;
  for (const auto& p : polys) all.insert(all.end(), p.begin(), p.end());
  ByteWriter w = begin(type);
  w.rect(bounds_of(all)).u32(static_cast<uint32_t>(polys.size())).u32(static_cast<uint32_t>(all.size()));
  for (const auto& p : polys) w.u32(static_cast<uint32_t>(p.size()));
  for (const auto& p : all) w.point(p);
  return emit(w);
}

EmfBuilder& EmfBuilder::poly_poly16(uint32_t type, const std::vector<std::vector<EmfPoint>>& polys) {
  std::vector<EmfPoint> all;
  for (const auto& p : polys) all.insert(all.end(), p.begin(), p.end());
  ByteWriter w = begin(type);
  w.rect(bounds_of(all)).u32(static_cast<uint32_t>(polys.size())).u32(static_cast<uint32_t>(all.size()));
  for (const auto& p : polys) w.u32(static_cast<uint32_t>(p.size()));
  for (const auto& p : all) w.i16(static_cast<int16_t>(p.x)).i16(static_cast<int16_t>(p.y));
  return emit(w);
}

namespace {
// Fixed part of EMR_EXTTEXTOUTA/W: type, size, bounds, graphics mode,
// scales, then the 40-byte EMRTEXT; 76 bytes in all.
constexpr uint32_t kExtTextOutFixed = 76;

// Expects a writer that holds only the 8 bytes from begin(), since the offsets are fixed from
// there. The text starts at 76 and the spacing array behind the padded text: three UTF-16 units
// take 6 bytes, padded to 8, which puts the array at 84. Without spacing its offset is 0.
void write_text_record(ByteWriter& w, const EmfBuilder::Text& t, const void* chars, uint32_t n_chars,
                       uint32_t char_bytes) {
  const uint32_t off_string = kExtTextOutFixed;
  const uint32_t string_bytes = (n_chars * char_bytes + 3) & ~3u;
  const uint32_t off_dx = t.dx.empty() ? 0 : off_string + string_bytes;
  w.rect({0, 0, -1, -1}).u32(t.graphics_mode).f32(t.ex_scale).f32(t.ey_scale);
  w.i32(t.x).i32(t.y).u32(n_chars).u32(off_string).u32(t.options).rect(t.rect).u32(off_dx);
  w.bytes(chars, static_cast<size_t>(n_chars) * char_bytes).pad(4);
  for (int32_t d : t.dx) w.i32(d);
}
}  // namespace

// The length passed on counts UTF-16 units, not bytes, so a surrogate pair counts as two.
EmfBuilder& EmfBuilder::ext_text_out_w(const Text& t, std::u16string_view s) {
  ByteWriter w = begin(kExtTextOutW);
  std::vector<uint8_t> chars;
  for (char16_t c : s) {
    chars.push_back(static_cast<uint8_t>(c));
    chars.push_back(static_cast<uint8_t>(c >> 8));
  }
  write_text_record(w, t, chars.data(), static_cast<uint32_t>(s.size()), 2);
  return emit(w);
}

EmfBuilder& EmfBuilder::ext_text_out_w(int32_t x, int32_t y, std::u16string_view s, std::vector<int32_t> dx) {
  Text t;
  t.x = x;
  t.y = y;
  t.dx = std::move(dx);
  return ext_text_out_w(t, s);
}

EmfBuilder& EmfBuilder::ext_text_out_a(const Text& t, std::string_view bytes) {
  ByteWriter w = begin(kExtTextOutA);
  write_text_record(w, t, bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  return emit(w);
}

// Two option bits change the layout: 0x100 leaves out the clip rectangle, and 0x200 stores one
// byte per character, keeping only the low half of each unit.
EmfBuilder& EmfBuilder::small_text_out(int32_t x, int32_t y, uint32_t options, std::u16string_view s,
                                       EmfRect clip) {
  ByteWriter w = begin(kSmallTextOut);
  w.i32(x).i32(y).u32(static_cast<uint32_t>(s.size())).u32(options).u32(1).f32(0).f32(0);
  if (!(options & 0x100)) w.rect(clip);
  if (options & 0x200) {
    for (char16_t c : s) w.u8(static_cast<uint8_t>(c));
  } else {
    for (char16_t c : s) w.u16(c);
  }
  return emit(w);
}

// Both rectangles exclude their right and bottom edges, while the record's bounds include them. A
// destination of {10, 20, 110, 70} gives bounds up to (109, 69) and a size of 100 by 50. The fixed
// fields take 80 bytes, so the bitmap header starts there.
EmfBuilder& EmfBuilder::stretch_dibits(EmfRect dest, EmfRect src, const Dib& dib, uint32_t rop) {
  ByteWriter w = begin(kStretchDIBits);
  const uint32_t off_bmi = 80;
  const uint32_t off_bits = off_bmi + static_cast<uint32_t>(dib.info.size());
  w.rect({dest.left, dest.top, dest.right - 1, dest.bottom - 1});
  w.i32(dest.left).i32(dest.top).i32(src.left).i32(src.top);
  w.i32(src.right - src.left).i32(src.bottom - src.top);
  w.u32(off_bmi).u32(static_cast<uint32_t>(dib.info.size()));
  w.u32(off_bits).u32(static_cast<uint32_t>(dib.bits.size()));
  w.u32(0).u32(rop).i32(dest.right - dest.left).i32(dest.bottom - dest.top);
  w.bytes(dib.info).bytes(dib.bits);
  return emit(w);
}

// Without a DIB all offsets and sizes are 0, as for an operation that needs no source. With one,
// the bitmap header starts behind the 100 bytes of fixed fields, including the identity transform
// for the source.
EmfBuilder& EmfBuilder::bit_blt(EmfRect dest, uint32_t rop, const Dib* dib) {
  ByteWriter w = begin(kBitBlt);
  const uint32_t off_bmi = dib ? 100 : 0;
  const uint32_t cb_bmi = dib ? static_cast<uint32_t>(dib->info.size()) : 0;
  const uint32_t off_bits = dib ? off_bmi + cb_bmi : 0;
  const uint32_t cb_bits = dib ? static_cast<uint32_t>(dib->bits.size()) : 0;
  w.rect({dest.left, dest.top, dest.right - 1, dest.bottom - 1});
  w.i32(dest.left).i32(dest.top).i32(dest.right - dest.left).i32(dest.bottom - dest.top);
  w.u32(rop).i32(0).i32(0);
  w.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0);
  w.u32(0).u32(0).u32(off_bmi).u32(cb_bmi).u32(off_bits).u32(cb_bits);
  if (dib) w.bytes(dib->info).bytes(dib->bits);
  return emit(w);
}

std::vector<uint8_t> EmfBuilder::rgn_data(const std::vector<EmfRect>& rects) {
  ByteWriter w;
  EmfRect bound{0, 0, 0, 0};
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    // The first rectangle replaces the zeros; merging with them would pull the origin into the
    // bounds.
    if (i == 0) {
      bound = r;
    } else {
      if (r.left < bound.left) bound.left = r.left;
      if (r.top < bound.top) bound.top = r.top;
      if (r.right > bound.right) bound.right = r.right;
      if (r.bottom > bound.bottom) bound.bottom = r.bottom;
    }
  }
  // The region header is 32 bytes, counting the bounds written next, and each rectangle adds 16.
  // Two rectangles make 64 bytes in all, but the size field here covers only their 32.
  w.u32(32).u32(1).u32(static_cast<uint32_t>(rects.size())).u32(static_cast<uint32_t>(rects.size() * 16));
  w.rect(bound);
  for (const auto& r : rects) w.rect(r);
  return w.data();
}

EmfBuilder& EmfBuilder::ext_select_clip_rgn(uint32_t mode, const std::vector<EmfRect>& rects) {
  ByteWriter w = begin(kExtSelectClipRgn);
  // An empty list writes no region at all and a size of 0, whereas fill_rgn would still write the
  // 32-byte region header.
  std::vector<uint8_t> rgn = rects.empty() ? std::vector<uint8_t>{} : rgn_data(rects);
  w.u32(static_cast<uint32_t>(rgn.size())).u32(mode).bytes(rgn);
  return emit(w);
}

EmfBuilder& EmfBuilder::fill_rgn(uint32_t ih_brush, const std::vector<EmfRect>& rects) {
  note_handle(ih_brush);
  ByteWriter w = begin(kFillRgn);
  std::vector<uint8_t> rgn = rgn_data(rects);
  w.rect({0, 0, -1, -1}).u32(static_cast<uint32_t>(rgn.size())).u32(ih_brush).bytes(rgn);
  return emit(w);
}

EmfBuilder& EmfBuilder::comment(const std::vector<uint8_t>& data) {
  // The length field holds the true data size, without the padding emit() adds: 5 bytes of data
  // are stored as 5 in a record of 20.
  ByteWriter w = begin(kGdiComment);
  w.u32(static_cast<uint32_t>(data.size())).bytes(data);
  return emit(w);
}

EmfBuilder& EmfBuilder::emf_plus_comment(const std::vector<uint8_t>& emf_plus_records) {
  ByteWriter d;
  d.u32(0x2B464D45).bytes(emf_plus_records);  // "EMF+"
  return comment(d.data());
}

std::vector<uint8_t> EmfBuilder::emf_plus_header(bool dual) {
  ByteWriter w;
  // The two sizes are 28 for the whole EMF+ record and 16 for the data behind its 12-byte header.
  // The lowest flag bit marks a dual file, and both resolutions are 96 dpi.
  w.u16(0x4001).u16(dual ? 1 : 0).u32(28).u32(16).u32(0xDBC01002).u32(1).u32(96).u32(96);
  return w.data();
}

std::vector<uint8_t> EmfBuilder::build() const {
  ByteWriter out;
  const uint32_t desc_bytes = static_cast<uint32_t>(description_.size() * 2);
  // The fixed header is 108 bytes and the description follows it, padded to a multiple of four: 5
  // units take 10 bytes, padded to 12, for a header of 120.
  const uint32_t header_size = 108 + ((desc_bytes + 3) & ~3u);
  out.u32(kHeader).u32(header_size).rect(bounds_).rect(frame_);
  out.u32(0x464D4520).u32(0x10000);
  const size_t bytes_at = out.size();
  out.u32(0);  // nBytes, filled below
  // The header counts as a record itself, and so does the end record when there is one.
  out.u32(static_cast<uint32_t>(count_ + 1 + (eof_ ? 1 : 0)));
  // A nonzero override replaces the noted handle count, so an override of 0 cannot be told from
  // none.
  out.u16(static_cast<uint16_t>(handles_override_ ? handles_override_ : max_handle_)).u16(0);
  out.u32(static_cast<uint32_t>(description_.size())).u32(description_.empty() ? 0 : 108);
  out.u32(0).i32(dev_x_).i32(dev_y_).i32(mm_x_).i32(mm_y_);
  out.u32(0).u32(0).u32(0);
  // The size in micrometres follows from the millimetres unless it was set separately. The product
  // is formed in 64 bits because a large 32-bit value times 1000 would overflow.
  out.u32(um_x_ ? static_cast<uint32_t>(*um_x_) : static_cast<uint32_t>(int64_t{mm_x_} * 1000))
      .u32(um_y_ ? static_cast<uint32_t>(*um_y_) : static_cast<uint32_t>(int64_t{mm_y_} * 1000));
  for (char16_t c : description_) out.u16(c);
  out.pad(4);
  out.bytes(records_);
  // The end record is 20 bytes with no palette entries, and repeats its size as its last field.
  if (eof_) out.u32(kEof).u32(20).u32(0).u32(16).u32(20);
  // Patched last, as the file size is known only once the records and the end record are in place.
  out.put_u32(bytes_at, static_cast<uint32_t>(out.size()));
  return out.data();
}

}  // namespace testsupport
