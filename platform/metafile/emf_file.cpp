/*
 * Parses an enhanced metafile held in memory and checks the counts, offsets and handles of its
 * records against each record's own size. ParseEmf checks the header, cuts the buffer to its
 * usable length and walks the records behind the header, storing the verdict of ValidateEmfRecord
 * beside each one. A record with bad contents stays in the list marked invalid, while a bad size
 * ends the walk. ValidateEmfRecord compares the size with fixed_size first, and the branches for
 * the single types rely on that when they read fixed fields without a further check. DetectEmfPlus
 * runs last, over the finished list.
 */
#include "platform/metafile/emf_file.h"

#include <cstring>

namespace lw::metafile {

namespace {

// The copy through memcpy allows any alignment. Nothing is checked here, so the caller must know
// that off + 4 lies inside the data.
uint32_t rd32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
int32_t rdi32(const uint8_t* p, size_t off) { return static_cast<int32_t>(rd32(p, off)); }
uint16_t rd16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

// off + len lies within size (no overflow: 64-bit arithmetic).
bool within(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

// Usable slots run from 1 to handles - 1: with 3 handles, 1 and 2 pass while 0 and 3 fail.
bool handle_ok(uint32_t ih, uint32_t handles) { return ih != 0 && ih < handles; }
bool handle_or_stock_ok(uint32_t ih, uint32_t handles) {
  // With the stock flag set, the remaining bits are a stock object's index and the metafile's own
  // handle count does not matter.
  if (ih & ENHMETA_STOCK_OBJECT) return (ih & ~ENHMETA_STOCK_OBJECT) <= static_cast<uint32_t>(STOCK_LAST);
  return handle_ok(ih, handles);
}

// These option bits change the layout of text records: the first drops the 16-byte rectangle of a
// small text record, the second stores one byte per character there, and the third doubles the
// size of a spacing entry.
constexpr uint32_t kEtoNoRect = 0x0100;
constexpr uint32_t kEtoSmallChars = 0x0200;
constexpr uint32_t kEtoPdy = 0x2000;

// The text of an EMRTEXT at `at`: string and spacing array inside the
// record and behind the record's fixed part.
bool text_ok(const uint8_t* r, size_t size, size_t at, size_t fixed, uint32_t char_bytes) {
  // `at` only locates the EMRTEXT; the offsets stored in it count from the start of the record.
  if (!within(at, sizeof(EMRTEXT), size)) return false;
  const uint32_t n = rd32(r, at + 8);
  const uint32_t off_string = rd32(r, at + 12);
  const uint32_t options = rd32(r, at + 16);
  const uint32_t off_dx = rd32(r, at + 36);
  // An empty string passes whatever its offsets say, so they must not be followed when the count
  // is 0.
  if (n == 0) return true;
  if (n > size) return false;
  if (off_string < fixed || !within(off_string, uint64_t{n} * char_bytes, size)) return false;
  if (off_dx != 0) {
    // With kEtoPdy each character has a horizontal and a vertical distance, two 4-byte values
    // instead of one.
    const uint64_t per = (options & kEtoPdy) ? 8 : 4;
    if (off_dx < fixed || !within(off_dx, uint64_t{n} * per, size)) return false;
  }
  return true;
}

bool points_ok(size_t size, size_t fixed, uint32_t count, uint32_t point_bytes) {
  // The product is formed in 64 bits: 0x20000000 points of 8 bytes would wrap to 0 in 32 bits and
  // pass.
  return within(fixed, uint64_t{count} * point_bytes, size);
}

bool poly_poly_ok(const uint8_t* r, size_t size, uint32_t point_bytes) {
  const uint32_t n_polys = rd32(r, 24);
  const uint32_t n_points = rd32(r, 28);
  // The table of counts must be proven inside the record before the loop below reads it.
  if (!within(32, uint64_t{n_polys} * 4, size)) return false;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n_polys; ++i) sum += rd32(r, 32 + size_t{i} * 4);
  // The sum is 64 bits wide, so counts that wrap cannot match the total by accident. For two
  // polygons of 3 and 4 points at 4 bytes each, the table fills 32 to 40 and the points 40 to 68.
  if (sum != n_points) return false;
  return within(32 + uint64_t{n_polys} * 4, uint64_t{n_points} * point_bytes, size);
}

// Bitmap present when both offsets are nonzero, as the player decides; a
// bitmap half described is refused.
bool optional_dib_ok(const uint8_t* r, size_t size, size_t at_off_bmi, uint32_t usage) {
  // Four fields in a row: offset and size of the bitmap info, then offset and size of the bits.
  // The caller passes where they begin and must have checked that all 16 bytes are there.
  const uint32_t off_bmi = rd32(r, at_off_bmi);
  const uint32_t cb_bmi = rd32(r, at_off_bmi + 4);
  const uint32_t off_bits = rd32(r, at_off_bmi + 8);
  const uint32_t cb_bits = rd32(r, at_off_bmi + 12);
  if (off_bmi == 0 || off_bits == 0) return true;
  return ValidateRecordDib(r, size, off_bmi, cb_bmi, off_bits, cb_bits, usage);
}

// Smallest size of each record type; 0 for types with no rule of their own.
uint32_t fixed_size(uint32_t type) {
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYDRAW: case EMR_POLYDRAW16:
      // 28 bytes end just behind the point count at 24, which is where points_ok expects the
      // points to start.
      return 28;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      return 32;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX: case EMR_SETBRUSHORGEX: case EMR_OFFSETCLIPRGN:
    case EMR_MOVETOEX: case EMR_LINETO: case EMR_RESIZEPALETTE: case EMR_SETTEXTJUSTIFICATION:
    case EMR_FORCEUFIMAPPING:
      return 16;
    case EMR_EOF: case EMR_SETPIXELV: case EMR_SETICMPROFILEA: case EMR_SETICMPROFILEW:
      return 20;
    case EMR_SETMAPPERFLAGS: case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR: case EMR_RESTOREDC: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT:
    case EMR_SELECTPALETTE: case EMR_SETARCDIRECTION: case EMR_SETMITERLIMIT:
    case EMR_SELECTCLIPPATH: case EMR_GDICOMMENT: case EMR_SETICMMODE: case EMR_SETCOLORSPACE:
    case EMR_DELETECOLORSPACE: case EMR_SETLAYOUT: case EMR_SETLINKEDUFIS:
      return 12;
    case EMR_SETCOLORADJUSTMENT: case EMR_SETWORLDTRANSFORM: case EMR_ROUNDRECT:
    case EMR_FILLRGN: case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
      return 32;
    case EMR_SETMETARGN: case EMR_SAVEDC: case EMR_REALIZEPALETTE: case EMR_BEGINPATH:
    case EMR_ENDPATH: case EMR_CLOSEFIGURE: case EMR_FLATTENPATH: case EMR_WIDENPATH:
    case EMR_ABORTPATH:
      return 8;
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: case EMR_CREATEBRUSHINDIRECT: case EMR_ELLIPSE: case EMR_RECTANGLE:
    case EMR_EXTFLOODFILL: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH:
    case EMR_COLORCORRECTPALETTE: case EMR_COLORMATCHTOTARGETW:
      return 24;
    case EMR_MODIFYWORLDTRANSFORM: return 36;
    case EMR_CREATEPEN: case EMR_ANGLEARC: case EMR_INVERTRGN: case EMR_PAINTRGN: return 28;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: case EMR_FRAMERGN:
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW:
      return 40;
    case EMR_CREATEPALETTE: case EMR_SETPALETTEENTRIES: return 20;
    case EMR_EXTSELECTCLIPRGN: return 16;
    case EMR_BITBLT: return 100;
    case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: return 108;
    case EMR_MASKBLT: return 128;
    case EMR_PLGBLT: return 140;
    case EMR_SETDIBITSTODEVICE: return 76;
    case EMR_STRETCHDIBITS: return 80;
    case EMR_EXTCREATEFONTINDIRECTW: return 104;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: return 76;
    case EMR_EXTCREATEPEN: return 52;
    case EMR_SMALLTEXTOUT: case EMR_GRADIENTFILL: return 36;
    case EMR_CREATECOLORSPACE: return 340;
    case EMR_CREATECOLORSPACEW: return 608;
    case EMR_PIXELFORMAT: return 48;
    // Types not listed need only the type and size fields that begin each record.
    default: return 8;
  }
}

}  // namespace

