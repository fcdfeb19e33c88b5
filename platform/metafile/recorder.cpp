/*
 * Turns calls made on a metafile device context into the records of an enhanced (EMF) or Windows
 * (WMF) metafile. The two create functions make the context and attach one recorder to it twice:
 * as observer, so that state changes arrive in OnChange, and as extension, where the drawing
 * functions at the end find it. Those functions check their arguments, hand the shape to the
 * recorder and paint nothing themselves. An object's creation record goes out before the first
 * record that selects it, and the number it gets there stands for it from then on. The close
 * functions ask the recorder for the finished bytes, delete the context and return a handle made
 * from those bytes.
 */
#include "platform/metafile/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/utf.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_writer.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/file_io.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_to_emf.h"

namespace lw::metafile {

namespace {

using lw::gdi::DcChange;

// What both recorders offer the drawing calls.
class Recorder : public gdi::DcObserver {
 public:
  // The order matters: EmfRecorder::Points uses the value as an index into its two tables of
  // record types.
  enum PolyKind { kPolyline, kPolylineTo, kPolygon, kPolyBezier };
  // The context being recorded, set by the create functions right after construction. The recorder
  // asks it for the current position, text extents and the logical-to-device mapping. It is a
  // plain handle, not ownership: the context holds the recorder, not the other way round.
  HDC dc = nullptr;
  virtual void LineTo(int x, int y) = 0;
  virtual void Box(bool ellipse, const RECT& r) = 0;
  virtual void RoundBox(const RECT& r, int w, int h) = 0;
  virtual void Points(PolyKind kind, const POINT* pts, size_t n) = 0;
  virtual void PolyPolygon(const POINT* pts, const INT* counts, int polygons) = 0;
  virtual void Text(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const INT* dx) = 0;
  virtual void StretchDib(int xd, int yd, int cxd, int cyd, int xs, int ys, int cxs, int cys, const uint8_t* info,
                          size_t info_size, const uint8_t* bits, size_t bits_size, UINT usage, DWORD rop) = 0;
  virtual void PatBlt(int x, int y, int w, int h, DWORD rop) = 0;
  virtual void Comment(const BYTE* data, UINT size) = 0;
};

// The recorder of a context, or null when there is none; type 0 accepts both kinds. The close
// functions and PlayMetaFile pass the type they need, because they cast the result down to
// EmfRecorder or WmfRecorder and only this check makes that cast valid.
std::shared_ptr<Recorder> FindRecorder(HDC dc, DWORD type = 0) {
  auto d = gdi::FindDc(dc);
  if (!d || !d->extension) return nullptr;
  if (d->Type() != OBJ_ENHMETADC && d->Type() != OBJ_METADC) return nullptr;
  if (type && d->Type() != type) return nullptr;
  return std::static_pointer_cast<Recorder>(d->extension);
}

// Searches the stock objects for the handle and returns its number, or -1. The test of h keeps a
// null handle from matching a stock number that has no object.
int StockIndex(HGDIOBJ h) {
  for (int i = 0; i <= STOCK_LAST; ++i)
    if (h && gdi::GdiTable::Stock(i) == h) return i;
  return -1;
}

// The mode value of a change: setters pass it in `value` and `a`.
int ModeOf(const DcChange& c) { return c.value ? static_cast<int>(c.value) : c.a; }

// A packed DIB's info and bits.
bool SplitDib(const std::vector<BYTE>& packed, UINT usage, size_t* info_size) {
  // The bits follow directly after the info, so one size splits the block. *info_size is written
  // on success alone, and the size check lets the caller compute packed.size() - info_size without
  // wrapping below zero.
  gdi::DibLayout layout;
  if (!gdi::ParseDibInfo(packed.data(), packed.size(), usage, &layout)) return false;
  if (layout.infoSize > packed.size()) return false;
  *info_size = layout.infoSize;
  return true;
}

// ---------------------------------------------------------------------------
// Enhanced metafiles

class EmfRecorder : public Recorder {
 public:
  EmfRecorder(const gdi::DeviceCaps& caps, std::string path, const RECT* frame, std::u16string description)
      : caps_(caps), path_(std::move(path)), description_(std::move(description)) {
    if (frame) frame_ = RECTL{frame->left, frame->top, frame->right, frame->bottom};
    // Index 0 of an EMF handle table belongs to the metafile itself, so it starts out taken and
    // objects are numbered from 1.
    used_.assign(1, true);
  }

  // The header is filled in last, since the bounds and the number of handles are known only when
  // the drawing is over.
  std::vector<uint8_t> Finish() {
    EmfHeaderInfo info;
    info.device = {caps_.horzRes, caps_.vertRes};
    info.millimeters = {caps_.horzSize, caps_.vertSize};
    info.description = description_;
    // Counts entry 0 too: a drawing that created one pen and one brush has three handles.
    info.handles = static_cast<uint32_t>(used_.size());
    if (has_bounds_) info.bounds = bounds_;
    // A frame given by the caller wins over the drawing's own bounds. With neither a frame nor
    // anything drawn, the frame is all zeros.
    if (frame_) {
      info.frame = *frame_;
    } else if (has_bounds_) {
      // The drawing's bounds in 0.01 mm.
      const double hx = caps_.horzSize * 100.0 / caps_.horzRes, hy = caps_.vertSize * 100.0 / caps_.vertRes;
      // Pixels times hundredths of a millimetre per pixel. On a device 320 mm and 1280 pixels wide
      // hx is 25, so a right edge at pixel 200 becomes 5000, which is 50 mm.
      info.frame = {static_cast<LONG>(std::lround(bounds_.left * hx)), static_cast<LONG>(std::lround(bounds_.top * hy)),
                    static_cast<LONG>(std::lround(bounds_.right * hx)),
                    static_cast<LONG>(std::lround(bounds_.bottom * hy))};
    } else {
      info.frame = {0, 0, 0, 0};
    }
    return w_.Finish(info);
  }
  const std::string& path() const { return path_; }

