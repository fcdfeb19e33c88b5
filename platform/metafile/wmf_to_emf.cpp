/*
 * Converts WMF records into an EMF byte stream. ConvertWmfToEmf parses the input, returns an EMF
 * embedded in its comments when a complete one is there, and otherwise runs a Converter over the
 * records. Run writes a mapping prologue, translates the records in file order and closes the
 * stream with a header built from the sizes and the handle count gathered on the way. File order
 * matters because state builds up: the slot table mirrors WMF's implicit object indexes, and the
 * tracked mapping, text charset and selected palette shape later records. Emit leaves out a built
 * record that the validator refuses.
 */
#include "platform/metafile/wmf_to_emf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/codepage.h"
#include "platform/core/muldiv.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_writer.h"

namespace lw::metafile {

namespace {

// Copies through memcpy because the address may not be 4-byte aligned. The caller must have
// checked that four bytes are there.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

constexpr uint32_t kEtoOpaque = 0x0002;
constexpr uint32_t kEtoClipped = 0x0004;
constexpr uint32_t kEtoPdy = 0x2000;
// Slot i becomes EMF handle i + 1, and the handle count adds one more for index 0. With 65534
// slots the count is 65535, the largest value the header's 16-bit field can hold.
constexpr size_t kMaxSlots = 65534;

// An origin moved by an offset, kept within the 32-bit range.
LONG Offset(LONG v, int d) {
  // The sum is made in 64 bits so that it is exact before clamping: INT32_MAX plus 5 stays
  // INT32_MAX instead of overflowing.
  return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
}

bool IsDoubleByteCodePage(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361; }

// Tells whether a byte starts a two-byte character. The ranges differ by code page: 0xB1 starts a
// pair in 936 but is a whole character in 932.
bool IsLeadByte(UINT cp, uint8_t b) {
  switch (cp) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

// Text bytes in a font's code page as UTF-16, with per-character advances
// made from per-byte ones (a double-byte character gets the sum of its two).
void DecodeText(BYTE charset, std::string_view bytes, const std::vector<int32_t>* dx_bytes, std::u16string* text,
                std::vector<int32_t>* dx) {
  UINT cp = CodePageFromCharset(charset);
  // A charset without a usable code page is read as 1252, so the text is still decoded.
  if (!IsValidCodePage(cp)) cp = 1252;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t n = 1;
    // A lead byte at the very end has no partner and is decoded alone, which keeps the read inside
    // the string.
    if (IsDoubleByteCodePage(cp) && IsLeadByte(cp, static_cast<uint8_t>(bytes[i])) && i + 1 < bytes.size()) n = 2;
    std::u16string part;
    // A failed or empty decode still yields one character, so the advance of those bytes is not
    // lost and the following text keeps its position.
    if (!lw::decode_code_page(cp, bytes.substr(i, n), part) || part.empty()) part.assign(1, u'?');
    int32_t adv = 0;
    if (dx_bytes)
      for (size_t k = i; k < i + n && k < dx_bytes->size(); ++k) adv += (*dx_bytes)[k];
    for (size_t k = 0; k < part.size(); ++k) {
      text->push_back(part[k]);
      // text and dx grow in step, one advance per UTF-16 unit. When a character decodes to several
      // units, the first carries the whole advance and the rest get 0, so the total width is
      // unchanged. Two bytes with advances 7 and 8 that give one unit produce a single 15.
      dx->push_back(k == 0 ? adv : 0);
    }
    i += n;
  }
}

// Points into the record's own bytes and owns nothing, so it is valid only while the WmfFile
// lives. info covers the header, any masks and the colour table; bits is whatever follows.
struct PackedDib {
  const uint8_t* info = nullptr;
  uint32_t info_size = 0;
  const uint8_t* bits = nullptr;
  uint32_t bits_size = 0;
};

// Splits a packed DIB (header, colour table, bits) of n bytes.
bool SplitPackedDib(const uint8_t* p, size_t n, uint32_t usage, PackedDib* out) {
  // 12 bytes is the smaller of the accepted header sizes, and the 12-byte branch reads up to its
  // end without another check.
  if (n < 12) return false;
  const uint32_t h = rd32(p);
  // 64-bit sums matter because the colour count comes from the data: 0x40000000 entries of 4 bytes
  // would wrap to 0 in 32 bits and pass the size test below. With DIB_PAL_COLORS the table holds
  // 16-bit palette indexes, hence 2 bytes per entry.
  uint64_t entries = 0, entry = usage == DIB_PAL_COLORS ? 2 : 4, extra = 0;
  if (h == 12) {
    const uint16_t bc = rd16(p + 10);
    if (bc <= 8) entries = uint64_t{1} << bc;
    // The 12-byte header goes with 3-byte colour entries, not the 4-byte ones of the longer
    // headers.
    if (usage != DIB_PAL_COLORS) entry = 3;
  } else if (h >= 40 && h <= 124 && n >= h) {
    const uint16_t bc = rd16(p + 14);
    const uint32_t compression = rd32(p + 16);
    const uint32_t used = rd32(p + 32);
    if (bc <= 8) {
      entries = uint64_t{1} << bc;
      // A nonzero count can only shorten the table. With 8 bits per pixel and 16 colours used,
      // info is 40 + 16 * 4 = 104 bytes instead of 40 + 256 * 4 = 1064.
      if (used != 0 && used < entries) entries = used;
    } else {
      // Above 8 bits per pixel the table is optional, so only the stated count tells how many
      // entries to step over.
      entries = used;
    }
    // The three colour masks follow a 40-byte header as separate data; longer headers contain
    // them, so nothing is added there.
    if (compression == BI_BITFIELDS && h == 40) extra = 12;
  } else {
    return false;
  }
  const uint64_t info = h + entries * entry + extra;
  if (info > n) return false;
  out->info = p;
  out->info_size = static_cast<uint32_t>(info);
  out->bits = p + info;
  out->bits_size = static_cast<uint32_t>(n - info);
  return true;
}

// Builds the region data that clip and region records carry: a header with the count, byte size
// and bounding box, then the rectangles. An empty list gives a valid header with count 0 and a
// zero box.
std::vector<uint8_t> RgnDataFromRects(const std::vector<RECTL>& rects) {
  EmfRecordBuilder b(0);  // used as a plain byte buffer; the 8-byte frame is dropped below
  RECTL bound{0, 0, 0, 0};
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECTL& r = rects[i];
    if (i == 0) {
      // The first rectangle replaces the zero box; merging with it would pull the origin into the
      // bounds of a region that does not touch it.
      bound = r;
    } else {
      bound.left = std::min(bound.left, r.left);
      bound.top = std::min(bound.top, r.top);
      bound.right = std::max(bound.right, r.right);
      bound.bottom = std::max(bound.bottom, r.bottom);
    }
  }
  b.u32(sizeof(RGNDATAHEADER)).u32(RDH_RECTANGLES).u32(static_cast<uint32_t>(rects.size()));
  b.u32(static_cast<uint32_t>(rects.size() * sizeof(RECT))).rect(bound);
  for (const RECTL& r : rects) b.rect(r);
  std::vector<uint8_t> v = b.take();
  v.erase(v.begin(), v.begin() + 8);
  return v;
}

// Holds the file by reference and pict by pointer, so both must outlive it. Slots, mapping and
// output carry over from record to record, so each conversion needs its own instance.
class Converter {
 public:
  Converter(const WmfFile& w, const METAFILEPICT* pict, const ReferenceDevice& dev, bool prologue)
      : w_(w), pict_(pict), dev_(dev), prologue_(prologue) {
    // The header's object count is only a starting size; TakeSlot adds slots when the records
    // create more objects than it announces.
    slots_.resize(std::min<size_t>(w.header.mtNoObjects, kMaxSlots));
  }