bool ValidateRecordDib(const uint8_t* r, size_t size, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                       uint32_t cb_bits, uint32_t usage) {
  // Both blocks must lie inside the record before any header field is read. The next test keeps
  // them off the record's type and size fields and guarantees the 12 bytes of the smallest header.
  if (!within(off_bmi, cb_bmi, size) || !within(off_bits, cb_bits, size)) return false;
  if (off_bmi < 8 || off_bits < 8 || cb_bmi < sizeof(BITMAPCOREHEADER)) return false;
  const uint8_t* bmi = r + off_bmi;
  const uint32_t header_size = rd32(bmi, 0);
  int64_t width, height;
  uint32_t bit_count, compression = BI_RGB, clr_used = 0;
  // A colour table entry is a 2-byte palette index or a 4-byte colour; the old core header uses
  // 3-byte colours instead.
  size_t entry_bytes = usage == DIB_PAL_COLORS ? 2 : 4;
  if (header_size == sizeof(BITMAPCOREHEADER)) {
    width = rd16(bmi, 4);
    height = rd16(bmi, 6);
    bit_count = rd16(bmi, 10);
    if (usage != DIB_PAL_COLORS) entry_bytes = 3;
  } else if (header_size >= 40 && header_size <= 124) {
    // This has to come before the reads below, which reach offset 36 while only 12 bytes are
    // assured so far.
    if (cb_bmi < header_size) return false;
    width = rdi32(bmi, 4);
    height = rdi32(bmi, 8);
    bit_count = rd16(bmi, 14);
    compression = rd32(bmi, 16);
    clr_used = rd32(bmi, 32);
  } else {
    return false;
  }
  if (cb_bmi < header_size) return false;
  // A negative height marks a top-down bitmap. The variable has 64 bits, so even the lowest 32-bit
  // value can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height == 0 || width > kMaxDibSide || height > kMaxDibSide) return false;
  // Neither side comes from more than 32 bits, so the 64-bit product cannot overflow.
  if (width * height > kMaxDibPixels) return false;
  switch (bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    case 0:
      // A depth of 0 is accepted only for JPEG and PNG, whose own data carries the pixel format.
      if (compression != BI_JPEG && compression != BI_PNG) return false;
      break;
    default: return false;
  }
  // Colour table (and the three masks of a 40-byte BI_BITFIELDS header)
  // directly behind the header, inside the record.
  uint64_t table = 0;
  if (bit_count <= 8 && bit_count > 0) {
    uint64_t entries = uint64_t{1} << bit_count;
    // The stored count can only shorten the table: an 8-bit bitmap with 16 colours used needs 16
    // entries, while 0 or anything from 256 up means all 256.
    if (clr_used != 0 && clr_used < entries) entries = clr_used;
    table = entries * entry_bytes;
  } else if (compression == BI_BITFIELDS && header_size == 40) {
    table = 12;
  }
  if (!within(uint64_t{off_bmi} + header_size, table, size)) return false;
  switch (compression) {
    case BI_RGB:
    case BI_BITFIELDS: {
      if (compression == BI_BITFIELDS && bit_count != 16 && bit_count != 32) return false;
      // Rows are padded to 4 bytes: 10 pixels of 24 bits make 240 bits, which round up to 8 words,
      // or 32 bytes.
      const uint64_t stride = ((static_cast<uint64_t>(width) * bit_count + 31) / 32) * 4;
      return stride * static_cast<uint64_t>(height) <= cb_bits;
    }
    case BI_RLE8:
      // The length of run-length data does not follow from the dimensions, so only the depth and a
      // non-empty block are checked; success says nothing about the runs themselves.
      return bit_count == 8 && cb_bits > 0;
    case BI_RLE4:
      return bit_count == 4 && cb_bits > 0;
    case BI_JPEG:
    case BI_PNG:
      return cb_bits > 0;
    default:
      return false;
  }
}

