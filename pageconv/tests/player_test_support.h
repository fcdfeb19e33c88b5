// Helpers of the player and renderer tests: a sink that records what the
// player hands it, a drawing device that records what the output controller
// forwards, metafile handles from builder bytes, and GDI+ start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pageconv/output/swf_output.h"
#include "pageconv/render/emf_record_sink.h"
#include "platform/gdi/gdi.h"
#include "platform/gdiplus/startup.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/emf_builder.h"

namespace playertest {

// One call the sink received. Numbers in argument order (points as x, y);
// handles are described by their object type and, for brushes, style.
struct SinkCall {
  // In the overrides made by macros this is the stringized method name, so a test must spell it
  // exactly as the interface does, including the 16 of the short-coordinate forms.
  std::string op;
  // Rectangles go in as left, top, right, bottom. A null rectangle adds no numbers, so whatever
  // follows it moves down by four places.
  std::vector<long long> n;
  std::u16string text;
  // Its meaning depends on op: advances for ExtTextOut, points per figure for the poly-polygon and
  // poly-polyline calls, and the point type bytes for PolyDraw and PolyDraw16.
  std::vector<int> dx;
  std::vector<float> f;
  // Kept for comparison and not owned. The object may be gone once the play is over, which is why
  // its type and style are read during the call and stored beside it.
  HGDIOBJ handle = nullptr;
  DWORD objectType = 0;
  // Stays 0 for anything that is not a brush, and 0 is also BS_SOLID, so check objectType before
  // relying on it.
  UINT brushStyle = 0;
  // Text: each code unit measured alone on the reference device context at
  // the time of the call.
  std::vector<int> alone;
};

// Each override turns its arguments into numbers and passes them to Add, directly or through
// Handle, so the order of calls is the order in which the player made them. Pointers are read
// during the call and their contents copied, because the buffers belong to the caller.
class RecordingSink : public IEmfRecordSink {
 public:
  std::vector<SinkCall> calls;
  // Also logged, to check the order of sink and listener calls.
  std::vector<std::string>* sequence = nullptr;

  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const auto& c : calls) ops.push_back(c.op);
    return ops;
  }
  // Returns copies, so the result stays usable when more calls are recorded afterwards.
  std::vector<SinkCall> Only(const std::string& op) const {
    std::vector<SinkCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  // The returned reference lets an override fill in text, dx or f after the entry exists. It
  // points into the vector, so it is valid just until the next Add, which may move the entries.
  SinkCall& Add(const char* op, std::vector<long long> n = {}) {
    // The initializers are matched by position to op, n, text, dx, f, handle, objectType,
    // brushStyle and alone. A field inserted into SinkCall needs its place here too.
    calls.push_back(SinkCall{op, std::move(n), {}, {}, {}, nullptr, 0, 0, {}});
    // The log is borrowed and off while the pointer is null. A test that shares it with a listener
    // must keep it alive while the sink is in use.
    if (sequence) sequence->push_back(op);
    return calls.back();
  }
  // Serves both POINTL and POINTS. Widening to long long makes a 16-bit record compare equal to
  // the same numbers from a 32-bit one: points (1,2) and (3,4) give 1, 2, 3, 4 either way.
  template <class P>
  static std::vector<long long> Pts(const P* pts, DWORD count) {
    std::vector<long long> v;
    for (DWORD i = 0; i < count; ++i) {
      v.push_back(pts[i].x);
      v.push_back(pts[i].y);
    }
    return v;
  }
  // Corners are kept as received, without sorting, so a test can see a reversed rectangle.
  static std::vector<long long> Rect(const RECTL* r) {
    if (!r) return {};
    return {r->left, r->top, r->right, r->bottom};
  }
  void Handle(const char* op, HGDIOBJ h) {
    SinkCall& c = Add(op);
    c.handle = h;
    c.objectType = GetObjectType(h);
    LOGBRUSH lb{};
    // The type is tested first so that pens and fonts are never read as a LOGBRUSH. The style is
    // taken just when the whole structure was filled in.
    if (c.objectType == OBJ_BRUSH && GetObjectA(h, sizeof(lb), &lb) == static_cast<int>(sizeof(lb)))
      c.brushStyle = lb.lbStyle;
  }

  // Set by BeginPlay and used by ExtTextOut and EndPlay, so those two give meaningful results only
  // after BeginPlay. The sink does not own the context.
  HDC ref = nullptr;
  BOOL BeginPlay(HDC hdc, HDC hdcRef) override {
    ref = hdcRef;
    // The number is 1 when the playing and the reference context are the same handle, otherwise 0.
    Add("BeginPlay", {hdc == hdcRef ? 1 : 0});
    return TRUE;
  }
  // With the reference device context's layout at the end.
  void EndPlay() override { Add("EndPlay", {static_cast<long long>(GetLayout(ref))}); }
// The macro builds the override and its logged name from one token, so the two cannot drift apart.
#define LW_REC_POINTS(name, type) \
  void name(const type* pts, DWORD count) override { Add(#name, Pts(pts, count)); }
  LW_REC_POINTS(Polyline, POINTL)
  LW_REC_POINTS(PolylineTo, POINTL)
  LW_REC_POINTS(PolyBezier, POINTL)
  LW_REC_POINTS(PolyBezierTo, POINTL)
  LW_REC_POINTS(Polygon, POINTL)
  LW_REC_POINTS(Polyline16, POINTS)
  LW_REC_POINTS(PolylineTo16, POINTS)
  LW_REC_POINTS(PolyBezier16, POINTS)
  LW_REC_POINTS(PolyBezierTo16, POINTS)
  LW_REC_POINTS(Polygon16, POINTS)
#undef LW_REC_POINTS
#define LW_REC_POLYPOLY(name, type)                                                    \
  void name(const type* pts, DWORD total, const DWORD* counts, DWORD polys) override { \
    SinkCall& c = Add(#name, Pts(pts, total));                                         \
    for (DWORD i = 0; i < polys; ++i) c.dx.push_back(static_cast<int>(counts[i]));     \
  }
  LW_REC_POLYPOLY(PolyPolygon, POINTL)
  LW_REC_POLYPOLY(PolyPolyline, POINTL)
  LW_REC_POLYPOLY(PolyPolygon16, POINTS)
  LW_REC_POLYPOLY(PolyPolyline16, POINTS)
#undef LW_REC_POLYPOLY
  void PolyDraw(const POINTL* pts, DWORD count, const BYTE* types) override {
    // The type bytes go into dx, one per point and in point order, which leaves n as plain
    // coordinates.
    SinkCall& c = Add("PolyDraw", Pts(pts, count));
    for (DWORD i = 0; i < count; ++i) c.dx.push_back(types[i]);
  }
  void PolyDraw16(const POINTS* pts, DWORD count, const BYTE* types) override {
    // Logged under its own name, so a test can tell which record width reached the sink.
    SinkCall& c = Add("PolyDraw16", Pts(pts, count));
    for (DWORD i = 0; i < count; ++i) c.dx.push_back(types[i]);
  }
  void Rectangle(const RECTL* box) override { Add("Rectangle", Rect(box)); }
  void Ellipse(const RECTL* box) override { Add("Ellipse", Rect(box)); }
  void RoundRect(const RECTL* box, int w, int h) override {
    auto v = Rect(box);
    // The corner size follows the box, giving left, top, right, bottom, w, h.
    v.insert(v.end(), {w, h});
    Add("RoundRect", v);
  }
  void AngleArc(const POINTL* c, DWORD r, float a, float b) override {
    // The centre and radius go to n; the two angles stay floats in f, so no fraction is lost.
    Add("AngleArc", {c->x, c->y, r}).f = {a, b};
  }
// The box takes the first four numbers, the start point the next two and the end point the last
// two: box 0,0,10,10 with points (10,5) and (0,5) gives 0, 0, 10, 10, 10, 5, 0, 5.
#define LW_REC_ARC(name)                                                          \
  void name(const RECTL* box, const POINTL* s, const POINTL* e) override {         \
    auto v = Rect(box);                                                            \
    v.insert(v.end(), {s->x, s->y, e->x, e->y});                                   \
    Add(#name, v);                                                                 \
  }
  LW_REC_ARC(Arc)
  LW_REC_ARC(Chord)
  LW_REC_ARC(Pie)
  LW_REC_ARC(ArcTo)
#undef LW_REC_ARC
  void ExtTextOut(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count, const int* dx,
                  float xs, float ys) override {
    // The numbers are x, y, options, then the rectangle if there is one, then m_nRecordDx. That
    // makes eight with a rectangle and four without, so m_nRecordDx is best read from the back.
    auto v = std::vector<long long>{x, y, options};
    auto r = Rect(rect);
    v.insert(v.end(), r.begin(), r.end());
    SinkCall& c = Add("ExtTextOut", v);
    // The length comes from count, so the text needs no terminator and may contain zero units.
    c.text.assign(text, count);
    // Reads count advances without testing the pointer, so the caller must supply one for each
    // code unit.
    c.dx.assign(dx, dx + count);
    c.f = {xs, ys};
    c.n.push_back(m_nRecordDx);
    for (UINT i = 0; i < count; ++i) {
      // Starting from zero for each unit keeps the previous width out of a failed measurement.
      // Units are measured singly, so a surrogate pair yields two entries, and alone always has as
      // many entries as text has units.
      SIZE size{0, 0};
      GetTextExtentPoint32W(ref, text + i, 1, &size);
      c.alone.push_back(size.cx);
    }
  }
  void DrawDIBits(const RECTL* dest, const RECTL* src, const void*, UINT cbBits, const BITMAPINFO* info, UINT,
                  UINT usage, DWORD rop, const XFORM* x) override {
    // The order is destination, source, rop, usage, byte count, bitmap width, and 1 if a transform
    // was given. The pixels are not looked at, but info is read and must not be null.
    auto v = Rect(dest);
    auto s = Rect(src);
    v.insert(v.end(), s.begin(), s.end());
    v.insert(v.end(), {rop, usage, cbBits, info->bmiHeader.biWidth, x ? 1 : 0});
    Add("DrawDIBits", v);
  }
  void PlgBlt(const POINTL* dest, const RECTL* src, const void*, UINT, const BITMAPINFO*, UINT, UINT, const XFORM*,
              COLORREF, int, int, const void* maskBits, UINT, const BITMAPINFO*, UINT, UINT) override {
    // The destination is a parallelogram given by three corners, so six numbers come before the
    // source rectangle and the mask flag is at index 10.
    auto v = Pts(dest, 3);
    auto s = Rect(src);
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(maskBits ? 1 : 0);
    Add("PlgBlt", v);
  }
  void MaskBlt(const RECTL* dest, const RECTL* src, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD rop,
               const XFORM*, COLORREF, int, int, const void* maskBits, UINT, const BITMAPINFO*, UINT,
               UINT) override {
    // With both rectangles present, the rop is at index 8 and the flag for a mask at index 9.
    auto v = Rect(dest);
    auto s = Rect(src);
    v.insert(v.end(), s.begin(), s.end());
    v.insert(v.end(), {rop, maskBits ? 1 : 0});
    Add("MaskBlt", v);
  }
  void TransparentBlt(const RECTL* dest, const RECTL* src, const void*, UINT, const BITMAPINFO*, UINT, UINT,
                      DWORD t, const XFORM*, COLORREF) override {
    auto v = Rect(dest);
    auto s = Rect(src);
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(t);
    Add("TransparentBlt", v);
  }
  void AlphaBlend(const RECTL* dest, const RECTL* src, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD b,
                  const XFORM*, COLORREF) override {
    auto v = Rect(dest);
    auto s = Rect(src);
    v.insert(v.end(), s.begin(), s.end());
    // The packed blend function is logged as one number, so a test compares the whole DWORD.
    v.push_back(b);
    Add("AlphaBlend", v);
  }
  void SetPixel(int x, int y, COLORREF c) override { Add("SetPixel", {x, y, c}); }
  void PatBlt(const RECTL* dest, DWORD rop, const XFORM* x) override {
    auto v = Rect(dest);
    // The last number tells whether a transform came with the call, not what it holds.
    v.insert(v.end(), {rop, x ? 1 : 0});
    Add("PatBlt", v);
  }
  void GradientFill(const TRIVERTEX*, ULONG nv, const void*, ULONG nm, ULONG mode) override {
    // Just the two counts and the mode are kept; a test cannot see the vertices or the mesh here.
    Add("GradientFill", {nv, nm, mode});
  }
  void ExtFloodFill(const POINTL* p, COLORREF c, UINT mode) override { Add("ExtFloodFill", {p->x, p->y, c, mode}); }
  void DrawPathPoints(const POINT*, const BYTE*, int) override { Add("DrawPathPoints"); }
  void ClipPathPoints(const POINT*, const BYTE*, int, int) override { Add("ClipPathPoints"); }
  void BeginPath() override { Add("BeginPath"); }
  void CloseFigure() override { Add("CloseFigure"); }
  void EndPath() override { Add("EndPath"); }
  void FlattenPath() override { Add("FlattenPath"); }
  void WidenPath() override { Add("WidenPath"); }
  void AbortPath() override { Add("AbortPath"); }
  void FinishPath(int op, int mode) override { Add("FinishPath", {op, mode}); }
  void SelectPen(HPEN h) override { Handle("SelectPen", h); }
  void SelectExtPen(HPEN h) override { Handle("SelectExtPen", h); }
  void SelectBrush(HBRUSH h) override { Handle("SelectBrush", h); }
  void SelectFont(HFONT h) override { Handle("SelectFont", h); }
  void SelectPalette(DWORD i) override { Add("SelectPalette", {i}); }
  void IntersectClipRect(const RECTL* r) override { Add("IntersectClipRect", Rect(r)); }
  void ExcludeClipRect(const RECTL* r) override { Add("ExcludeClipRect", Rect(r)); }
  void OffsetClipRgn(const POINTL* p) override { Add("OffsetClipRgn", {p->x, p->y}); }
  void ExtSelectClipRgn(const RGNDATA*, DWORD cb, int mode) override { Add("ExtSelectClipRgn", {cb, mode}); }
  void SetMetaRgn() override { Add("SetMetaRgn"); }
  // Handle adds the entry first, then the byte count is put into that same entry. A call recorded
  // between the two steps would receive the count instead.
  void FillRgn(HBRUSH h, const RGNDATA*, DWORD cb) override { Handle("FillRgn", h); calls.back().n = {cb}; }
  // Unlike FillRgn, this drops the brush and keeps the frame's width and height with the byte
  // count.
  void FrameRgn(HBRUSH, int w, int h, const RGNDATA*, DWORD cb) override { Add("FrameRgn", {w, h, cb}); }
  void InvertRgn(const RGNDATA*, DWORD cb) override { Add("InvertRgn", {cb}); }
  void PaintRgn(const RGNDATA*, DWORD cb) override { Add("PaintRgn", {cb}); }
  // The sink keeps no stack of saved states: the result is 0 each time, and RestoreDC logs the
  // index it is given without checking it.
  int SaveDC() override {
    Add("SaveDC");
    return 0;
  }
  void RestoreDC(int i) override { Add("RestoreDC", {i}); }
  void MoveTo(const POINTL* p) override { Add("MoveTo", {p->x, p->y}); }
  void SetMapMode(int m) override { Add("SetMapMode", {m}); }
  void SetBkMode(int m) override { Add("SetBkMode", {m}); }
  void SetPolyFillMode(int m) override { Add("SetPolyFillMode", {m}); }
  void SetStretchBltMode(int m) override { Add("SetStretchBltMode", {m}); }
  void SetTextAlign(UINT a) override { Add("SetTextAlign", {a}); }
  void SetROP2(int r) override { Add("SetROP2", {r}); }
  void SetBkColor(COLORREF c) override { Add("SetBkColor", {c}); }
  void SetTextColor(COLORREF c) override { Add("SetTextColor", {c}); }
  void SetColorAdjustment(const COLORADJUSTMENT*) override { Add("SetColorAdjustment"); }
  void SetArcDirection(int d) override { Add("SetArcDirection", {d}); }
  void SetMiterLimit(float l) override { Add("SetMiterLimit").f = {l}; }
  void SetBrushOrg(const POINTL* p) override { Add("SetBrushOrg", {p->x, p->y}); }
  void SetGraphicsTransform(const XFORM*) override { Add("SetGraphicsTransform"); }
  // Of the six matrix values just the horizontal scale and shift are kept, so a change in the
  // others goes unnoticed by a test.
  void SetWorldTransform(const XFORM* x) override { Add("SetWorldTransform").f = {x->eM11, x->eDx}; }
  void ModifyWorldTransform(const XFORM* x, DWORD mode) override {
    Add("ModifyWorldTransform", {mode}).f = {x->eM11, x->eDx};
  }
  void SetWindowOrg(int x, int y) override { Add("SetWindowOrg", {x, y}); }
  void SetViewportOrg(int x, int y) override { Add("SetViewportOrg", {x, y}); }
  void SetWindowExt(int x, int y) override { Add("SetWindowExt", {x, y}); }
  void SetViewportExt(int x, int y) override { Add("SetViewportExt", {x, y}); }
  void ScaleWindowExt(int a, int b, int c, int d) override { Add("ScaleWindowExt", {a, b, c, d}); }
  void ScaleViewportExt(int a, int b, int c, int d) override { Add("ScaleViewportExt", {a, b, c, d}); }
};

// A metafile handle for builder bytes (null when the bytes are refused).
inline HENHMETAFILE MakeEmf(const std::vector<uint8_t>& bytes) {
  // The caller owns the returned handle and releases it with DeleteEnhMetaFile.
  return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
}

// Keeps GDI+ running for a test.
class GdiplusScope {
 public:
  // Start-up stores the token that the destructor hands back. Declare the scope ahead of GDI+
  // objects in a test, so that they are destroyed before shutdown.
  GdiplusScope() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiplusScope() { Gdiplus::GdiplusShutdown(token_); }
  // A copy would shut down the same token a second time.
  GdiplusScope(const GdiplusScope&) = delete;
  GdiplusScope& operator=(const GdiplusScope&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

// What the controller sent to the page's drawing device.
struct DeviceCall {
  std::string op;
  // Also carries the URL of a linkrect call; empty when the callback got a null pointer or has no
  // path.
  std::string path;
  std::string name;
  // For loadfont, the style passed in, or -1 when the pointer was null. The drawing calls leave 0.
  int style = 0;
};

// The device callbacks are plain function pointers and cannot carry a log of their own, so they
// share this one. It lives for the whole process and must be cleared between tests.
inline std::vector<DeviceCall>& DeviceLog() {
  static std::vector<DeviceCall> log;
  return log;
}

// A drawing device that logs font loads and counts drawing calls.
inline void RecordingDeviceInit(gfxdevice* dev) {
  // Callbacks that are not assigned below stay null.
  std::memset(dev, 0, sizeof(*dev));
  dev->name = "player-test";
  dev->loadfont = [](gfxdevice*, const char* path, char* name, int* style) {
    // Logged before the name is filled in, so the entry shows what the caller passed.
    DeviceLog().push_back({"loadfont", path ? path : "", name ? name : "", style ? *style : -1});
    // A name that came in non-empty is kept. An empty one is overwritten, which needs a buffer of
    // at least 14 bytes: 13 characters and the terminator.
    if (name && name[0] == '\0') std::strcpy(name, "Loaded Family");
    return 1;
  };
  dev->drawglyph = [](gfxdevice*, int, float, float, float, int, int, int, int, float) {
    DeviceLog().push_back({"drawglyph", {}, {}, 0});
    return 1;
  };
  dev->drawline = [](gfxdevice*, float, float, float, float, float, int, int, int, float) {
    DeviceLog().push_back({"drawline", {}, {}, 0});
    return 0;
  };
  dev->drawpolyline = [](gfxdevice*, float*, float*, int, int, int, int, int, float) {
    DeviceLog().push_back({"drawpolyline", {}, {}, 0});
    return 0;
  };
  dev->drawimage = [](gfxdevice*, float, float, float, float, const char* path, float) {
    DeviceLog().push_back({"drawimage", path ? path : "", {}, 0});
    return 0;
  };
  dev->fillpolygon = [](gfxdevice*, float*, float*, int, int, int, int, float) {
    DeviceLog().push_back({"fillpolygon", {}, {}, 0});
    return 1;
  };
  dev->linkrect = [](gfxdevice*, float, float, float, float, const char* url) {
    DeviceLog().push_back({"linkrect", url ? url : "", {}, 0});
    return 1;
  };
}

// The controller's device replaced by the recording device for a test.
class RecordingDeviceScope {
 public:
  // The log is cleared after the reset, so anything the reset might log does not show up in the
  // test. Scopes share one log, and a nested scope would empty it for the outer one.
  RecordingDeviceScope() {
    ResetSwfOutputForTests();
    DeviceLog().clear();
    previous_ = SetSwfDeviceInit(&RecordingDeviceInit);
  }
  ~RecordingDeviceScope() {
    // The earlier device set-up goes back before the reset, and the log is cleared last, so
    // nothing recorded here reaches the next test.
    SetSwfDeviceInit(previous_);
    ResetSwfOutputForTests();
    DeviceLog().clear();
  }
  RecordingDeviceScope(const RecordingDeviceScope&) = delete;
  RecordingDeviceScope& operator=(const RecordingDeviceScope&) = delete;

 private:
  SwfDeviceInit previous_ = nullptr;
};

}  // namespace playertest