  std::vector<uint8_t> Run() {
    EmfHeaderInfo info;
    info.device = {dev_.px_x, dev_.px_y};
    info.millimeters = {dev_.mm_x, dev_.mm_y};
    Prologue(&info);
    for (const WmfRecordRef& r : w_.records) Convert(r);
    // This must wait until the records are converted, as only then is the highest index known. The
    // extra one stands for index 0, which EMF reserves for the metafile itself.
    info.handles = max_index_ + 1;
    return out_.Finish(info);
  }

 private:
  // kPlaceholder marks a slot whose creation record produced no EMF object. It still occupies its
  // index, but selecting it does nothing and deleting it writes nothing.
  enum class Kind { kFree, kObject, kFont, kPalette, kRegion, kPlaceholder };
  struct Slot {
    Kind kind = Kind::kFree;
    // Used for fonts only: text records do not name a charset, so selecting the font must bring it
    // back.
    BYTE charset = ANSI_CHARSET;
    // Used for regions only: the rectangles in record units, written out again at each use.
    std::vector<RECTL> rects;
  };
  // The mapping the records set, kept for the origin offsets and for the
  // text records' scales.
  struct Origins {
    // These are absolute values, so that WMF's relative offsets can be turned into absolute EMF
    // origins. The extents start at 1 rather than 0 because TextScales divides by the window
    // extent.
    POINTL window{0, 0};
    POINTL viewport{0, 0};
    int mode = MM_TEXT;
    SIZEL window_ext{1, 1};
    SIZEL viewport_ext{1, 1};
  };

  // 0.01 mm per logical unit in x and y, as a text record states it.
  void TextScales(float* sx, float* sy) const {
    // 0.01 mm per device pixel: 320 mm across 1280 pixels gives 320 * 100 / 1280 = 25. MM_TEXT and
    // unknown modes use this value as it is.
    const double hx = dev_.mm_x * 100.0 / dev_.px_x, hy = dev_.mm_y * 100.0 / dev_.px_y;
    double x = hx, y = hy;
    switch (org_.mode) {
      case MM_LOMETRIC: x = 10; y = -10; break;
      case MM_HIMETRIC: x = 1; y = -1; break;
      case MM_LOENGLISH: x = 2.54; y = -2.54; break;
      case MM_HIENGLISH: x = 0.254; y = -0.254; break;
      case MM_TWIPS: x = 2540.0 / 1440; y = -2540.0 / 1440; break;
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC:
        if (org_.window_ext.cx && org_.window_ext.cy) {
          // One logical unit covers viewport / window pixels. At 25 per pixel, a viewport of 320
          // over a window of 1280 gives 6.25. A zero window extent keeps the per-pixel scale
          // instead of dividing by zero.
          x = hx * org_.viewport_ext.cx / org_.window_ext.cx;
          y = hy * org_.viewport_ext.cy / org_.window_ext.cy;
        }
        break;
      default: break;
    }
    *sx = static_cast<float>(x);
    *sy = static_cast<float>(y);
  }

  void Prologue(EmfHeaderInfo* info) {
    if (!prologue_) return;
    const int hmm_x = dev_.mm_x * 100, hmm_y = dev_.mm_y * 100;
    int mm = MM_ANISOTROPIC;
    LONG ext_x = 0, ext_y = 0;
    if (pict_) {
      mm = pict_->mm;
      // A negative extent is a suggested size; the most negative value has no
      // positive counterpart and counts as none.
      ext_x = pict_->xExt == INT32_MIN ? 0 : pict_->xExt < 0 ? -pict_->xExt : pict_->xExt;
      ext_y = pict_->yExt == INT32_MIN ? 0 : pict_->yExt < 0 ? -pict_->yExt : pict_->yExt;
    }
    const bool scaled = mm == MM_ANISOTROPIC || mm == MM_ISOTROPIC;
    // An extent has a physical size only in the two scalable modes. In the others, or when either
    // side is missing, the whole reference device becomes the picture size.
    if (!scaled || ext_x == 0 || ext_y == 0) {
      ext_x = hmm_x;
      ext_y = hmm_y;
    }
    // Frame and bounds include their last row and column, hence the minus one.
    info->frame = {0, 0, ext_x - 1, ext_y - 1};
    // From 0.01 mm to pixels: an extent of 8000 on a device 32000 wide (320 mm) with 1280 pixels
    // gives 320 pixels.
    const LONG px_x = MulDiv(ext_x, dev_.px_x, hmm_x), px_y = MulDiv(ext_y, dev_.px_y, hmm_y);
    info->bounds = {0, 0, px_x - 1, px_y - 1};
    // Done after the size was chosen, so a picture with an unknown mode gets the device-sized
    // frame together with the anisotropic mapping.
    if (mm < MM_TEXT || mm > MM_ANISOTROPIC) mm = MM_ANISOTROPIC;
    EmfRecordBuilder map(EMR_SETMAPMODE);
    map.u32(static_cast<uint32_t>(mm));
    Emit(map);
    org_.mode = mm;
    if (mm == MM_ANISOTROPIC || mm == MM_ISOTROPIC) {
      // The window spans the whole device and the viewport the picture, so a file that sets no
      // extents of its own is scaled to the picture. With 1280 over 320 pixels, four logical units
      // cover one pixel. Both extents are also stored in org_, so text scales agree with what was
      // written.
      EmfRecordBuilder wext(EMR_SETWINDOWEXTEX);
      wext.i32(dev_.px_x).i32(dev_.px_y);
      Emit(wext);
      EmfRecordBuilder vext(EMR_SETVIEWPORTEXTEX);
      vext.i32(px_x).i32(px_y);
      Emit(vext);
      org_.window_ext = {dev_.px_x, dev_.px_y};
      org_.viewport_ext = {px_x, px_y};
    }
  }