bool ValidateRecordRgnData(const uint8_t* r, size_t size, uint32_t off, uint32_t cb) {
  // The size test comes first so that the three header reads below stay inside the record.
  if (cb < sizeof(RGNDATAHEADER) || !within(off, cb, size)) return false;
  const uint32_t header_size = rd32(r, off);
  const uint32_t type = rd32(r, off + 4);
  const uint32_t count = rd32(r, off + 8);
  if (header_size != sizeof(RGNDATAHEADER) || type != RDH_RECTANGLES) return false;
  // Three rectangles need 32 + 3 * 16 = 80 bytes. A cb larger than needed is accepted.
  return uint64_t{header_size} + uint64_t{count} * sizeof(RECT) <= cb;
}

// `size` is the record's own length and `handles` the handle count from the file header; r must
// have `size` readable bytes.
bool ValidateEmfRecord(const uint8_t* r, size_t size, uint32_t handles) {
  if (size < 8 || size % 4 != 0) return false;
  const uint32_t type = rd32(r, 0);
  // The header may only be the first record; ParseEmf lists it itself and never sends it here.
  if (type == EMR_HEADER) return false;
  if (size < fixed_size(type)) return false;
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
      return points_ok(size, 28, rd32(r, 24), 8);
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      return points_ok(size, 28, rd32(r, 24), 4);
    case EMR_POLYDRAW:
      // 9 bytes per point: two 4-byte coordinates and one type byte. The 16-bit form below needs 4
      // + 1 = 5.
      return points_ok(size, 28, rd32(r, 24), 9);
    case EMR_POLYDRAW16:
      return points_ok(size, 28, rd32(r, 24), 5);
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON:
      return poly_poly_ok(r, size, 8);
    case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      return poly_poly_ok(r, size, 4);
    case EMR_EOF: {
      const uint32_t n = rd32(r, 8), off = rd32(r, 12);
      // The palette starts behind offPalEntries; nSizeLast ends the record.
      return n == 0 || (off >= 16 && within(off, uint64_t{n} * 4 + 4, size));
    }
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE:
      // Selecting may name a stock object, whereas the creating and deleting cases below accept
      // only slots of the metafile's own table.
      return handle_or_stock_ok(rd32(r, 8), handles);
    case EMR_DELETEOBJECT:
    case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_RESIZEPALETTE: case EMR_SETCOLORSPACE: case EMR_DELETECOLORSPACE:
    case EMR_CREATECOLORSPACE: case EMR_COLORCORRECTPALETTE:
      return handle_ok(rd32(r, 8), handles);
    case EMR_CREATECOLORSPACEW:
      return handle_ok(rd32(r, 8), handles) && within(608, rd32(r, 604), size);
    case EMR_CREATEPALETTE:
      // The palette structure starts at 12, which puts its 16-bit entry count at 14 and its 4-byte
      // entries at 16.
      return handle_ok(rd32(r, 8), handles) && within(16, uint64_t{rd16(r, 14)} * 4, size);
    case EMR_SETPALETTEENTRIES:
      return handle_ok(rd32(r, 8), handles) && within(20, uint64_t{rd32(r, 16)} * 4, size);
    case EMR_EXTCREATEPEN: {
      if (!handle_ok(rd32(r, 8), handles)) return false;
      // The count at 48 gives the 4-byte style entries behind the fixed part.
      if (!within(52, uint64_t{rd32(r, 48)} * 4, size)) return false;
      // Writers leave the offsets pointing at the end with sizes of 0 when
      // the pen has no pattern.
      if (rd32(r, 16) == 0 && rd32(r, 24) == 0) return true;
      return optional_dib_ok(r, size, 12, DIB_RGB_COLORS);
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      const uint32_t usage = rd32(r, 12), off_bmi = rd32(r, 16), cb_bmi = rd32(r, 20);
      const uint32_t off_bits = rd32(r, 24), cb_bits = rd32(r, 28);
      if (!handle_ok(rd32(r, 8), handles)) return false;
      // A monochrome brush is checked with plain colours whatever usage the record stores.
      if (!ValidateRecordDib(r, size, off_bmi, cb_bmi, off_bits, cb_bits,
                             type == EMR_CREATEMONOBRUSH ? DIB_RGB_COLORS : usage))
        return false;
      if (type == EMR_CREATEMONOBRUSH) {
        // The player copies the header and two colour entries.
        return within(uint64_t{off_bmi} + rd32(r, off_bmi), 8, size);
      }
      // The player copies info and bits as one block from offBmi.
      return within(off_bmi, uint64_t{cb_bmi} + cb_bits, size);
    }
    case EMR_GDICOMMENT:
      return within(12, rd32(r, 8), size);
    case EMR_FILLRGN:
      return handle_or_stock_ok(rd32(r, 28), handles) && ValidateRecordRgnData(r, size, 32, rd32(r, 24));
    case EMR_FRAMERGN:
      // A frame record has 8 more bytes ahead of its region data than a fill record, hence 40
      // instead of 32.
      return handle_or_stock_ok(rd32(r, 28), handles) && ValidateRecordRgnData(r, size, 40, rd32(r, 24));
    case EMR_INVERTRGN: case EMR_PAINTRGN:
      return ValidateRecordRgnData(r, size, 28, rd32(r, 24));
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t cb = rd32(r, 8), mode = rd32(r, 12);
      if (mode < RGN_AND || mode > RGN_COPY) return false;
      // A record without region data makes sense only as a copy, which removes the clip region;
      // the other modes need a region to combine with.
      if (cb == 0) return mode == RGN_COPY;
      return ValidateRecordRgnData(r, size, 16, cb);
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
      return optional_dib_ok(r, size, 84, rd32(r, 80));
    case EMR_MASKBLT:
      // The second description, at 112, belongs to the mask and has its usage just ahead of it at
      // 108.
      return optional_dib_ok(r, size, 84, rd32(r, 80)) && optional_dib_ok(r, size, 112, rd32(r, 108));
    case EMR_PLGBLT:
      return optional_dib_ok(r, size, 96, rd32(r, 92)) && optional_dib_ok(r, size, 124, rd32(r, 120));
    case EMR_SETDIBITSTODEVICE:
      return optional_dib_ok(r, size, 48, rd32(r, 64));
    case EMR_STRETCHDIBITS:
      return optional_dib_ok(r, size, 48, rd32(r, 64));
    case EMR_EXTTEXTOUTA:
      return text_ok(r, size, 36, 76, 1);
    case EMR_EXTTEXTOUTW:
      return text_ok(r, size, 36, 76, 2);
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
      const int32_t n = rdi32(r, 36);
      // A negative count must be refused before it is converted to an unsigned type, where it
      // would become huge.
      if (n < 0 || !within(40, uint64_t(n) * sizeof(EMRTEXT), size)) return false;
      // Strings have to lie behind the whole array and not just behind their own entry: with two
      // 40-byte entries, nothing may start before 120.
      const size_t fixed = 40 + size_t(n) * sizeof(EMRTEXT);
      for (int32_t i = 0; i < n; ++i)
        if (!text_ok(r, size, 40 + size_t(i) * sizeof(EMRTEXT), fixed, type == EMR_POLYTEXTOUTW ? 2 : 1))
          return false;
      return true;
    }
    case EMR_SMALLTEXTOUT: {
      const uint32_t n = rd32(r, 16), options = rd32(r, 20);
      // The text starts at 36 without the rectangle and at 52 with it; 5 two-byte characters after
      // a rectangle end at 62.
      const uint64_t start = 36 + ((options & kEtoNoRect) ? 0 : 16);
      return within(start, uint64_t{n} * ((options & kEtoSmallChars) ? 1 : 2), size);
    }
    case EMR_GRADIENTFILL: {
      const uint32_t n_ver = rd32(r, 24), n_tri = rd32(r, 28), mode = rd32(r, 32);
      if (mode > GRADIENT_FILL_TRIANGLE) return false;
      const uint32_t per = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
      // The index mesh follows the vertices: with 4 vertices of 16 bytes it starts at 100, and 2
      // triangles take 24 bytes more. Checking the mesh covers the vertices too, since they end
      // where it begins.
      const uint64_t mesh_at = 36 + uint64_t{n_ver} * sizeof(TRIVERTEX);
      if (!within(mesh_at, uint64_t{n_tri} * per * 4, size)) return false;
      // Each index must name an existing vertex, so a mesh with entries but no vertices fails at
      // its first one.
      for (uint64_t i = 0; i < uint64_t{n_tri} * per; ++i)
        if (rd32(r, static_cast<size_t>(mesh_at + i * 4)) >= n_ver) return false;
      return true;
    }
    case EMR_SETICMPROFILEA: case EMR_SETICMPROFILEW:
      // The lengths at 12 and 16 belong to two blocks behind the fixed part and are added in 64
      // bits so that the sum cannot wrap.
      return within(20, uint64_t{rd32(r, 12)} + rd32(r, 16), size);
    case EMR_COLORMATCHTOTARGETW:
      return within(24, uint64_t{rd32(r, 16)} + rd32(r, 20), size);
    case EMR_SETLINKEDUFIS:
      return within(12, uint64_t{rd32(r, 8)} * 8, size);
    default:
      // Types without a case, unknown ones included, pass on the size tests alone.
      return true;
  }
}