  // Translates one state change into at most one state record, written in the order the changes
  // arrive. Selections may put a creation record in front of theirs.
  void OnChange(HDC, const DcChange& c) override {
    switch (c.kind) {
      case DcChange::kSelectObject: {
        // Ensure has to run before the select record is written, because it may append the
        // creation record the selection refers to. A result of 0 means the object cannot be
        // recorded, and the selection is then left out.
        const uint32_t ih = Ensure(c.object);
        if (ih) Value(EMR_SELECTOBJECT, ih);
        return;
      }
      case DcChange::kSelectPalette: {
        const uint32_t ih = Ensure(c.object);
        if (ih) Value(EMR_SELECTPALETTE, ih);
        return;
      }
      case DcChange::kRealizePalette: Emit(EmfRecordBuilder(EMR_REALIZEPALETTE)); return;
      case DcChange::kSaveDC: Emit(EmfRecordBuilder(EMR_SAVEDC)); return;
      case DcChange::kRestoreDC: Value(EMR_RESTOREDC, static_cast<uint32_t>(c.a)); return;
      case DcChange::kSetMapMode: Value(EMR_SETMAPMODE, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetWindowOrg: Pair(EMR_SETWINDOWORGEX, c.a, c.b); return;
      case DcChange::kSetWindowExt: Pair(EMR_SETWINDOWEXTEX, c.a, c.b); return;
      case DcChange::kSetViewportOrg: Pair(EMR_SETVIEWPORTORGEX, c.a, c.b); return;
      case DcChange::kSetViewportExt: Pair(EMR_SETVIEWPORTEXTEX, c.a, c.b); return;
      case DcChange::kScaleWindowExt:
      case DcChange::kScaleViewportExt: {
        EmfRecordBuilder b(c.kind == DcChange::kScaleWindowExt ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
        // The four factors keep the order of the change here; WmfRecorder writes the same four
        // reversed.
        b.i32(c.a).i32(c.b).i32(c.c).i32(c.d);
        Emit(b);
        return;
      }
      case DcChange::kSetWorldTransform: {
        EmfRecordBuilder b(EMR_SETWORLDTRANSFORM);
        // The matrix goes out as raw bytes: XFORM is six 32-bit floats, just as the record stores
        // it.
        b.raw(&c.xform, sizeof(XFORM));
        Emit(b);
        return;
      }
      case DcChange::kModifyWorldTransform: {
        EmfRecordBuilder b(EMR_MODIFYWORLDTRANSFORM);
        b.raw(&c.xform, sizeof(XFORM)).u32(c.value);
        Emit(b);
        return;
      }
      case DcChange::kSetTextColor: Value(EMR_SETTEXTCOLOR, c.value); return;
      case DcChange::kSetBkColor: Value(EMR_SETBKCOLOR, c.value); return;
      case DcChange::kSetBkMode: Value(EMR_SETBKMODE, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetTextAlign: Value(EMR_SETTEXTALIGN, c.value); return;
      case DcChange::kSetTextJustification: Pair(EMR_SETTEXTJUSTIFICATION, c.a, c.b); return;
      case DcChange::kSetROP2: Value(EMR_SETROP2, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetPolyFillMode: Value(EMR_SETPOLYFILLMODE, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetStretchBltMode: Value(EMR_SETSTRETCHBLTMODE, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetArcDirection: Value(EMR_SETARCDIRECTION, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kSetMiterLimit: {
        EmfRecordBuilder b(EMR_SETMITERLIMIT);
        b.f32(c.f);
        Emit(b);
        return;
      }
      case DcChange::kSetBrushOrg: Pair(EMR_SETBRUSHORGEX, c.a, c.b); return;
      case DcChange::kMoveTo: Pair(EMR_MOVETOEX, c.a, c.b); return;
      case DcChange::kSetLayout: Value(EMR_SETLAYOUT, c.value); return;
      case DcChange::kSetMapperFlags: Value(EMR_SETMAPPERFLAGS, c.value); return;
      case DcChange::kSetICMMode: Value(EMR_SETICMMODE, static_cast<uint32_t>(ModeOf(c))); return;
      case DcChange::kIntersectClipRect:
      case DcChange::kExcludeClipRect: {
        EmfRecordBuilder b(c.kind == DcChange::kIntersectClipRect ? EMR_INTERSECTCLIPRECT : EMR_EXCLUDECLIPRECT);
        b.i32(c.a).i32(c.b).i32(c.c).i32(c.d);
        Emit(b);
        return;
      }
      case DcChange::kOffsetClipRgn: Pair(EMR_OFFSETCLIPRGN, c.a, c.b); return;
      case DcChange::kSetMetaRgn: Emit(EmfRecordBuilder(EMR_SETMETARGN)); return;
      case DcChange::kSelectClipRgn: {
        const int mode = ModeOf(c);
        std::vector<BYTE> data;
        // A null region means that the clipping is to be reset, and data stays empty for it. A
        // handle that no longer names a region writes no record at all.
        if (c.object) {
          auto r = gdi::GdiTable::FindAs<gdi::RegionObject>(c.object, OBJ_REGION);
          if (!r) return;
          data = gdi::RegionToData(r->region);
        }
        EmfRecordBuilder b(EMR_EXTSELECTCLIPRGN);
        // With no region data the mode is forced to RGN_COPY, the one mode that may go without a
        // region: it puts the default clipping back.
        b.u32(static_cast<uint32_t>(data.size())).u32(static_cast<uint32_t>(data.empty() ? RGN_COPY : mode));
        b.raw(data.data(), data.size());
        Emit(b);
        return;
      }
      case DcChange::kSetColorAdjustment: {
        COLORADJUSTMENT ca{};
        // The settings are read back from the context rather than taken from the change.
        GetColorAdjustment(dc, &ca);
        EmfRecordBuilder b(EMR_SETCOLORADJUSTMENT);
        b.raw(&ca, sizeof ca);
        Emit(b);
        return;
      }
      default:
        // The graphics mode and the character extra have no record; colour
        // spaces are not recorded.
        return;
    }
  }

  void LineTo(int x, int y) override {
    POINT cur{};
    // The line starts at the current position, which must count towards the bounds. This is why
    // the drawing function LineTo calls the recorder before it moves the position.
    GetCurrentPositionEx(dc, &cur);
    const POINT pts[2] = {cur, {x, y}};
    Bound(pts, 2);
    Pair(EMR_LINETO, x, y);
  }
  void Box(bool ellipse, const RECT& r) override {
    // The call is made for its effect on the header's bounds; the record itself holds just the
    // logical rectangle.
    Bound(r);
    EmfRecordBuilder b(ellipse ? EMR_ELLIPSE : EMR_RECTANGLE);
    b.i32(r.left).i32(r.top).i32(r.right).i32(r.bottom);
    Emit(b);
  }
  void RoundBox(const RECT& r, int w, int h) override {
    Bound(r);
    EmfRecordBuilder b(EMR_ROUNDRECT);
    b.i32(r.left).i32(r.top).i32(r.right).i32(r.bottom).i32(w).i32(h);
    Emit(b);
  }
  void Points(PolyKind kind, const POINT* pts, size_t n) override {
    // Both tables follow the order of PolyKind: polyline, polyline-to, polygon, Bezier.
    static constexpr DWORD k16[] = {EMR_POLYLINE16, EMR_POLYLINETO16, EMR_POLYGON16, EMR_POLYBEZIER16};
    static constexpr DWORD k32[] = {EMR_POLYLINE, EMR_POLYLINETO, EMR_POLYGON, EMR_POLYBEZIER};
    const RECTL dev = Bound(pts, n);
    // The 16-bit form takes 4 bytes a point instead of 8, but one coordinate out of range puts the
    // whole record into the 32-bit form.
    const bool small = Fits16(pts, n);
    EmfRecordBuilder b(small ? k16[kind] : k32[kind]);
    b.rect(dev).u32(static_cast<uint32_t>(n));
    WritePoints(b, pts, n, small);
    Emit(b);
  }
  void PolyPolygon(const POINT* pts, const INT* counts, int polygons) override {
    size_t total = 0;
    // The points of all polygons lie one after another, so the sum of the counts is the length of
    // pts. The drawing function has already refused counts below 2, so the cast cannot turn a
    // negative count into a huge one.
    for (int i = 0; i < polygons; ++i) total += static_cast<size_t>(counts[i]);
    const RECTL dev = Bound(pts, total);
    const bool small = Fits16(pts, total);
    EmfRecordBuilder b(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
    // The reader needs both totals before the arrays: first the number of polygons, then the
    // number of points, then one count per polygon, then the points.
    b.rect(dev).u32(static_cast<uint32_t>(polygons)).u32(static_cast<uint32_t>(total));
    for (int i = 0; i < polygons; ++i) b.u32(static_cast<uint32_t>(counts[i]));
    WritePoints(b, pts, total, small);
    Emit(b);
  }
  void Text(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const INT* dx) override {
    const uint32_t n = static_cast<uint32_t>(text.size());
    std::vector<INT> advances;
    if (dx) {
      advances.assign(dx, dx + n);
    } else if (n) {
      // Windows records the advances it drew with.
      std::vector<INT> cumulative(n);
      SIZE size{};
      // Fills cumulative with the width of the text up to and including each character. If it
      // fails, advances stays empty and the record says that it has none.
      if (GetTextExtentExPointW(dc, text.data(), static_cast<int>(n), 0, nullptr, cumulative.data(), &size)) {
        advances.resize(n);
        // Differences of neighbouring widths give the single advances: 7, 12, 20 becomes 7, 5, 8.
        for (uint32_t i = 0; i < n; ++i) advances[i] = cumulative[i] - (i ? cumulative[i - 1] : 0);
      }
    }
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(n), &extent);
    const RECTL dev = Bound(RECT{x, y, x + extent.cx, y + extent.cy});
    // Two bytes per character, rounded up to a multiple of 4. Three characters take 6 bytes and
    // are counted as 8, so the advances begin at 76 + 8 = 84.
    const uint32_t string_bytes = (n * 2 + 3) & ~3u;
    // In the compatible graphics mode the record states 0.01 mm per logical
    // unit; in the advanced mode the scales are 0.
    const int mode = GetGraphicsMode(dc);
    float sx = 0, sy = 0;
    if (mode == GM_COMPATIBLE) {
      const XFORM m = gdi::FindDc(dc)->FullXform();
      // The page and world scale times the device's hundredths of a millimetre per pixel. With a
      // scale of 1 on a device of 320 mm and 1280 pixels this is 25.
      sx = static_cast<float>(m.eM11 * caps_.horzSize * 100.0 / caps_.horzRes);
      sy = static_cast<float>(m.eM22 * caps_.vertSize * 100.0 / caps_.vertRes);
    }
    EmfRecordBuilder b(EMR_EXTTEXTOUTW);
    b.rect(dev).u32(static_cast<uint32_t>(mode)).f32(sx).f32(sy);
    // 76 is the offset of the string from the start of the record: 8 bytes of type and size, 16 of
    // bounds, 12 of mode and scales, and 40 for the text fields written from here to the advances'
    // offset. A field added in between would shift it.
    b.i32(x).i32(y).u32(n).u32(76).u32(options);
    // The rectangle's place in the record is fixed, so without one an empty rectangle, with right
    // and bottom below left and top, fills the space.
    if (rect)
      b.i32(rect->left).i32(rect->top).i32(rect->right).i32(rect->bottom);
    else
      b.i32(0).i32(0).i32(-1).i32(-1);
    // Offset 0 states that no advances follow. Otherwise it must agree with the padding below,
    // which brings the string to string_bytes.
    b.u32(advances.empty() ? 0 : 76 + string_bytes);
    for (char16_t ch : text) b.u16(ch);
    b.pad4();
    for (INT a : advances) b.i32(a);
    Emit(b);
  }
  void StretchDib(int xd, int yd, int cxd, int cyd, int xs, int ys, int cxs, int cys, const uint8_t* info,
                  size_t info_size, const uint8_t* bits, size_t bits_size, UINT usage, DWORD rop) override {
    const RECTL dev = Bound(RECT{xd, yd, xd + cxd, yd + cyd});
    EmfRecordBuilder b(EMR_STRETCHDIBITS);
    b.rect(dev).i32(xd).i32(yd).i32(xs).i32(ys).i32(cxs).i32(cys);
    // 80 is the size of the fixed part: 8 bytes of type and size, 16 of bounds, 24 for the six
    // numbers above and 32 for these eight fields. The info starts there and the bits right behind
    // it, so an info of 40 bytes puts the bits at 120.
    b.u32(80).u32(static_cast<uint32_t>(info_size)).u32(static_cast<uint32_t>(80 + info_size));
    b.u32(static_cast<uint32_t>(bits_size)).u32(usage).u32(rop).i32(cxd).i32(cyd);
    b.raw(info, info_size).raw(bits, bits_size);
    Emit(b);
  }
  void PatBlt(int x, int y, int w, int h, DWORD rop) override {
    const RECTL dev = Bound(RECT{x, y, x + w, y + h});
    // EMF has no record of its own for a pattern fill; it is a BITBLT without a source bitmap.
    EmfRecordBuilder b(EMR_BITBLT);
    b.rect(dev).i32(x).i32(y).i32(w).i32(h).u32(rop).i32(0).i32(0);
    // The source part of the record, which must be present even when unused: an identity
    // transform, then background colour, usage and the offsets and sizes of the bitmap, all 0.
    // Zero sizes tell the player that there is no source.
    b.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    Emit(b);
  }
  void Comment(const BYTE* data, UINT size) override {
    EmfRecordBuilder b(EMR_GDICOMMENT);
    b.u32(size).raw(data, size);
    Emit(b);
  }

 private:
  void Emit(EmfRecordBuilder b) { w_.Append(b); }
  void Value(DWORD type, uint32_t v) {
    EmfRecordBuilder b(type);
    b.u32(v);
    w_.Append(b);
  }
  void Pair(DWORD type, int32_t a, int32_t c) {
    EmfRecordBuilder b(type);
    b.i32(a).i32(c);
    w_.Append(b);
  }

  // True when all coordinates fit a signed 16-bit number, and also for no points. A single x of
  // 40000 makes it false.
  static bool Fits16(const POINT* pts, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (pts[i].x < -32768 || pts[i].x > 32767 || pts[i].y < -32768 || pts[i].y > 32767) return false;
    return true;
  }
  static void WritePoints(EmfRecordBuilder& b, const POINT* pts, size_t n, bool small) {
    for (size_t i = 0; i < n; ++i) {
      if (small)
        b.u16(static_cast<uint16_t>(pts[i].x)).u16(static_cast<uint16_t>(pts[i].y));
      else
        b.i32(pts[i].x).i32(pts[i].y);
    }
  }

  // Device bounds of logical points; the header's bounds grow with them.
  RECTL Bound(const POINT* pts, size_t n) {
    RECTL r{0, 0, -1, -1};
    // No points give the empty rectangle for the record and leave the header's bounds alone.
    if (n == 0) return r;
    // LPtoDP converts in place, and the caller still has to write the logical points, so a copy is
    // converted.
    std::vector<POINT> dev(pts, pts + n);
    LPtoDP(dc, dev.data(), static_cast<int>(n));
    // Starting from the first point rather than from zeros keeps the origin out of the result: the
    // points (10,10) and (20,30) give 10, 10, 20, 30.
    r = {dev[0].x, dev[0].y, dev[0].x, dev[0].y};
    for (const POINT& p : dev) {
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
    // The first shape replaces the initial value of bounds_ instead of being merged with it;
    // merging would pull the corner 0, 0 into every drawing.
    if (!has_bounds_) {
      bounds_ = r;
      has_bounds_ = true;
    } else {
      bounds_.left = std::min(bounds_.left, r.left);
      bounds_.top = std::min(bounds_.top, r.top);
      bounds_.right = std::max(bounds_.right, r.right);
      bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    }
    return r;
  }
  RECTL Bound(const RECT& r) {
    // All four corners are converted, because under a rotation two opposite corners no longer span
    // the rectangle's device bounds.
    const POINT corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    return Bound(corners, 4);
  }

  // The handle index of an object, writing its creation record the first
  // time; stock objects by their number with the high bit; 0 when the
  // object cannot be recorded.
  uint32_t Ensure(HGDIOBJ h) {
    const int stock = StockIndex(h);
    // The high bit also keeps stock object 0 apart from the 0 that reports failure.
    if (stock >= 0) return ENHMETA_STOCK_OBJECT | static_cast<uint32_t>(stock);
    auto it = index_.find(h);
    if (it != index_.end()) return it->second;
    // The index is only looked up here, not yet taken; the failure returns below leave it free for
    // the next object.
    const uint32_t ih = FreeIndex();
    // A placeholder: each case that goes on to the append replaces it with a builder of the proper
    // record type.
    EmfRecordBuilder b(0);
    switch (GetObjectType(h)) {
      case OBJ_PEN: {
        LOGPEN lp{};
        if (GetObjectA(h, sizeof lp, &lp) != static_cast<int>(sizeof lp)) return 0;
        b = EmfRecordBuilder(EMR_CREATEPEN);
        // The width is stored as a point of which only x counts, so y is written as 0.
        b.u32(ih).u32(lp.lopnStyle).i32(lp.lopnWidth.x).i32(0).u32(lp.lopnColor);
        break;
      }
      case OBJ_EXTPEN: {
        auto p = gdi::GdiTable::FindAs<gdi::ExtPenObject>(h, OBJ_EXTPEN);
        if (!p) return 0;
        UINT brush = p->brushStyle;
        // The record below carries no bitmap, so a pen with a pattern brush is written as a solid
        // one of the pen's colour.
        if (brush != BS_SOLID && brush != BS_NULL && brush != BS_HATCHED) brush = BS_SOLID;
        b = EmfRecordBuilder(EMR_EXTCREATEPEN);
        // After the index come the offsets and sizes of the info and the bits, all 0 as there is
        // no bitmap.
        b.u32(ih).u32(0).u32(0).u32(0).u32(0);
        b.u32(p->style).u32(p->width).u32(brush).u32(p->color);
        b.u32(brush == BS_HATCHED ? static_cast<uint32_t>(p->hatch) : 0);
        b.u32(static_cast<uint32_t>(p->entries.size()));
        // The dash lengths follow their count; a pen without custom dashes has a count of 0 and
        // writes none.
        for (DWORD e : p->entries) b.u32(e);
        break;
      }
      case OBJ_BRUSH: {
        auto br = gdi::GdiTable::FindAs<gdi::BrushObject>(h, OBJ_BRUSH);
        if (!br) return 0;
        size_t info_size = 0;
        if ((br->style == BS_DIBPATTERN || br->style == BS_DIBPATTERNPT) &&
            SplitDib(br->packedDib, br->dibUsage, &info_size)) {
          const size_t bits = br->packedDib.size() - info_size;
          b = EmfRecordBuilder(EMR_CREATEDIBPATTERNBRUSHPT);
          // 32 is the fixed part: 8 bytes of type and size plus six 4-byte fields. A packed DIB of
          // 168 bytes with an info of 40 gets its info at 32 and its 128 bytes of bits at 72.
          b.u32(ih).u32(br->dibUsage).u32(32).u32(static_cast<uint32_t>(info_size));
          b.u32(static_cast<uint32_t>(32 + info_size)).u32(static_cast<uint32_t>(bits));
          b.raw(br->packedDib.data(), br->packedDib.size());
          break;
        }
        UINT style = br->style;
        // What is left over, including a pattern whose DIB could not be split, becomes a solid
        // brush of the stored colour, as this record knows just these three styles.
        if (style != BS_SOLID && style != BS_NULL && style != BS_HATCHED) style = BS_SOLID;
        b = EmfRecordBuilder(EMR_CREATEBRUSHINDIRECT);
        b.u32(ih).u32(style).u32(br->color).u32(style == BS_HATCHED ? static_cast<uint32_t>(br->hatch) : 0);
        break;
      }
      case OBJ_FONT: {
        auto f = gdi::GdiTable::FindAs<gdi::FontObject>(h, OBJ_FONT);
        if (!f) return 0;
        b = EmfRecordBuilder(EMR_EXTCREATEFONTINDIRECTW);
        // LOGFONTW takes 92 bytes; zeros fill the rest of the 320-byte font structure that the
        // record has room for.
        b.u32(ih).raw(&f->logfont, sizeof(LOGFONTW)).zeros(320 - sizeof(LOGFONTW));
        break;
      }
      case OBJ_PAL: {
        auto p = gdi::GdiTable::FindAs<gdi::PaletteObject>(h, OBJ_PAL);
        if (!p) return 0;
        b = EmfRecordBuilder(EMR_CREATEPALETTE);
        // 0x300 is the version a LOGPALETTE begins with; the entry count follows as a 16-bit
        // number.
        b.u32(ih).u16(0x300).u16(static_cast<uint16_t>(p->entries.size()));
        b.raw(p->entries.data(), p->entries.size() * sizeof(PALETTEENTRY));
        break;
      }
      default:
        return 0;
    }
    w_.Append(b);
    // Taken only now that the creation record is written, so an index in use always has its record
    // in the file.
    used_[ih] = true;
    index_[h] = ih;
    return ih;
  }
  // The lowest free index from 1 up; the table grows by one free entry when there is none. The
  // caller marks it as used.
  uint32_t FreeIndex() {
    for (size_t i = 1; i < used_.size(); ++i)
      if (!used_[i]) return static_cast<uint32_t>(i);
    used_.push_back(false);
    return static_cast<uint32_t>(used_.size() - 1);
  }

  gdi::DeviceCaps caps_;
  // Empty when the metafile is to stay in memory only.
  std::string path_;
  // The caller's frame in 0.01 mm, unset when the drawing's bounds are to decide.
  std::optional<RECTL> frame_;
  std::u16string description_;
  EmfWriter w_;
  // Index of each object recorded so far, by handle. Stock objects are not entered.
  std::map<HGDIOBJ, uint32_t> index_;
  std::vector<bool> used_;
  // Union of the device bounds of what was drawn; meaningful only once has_bounds_ is set.
  RECTL bounds_{0, 0, -1, -1};
  bool has_bounds_ = false;
};

// ---------------------------------------------------------------------------
// Windows metafiles

class WmfRecorder : public Recorder {
 public:
  explicit WmfRecorder(std::string path) : path_(std::move(path)) {}

  std::vector<uint8_t> Finish() {
    std::vector<uint8_t> out(kMetaHeaderSize);
    // The end record goes into body_ before the copy, so that the size and the longest record in
    // the header take it into account. As it stays in body_, Finish is to be called once.
    Record(META_EOF, {});
    out.insert(out.end(), body_.begin(), body_.end());
    METAHEADER h{};
    // 1 marks a metafile in memory, 2 one on disk.
    h.mtType = path_.empty() ? 1 : 2;
    // Sizes in a Windows metafile count 16-bit words: 9 words are the 18 bytes of the header.
    h.mtHeaderSize = 9;
    h.mtVersion = 0x300;
    // Exact, as records are padded to whole words. A metafile without any drawing has 18 + 6
    // bytes, that is 12 words.
    h.mtSize = static_cast<DWORD>(out.size() / 2);
    // Freed slots are reused and the list does not shrink, so its length is the largest number of
    // slots in use at once, which a player needs for its table.
    h.mtNoObjects = static_cast<WORD>(slots_.size());
    h.mtMaxRecord = max_record_;
    std::memcpy(out.data(), &h, sizeof h);
    return out;
  }
  const std::string& path() const { return path_; }

  void OnChange(HDC, const DcChange& c) override {
    // Keeps the low 16 bits, so a negative number such as -1 is stored as 0xFFFF.
    auto w = [](int v) { return static_cast<uint16_t>(v); };
    switch (c.kind) {
      case DcChange::kSelectObject: {
        const int slot = Ensure(c.object);
        // Slot 0 is an ordinary slot here, so failure is -1 and not 0 as in the enhanced recorder.
        if (slot >= 0) Record(META_SELECTOBJECT, {w(slot)});
        return;
      }
      case DcChange::kSelectPalette: {
        const int slot = Ensure(c.object);
        if (slot >= 0) Record(META_SELECTPALETTE, {w(slot)});
        return;
      }
      case DcChange::kRealizePalette: Record(META_REALIZEPALETTE, {}); return;
      case DcChange::kSaveDC: Record(META_SAVEDC, {}); return;
      case DcChange::kRestoreDC: Record(META_RESTOREDC, {w(c.a)}); return;
      case DcChange::kSetMapMode: Record(META_SETMAPMODE, {w(ModeOf(c))}); return;
      // Windows-metafile records list the arguments of the call from last to first, so y comes
      // before x here and in the records below.
      case DcChange::kSetWindowOrg: Record(META_SETWINDOWORG, {w(c.b), w(c.a)}); return;
      case DcChange::kSetWindowExt: Record(META_SETWINDOWEXT, {w(c.b), w(c.a)}); return;
      case DcChange::kSetViewportOrg: Record(META_SETVIEWPORTORG, {w(c.b), w(c.a)}); return;
      case DcChange::kSetViewportExt: Record(META_SETVIEWPORTEXT, {w(c.b), w(c.a)}); return;
      case DcChange::kScaleWindowExt:
        Record(META_SCALEWINDOWEXT, {w(c.d), w(c.c), w(c.b), w(c.a)});
        return;
      case DcChange::kScaleViewportExt:
        Record(META_SCALEVIEWPORTEXT, {w(c.d), w(c.c), w(c.b), w(c.a)});
        return;
      // 32-bit values are the exception to the reversed order: low word first.
      case DcChange::kSetTextColor: Record(META_SETTEXTCOLOR, {Lo(c.value), Hi(c.value)}); return;
      case DcChange::kSetBkColor: Record(META_SETBKCOLOR, {Lo(c.value), Hi(c.value)}); return;
      case DcChange::kSetBkMode: Record(META_SETBKMODE, {w(ModeOf(c))}); return;
      case DcChange::kSetTextAlign: Record(META_SETTEXTALIGN, {Lo(c.value), Hi(c.value)}); return;
      case DcChange::kSetTextCharacterExtra: Record(META_SETTEXTCHAREXTRA, {w(c.a)}); return;
      case DcChange::kSetTextJustification: Record(META_SETTEXTJUSTIFICATION, {w(c.b), w(c.a)}); return;
      case DcChange::kSetROP2: Record(META_SETROP2, {w(ModeOf(c))}); return;
      case DcChange::kSetPolyFillMode: Record(META_SETPOLYFILLMODE, {w(ModeOf(c))}); return;
      case DcChange::kSetStretchBltMode: Record(META_SETSTRETCHBLTMODE, {w(ModeOf(c))}); return;
      case DcChange::kMoveTo: Record(META_MOVETO, {w(c.b), w(c.a)}); return;
      case DcChange::kSetMapperFlags: Record(META_SETMAPPERFLAGS, {Lo(c.value), Hi(c.value)}); return;
      case DcChange::kSetLayout: Record(META_SETLAYOUT, {Lo(c.value), Hi(c.value)}); return;
      case DcChange::kIntersectClipRect:
        Record(META_INTERSECTCLIPRECT, {w(c.d), w(c.c), w(c.b), w(c.a)});
        return;
      case DcChange::kExcludeClipRect: Record(META_EXCLUDECLIPRECT, {w(c.d), w(c.c), w(c.b), w(c.a)}); return;
      case DcChange::kOffsetClipRgn: Record(META_OFFSETCLIPRGN, {w(c.b), w(c.a)}); return;
      default:
        // World transforms, the graphics mode, meta and clip regions, colour
        // management and arc direction have no Windows-metafile record.
        return;
    }
  }

  void LineTo(int x, int y) override { Record(META_LINETO, {W(y), W(x)}); }
  void Box(bool ellipse, const RECT& r) override {
    // Last argument first again: bottom, right, top, left.
    Record(ellipse ? META_ELLIPSE : META_RECTANGLE, {W(r.bottom), W(r.right), W(r.top), W(r.left)});
  }
  void RoundBox(const RECT& r, int wd, int ht) override {
    Record(META_ROUNDRECT, {W(ht), W(wd), W(r.bottom), W(r.right), W(r.top), W(r.left)});
  }
  void Points(PolyKind kind, const POINT* pts, size_t n) override {
    if (kind == kPolylineTo || kind == kPolyBezier) kind = kPolyline;  // no such records: drawn as lines
    // Point arrays are not reversed: the count comes first, then x and y of each point in order.
    std::vector<uint16_t> p{static_cast<uint16_t>(n)};
    for (size_t i = 0; i < n; ++i) {
      p.push_back(W(pts[i].x));
      p.push_back(W(pts[i].y));
    }
    Record(kind == kPolygon ? META_POLYGON : META_POLYLINE, p);
  }
  void PolyPolygon(const POINT* pts, const INT* counts, int polygons) override {
    std::vector<uint16_t> p{static_cast<uint16_t>(polygons)};
    size_t total = 0;
    // All the counts come first; the points of all polygons follow in one run.
    for (int i = 0; i < polygons; ++i) {
      p.push_back(static_cast<uint16_t>(counts[i]));
      total += static_cast<size_t>(counts[i]);
    }
    for (size_t i = 0; i < total; ++i) {
      p.push_back(W(pts[i].x));
      p.push_back(W(pts[i].y));
    }
    Record(META_POLYPOLYGON, p);
  }
  void Text(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const INT* dx) override {
    // Bytes in the code page of the selected font's character set, one
    // advance per byte (a double-byte character's second byte gets 0).
    BYTE charset = ANSI_CHARSET;
    if (auto f = gdi::GdiTable::FindAs<gdi::FontObject>(GetCurrentObject(dc, OBJ_FONT), OBJ_FONT))
      charset = f->logfont.lfCharSet;
    UINT cp = CodePageFromCharset(charset);
    if (!IsValidCodePage(cp)) cp = 1252;
    std::string bytes;
    std::vector<int16_t> byte_dx;
    for (size_t i = 0; i < text.size(); ++i) {
      const int16_t adv = dx ? static_cast<int16_t>(dx[i]) : 0;
      std::string part;
      // Symbol fonts keep their glyphs at U+F000 to U+F0FF, and the low byte is the font's own
      // code: U+F041 becomes 0x41.
      if (cp == CP_SYMBOL && text[i] >= 0xF000 && text[i] <= 0xF0FF) {
        bytes.push_back(static_cast<char>(text[i] & 0xFF));
        byte_dx.push_back(adv);
        continue;
      }
      // A character the code page cannot express still yields one byte and one advance, so that
      // both lists keep the same length.
      if (!lw::encode_code_page(cp, text.substr(i, 1), part) || part.empty()) {
        bytes.push_back('?');
        byte_dx.push_back(adv);
        continue;
      }
      for (size_t k = 0; k < part.size(); ++k) {
        bytes.push_back(part[k]);
        // The whole advance stays with the first byte: an advance of 12 on a two-byte character is
        // stored as 12, 0, and the sum is unchanged.
        byte_dx.push_back(k == 0 ? adv : 0);
      }
    }
    ByteParams p;
    // The count is that of the encoded bytes, which can exceed the number of characters.
    p.Word(W(y)).Word(W(x)).Word(static_cast<uint16_t>(bytes.size())).Word(static_cast<uint16_t>(options));
    // The rectangle is in the record only if one of the options ETO_OPAQUE (2) and ETO_CLIPPED (4)
    // is set, since a reader goes by these bits. It is stored left, top, right, bottom.
    if (rect && (options & 6)) p.Word(W(rect->left)).Word(W(rect->top)).Word(W(rect->right)).Word(W(rect->bottom));
    // An odd number of bytes gets a zero byte behind it, so that the advances start on a word. The
    // count above does not include it.
    p.Bytes(bytes.data(), bytes.size()).Pad();
    if (dx)
      for (int16_t d : byte_dx) p.Word(static_cast<uint16_t>(d));
    RecordBytes(META_EXTTEXTOUT, p.b);
  }
  void StretchDib(int xd, int yd, int cxd, int cyd, int xs, int ys, int cxs, int cys, const uint8_t* info,
                  size_t info_size, const uint8_t* bits, size_t bits_size, UINT usage, DWORD rop) override {
    ByteParams p;
    p.Word(Lo(rop)).Word(Hi(rop)).Word(static_cast<uint16_t>(usage));
    // The source rectangle comes before the destination, and each is written from height back to
    // x.
    p.Word(W(cys)).Word(W(cxs)).Word(W(ys)).Word(W(xs)).Word(W(cyd)).Word(W(cxd)).Word(W(yd)).Word(W(xd));
    p.Bytes(info, info_size).Bytes(bits, bits_size);
    RecordBytes(META_STRETCHDIB, p.b);
  }
  void PatBlt(int x, int y, int wd, int ht, DWORD rop) override {
    Record(META_PATBLT, {Lo(rop), Hi(rop), W(ht), W(wd), W(y), W(x)});
  }
  void Comment(const BYTE* data, UINT size) override {
    // The length field is a single word, so longer data is not recorded.
    if (size > 0xFFFF) return;
    ByteParams p;
    p.Word(MFCOMMENT).Word(static_cast<uint16_t>(size)).Bytes(data, size);
    RecordBytes(META_ESCAPE, p.b);
  }

  // Copies the records of another metafile, its objects renumbered into this
  // recorder's slots; objects it leaves behind are deleted at its end.
  void CopyFrom(const WmfFile& src) {
    std::vector<int> map;  // source slot -> own slot, -1 when free
    auto take_src = [&]() {
      for (size_t i = 0; i < map.size(); ++i)
        if (map[i] < 0) return static_cast<int>(i);
      map.push_back(-1);
      return static_cast<int>(map.size() - 1);
    };
    // Gives -1 for a source slot out of range or free; the records that refer to one are skipped
    // below.
    auto mapped = [&](uint16_t s) { return s < map.size() ? map[s] : -1; };
    for (const WmfRecordRef& r : src.records) {
      // A copy, because the object numbers in it are rewritten and the source must stay as it is.
      std::vector<uint8_t> params(src.params(r), src.params(r) + src.param_bytes(r));
      auto set_word = [&](size_t i, int v) {
        // Leaves the parameters alone if they are too short to hold the word.
        if (i * 2 + 2 <= params.size()) {
          params[i * 2] = static_cast<uint8_t>(v);
          params[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
      };
      switch (r.function) {
        case META_CREATEPENINDIRECT: case META_CREATEBRUSHINDIRECT: case META_CREATEFONTINDIRECT:
        case META_CREATEPALETTE: case META_CREATEREGION: case META_DIBCREATEPATTERNBRUSH:
        case META_CREATEPATTERNBRUSH: {
          const int s = take_src();
          // The slot is taken without a handle, so Ensure cannot mistake it for one of the
          // program's own objects. The creation record follows at the end of the loop, in the same
          // order as the slots are taken.
          map[static_cast<size_t>(s)] = TakeSlot(nullptr);
          break;
        }
        case META_SELECTOBJECT: case META_SELECTPALETTE: case META_SELECTCLIPREGION:
        case META_INVERTREGION: case META_PAINTREGION: {
          const int d = mapped(src.word(r, 0));
          if (d < 0) continue;
          set_word(0, d);
          break;
        }
        case META_DELETEOBJECT: {
          const uint16_t s = src.word(r, 0);
          const int d = mapped(s);
          if (d < 0) continue;
          set_word(0, d);
          // Both sides free their slot, so the next creation can reuse the numbers just as a
          // player will.
          map[s] = -1;
          slots_[static_cast<size_t>(d)] = kFree;
          break;
        }
        case META_FILLREGION: case META_FRAMEREGION: {
          // These two records name two objects, and both have to be known for the record to be of
          // use.
          const int d0 = mapped(src.word(r, 0)), d1 = mapped(src.word(r, 1));
          if (d0 < 0 || d1 < 0) continue;
          set_word(0, d0);
          set_word(1, d1);
          break;
        }
        default:
          break;
      }
      RecordBytes(r.function, params);
    }
    for (int d : map) {
      if (d < 0) continue;
      // The delete record makes a player free the slot as well; without it the numbering here and
      // there would drift apart.
      Record(META_DELETEOBJECT, {static_cast<uint16_t>(d)});
      slots_[static_cast<size_t>(d)] = kFree;
    }
  }

 private:
  // Collects the parameters of one record as bytes, words with the low byte first. The methods
  // return the object so that calls can be chained.
  struct ByteParams {
    std::vector<uint8_t> b;
    ByteParams& Word(uint16_t v) {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
      return *this;
    }
    ByteParams& Bytes(const void* p, size_t n) {
      const auto* c = static_cast<const uint8_t*>(p);
      b.insert(b.end(), c, c + n);
      return *this;
    }
    ByteParams& Pad() {
      if (b.size() % 2) b.push_back(0);
      return *this;
    }
  };
  // Coordinates have 16 bits in these records; larger values lose their upper half, so 70000 is
  // stored as 4464.
  static uint16_t W(LONG v) { return static_cast<uint16_t>(static_cast<int16_t>(v)); }
  static uint16_t Lo(DWORD v) { return static_cast<uint16_t>(v & 0xFFFF); }
  static uint16_t Hi(DWORD v) { return static_cast<uint16_t>(v >> 16); }

  // Takes the braced lists, {} included. The explicit vector leads to the overload below rather
  // than back to this one.
  void Record(WORD func, std::initializer_list<uint16_t> params) {
    Record(func, std::vector<uint16_t>(params));
  }
  void Record(WORD func, const std::vector<uint16_t>& params) {
    ByteParams p;
    for (uint16_t v : params) p.Word(v);
    RecordBytes(func, p.b);
  }
  void RecordBytes(WORD func, const std::vector<uint8_t>& params) {
    // The length in words: 3 for the length itself and the function number, plus the parameters
    // rounded up. Five parameter bytes give 3 + 3 = 6.
    const uint32_t words = static_cast<uint32_t>(3 + (params.size() + 1) / 2);
    const size_t at = body_.size();
    body_.resize(at + 6);
    std::memcpy(body_.data() + at, &words, 4);
    std::memcpy(body_.data() + at + 4, &func, 2);
    body_.insert(body_.end(), params.begin(), params.end());
    // The odd byte makes the record as long as the length just stored; a reader would otherwise
    // start the next record one byte off.
    if (params.size() % 2) body_.push_back(0);
    max_record_ = std::max(max_record_, words);
  }

  static inline const HGDIOBJ kFree = nullptr;
  // Marks a slot whose object came from another metafile and is known only by its creation record.
  static inline const HGDIOBJ kForeign = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(1));

  // Has to pick the lowest free slot: a creation record does not carry its number, and a player
  // assigns numbers by this same rule.
  int TakeSlot(HGDIOBJ h) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i] == kFree) {
        slots_[i] = h ? h : kForeign;
        return static_cast<int>(i);
      }
    }
    slots_.push_back(h ? h : kForeign);
    return static_cast<int>(slots_.size() - 1);
  }

  // The slot of an object, writing its creation record the first time. A
  // Windows metafile has no stock objects: they are written like any other.
  int Ensure(HGDIOBJ h) {
    // The test of h keeps a null handle from matching a free slot, which is also null.
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i] == h && h) return static_cast<int>(i);
    ByteParams p;
    WORD func;
    switch (GetObjectType(h)) {
      case OBJ_PEN: {
        LOGPEN lp{};
        if (GetObjectA(h, sizeof lp, &lp) != static_cast<int>(sizeof lp)) return -1;
        func = META_CREATEPENINDIRECT;
        p.Word(static_cast<uint16_t>(lp.lopnStyle)).Word(W(lp.lopnWidth.x)).Word(0);
        p.Word(Lo(lp.lopnColor)).Word(Hi(lp.lopnColor));
        break;
      }
      case OBJ_EXTPEN: {
        auto e = gdi::GdiTable::FindAs<gdi::ExtPenObject>(h, OBJ_EXTPEN);
        if (!e) return -1;
        func = META_CREATEPENINDIRECT;
        // Keeps line style, end cap and join and drops the other bits of an extended pen, which is
        // written as an ordinary pen record.
        p.Word(static_cast<uint16_t>(e->style & (PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK)));
        p.Word(W(static_cast<LONG>(e->width))).Word(0).Word(Lo(e->color)).Word(Hi(e->color));
        break;
      }
      case OBJ_BRUSH: {
        auto br = gdi::GdiTable::FindAs<gdi::BrushObject>(h, OBJ_BRUSH);
        if (!br) return -1;
        if ((br->style == BS_DIBPATTERN || br->style == BS_DIBPATTERNPT) && !br->packedDib.empty()) {
          func = META_DIBCREATEPATTERNBRUSH;
          // The packed DIB goes in whole, info and bits together, so it need not be split as for
          // an enhanced metafile.
          p.Word(BS_DIBPATTERN).Word(static_cast<uint16_t>(br->dibUsage)).Bytes(br->packedDib.data(), br->packedDib.size());
          break;
        }
        UINT style = br->style;
        if (style != BS_SOLID && style != BS_NULL && style != BS_HATCHED) style = BS_SOLID;
        func = META_CREATEBRUSHINDIRECT;
        p.Word(static_cast<uint16_t>(style)).Word(Lo(br->color)).Word(Hi(br->color));
        p.Word(static_cast<uint16_t>(style == BS_HATCHED ? br->hatch : 0));
        break;
      }
      case OBJ_FONT: {
        auto f = gdi::GdiTable::FindAs<gdi::FontObject>(h, OBJ_FONT);
        if (!f) return -1;
        const LOGFONTW& lf = f->logfont;
        func = META_CREATEFONTINDIRECT;
        p.Word(W(lf.lfHeight)).Word(W(lf.lfWidth)).Word(W(lf.lfEscapement)).Word(W(lf.lfOrientation));
        p.Word(W(lf.lfWeight));
        // The eight one-byte fields from lfItalic to lfPitchAndFamily lie next to each other and
        // are copied in one go.
        p.Bytes(&lf.lfItalic, 8);
        std::u16string face;
        for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face.push_back(lf.lfFaceName[i]);
        // The character set of a symbol font describes its glyphs, not its name, so the face name
        // is written in 1252. The same page serves when the font's own cannot encode the name.
        UINT cp = lf.lfCharSet == SYMBOL_CHARSET ? 1252 : CodePageFromCharset(lf.lfCharSet);
        std::string bytes;
        if (!IsValidCodePage(cp) || !lw::encode_code_page(cp, face, bytes)) lw::encode_code_page(1252, face, bytes);
        // At most 31 bytes, so that a terminating zero still fits into a field of 32.
        if (bytes.size() > 31) bytes.resize(31);
        p.Bytes(bytes.data(), bytes.size()).Word(0);
        break;
      }
      case OBJ_PAL: {
        auto pal = gdi::GdiTable::FindAs<gdi::PaletteObject>(h, OBJ_PAL);
        if (!pal) return -1;
        func = META_CREATEPALETTE;
        p.Word(0x300).Word(static_cast<uint16_t>(pal->entries.size()));
        p.Bytes(pal->entries.data(), pal->entries.size() * sizeof(PALETTEENTRY));
        break;
      }
      default:
        return -1;
    }
    // Reached only when the object could be described; the failures above return before a record
    // is written or a slot taken.
    RecordBytes(func, p.b);
    return TakeSlot(h);
  }

  std::string path_;
  // The records so far, without the file header.
  std::vector<uint8_t> body_;
  // The object in each slot, or kFree or kForeign; the position is the number used in the records.
  std::vector<HGDIOBJ> slots_;
  // In words. No record is shorter than 3, the size of one without parameters.
  uint32_t max_record_ = 3;
};

// Plays a Windows metafile on a context that does not record: its records
// converted, then played one by one.
BOOL PlayOnContext(HDC dc, const WmfFile& wmf) {
  const std::vector<uint8_t> emf = ConvertWmfRecords(wmf, nullptr, ReferenceDevice(), false);
  auto file = ParseEmf(emf.data(), emf.size());
  if (!file) return FALSE;
  // At least one entry even if the header states none, as entry 0 is reserved for the metafile and
  // the table must not be empty.
  std::vector<HGDIOBJ> slots(file->header.nHandles ? file->header.nHandles : 1, nullptr);
  // HANDLETABLE is just an array of object handles, so the vector's storage can serve as one.
  auto* table = reinterpret_cast<HANDLETABLE*>(slots.data());
  for (const auto& r : file->records)
    if (r.valid) PlayEnhMetaFileRecord(dc, table, file->record_at(r), static_cast<UINT>(slots.size()));
  // Objects the records created but did not delete are released here. Entry 0 is not one of them.
  for (size_t i = 1; i < slots.size(); ++i)
    if (slots[i]) DeleteObject(slots[i]);
  return TRUE;
}

std::u16string DescriptionOf(LPCSTR d) {
  if (!d) return {};
  // "application\0picture\0\0": the two strings and their terminators.
  size_t n = std::strlen(d);
  // Skips the first terminator and adds the second string, so d must hold both. For "app\0pic\0\0"
  // n is 3, then 3 + 1 + 3 = 7: the zero between the strings is kept, the final ones are not.
  n += 1 + std::strlen(d + n + 1);
  std::u16string out = lw::utf8_to_utf16(std::string_view(d, n));
  return out;
}

}  // namespace

}  // namespace lw::metafile

using namespace lw::metafile;

// Without a reference context the display's measurements are used; a reference that is not a
// context fails. The measurements given to the recorder are also those of the new context, so its
// bounds and the header's device size agree.
HDC CreateEnhMetaFileA(HDC ref, LPCSTR path, const RECT* frame, LPCSTR description) {
  std::shared_ptr<lw::gdi::DcObject> r = ref ? lw::gdi::FindDc(ref) : nullptr;
  if (ref && !r) return nullptr;
  const lw::gdi::DeviceCaps caps = r ? r->caps : lw::gdi::DisplayCaps();
  HDC dc = lw::gdi::CreateDcOfType(OBJ_ENHMETADC, caps);
  auto d = lw::gdi::FindDc(dc);
  if (!d) return nullptr;
  auto rec = std::make_shared<EmfRecorder>(caps, path ? path : "", frame, DescriptionOf(description));
  rec->dc = dc;
  // The context now shares ownership of the recorder in both roles. Both are needed: the observer
  // hears of state changes, the extension is where FindRecorder looks.
  d->observer = rec;
  d->extension = rec;
  return dc;
}

// rec keeps the recorder alive beyond DeleteDC, so its path can still be read. The context is gone
// after this call even when writing the file fails and null is returned.
HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  auto rec = std::static_pointer_cast<EmfRecorder>(FindRecorder(dc, OBJ_ENHMETADC));
  if (!rec) return nullptr;
  std::vector<uint8_t> bytes = rec->Finish();
  DeleteDC(dc);
  if (!rec->path().empty() && !lw::write_whole_file(rec->path(), bytes)) return nullptr;
  return CreateEnhMetaFileFromBytes(std::move(bytes));
}

HDC CreateMetaFileA(LPCSTR path) {
  HDC dc = lw::gdi::CreateDcOfType(OBJ_METADC, lw::gdi::DisplayCaps());
  auto d = lw::gdi::FindDc(dc);
  if (!d) return nullptr;
  auto rec = std::make_shared<WmfRecorder>(path ? path : "");
  rec->dc = dc;
  d->observer = rec;
  d->extension = rec;
  return dc;
}

HMETAFILE CloseMetaFile(HDC dc) {
  auto rec = std::static_pointer_cast<WmfRecorder>(FindRecorder(dc, OBJ_METADC));
  if (!rec) return nullptr;
  std::vector<uint8_t> bytes = rec->Finish();
  DeleteDC(dc);
  if (!rec->path().empty() && !lw::write_whole_file(rec->path(), bytes)) return nullptr;
  // The handle is made by parsing the finished bytes, the same ones that went into the file.
  return CreateMetaFileHandle(ParseWmf(bytes.data(), bytes.size()));
}

BOOL PlayMetaFile(HDC dc, HMETAFILE mf) {
  auto file = GetWmfFile(mf);
  if (!file || !lw::gdi::FindDc(dc)) return FALSE;
  // A Windows-metafile recorder gets the records copied over, which keeps them as they are. Any
  // other context, an enhanced one included, has them converted and played.
  if (auto rec = std::static_pointer_cast<WmfRecorder>(FindRecorder(dc, OBJ_METADC))) {
    rec->CopyFrom(*file);
    return TRUE;
  }
  return PlayOnContext(dc, *file);
}

// ---------------------------------------------------------------------------
// Drawing

// Moves the current position without telling a recorder (the drawing
// record itself carries the move).
void SetPosition(HDC dc, LONG x, LONG y) {
  if (auto d = lw::gdi::FindDc(dc)) d->state.currentPos = {x, y};
}

BOOL LineTo(HDC dc, int x, int y) {
  if (!lw::gdi::FindDc(dc)) return FALSE;
  // Before the position moves, since the recorder reads the start of the line from the context.
  if (auto r = FindRecorder(dc)) r->LineTo(x, y);
  SetPosition(dc, x, y);
  return TRUE;
}

namespace {
// Without a recorder the call still succeeds, with nothing painted; the other drawing functions do
// the same.
BOOL DrawBox(HDC dc, bool ellipse, int l, int t, int r, int b) {
  if (!lw::gdi::FindDc(dc)) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->Box(ellipse, RECT{l, t, r, b});
  return TRUE;
}
BOOL DrawPoints(HDC dc, Recorder::PolyKind kind, const POINT* pts, size_t n, size_t min_points) {
  if (!lw::gdi::FindDc(dc) || !pts || n < min_points) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->Points(kind, pts, n);
  // Of the four kinds only PolylineTo ends by moving the current position, to its last point.
  if (kind == Recorder::kPolylineTo && n > 0) SetPosition(dc, pts[n - 1].x, pts[n - 1].y);
  return TRUE;
}
}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) { return DrawBox(dc, false, left, top, right, bottom); }
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) { return DrawBox(dc, true, left, top, right, bottom); }

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  if (!lw::gdi::FindDc(dc)) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->RoundBox(RECT{left, top, right, bottom}, width, height);
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
  // A negative count becomes 0 and then fails the minimum of 2; cast directly it would be a huge
  // number of points.
  return DrawPoints(dc, Recorder::kPolyline, pts, count < 0 ? 0 : static_cast<size_t>(count), 2);
}
BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count) { return DrawPoints(dc, Recorder::kPolylineTo, pts, count, 1); }
BOOL Polygon(HDC dc, const POINT* pts, int count) {
  return DrawPoints(dc, Recorder::kPolygon, pts, count < 0 ? 0 : static_cast<size_t>(count), 2);
}
BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count) {
  // A start point and three points per curve: 4, 7, 10 and so on. A count of 1 passes this test
  // but fails the minimum of 4.
  if (count % 3 != 1) return FALSE;
  return DrawPoints(dc, Recorder::kPolyBezier, pts, count, 4);
}

BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polygons) {
  if (!lw::gdi::FindDc(dc) || !pts || !counts || polygons <= 0) return FALSE;
  // All counts are checked before anything is recorded; the recorders add them up unsigned and
  // read that many points.
  for (int i = 0; i < polygons; ++i)
    if (counts[i] < 2) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->PolyPolygon(pts, counts, polygons);
  return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  if (!lw::gdi::FindDc(dc) || (count && !text)) return FALSE;
  // Text may be null when count is 0, as in a call that only fills the rectangle; an empty string
  // then takes its place.
  if (auto rec = FindRecorder(dc)) rec->Text(x, y, options, rect, std::u16string_view(text ? text : u"", count), dx);
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  if (count && !text) return FALSE;
  const std::u16string w = lw::utf8_to_utf16(std::string_view(text ? text : "", count));
  // Advances are per byte of the program text; a character takes the sum of
  // its bytes' advances.
  std::vector<INT> wdx;
  if (dx) {
    const std::string_view s(text, count);
    size_t i = 0;
    while (i < s.size()) {
      const size_t start = i;
      const char32_t c = lw::utf8_next(s, i);
      INT sum = 0;
      // A two-byte character with advances 6 and 5 gets 11.
      for (size_t k = start; k < i; ++k) sum += dx[k];
      wdx.push_back(sum);
      // Such a character becomes two UTF-16 units, so it needs a second advance. This keeps wdx as
      // long as w, which ExtTextOutW relies on.
      if (c > 0xFFFF) wdx.push_back(0);
    }
  }
  return ExtTextOutW(dc, x, y, options, rect, w.data(), static_cast<UINT>(w.size()), dx ? wdx.data() : nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  return ExtTextOutW(dc, x, y, 0, nullptr, text, count < 0 ? 0 : static_cast<UINT>(count), nullptr);
}
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  return ExtTextOutA(dc, x, y, 0, nullptr, text, count < 0 ? 0 : static_cast<UINT>(count), nullptr);
}