  // Writes a record when it passes the validator.
  void Emit(EmfRecordBuilder& b) {
    std::vector<uint8_t> rec = b.take();
    if (ValidateEmfRecord(rec.data(), rec.size(), 65536)) out_.Append(std::move(rec));
  }

  void Value(DWORD type, uint32_t v) {
    EmfRecordBuilder b(type);
    b.u32(v);
    Emit(b);
  }
  void Pair(DWORD type, int32_t a, int32_t c) {
    EmfRecordBuilder b(type);
    b.i32(a).i32(c);
    Emit(b);
  }
  void Box(DWORD type, const WmfRecordRef& r, size_t at) {
    // (bottom, right, top, left) at word `at`
    EmfRecordBuilder b(type);
    b.i32(w_.sword(r, at + 3)).i32(w_.sword(r, at + 2)).i32(w_.sword(r, at + 1)).i32(w_.sword(r, at));
    Emit(b);
  }

  // WMF creation records carry no index: an object takes the lowest free slot, and later records
  // refer to it by that number. The scan must therefore start at 0 every time. Returns -1 when the
  // table is full.
  int TakeSlot() {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].kind == Kind::kFree) return Claim(i);
    if (slots_.size() >= kMaxSlots) return -1;
    slots_.emplace_back();
    return Claim(slots_.size() - 1);
  }
  int Claim(size_t i) {
    // The slot counts as used from here on, whatever becomes of the object; CreateObject replaces
    // this kind after a successful conversion.
    slots_[i].kind = Kind::kPlaceholder;
    slots_[i].rects.clear();
    // Tracks the highest handle ever claimed, not the number in use, so deletions do not lower it.
    max_index_ = std::max<uint32_t>(max_index_, static_cast<uint32_t>(i + 1));
    return static_cast<int>(i);
  }
  // Null for an index out of range or a free slot. A placeholder is returned, so callers must
  // still check the kind.
  Slot* SlotAt(uint16_t i) { return i < slots_.size() && slots_[i].kind != Kind::kFree ? &slots_[i] : nullptr; }

  // Creation records: the slot is taken even when the object cannot be
  // converted, so the indexes of later objects stay right.
  void CreateObject(const WmfRecordRef& r) {
    const int slot = TakeSlot();
    if (slot < 0) return;
    const uint32_t ih = static_cast<uint32_t>(slot) + 1;
    // Taken only after TakeSlot, because that call may grow the vector and move its elements.
    Slot& s = slots_[static_cast<size_t>(slot)];
    const size_t n = w_.param_words(r);
    switch (r.function) {
      case META_CREATEPENINDIRECT: {
        if (n < 5) return;
        EmfRecordBuilder b(EMR_CREATEPEN);
        // The width is stored as a point, of which only x counts for a pen; y is written as 0. The
        // colour starts at word 3.
        b.u32(ih).u32(w_.word(r, 0)).i32(w_.sword(r, 1)).i32(0).u32(w_.dword(r, 3));
        Emit(b);
        s.kind = Kind::kObject;
        return;
      }
      case META_CREATEBRUSHINDIRECT: {
        if (n < 4) return;
        uint32_t style = w_.word(r, 0);
        // A style that needs more than a colour and hatch cannot be expressed in this record, so
        // the brush becomes a solid one of the same colour.
        if (style != BS_SOLID && style != BS_NULL && style != BS_HATCHED) style = BS_SOLID;
        EmfRecordBuilder b(EMR_CREATEBRUSHINDIRECT);
        b.u32(ih).u32(style).u32(w_.dword(r, 1)).u32(w_.word(r, 3));
        Emit(b);
        s.kind = Kind::kObject;
        return;
      }
      case META_CREATEFONTINDIRECT: {
        // The 18 fixed bytes are five 16-bit metrics and eight single-byte fields, with the
        // charset at byte 13. The face name follows and may be cut short by the end of the record.
        if (w_.param_bytes(r) < 18) return;
        const uint8_t* p = w_.params(r);
        const BYTE charset = p[13];
        size_t face_len = 0;
        const size_t face_max = std::min<size_t>(32, w_.param_bytes(r) - 18);
        while (face_len < face_max && p[18 + face_len]) ++face_len;
        std::u16string face;
        // The face name of a symbol font is ordinary text, so it is read as 1252 rather than
        // through the symbol charset.
        const UINT cp = charset == SYMBOL_CHARSET ? 1252 : CodePageFromCharset(charset);
        if (!lw::decode_code_page(IsValidCodePage(cp) ? cp : 1252,
                                  std::string_view(reinterpret_cast<const char*>(p + 18), face_len), face))
          face.clear();
        // The field holds 32 units, so 31 leaves room for the terminating zero that the loop below
        // pads with.
        if (face.size() > 31) face.resize(31);
        EmfRecordBuilder b(EMR_EXTCREATEFONTINDIRECTW);
        b.u32(ih);
        for (int k = 0; k < 5; ++k) b.i32(w_.sword(r, static_cast<size_t>(k)));
        b.raw(p + 10, 8);
        for (size_t k = 0; k < 32; ++k) b.u16(k < face.size() ? face[k] : 0);
        // Fills the extended font structure up to its 320 bytes; everything after the basic
        // LOGFONTW stays zero.
        b.zeros(320 - sizeof(LOGFONTW));
        Emit(b);
        s.kind = Kind::kFont;
        s.charset = charset;
        return;
      }
      case META_CREATEPALETTE: {
        if (n < 2) return;
        const uint32_t count = w_.word(r, 1);
        // The count comes from the data, so the entries must fit in the record before raw copies
        // them. Three entries need 4 + 12 = 16 parameter bytes.
        if (w_.param_bytes(r) < 4 + size_t{count} * 4) return;
        EmfRecordBuilder b(EMR_CREATEPALETTE);
        b.u32(ih).u16(0x300).u16(static_cast<uint16_t>(count)).raw(w_.params(r) + 4, size_t{count} * 4);
        Emit(b);
        s.kind = Kind::kPalette;
        return;
      }
      case META_CREATEREGION: {
        // No EMF object is created, as EMF has no region handles. The rectangles wait in the slot,
        // and records that use the region carry them inline.
        s.kind = Kind::kRegion;
        ReadRegion(r, &s.rects);
        return;
      }
      case META_DIBCREATEPATTERNBRUSH: {
        if (n < 2) return;
        const uint16_t style = w_.word(r, 0);
        const uint32_t usage = w_.word(r, 1);
        PackedDib dib;
        if (style == BS_PATTERN || !SplitPackedDib(w_.params(r) + 4, w_.param_bytes(r) - 4, usage, &dib)) return;
        EmfRecordBuilder b(EMR_CREATEDIBPATTERNBRUSHPT);
        // Offsets count from the start of the record: 32 bytes are the frame and these six fields,
        // the DIB header follows directly, and the pixels come after it.
        b.u32(ih).u32(usage).u32(32).u32(dib.info_size).u32(32 + dib.info_size).u32(dib.bits_size);
        b.raw(dib.info, dib.info_size).raw(dib.bits, dib.bits_size);
        Emit(b);
        s.kind = Kind::kObject;
        return;
      }
      default:  // META_CREATEPATTERNBRUSH: a device-dependent bitmap
        return;
    }
  }

  // A region object: header (22 bytes) then scans of (count, top, bottom,
  // count x values, count).
  void ReadRegion(const WmfRecordRef& r, std::vector<RECTL>* rects) {
    const uint8_t* p = w_.params(r);
    const size_t n = w_.param_bytes(r);
    if (n < 22) return;
    const uint16_t scans = rd16(p + 12);
    size_t off = 22;
    for (uint16_t s = 0; s < scans; ++s) {
      if (off + 6 > n) return;
      const uint16_t count = rd16(p + off);
      const int16_t top = static_cast<int16_t>(rd16(p + off + 2));
      const int16_t bottom = static_cast<int16_t>(rd16(p + off + 4));
      // The whole scan, including its trailing count, must fit before its values are read. With
      // count 4 it takes 6 + 8 + 2 = 16 bytes. Rectangles from earlier scans are kept when a later
      // one is cut off.
      if (off + 6 + size_t{count} * 2 + 2 > n) return;
      // Values are taken as left and right pairs sharing the scan's top and bottom, so count 4
      // gives two rectangles. An odd last value is ignored.
      for (uint16_t k = 0; k + 1 < count; k += 2) {
        const int16_t left = static_cast<int16_t>(rd16(p + off + 6 + size_t{k} * 2));
        const int16_t right = static_cast<int16_t>(rd16(p + off + 8 + size_t{k} * 2));
        rects->push_back({left, top, right, bottom});
      }
      off += 6 + size_t{count} * 2 + 2;
    }
  }

  // One WMF record covers several object kinds. A region becomes the clip, a font also sets the
  // charset for the text after it, and palettes and placeholders are skipped here because palettes
  // have a select record of their own.
  void SelectObject(uint16_t slot) {
    Slot* s = SlotAt(slot);
    if (!s) return;
    switch (s->kind) {
      case Kind::kRegion:
        SelectClip(*s);
        return;
      case Kind::kFont:
        charset_ = s->charset;
        [[fallthrough]];
      case Kind::kObject:
        Value(EMR_SELECTOBJECT, uint32_t{slot} + 1);
        return;
      default:
        return;
    }
  }

  void SelectClip(const Slot& s) {
    std::vector<uint8_t> rgn = RgnDataFromRects(s.rects);
    EmfRecordBuilder b(EMR_EXTSELECTCLIPRGN);
    b.u32(static_cast<uint32_t>(rgn.size())).u32(RGN_COPY).raw(rgn.data(), rgn.size());
    Emit(b);
  }

  void DeleteObject(uint16_t slot) {
    Slot* s = SlotAt(slot);
    if (!s) return;
    // A delete record is written only for kinds that were created in the EMF; a region or
    // placeholder has no handle there.
    if (s->kind == Kind::kObject || s->kind == Kind::kFont || s->kind == Kind::kPalette)
      Value(EMR_DELETEOBJECT, uint32_t{slot} + 1);
    // Otherwise a later palette record would address a deleted handle, or whatever object takes
    // over the slot.
    if (palette_ == slot) palette_ = -1;
    s->kind = Kind::kFree;
    s->rects.clear();
  }

  // Fills, frames, inverts or paints a stored region by copying its rectangles into the new
  // record. Nothing is written when the slot holds no region or, for fill and frame, when the
  // brush slot holds no converted object.
  void RegionPaint(const WmfRecordRef& r) {
    Slot* rgn = SlotAt(w_.word(r, 0));
    if (!rgn || rgn->kind != Kind::kRegion) return;
    std::vector<uint8_t> data = RgnDataFromRects(rgn->rects);
    // Right and bottom lie below left and top, which marks the bounds as empty; no drawing extent
    // is computed here.
    const RECTL empty{0, 0, -1, -1};
    if (r.function == META_FILLREGION || r.function == META_FRAMEREGION) {
      const uint16_t brush = w_.word(r, 1);
      Slot* b = SlotAt(brush);
      if (!b || b->kind != Kind::kObject) return;
      EmfRecordBuilder e(r.function == META_FILLREGION ? EMR_FILLRGN : EMR_FRAMERGN);
      e.rect(empty).u32(static_cast<uint32_t>(data.size())).u32(uint32_t{brush} + 1);
      // The record stores height before width, while EMF wants width first.
      if (r.function == META_FRAMEREGION) e.i32(w_.sword(r, 3)).i32(w_.sword(r, 2));
      e.raw(data.data(), data.size());
      Emit(e);
      return;
    }
    EmfRecordBuilder e(r.function == META_INVERTREGION ? EMR_INVERTRGN : EMR_PAINTRGN);
    e.rect(empty).u32(static_cast<uint32_t>(data.size())).raw(data.data(), data.size());
    Emit(e);
  }

  void Points(DWORD type, const WmfRecordRef& r) {
    const uint32_t count = w_.word(r, 0);
    // Each point is two words after the count word, so 3 points need 1 + 6 = 7. The 16-bit x, y
    // pairs have the same layout in both formats and are copied unchanged.
    if (w_.param_words(r) < 1 + size_t{count} * 2) return;
    EmfRecordBuilder b(type);
    b.rect({0, 0, -1, -1}).u32(count).raw(w_.params(r) + 2, size_t{count} * 4);
    Emit(b);
  }

  void PolyPolygon(const WmfRecordRef& r) {
    const uint32_t polys = w_.word(r, 0);
    if (w_.param_words(r) < 1 + size_t{polys}) return;
    uint64_t total = 0;
    for (uint32_t i = 0; i < polys; ++i) total += w_.word(r, 1 + i);
    // The record holds the polygon count, one count per polygon, then all points. Two polygons of
    // 3 and 4 points need 1 + 2 + 14 = 17 words. The 64-bit total keeps a large sum from wrapping
    // past this test.
    if (w_.param_words(r) < 1 + polys + total * 2) return;
    EmfRecordBuilder b(EMR_POLYPOLYGON16);
    b.rect({0, 0, -1, -1}).u32(polys).u32(static_cast<uint32_t>(total));
    for (uint32_t i = 0; i < polys; ++i) b.u32(w_.word(r, 1 + i));
    b.raw(w_.params(r) + 2 + size_t{polys} * 2, static_cast<size_t>(total) * 4);
    Emit(b);
  }

  // Handles both text records, which order their fields differently: META_TEXTOUT puts the
  // position after the string, META_EXTTEXTOUT puts it first. Both become one UTF-16 record with
  // the scales of the current mapping.
  void Text(const WmfRecordRef& r) {
    int32_t x, y;
    uint32_t options = 0, count;
    RECTL rect{0, 0, 0, 0};
    size_t string_at;  // byte offset within the parameters
    const size_t n = w_.param_bytes(r);
    if (r.function == META_TEXTOUT) {
      count = w_.word(r, 0);
      string_at = 2;
      // The string is padded to a whole word: 5 characters take 6 bytes, so y begins at byte 2 + 6
      // = 8, which is word 4.
      const size_t after = 2 + ((size_t{count} + 1) & ~size_t{1});
      if (after + 4 > n) return;
      y = w_.sword(r, after / 2);
      x = w_.sword(r, after / 2 + 1);
    } else {
      if (n < 8) return;
      y = w_.sword(r, 0);
      x = w_.sword(r, 1);
      count = w_.word(r, 2);
      options = w_.word(r, 3);
      string_at = 8;
      // The rectangle is present only when one of these flags is set, and it moves the string from
      // byte 8 to byte 16.
      if (options & (kEtoOpaque | kEtoClipped)) {
        if (n < 16) return;
        rect = {w_.sword(r, 4), w_.sword(r, 5), w_.sword(r, 6), w_.sword(r, 7)};
        string_at = 16;
      }
    }
    if (string_at + count > n) return;
    std::string_view bytes(reinterpret_cast<const char*>(w_.params(r) + string_at), count);
    std::vector<int32_t> dx_bytes;
    const size_t dx_at = string_at + ((size_t{count} + 1) & ~size_t{1});
    // Advances are optional, and only the space left in the record shows whether they are there.
    // If they do not fit completely they count as absent.
    const bool has_dx = r.function == META_EXTTEXTOUT && count > 0 && dx_at + size_t{count} * 2 <= n;
    if (has_dx)
      for (uint32_t i = 0; i < count; ++i) dx_bytes.push_back(w_.sword(r, dx_at / 2 + i));
    std::u16string text;
    std::vector<int32_t> dx;
    DecodeText(charset_, bytes, has_dx ? &dx_bytes : nullptr, &text, &dx);
    const uint32_t chars = static_cast<uint32_t>(text.size());
    // The string is padded to four bytes so the advances start aligned: 3 characters take 6 bytes,
    // rounded up to 8. This must match what pad4 adds below.
    const uint32_t string_bytes = (chars * 2 + 3) & ~3u;
    float sx, sy;
    TextScales(&sx, &sy);
    EmfRecordBuilder b(EMR_EXTTEXTOUTW);
    b.rect({0, 0, -1, -1}).u32(GM_COMPATIBLE).f32(sx).f32(sy);
    // 76 is the length of the fixed part, so the string starts there. The kEtoPdy flag is cleared
    // because the array written below has one value per character, not x and y pairs.
    b.i32(x).i32(y).u32(chars).u32(76).u32(options & ~kEtoPdy).rect(rect);
    b.u32(has_dx ? 76 + string_bytes : 0);
    for (char16_t c : text) b.u16(c);
    b.pad4();
    if (has_dx)
      for (int32_t d : dx) b.i32(d);
    Emit(b);
  }

  // A blit with a packed DIB after `words` parameter words, or a pattern
  // blit when the record has none.
  void Blit(const WmfRecordRef& r) {
    const size_t n = w_.param_words(r);
    // For these records the function's high byte is the word count of the form without a bitmap.
    // META_DIBBITBLT is 0x0940, so exactly 9 parameter words mean no bitmap, and any other length
    // is read as the form with one.
    const bool no_bitmap = w_.param_words(r) + 3 == static_cast<size_t>((r.function >> 8) + 3);
    const uint32_t rop = w_.dword(r, 0);
    auto pattern = [&](int32_t x, int32_t y, int32_t cx, int32_t cy) {
      // A blit without a source: identity transform, then zero colour, usage, offsets and sizes,
      // so only the destination and the raster operation count.
      EmfRecordBuilder b(EMR_BITBLT);
      b.rect({0, 0, -1, -1}).i32(x).i32(y).i32(cx).i32(cy).u32(rop).i32(0).i32(0);
      b.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
      Emit(b);
    };
    switch (r.function) {
      case META_PATBLT:
        if (n >= 6) pattern(w_.sword(r, 5), w_.sword(r, 4), w_.sword(r, 3), w_.sword(r, 2));
        return;
      case META_BITBLT:
      case META_DIBBITBLT:
        if (no_bitmap) {
          // This form has an unused word after the source position, so the destination fields sit
          // one word further along than in the form with a bitmap.
          if (n >= 9) pattern(w_.sword(r, 8), w_.sword(r, 7), w_.sword(r, 6), w_.sword(r, 5));
          return;
        }
        // Only the DIB variant is converted; a META_BITBLT with its device-dependent bitmap is
        // dropped.
        if (r.function == META_DIBBITBLT && n >= 8)
          DibBlit(r, 8, EMR_BITBLT, w_.sword(r, 7), w_.sword(r, 6), w_.sword(r, 5), w_.sword(r, 4),
                  w_.sword(r, 3), w_.sword(r, 2), w_.sword(r, 5), w_.sword(r, 4), rop, DIB_RGB_COLORS);
        return;
      case META_STRETCHBLT:
      case META_DIBSTRETCHBLT:
        if (no_bitmap) {
          if (n >= 11) pattern(w_.sword(r, 10), w_.sword(r, 9), w_.sword(r, 8), w_.sword(r, 7));
          return;
        }
        if (r.function == META_DIBSTRETCHBLT && n >= 10)
          DibBlit(r, 10, EMR_STRETCHBLT, w_.sword(r, 9), w_.sword(r, 8), w_.sword(r, 7), w_.sword(r, 6),
                  w_.sword(r, 5), w_.sword(r, 4), w_.sword(r, 3), w_.sword(r, 2), rop, DIB_RGB_COLORS);
        return;
      case META_STRETCHDIB:
        if (n >= 11)
          DibBlit(r, 11, EMR_STRETCHDIBITS, w_.sword(r, 10), w_.sword(r, 9), w_.sword(r, 8), w_.sword(r, 7),
                  w_.sword(r, 6), w_.sword(r, 5), w_.sword(r, 4), w_.sword(r, 3), rop, w_.word(r, 2));
        return;
      case META_SETDIBTODEV:
        if (n >= 9)
          DibBlit(r, 9, EMR_SETDIBITSTODEVICE, w_.sword(r, 8), w_.sword(r, 7), w_.sword(r, 6), w_.sword(r, 5),
                  w_.sword(r, 4), w_.sword(r, 3), w_.sword(r, 6), w_.sword(r, 5), SRCCOPY, w_.word(r, 0));
        return;
      default:
        return;
    }
  }

  void DibBlit(const WmfRecordRef& r, size_t words, DWORD type, int32_t x, int32_t y, int32_t cx, int32_t cy,
               int32_t xs, int32_t ys, int32_t cxs, int32_t cys, uint32_t rop, uint32_t usage) {
    PackedDib dib;
    // The callers have checked that the record has at least `words` parameter words, so the
    // subtraction cannot wrap. A record that ends right there leaves 0 bytes and is refused by the
    // split.
    if (!SplitPackedDib(w_.params(r) + words * 2, w_.param_bytes(r) - words * 2, usage, &dib)) return;
    EmfRecordBuilder b(type);
    b.rect({0, 0, -1, -1});
    uint32_t fixed;
    switch (type) {
      case EMR_BITBLT:
      case EMR_STRETCHBLT:
        // The fixed part sets where the DIB begins. A stretch adds the source width and height,
        // two 4-byte fields, which makes 108 out of 100.
        fixed = type == EMR_BITBLT ? 100 : 108;
        b.i32(x).i32(y).i32(cx).i32(cy).u32(rop).i32(xs).i32(ys);
        b.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(usage);
        b.u32(fixed).u32(dib.info_size).u32(fixed + dib.info_size).u32(dib.bits_size);
        if (type == EMR_STRETCHBLT) b.i32(cxs).i32(cys);
        break;
      case EMR_STRETCHDIBITS:
        fixed = 80;
        // This record puts the source rectangle before the DIB offsets and the destination size at
        // the very end, unlike the blits above.
        b.i32(x).i32(y).i32(xs).i32(ys).i32(cxs).i32(cys);
        b.u32(fixed).u32(dib.info_size).u32(fixed + dib.info_size).u32(dib.bits_size);
        b.u32(usage).u32(rop).i32(cx).i32(cy);
        break;
      default: {  // EMR_SETDIBITSTODEVICE: start scan and scan count from the record
        fixed = 76;
        b.i32(x).i32(y).i32(xs).i32(ys).i32(cx).i32(cy);
        b.u32(fixed).u32(dib.info_size).u32(fixed + dib.info_size).u32(dib.bits_size);
        b.u32(usage).u32(w_.word(r, 2)).u32(w_.word(r, 1));
        break;
      }
    }
    b.raw(dib.info, dib.info_size).raw(dib.bits, dib.bits_size);
    Emit(b);
  }

  void Escape(const WmfRecordRef& r) {
    if (w_.param_bytes(r) < 4) return;
    const uint16_t func = w_.word(r, 0);
    const uint16_t count = w_.word(r, 1);
    // The byte count is checked against the record before the data is touched; the 4 covers the
    // function and count words.
    if (size_t{count} + 4 > w_.param_bytes(r)) return;
    const uint8_t* data = w_.params(r) + 4;
    if (func == MFCOMMENT) {
      // The length test comes first because rd32 reads four bytes.
      if (count >= 4 && rd32(data) == WMFC_IDENTIFIER) return;  // embedded-EMF pieces
      EmfRecordBuilder b(EMR_GDICOMMENT);
      b.u32(count).raw(data, count);
      Emit(b);
      return;
    }
    EmfRecordBuilder b(EMR_EXTESCAPE);
    b.u32(func).u32(count).raw(data, count);
    Emit(b);
  }

  void Palette(const WmfRecordRef& r) {
    // The palette records do not name a palette; they act on the one selected last, so without a
    // selection there is nothing to change.
    if (palette_ < 0) return;
    const uint32_t ih = static_cast<uint32_t>(palette_) + 1;
    if (r.function == META_RESIZEPALETTE) {
      Pair(EMR_RESIZEPALETTE, static_cast<int32_t>(ih), w_.word(r, 0));
      return;
    }
    const uint32_t start = w_.word(r, 0), count = w_.word(r, 1);
    if (w_.param_bytes(r) < 4 + size_t{count} * 4) return;
    EmfRecordBuilder b(EMR_SETPALETTEENTRIES);
    b.u32(ih).u32(start).u32(count).raw(w_.params(r) + 4, size_t{count} * 4);
    Emit(b);
  }

  // Translates one record or drops it. Parameters are mostly stored last argument first, so y
  // comes before x and the indexes run downwards. The checks on n matter because word returns 0
  // past the end, and a short record would otherwise be drawn with made-up zeros.
  void Convert(const WmfRecordRef& r) {
    const size_t n = w_.param_words(r);
    switch (r.function) {
      case META_SETBKMODE: if (n >= 1) Value(EMR_SETBKMODE, w_.word(r, 0)); return;
      case META_SETMAPMODE:
        if (n >= 1) {
          org_.mode = w_.word(r, 0);
          Value(EMR_SETMAPMODE, w_.word(r, 0));
        }
        return;
      case META_SETROP2: if (n >= 1) Value(EMR_SETROP2, w_.word(r, 0)); return;
      case META_SETPOLYFILLMODE: if (n >= 1) Value(EMR_SETPOLYFILLMODE, w_.word(r, 0)); return;
      case META_SETSTRETCHBLTMODE: if (n >= 1) Value(EMR_SETSTRETCHBLTMODE, w_.word(r, 0)); return;
      case META_SETTEXTALIGN: if (n >= 1) Value(EMR_SETTEXTALIGN, w_.word(r, 0)); return;
      case META_SETMAPPERFLAGS: if (n >= 1) Value(EMR_SETMAPPERFLAGS, n >= 2 ? w_.dword(r, 0) : w_.word(r, 0)); return;
      case META_SETLAYOUT: if (n >= 1) Value(EMR_SETLAYOUT, w_.word(r, 0)); return;
      case META_SETTEXTCOLOR: if (n >= 2) Value(EMR_SETTEXTCOLOR, w_.dword(r, 0)); return;
      case META_SETBKCOLOR: if (n >= 2) Value(EMR_SETBKCOLOR, w_.dword(r, 0)); return;
      case META_SETTEXTJUSTIFICATION:
        if (n >= 2) Pair(EMR_SETTEXTJUSTIFICATION, w_.sword(r, 1), w_.sword(r, 0));
        return;
      case META_SETWINDOWORG:
        if (n >= 2) {
          org_.window = {w_.sword(r, 1), w_.sword(r, 0)};
          Pair(EMR_SETWINDOWORGEX, org_.window.x, org_.window.y);
        }
        return;
      case META_SETVIEWPORTORG:
        if (n >= 2) {
          org_.viewport = {w_.sword(r, 1), w_.sword(r, 0)};
          Pair(EMR_SETVIEWPORTORGEX, org_.viewport.x, org_.viewport.y);
        }
        return;
      case META_OFFSETWINDOWORG:
        if (n >= 2) {
          // EMF has no record for moving an origin, so the offset is added to the tracked origin
          // and written as an absolute one. From x 100, an offset of -30 writes 70.
          org_.window.x = Offset(org_.window.x, w_.sword(r, 1));
          org_.window.y = Offset(org_.window.y, w_.sword(r, 0));
          Pair(EMR_SETWINDOWORGEX, org_.window.x, org_.window.y);
        }
        return;
      case META_OFFSETVIEWPORTORG:
        if (n >= 2) {
          org_.viewport.x = Offset(org_.viewport.x, w_.sword(r, 1));
          org_.viewport.y = Offset(org_.viewport.y, w_.sword(r, 0));
          Pair(EMR_SETVIEWPORTORGEX, org_.viewport.x, org_.viewport.y);
        }
        return;
      case META_SETWINDOWEXT:
      case META_SETVIEWPORTEXT:
        if (n >= 2) {
          const SIZEL ext{w_.sword(r, 1), w_.sword(r, 0)};
          const bool window = r.function == META_SETWINDOWEXT;
          // Zero extents are not tracked, which keeps the last usable scale for text; the record
          // itself is still passed to Emit.
          if (ext.cx != 0 && ext.cy != 0) (window ? org_.window_ext : org_.viewport_ext) = ext;
          Pair(window ? EMR_SETWINDOWEXTEX : EMR_SETVIEWPORTEXTEX, ext.cx, ext.cy);
        }
        return;
      case META_SCALEWINDOWEXT:
      case META_SCALEVIEWPORTEXT:
        if (n >= 4) {
          SIZEL& ext = r.function == META_SCALEWINDOWEXT ? org_.window_ext : org_.viewport_ext;
          const int xn = w_.sword(r, 3), xd = w_.sword(r, 2), yn = w_.sword(r, 1), yd = w_.sword(r, 0);
          // Applies the same scaling to the tracked extent: 1000 by 3 over 2 becomes 1500. A zero
          // divisor or a zero result leaves the tracked extent as it was.
          if (xd != 0 && yd != 0) {
            const SIZEL scaled{MulDiv(ext.cx, xn, xd), MulDiv(ext.cy, yn, yd)};
            if (scaled.cx != 0 && scaled.cy != 0) ext = scaled;
          }
          EmfRecordBuilder b(r.function == META_SCALEWINDOWEXT ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
          b.i32(w_.sword(r, 3)).i32(w_.sword(r, 2)).i32(w_.sword(r, 1)).i32(w_.sword(r, 0));
          Emit(b);
        }
        return;
      case META_LINETO: if (n >= 2) Pair(EMR_LINETO, w_.sword(r, 1), w_.sword(r, 0)); return;
      case META_MOVETO: if (n >= 2) Pair(EMR_MOVETOEX, w_.sword(r, 1), w_.sword(r, 0)); return;
      case META_OFFSETCLIPRGN: if (n >= 2) Pair(EMR_OFFSETCLIPRGN, w_.sword(r, 1), w_.sword(r, 0)); return;
      case META_EXCLUDECLIPRECT: if (n >= 4) Box(EMR_EXCLUDECLIPRECT, r, 0); return;
      case META_INTERSECTCLIPRECT: if (n >= 4) Box(EMR_INTERSECTCLIPRECT, r, 0); return;
      case META_ELLIPSE: if (n >= 4) Box(EMR_ELLIPSE, r, 0); return;
      case META_RECTANGLE: if (n >= 4) Box(EMR_RECTANGLE, r, 0); return;
      case META_ROUNDRECT:
        if (n >= 6) {
          EmfRecordBuilder b(EMR_ROUNDRECT);
          b.i32(w_.sword(r, 5)).i32(w_.sword(r, 4)).i32(w_.sword(r, 3)).i32(w_.sword(r, 2));
          b.i32(w_.sword(r, 1)).i32(w_.sword(r, 0));
          Emit(b);
        }
        return;
      case META_ARC:
      case META_PIE:
      case META_CHORD:
        if (n >= 8) {
          EmfRecordBuilder b(r.function == META_ARC ? EMR_ARC : r.function == META_PIE ? EMR_PIE : EMR_CHORD);
          b.i32(w_.sword(r, 7)).i32(w_.sword(r, 6)).i32(w_.sword(r, 5)).i32(w_.sword(r, 4));
          b.i32(w_.sword(r, 3)).i32(w_.sword(r, 2)).i32(w_.sword(r, 1)).i32(w_.sword(r, 0));
          Emit(b);
        }
        return;
      case META_SETPIXEL:
        if (n >= 4) {
          EmfRecordBuilder b(EMR_SETPIXELV);
          b.i32(w_.sword(r, 3)).i32(w_.sword(r, 2)).u32(w_.dword(r, 0));
          Emit(b);
        }
        return;
      case META_FLOODFILL:
      case META_EXTFLOODFILL: {
        // The extended form has the fill type in front, which shifts the other fields by one word.
        // The plain form writes type 0, filling up to a border colour.
        const size_t k = r.function == META_EXTFLOODFILL ? 1 : 0;
        if (n >= 4 + k) {
          EmfRecordBuilder b(EMR_EXTFLOODFILL);
          b.i32(w_.sword(r, k + 3)).i32(w_.sword(r, k + 2)).u32(w_.dword(r, k)).u32(k ? w_.word(r, 0) : 0);
          Emit(b);
        }
        return;
      }
      case META_SAVEDC:
        // Saves the tracked mapping alongside the EMF state, so origins and text scales after a
        // restore match the restored state.
        saved_.push_back(org_);
        Value(EMR_SAVEDC, 0);
        return;
      case META_RESTOREDC:
        if (n >= 1) {
          const int16_t k = w_.sword(r, 0);
          // Negative values count back from the newest save: with three saved, -2 restores the
          // second and leaves one on the stack.
          if (k < 0 && static_cast<size_t>(-k) <= saved_.size()) {
            org_ = saved_[saved_.size() - static_cast<size_t>(-k)];
            saved_.resize(saved_.size() - static_cast<size_t>(-k));
          } else if (k > 0 && static_cast<size_t>(k) <= saved_.size()) {
            org_ = saved_[static_cast<size_t>(k) - 1];
            saved_.resize(static_cast<size_t>(k) - 1);
          } else {
            // Zero, or a level that was never saved, writes nothing, so the tracked mapping and
            // the output stay in step.
            return;
          }
          Value(EMR_RESTOREDC, static_cast<uint32_t>(static_cast<int32_t>(k)));
        }
        return;
      case META_POLYGON: Points(EMR_POLYGON16, r); return;
      case META_POLYLINE: Points(EMR_POLYLINE16, r); return;
      case META_POLYPOLYGON: PolyPolygon(r); return;
      case META_TEXTOUT:
      case META_EXTTEXTOUT: Text(r); return;
      case META_PATBLT:
      case META_BITBLT:
      case META_DIBBITBLT:
      case META_STRETCHBLT:
      case META_DIBSTRETCHBLT:
      case META_STRETCHDIB:
      case META_SETDIBTODEV: Blit(r); return;
      case META_ESCAPE: Escape(r); return;
      case META_CREATEPENINDIRECT:
      case META_CREATEBRUSHINDIRECT:
      case META_CREATEFONTINDIRECT:
      case META_CREATEPALETTE:
      case META_CREATEREGION:
      case META_DIBCREATEPATTERNBRUSH:
      case META_CREATEPATTERNBRUSH: CreateObject(r); return;
      case META_SELECTOBJECT: if (n >= 1) SelectObject(w_.word(r, 0)); return;
      case META_DELETEOBJECT: if (n >= 1) DeleteObject(w_.word(r, 0)); return;
      case META_SELECTCLIPREGION:
        if (n >= 1) {
          Slot* s = SlotAt(w_.word(r, 0));
          if (s && s->kind == Kind::kRegion) SelectClip(*s);
        }
        return;
      case META_FILLREGION: if (n >= 2) RegionPaint(r); return;
      case META_FRAMEREGION: if (n >= 4) RegionPaint(r); return;
      case META_INVERTREGION:
      case META_PAINTREGION: if (n >= 1) RegionPaint(r); return;
      case META_SELECTPALETTE:
        if (n >= 1) {
          const uint16_t slot = w_.word(r, 0);
          Slot* s = SlotAt(slot);
          // The selection is remembered by slot because later resize and set-entries records rely
          // on it.
          if (s && s->kind == Kind::kPalette) {
            palette_ = slot;
            Value(EMR_SELECTPALETTE, uint32_t{slot} + 1);
          }
        }
        return;
      case META_REALIZEPALETTE:
        out_.Append(EmfRecordBuilder(EMR_REALIZEPALETTE).take());
        return;
      case META_SETPALENTRIES: if (n >= 2) Palette(r); return;
      case META_RESIZEPALETTE: if (n >= 1) Palette(r); return;
      default:
        // META_SETRELABS, META_SETTEXTCHAREXTRA, META_ANIMATEPALETTE and
        // unknown functions have no EMF counterpart.
        return;
    }
  }

  const WmfFile& w_;
  const METAFILEPICT* pict_;
  ReferenceDevice dev_;
  bool prologue_;
  EmfWriter out_;
  std::vector<Slot> slots_;
  // Highest EMF handle claimed so far; 0 when no object was created.
  uint32_t max_index_ = 0;
  // Charset of the font selected last, which decides how the bytes of the next text record are
  // decoded.
  BYTE charset_ = ANSI_CHARSET;
  // Slot of the selected palette, or -1 for none.
  int palette_ = -1;
  Origins org_;
  std::vector<Origins> saved_;
};

}  // namespace