// How much of the 108-byte header a header record really holds: the later
// fields exist only when the record is long enough and no description
// starts inside them.
static size_t HeaderFieldsSize(const uint8_t* data) {
  const uint32_t header_size = rd32(data, 4);
  const uint32_t n_desc = rd32(data, 60), off_desc = rd32(data, 64);
  size_t fields = kEnhMetaHeaderMinSize;
  // The sizes are tried in rising order and the last that fits wins: a header of 160 bytes whose
  // description starts at 100 yields 100, one of 108 bytes without a description yields 108.
  for (size_t ext : {size_t{100}, sizeof(ENHMETAHEADER)})
    if (header_size >= ext && (n_desc == 0 || off_desc >= ext)) fields = ext;
  return fields;
}

// Accepts null data by returning false. `usable` is optional and is written only on success.
bool CheckEmfHeader(const uint8_t* data, size_t size, size_t* usable) {
  if (!data || size < kEnhMetaHeaderMinSize) return false;
  const uint32_t type = rd32(data, 0);
  const uint32_t header_size = rd32(data, 4);
  if (type != EMR_HEADER || rd32(data, 40) != ENHMETA_SIGNATURE) return false;
  if (header_size < kEnhMetaHeaderMinSize || header_size % 4 != 0 || header_size > size) return false;
  const uint32_t n_bytes = rd32(data, 48);
  // Together with header_size <= size this makes the usable length at least the header's, so
  // ParseEmf never cuts into the header.
  if (n_bytes < header_size) return false;
  const uint16_t handles = rd16(data, 56);
  if (handles == 0) return false;
  const uint32_t n_desc = rd32(data, 60), off_desc = rd32(data, 64);
  if (n_desc != 0 && (off_desc < kEnhMetaHeaderMinSize || !within(off_desc, uint64_t{n_desc} * 2, header_size)))
    return false;
  // The device size in pixels and in millimetres must be positive, since a scale computed from
  // them divides by these values.
  if (rdi32(data, 72) <= 0 || rdi32(data, 76) <= 0 || rdi32(data, 80) <= 0 || rdi32(data, 84) <= 0)
    return false;
  // The pixel format fields at 88 and 92 are read only when the header has them; in a shorter
  // header those bytes may be description text or the next record.
  if (HeaderFieldsSize(data) >= 100) {
    const uint32_t cb_pf = rd32(data, 88), off_pf = rd32(data, 92);
    if (cb_pf != 0 && (off_pf < kEnhMetaHeaderMinSize || !within(off_pf, cb_pf, header_size))) return false;
  }
  // A file shorter than it claims is still accepted, with the usable length cut to what is there.
  if (usable) *usable = n_bytes < size ? n_bytes : size;
  return true;
}

