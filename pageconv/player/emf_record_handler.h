// One virtual handler per enhanced-metafile record type. Each handler reads
// the current record, keeps the reference device context in step where the
// record changes its state or objects, and forwards the decoded fields to
// the sink.
#pragma once

#include "pageconv/player/emf_enumerator.h"
#include "pageconv/render/emf_record_sink.h"

// Record types 2 to 68 and 70 to 122 with their handler names, in type
// order (type 1 is the enumerator's OnHeader).
#define LW_EMR_HANDLER_LIST(X)                                                                              \
  X(2, PolyBezier) X(3, Polygon) X(4, Polyline) X(5, PolyBezierTo) X(6, PolylineTo) X(7, PolyPolyline)      \
  X(8, PolyPolygon) X(9, SetWindowExtEx) X(10, SetWindowOrgEx) X(11, SetViewportExtEx)                       \
  X(12, SetViewportOrgEx) X(13, SetBrushOrgEx) X(14, Eof) X(15, SetPixelV) X(16, SetMapperFlags)             \
  X(17, SetMapMode) X(18, SetBkMode) X(19, SetPolyFillMode) X(20, SetRop2) X(21, SetStretchBltMode)          \
  X(22, SetTextAlign) X(23, SetColorAdjustment) X(24, SetTextColor) X(25, SetBkColor) X(26, OffsetClipRgn)  \
  X(27, MoveToEx) X(28, SetMetaRgn) X(29, ExcludeClipRect) X(30, IntersectClipRect)                         \
  X(31, ScaleViewportExtEx) X(32, ScaleWindowExtEx) X(33, SaveDC) X(34, RestoreDC)                          \
  X(35, SetWorldTransform) X(36, ModifyWorldTransform) X(37, SelectObject) X(38, CreatePen)                 \
  X(39, CreateBrushIndirect) X(40, DeleteObject) X(41, AngleArc) X(42, Ellipse) X(43, Rectangle)            \
  X(44, RoundRect) X(45, Arc) X(46, Chord) X(47, Pie) X(48, SelectPalette) X(49, CreatePalette)             \
  X(50, SetPaletteEntries) X(51, ResizePalette) X(52, RealizePalette) X(53, ExtFloodFill) X(54, LineTo)     \
  X(55, ArcTo) X(56, PolyDraw) X(57, SetArcDirection) X(58, SetMiterLimit) X(59, BeginPath)                 \
  X(60, EndPath) X(61, CloseFigure) X(62, FillPath) X(63, StrokeAndFillPath) X(64, StrokePath)              \
  X(65, FlattenPath) X(66, WidenPath) X(67, SelectClipPath) X(68, AbortPath) X(70, GdiComment)              \
  X(71, FillRgn) X(72, FrameRgn) X(73, InvertRgn) X(74, PaintRgn) X(75, ExtSelectClipRgn) X(76, BitBlt)     \
  X(77, StretchBlt) X(78, MaskBlt) X(79, PlgBlt) X(80, SetDIBitsToDevice) X(81, StretchDIBits)              \
  X(82, ExtCreateFontIndirectW) X(83, ExtTextOutA) X(84, ExtTextOutW) X(85, PolyBezier16)                   \
  X(86, Polygon16) X(87, Polyline16) X(88, PolyBezierTo16) X(89, PolylineTo16) X(90, PolyPolyline16)        \
  X(91, PolyPolygon16) X(92, PolyDraw16) X(93, CreateMonoBrush) X(94, CreateDIBPatternBrushPt)              \
  X(95, ExtCreatePen) X(96, PolyTextOutA) X(97, PolyTextOutW) X(98, SetIcmMode) X(99, CreateColorSpace)     \
  X(100, SetColorSpace) X(101, DeleteColorSpace) X(102, GlsRecord) X(103, GlsBoundedRecord)                 \
  X(104, PixelFormat) X(105, DrawEscape) X(106, ExtEscape) X(107, Reserved107) X(108, SmallTextOut)         \
  X(109, ForceUfiMapping) X(110, NamedEscape) X(111, ColorCorrectPalette) X(112, SetIcmProfileA)            \
  X(113, SetIcmProfileW) X(114, AlphaBlend) X(115, SetLayout) X(116, TransparentBlt) X(117, Reserved117)    \
  X(118, GradientFill) X(119, SetLinkedUfis) X(120, SetTextJustification) X(121, ColorMatchToTargetW)       \
  X(122, CreateColorSpaceW)

class CEmfRecordHandler : public CEmfEnumerator {
 public:
  CEmfRecordHandler() = default;
  ~CEmfRecordHandler() override = default;

  const RECORDMAP* GetRecordMap() const override;
  UINT OnBeginPlay(HDC hdc, LPARAM callerValue, const RECT* rect) override;
  UINT OnHeader() override;

#define LW_DECLARE_EMR_HANDLER(type, name) virtual UINT On##name();
  LW_EMR_HANDLER_LIST(LW_DECLARE_EMR_HANDLER)
#undef LW_DECLARE_EMR_HANDLER

  IEmfRecordSink* m_pSink = nullptr;
  HDC m_hTargetDC = nullptr;

 protected:
  static const RECORDMAP recordMap;

  // The current record as T when it holds at least T's fixed part.
  template <class T>
  const T* Rec(size_t minSize = sizeof(T)) const {
    if (!m_pRecord || m_pRecord->nSize < minSize) return nullptr;
    return reinterpret_cast<const T*>(m_pRecord);
  }
  // Whether len bytes at off lie inside the current record.
  bool Inside(uint64_t off, uint64_t len) const;
  const BYTE* RecordBytes() const { return reinterpret_cast<const BYTE*>(m_pRecord); }

 private:
  UINT PlayReferenceOnly();
  // One text element of an EMR_EXTTEXTOUT or EMR_POLYTEXTOUT record.
  void ForwardText(const EMRTEXT& text, bool wide, DWORD graphicsMode, float exScale, float eyScale);
  // A bitmap described at offBmi/cbBmi/offBits/cbBits, or nulls when absent.
  bool RecordDib(DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, const BITMAPINFO** info,
                 const void** bits) const;
  UINT ForwardBlt(bool stretch);
  // Stores a brush at table slot ih, deleting what was there.
  void StoreBrush(DWORD ih, HBRUSH brush);
};