// Rebuilds an EMF that was split over several comment records. The pieces must appear in order and
// agree on their count and total size; any contradiction gives nullopt, and the caller then
// converts the drawing records instead.
std::optional<std::vector<uint8_t>> ExtractEmbeddedEmf(const WmfFile& wmf) {
  std::vector<uint8_t> emf;
  uint32_t pieces = 0, expected = 0, total = 0;
  for (const WmfRecordRef& r : wmf.records) {
    if (r.function != META_ESCAPE || wmf.param_bytes(r) < 8 || wmf.word(r, 0) != MFCOMMENT) continue;
    const uint16_t count = wmf.word(r, 1);
    const uint8_t* d = wmf.params(r) + 4;
    // Other comments may stand between the pieces, so a comment without the identifier is skipped,
    // whereas a faulty piece ends the attempt.
    if (size_t{count} + 4 > wmf.param_bytes(r) || count < 4 || rd32(d) != WMFC_IDENTIFIER) continue;
    if (count < kWmfcPieceHeaderSize) return std::nullopt;
    if (rd32(d + 4) != WMFC_COMMENT_TYPE_EMF || rd32(d + 8) != WMFC_VERSION) return std::nullopt;
    const uint32_t record_count = rd32(d + 18), current = rd32(d + 22);
    const uint32_t remaining = rd32(d + 26), size = rd32(d + 30);
    if (pieces == 0) {
      expected = record_count;
      total = size;
      // The first piece fixes the totals. The size must at least hold an EMF header, and the upper
      // limit bounds how much memory the pieces can make the buffer use.
      if (expected == 0 || total < sizeof(ENHMETAHEADER) || total > 512u * 1024 * 1024) return std::nullopt;
    }
    if (record_count != expected || size != total || pieces >= expected) return std::nullopt;
    // The subtraction cannot wrap, because count was checked against the piece header size above.
    if (current > count - kWmfcPieceHeaderSize) return std::nullopt;
    if (uint64_t{emf.size()} + current > total) return std::nullopt;
    emf.insert(emf.end(), d + kWmfcPieceHeaderSize, d + kWmfcPieceHeaderSize + current);
    // Checked after appending, so it verifies the order: for a total of 10000 with pieces of 8000
    // and 2000, the first must state 2000 remaining and the second 0.
    if (remaining != total - emf.size()) return std::nullopt;
    ++pieces;
  }
  // A series that stops early is refused here, and so is a file without any pieces.
  if (pieces == 0 || pieces != expected || emf.size() != total) return std::nullopt;
  if (!ParseEmf(emf.data(), emf.size())) return std::nullopt;
  return emf;
}

std::vector<uint8_t> ConvertWmfRecords(const WmfFile& wmf, const METAFILEPICT* pict, const ReferenceDevice& dev,
                                       bool prologue) {
  return Converter(wmf, pict, dev, prologue).Run();
}

std::vector<uint8_t> ConvertWmfToEmf(const uint8_t* data, size_t size, const METAFILEPICT* pict,
                                     const ReferenceDevice& dev) {
  auto wmf = ParseWmf(data, size);
  if (!wmf) return {};
  // The embedded EMF is returned as stored, so pict and dev have no effect on it.
  if (auto emf = ExtractEmbeddedEmf(*wmf)) return std::move(*emf);
  // Declared outside the block because pict may point into it until the conversion returns.
  std::optional<METAFILEPICT> from_placeable;
  // A picture given by the caller takes precedence; the placeable header only fills in when there
  // is none.
  if (!pict && wmf->placeable) {
    from_placeable = PictureFromPlaceable(*wmf->placeable);
    if (from_placeable) pict = &*from_placeable;
  }
  return ConvertWmfRecords(*wmf, pict, dev);
}

}  // namespace lw::metafile