int StretchDIBits(HDC dc, int x_dest, int y_dest, int cx_dest, int cy_dest, int x_src, int y_src, int cx_src,
                  int cy_src, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!lw::gdi::FindDc(dc) || !info || !bits) return 0;
  lw::gdi::DibLayout layout;
  // The caller's BITMAPINFO is trusted to be complete in memory.
  if (!lw::gdi::ParseDibInfo(info, size_t{1} << 20, usage, &layout)) return 0;
  // The whole bitmap is recorded, not just the source rectangle. How many bytes are read from bits
  // follows from the size computed out of the header.
  if (auto rec = FindRecorder(dc))
    rec->StretchDib(x_dest, y_dest, cx_dest, cy_dest, x_src, y_src, cx_src, cy_src,
                    reinterpret_cast<const uint8_t*>(info), layout.infoSize, static_cast<const uint8_t*>(bits),
                    layout.imageSize, usage, rop);
  // Success is reported as the bitmap's number of scan lines, with or without a recorder.
  return static_cast<int>(layout.height);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (!lw::gdi::FindDc(dc)) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->PatBlt(x, y, width, height, rop);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect || !lw::gdi::FindDc(dc)) return 0;
  // PATCOPY paints with the selected brush, so the brush must be selected before PatBlt and the
  // old one put back after it. If the selection fails, nothing is drawn.
  HGDIOBJ old = SelectObject(dc, brush);
  if (!old) return 0;
  PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, PATCOPY);
  SelectObject(dc, old);
  return 1;
}

BOOL GdiComment(HDC dc, UINT size, const BYTE* data) {
  // An empty comment may come without data.
  if (!lw::gdi::FindDc(dc) || (size && !data)) return FALSE;
  if (auto rec = FindRecorder(dc)) rec->Comment(data, size);
  return TRUE;
}