EmfPlusKind DetectEmfPlus(const EmfFile& file) {
  for (const auto& ref : file.records) {
    // The first valid comment record decides and later ones are not looked at. Its validity also
    // guarantees that the data behind offset 12 is inside the record.
    if (ref.type != EMR_GDICOMMENT || !ref.valid) continue;
    const uint8_t* r = file.bytes.data() + ref.offset;
    const uint32_t cb = rd32(r, 8);
    // "EMF+" and the EMF+ header record: type 0x4001, flags, size, data size.
    if (cb < 4 + 12 || rd32(r, 12) != EMFPLUS_SIGNATURE) return EmfPlusKind::kPlainEmf;
    if (rd16(r, 16) != 0x4001) return EmfPlusKind::kPlainEmf;
    // Bit 0 of the flags tells a file that also carries ordinary records for playback from one
    // that holds EMF+ only.
    return (rd16(r, 18) & 1) ? EmfPlusKind::kEmfPlusDual : EmfPlusKind::kEmfPlusOnly;
  }
  return EmfPlusKind::kPlainEmf;
}

// Returns null only when the header is refused. A walk that stops early still gives a file with
// the records read so far, so callers must look at each record's valid flag.
std::shared_ptr<const EmfFile> ParseEmf(std::vector<uint8_t> bytes) {
  size_t usable = 0;
  if (!CheckEmfHeader(bytes.data(), bytes.size(), &usable)) return nullptr;
  auto file = std::make_shared<EmfFile>();
  bytes.resize(usable);
  file->bytes = std::move(bytes);
  // The pointer is taken after the resize and the move, and the bytes must not be resized while it
  // is in use.
  const uint8_t* d = file->bytes.data();
  const uint32_t header_size = rd32(d, 4);
  std::memcpy(&file->header, d, HeaderFieldsSize(d));
  file->header.nSize = header_size;
  // The stored length is the usable one, so the header agrees with the buffer even when the file
  // was cut short.
  file->header.nBytes = static_cast<DWORD>(usable);
  file->records.push_back({0, header_size, EMR_HEADER, true});
  const uint32_t handles = file->header.nHandles;
  size_t off = header_size;
  while (off + 8 <= usable) {
    const uint32_t type = rd32(d, off);
    const uint32_t size = rd32(d, off + 4);
    // The subtraction cannot wrap because the loop condition keeps off below usable. Refusing
    // sizes under 8 also keeps the loop moving, since a size of 0 would read the same record
    // forever.
    if (size < 8 || size % 4 != 0 || size > usable - off) break;
    const bool valid = ValidateEmfRecord(d + off, size, handles);
    file->records.push_back({static_cast<uint32_t>(off), size, type, valid});
    off += size;
    // Only a valid end record stops the walk; after a malformed one it goes on with the next
    // record.
    if (type == EMR_EOF && valid) break;
  }
  file->plus_kind = DetectEmfPlus(*file);
  return file;
}

std::shared_ptr<const EmfFile> ParseEmf(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  // The bytes are copied, so the caller's buffer may go away once this returns.
  return ParseEmf(std::vector<uint8_t>(data, data + size));
}

}  // namespace lw::metafile
