/*
 * Translates metafile records into drawing calls on a sink. Each handler fetches the current
 * record as a typed struct, checks that its variable-length parts lie within the record, and
 * passes them on; a record that fails a check is skipped with 0, so playback goes on. Records that
 * change objects, mapping or saved state are also played on the reference device context, because
 * handles, character sets and text advances are later read from there. Brushes built here go into
 * the handle table, where a later select record finds them. Pointers handed to the sink often
 * point straight into the record.
 */
#include "pageconv/player/emf_record_handler.h"

#include <cstring>
#include <string>
#include <vector>

#include "pageconv/player/emf_text.h"
#include "platform/core/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"

namespace {

// Option bits of the text records. They decide whether a rectangle or a second advance per
// character is present and whether characters take one byte or two.
constexpr UINT kEtoClipped = 0x0004;
constexpr UINT kEtoSmallNoRect = 0x0100;
constexpr UINT kEtoSmallChars = 0x0200;
constexpr UINT kEtoPdy = 0x2000;
constexpr DWORD kSrcCopy = 0x00CC0020;

// The list macro supplies pairs of record type and name, and each name is pasted into an On
// method. A pair added to the list therefore needs a handler of that name in this class.
const RECORDMAP_ENTRY kHandlerEntries[] = {
    RecordMapEntry(EMR_HEADER, &CEmfRecordHandler::OnHeader),
#define LW_EMR_ENTRY(type, name) RecordMapEntry(type, &CEmfRecordHandler::On##name),
    LW_EMR_HANDLER_LIST(LW_EMR_ENTRY)
#undef LW_EMR_ENTRY
    RecordMapTerminator(),
};

// Narrow text of a record, decoded with the code page of the character set
// of the font selected on the reference device context, padded or cut to
// exactly n code units (a double-byte text decodes to fewer units than the
// record counts bytes, while one advance per byte follows).
std::u16string DecodeNarrow(HDC dc, const char* bytes, size_t n) {
  std::u16string text;
  // Without a device context the character set 0 is used.
  const UINT cp = CodePageFromCharset(static_cast<BYTE>(dc ? GetTextCharset(dc) : 0));
  // When decoding fails, each byte becomes the code unit of the same value. The cast to unsigned
  // char keeps byte 0xE9 at 0x00E9, where a signed char would extend to 0xFFE9.
  if (!lw::decode_code_page(cp, std::string_view(bytes, n), text)) {
    text.clear();
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<unsigned char>(bytes[i]));
  }
  // Four bytes that hold two double-byte characters decode to two units and gain two blanks here,
  // so the text stays as long as the advance array.
  text.resize(n, u' ');
  return text;
}

// The far corner of a record's rectangle. Coordinates from the record may
// sum past the 32-bit range; the sum wraps as 32-bit arithmetic does.
LONG Corner(LONG origin, LONG extent) {
  // Adding as unsigned avoids signed overflow, which is undefined: 0x7FFFFFFF plus 1 gives the bit
  // pattern 0x80000000. Negative extents work as well, so 10 and -4 give 6.
  return static_cast<LONG>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent));
}

}  // namespace

// The first member links to the map of the base class, so the two maps form a chain.
const RECORDMAP CEmfRecordHandler::recordMap = {&CEmfEnumerator::recordMap, kHandlerEntries};

const RECORDMAP* CEmfRecordHandler::GetRecordMap() const { return &recordMap; }

// Whether len bytes from offset off lie within the current record. The length is compared with
// what remains after off, because a sum of off and len could wrap. In a record of 100 bytes,
// offset 96 admits a length of 4 but not 5, and offset 100 admits only 0. Without a current record
// nothing is inside.
bool CEmfRecordHandler::Inside(uint64_t off, uint64_t len) const {
  if (!m_pRecord) return false;
  const uint64_t size = m_pRecord->nSize;
  return off <= size && len <= size - off;
}

UINT CEmfRecordHandler::OnBeginPlay(HDC hdc, LPARAM callerValue, const RECT* rect) {
  // The handlers use m_pSink without a test, so a missing sink has to end the playback here,
  // before the first record is enumerated.
  if (!m_pSink) return kPlayNoSink;
  const UINT r = CEmfEnumerator::OnBeginPlay(hdc, callerValue, rect);
  // Target and reference start as the same device context; the handlers in this file draw their
  // metrics from m_hRefDC.
  m_hTargetDC = hdc;
  m_hRefDC = hdc;
  return r;
}

UINT CEmfRecordHandler::PlayReferenceOnly() {
  PlayOnReferenceDC();
  return 0;
}

UINT CEmfRecordHandler::OnHeader() {
  PlayOnReferenceDC();
  // The sink has to begin before any drawing record arrives. The base handler comes last because
  // its result may be nonzero, when the progress object refuses to start, and that ends the
  // enumeration.
  m_pSink->BeginPlay(m_hTargetDC, m_hRefDC);
  return CEmfEnumerator::OnHeader();
}

UINT CEmfRecordHandler::OnEof() {
  PlayOnReferenceDC();
  // The sink's EndPlay is tied to the end-of-file record, not to OnEndPlay.
  m_pSink->EndPlay();
  return 0;
}

// ---------------------------------------------------------------------------
// Point lists

#define LW_POINTS_HANDLER(name, op)                                                      \
  UINT CEmfRecordHandler::On##name() {                                                   \
    const auto* r = Rec<EMRPOLYLINE>(offsetof(EMRPOLYLINE, aptl));                       \
    if (r && Inside(offsetof(EMRPOLYLINE, aptl), uint64_t{r->cptl} * sizeof(POINTL)))  \
      m_pSink->op(r->aptl, r->cptl);                                                     \
    return 0;                                                                            \
  }
// The point count is multiplied in 64 bits: 0x20000001 points of 8 bytes would wrap to 8 in 32
// bits and pass the check. The poly-poly handlers further down find their points behind the array
// of counts, so two polygons put the points 8 bytes after its start. They also add up the counts
// and drop the record when the sum exceeds cptl, since the sink would otherwise walk past the last
// point. With counts 3 and 4, cptl must be at least 7.
LW_POINTS_HANDLER(Polyline, Polyline)
LW_POINTS_HANDLER(PolylineTo, PolylineTo)
LW_POINTS_HANDLER(PolyBezier, PolyBezier)
LW_POINTS_HANDLER(PolyBezierTo, PolyBezierTo)
LW_POINTS_HANDLER(Polygon, Polygon)
#undef LW_POINTS_HANDLER

#define LW_POINTS16_HANDLER(name, op)                                                        \
  UINT CEmfRecordHandler::On##name() {                                                       \
    const auto* r = Rec<EMRPOLYLINE16>(offsetof(EMRPOLYLINE16, apts));                       \
    if (r && Inside(offsetof(EMRPOLYLINE16, apts), uint64_t{r->cpts} * sizeof(POINTS)))    \
      m_pSink->op(r->apts, r->cpts);                                                         \
    return 0;                                                                                \
  }
LW_POINTS16_HANDLER(Polyline16, Polyline16)
LW_POINTS16_HANDLER(PolylineTo16, PolylineTo16)
LW_POINTS16_HANDLER(PolyBezier16, PolyBezier16)
LW_POINTS16_HANDLER(PolyBezierTo16, PolyBezierTo16)
LW_POINTS16_HANDLER(Polygon16, Polygon16)
#undef LW_POINTS16_HANDLER

#define LW_POLYPOLY_HANDLER(name, op, point_type)                                               \
  UINT CEmfRecordHandler::On##name() {                                                          \
    const auto* r = Rec<EMRPOLYPOLYLINE>(offsetof(EMRPOLYPOLYLINE, aPolyCounts));               \
    if (!r) return 0;                                                                           \
    const uint64_t at = offsetof(EMRPOLYPOLYLINE, aPolyCounts) + uint64_t{r->nPolys} * 4;       \
    if (!Inside(offsetof(EMRPOLYPOLYLINE, aPolyCounts), uint64_t{r->nPolys} * 4) ||             \
        !Inside(at, uint64_t{r->cptl} * sizeof(point_type)))                                    \
      return 0;                                                                                 \
    uint64_t sum = 0;                                                                           \
    for (DWORD i = 0; i < r->nPolys; ++i) sum += r->aPolyCounts[i];                             \
    if (sum > r->cptl) return 0;                                                                \
    m_pSink->op(reinterpret_cast<const point_type*>(RecordBytes() + at), r->cptl, r->aPolyCounts, \
                r->nPolys);                                                                     \
    return 0;                                                                                   \
  }
LW_POLYPOLY_HANDLER(PolyPolygon, PolyPolygon, POINTL)
LW_POLYPOLY_HANDLER(PolyPolyline, PolyPolyline, POINTL)
LW_POLYPOLY_HANDLER(PolyPolygon16, PolyPolygon16, POINTS)
LW_POLYPOLY_HANDLER(PolyPolyline16, PolyPolyline16, POINTS)
#undef LW_POLYPOLY_HANDLER

UINT CEmfRecordHandler::OnPolyDraw() {
  const auto* r = Rec<EMRPOLYDRAW>(offsetof(EMRPOLYDRAW, aptl));
  // One type byte per point follows the point array, hence the 1 added to the point size. Three
  // points take 27 bytes, and their types start 24 bytes after aptl.
  if (r && Inside(offsetof(EMRPOLYDRAW, aptl), uint64_t{r->cptl} * (sizeof(POINTL) + 1)))
    m_pSink->PolyDraw(r->aptl, r->cptl, RecordBytes() + offsetof(EMRPOLYDRAW, aptl) + r->cptl * sizeof(POINTL));
  return 0;
}

UINT CEmfRecordHandler::OnPolyDraw16() {
  const auto* r = Rec<EMRPOLYDRAW16>(offsetof(EMRPOLYDRAW16, apts));
  // The same layout with 4-byte points: three points take 15 bytes, and their types start 12 bytes
  // after apts.
  if (r && Inside(offsetof(EMRPOLYDRAW16, apts), uint64_t{r->cpts} * (sizeof(POINTS) + 1)))
    m_pSink->PolyDraw16(r->apts, r->cpts,
                        RecordBytes() + offsetof(EMRPOLYDRAW16, apts) + r->cpts * sizeof(POINTS));
  return 0;
}

UINT CEmfRecordHandler::OnLineTo() {
  // A single line is sent as a PolylineTo with one point, so the sink needs no separate line call.
  if (const auto* r = Rec<EMRLINETO>()) m_pSink->PolylineTo(&r->ptl, 1);
  return 0;
}

UINT CEmfRecordHandler::OnMoveToEx() {
  if (const auto* r = Rec<EMRMOVETOEX>()) m_pSink->MoveTo(&r->ptl);
  return 0;
}

// ---------------------------------------------------------------------------
// Shapes

UINT CEmfRecordHandler::OnRectangle() {
  if (const auto* r = Rec<EMRRECTANGLE>()) m_pSink->Rectangle(&r->rclBox);
  return 0;
}

UINT CEmfRecordHandler::OnEllipse() {
  if (const auto* r = Rec<EMRELLIPSE>()) m_pSink->Ellipse(&r->rclBox);
  return 0;
}

UINT CEmfRecordHandler::OnRoundRect() {
  if (const auto* r = Rec<EMRROUNDRECT>()) m_pSink->RoundRect(&r->rclBox, r->szlCorner.cx, r->szlCorner.cy);
  return 0;
}

UINT CEmfRecordHandler::OnAngleArc() {
  if (const auto* r = Rec<EMRANGLEARC>())
    m_pSink->AngleArc(&r->ptlCenter, r->nRadius, r->eStartAngle, r->eSweepAngle);
  return 0;
}

// The four records share the EMRARC layout. The macro name picks both the handler and the sink
// method, so the two must be spelled alike.
#define LW_ARC_HANDLER(name)                                                                    \
  UINT CEmfRecordHandler::On##name() {                                                          \
    if (const auto* r = Rec<EMRARC>()) m_pSink->name(&r->rclBox, &r->ptlStart, &r->ptlEnd);     \
    return 0;                                                                                   \
  }
LW_ARC_HANDLER(Arc)
LW_ARC_HANDLER(Chord)
LW_ARC_HANDLER(Pie)
LW_ARC_HANDLER(ArcTo)
#undef LW_ARC_HANDLER

UINT CEmfRecordHandler::OnSetPixelV() {
  if (const auto* r = Rec<EMRSETPIXELV>()) m_pSink->SetPixel(r->ptlPixel.x, r->ptlPixel.y, r->crColor);
  return 0;
}

UINT CEmfRecordHandler::OnExtFloodFill() {
  if (const auto* r = Rec<EMREXTFLOODFILL>()) m_pSink->ExtFloodFill(&r->ptlStart, r->crColor, r->iMode);
  return 0;
}

UINT CEmfRecordHandler::OnGradientFill() {
  const auto* r = Rec<EMRGRADIENTFILL>(offsetof(EMRGRADIENTFILL, Ver));
  if (!r) return 0;
  // The mesh follows the vertices directly. Four vertices of 16 bytes each put it 64 bytes after
  // Ver.
  const uint64_t mesh_at = offsetof(EMRGRADIENTFILL, Ver) + uint64_t{r->nVer} * sizeof(TRIVERTEX);
  // A triangle holds three vertex indexes (12 bytes) and a rectangle two (8 bytes). Every mode
  // other than the triangle one is measured as rectangles, so two triangles need 24 bytes and two
  // rectangles 16.
  const uint64_t per = r->ulMode == GRADIENT_FILL_TRIANGLE ? sizeof(GRADIENT_TRIANGLE) : sizeof(GRADIENT_RECT);
  if (!Inside(offsetof(EMRGRADIENTFILL, Ver), uint64_t{r->nVer} * sizeof(TRIVERTEX)) ||
      !Inside(mesh_at, uint64_t{r->nTri} * per))
    return 0;
  m_pSink->GradientFill(r->Ver, r->nVer, RecordBytes() + mesh_at, r->nTri, r->ulMode);
  return 0;
}

// ---------------------------------------------------------------------------
// Paths

UINT CEmfRecordHandler::OnBeginPath() { m_pSink->BeginPath(); return 0; }
// The path handlers need no record data, so they call the sink without fetching the record.
UINT CEmfRecordHandler::OnEndPath() { m_pSink->EndPath(); return 0; }
UINT CEmfRecordHandler::OnCloseFigure() { m_pSink->CloseFigure(); return 0; }
UINT CEmfRecordHandler::OnFlattenPath() { m_pSink->FlattenPath(); return 0; }
UINT CEmfRecordHandler::OnWidenPath() { m_pSink->WidenPath(); return 0; }
UINT CEmfRecordHandler::OnAbortPath() { m_pSink->AbortPath(); return 0; }
// The first argument says what becomes of the path: 1 strokes it, 2 fills it, 3 combines both
// bits, and 16 in OnSelectClipPath makes it the clip. That last call passes the mode of its record
// where these three pass a fixed 5.
UINT CEmfRecordHandler::OnStrokePath() { m_pSink->FinishPath(1, 5); return 0; }
UINT CEmfRecordHandler::OnFillPath() { m_pSink->FinishPath(2, 5); return 0; }
UINT CEmfRecordHandler::OnStrokeAndFillPath() { m_pSink->FinishPath(3, 5); return 0; }

UINT CEmfRecordHandler::OnSelectClipPath() {
  if (const auto* r = Rec<EMRSELECTCLIPPATH>()) m_pSink->FinishPath(16, static_cast<int>(r->iMode));
  return 0;
}

// ---------------------------------------------------------------------------
// Objects

UINT CEmfRecordHandler::OnSelectObject() {
  // The reference context must hold the new font before the next text record, because DecodeNarrow
  // asks it for the character set and GetCharAdvances measures on it.
  PlayOnReferenceDC();
  const auto* r = Rec<EMRSELECTOBJECT>();
  if (!r) return 0;
  // The index is either a slot of the handle table or a stock object. An empty slot or one out of
  // range gives null, and the sink then keeps its current selection.
  HGDIOBJ object = ObjectFromIndex(r->ihObject);
  if (!object) return 0;
  // The record does not say what kind of object it selects, so the handle is asked. Kinds without
  // a case stay on the reference context only.
  switch (GetObjectType(object)) {
    case OBJ_PEN: m_pSink->SelectPen(static_cast<HPEN>(object)); break;
    case OBJ_EXTPEN: m_pSink->SelectExtPen(static_cast<HPEN>(object)); break;
    case OBJ_BRUSH: m_pSink->SelectBrush(static_cast<HBRUSH>(object)); break;
    case OBJ_FONT: m_pSink->SelectFont(static_cast<HFONT>(object)); break;
    default: break;
  }
  return 0;
}

UINT CEmfRecordHandler::OnSelectPalette() {
  PlayOnReferenceDC();
  // The sink receives the palette's index as the record holds it, not a handle as in
  // OnSelectObject.
  if (const auto* r = Rec<EMRSELECTPALETTE>()) m_pSink->SelectPalette(r->ihPal);
  return 0;
}

// Takes ownership of the brush: it either ends up in the table slot or is deleted, so callers must
// not use or delete it afterwards.
void CEmfRecordHandler::StoreBrush(DWORD ih, HBRUSH brush) {
  // Slot 0 is refused because it belongs to the metafile's own handle, not to an object that a
  // record creates.
  if (!m_pHandleTable || ih == 0 || ih >= m_nHandles) {
    if (brush) DeleteObject(brush);
    return;
  }
  HGDIOBJ& slot = m_pHandleTable->objectHandle[ih];
  // A slot may be filled again without a delete record in between, so its former object is
  // released first.
  if (slot) DeleteObject(slot);
  slot = brush;
}

UINT CEmfRecordHandler::OnCreateMonoBrush() {
  // Whatever this playback puts into the brush's slot is replaced by StoreBrush below, once the
  // brush built here exists.
  PlayOnReferenceDC();
  const auto* r = Rec<EMRCREATEMONOBRUSH>();
  // The header and the bits are checked separately, as each has its own offset. The header block
  // must hold at least the 4 bytes of the size field read next.
  if (!r || !Inside(r->offBmi, r->cbBmi) || !Inside(r->offBits, r->cbBits) || r->cbBmi < sizeof(DWORD))
    return 0;
  // The size is copied out rather than read through a pointer, since the record's offset need not
  // be aligned.
  DWORD header_size = 0;
  std::memcpy(&header_size, RecordBytes() + r->offBmi, sizeof(header_size));
  // The two colours are written as RGBQUADs behind an info header.
  if (header_size < sizeof(BITMAPINFOHEADER) || header_size > r->cbBmi || !Inside(r->offBmi, header_size + 8))
    return 0;
  // The record is const, so the colours go into a copy of the header. An info header of 40 bytes
  // gives a copy of 48, whose last 8 bytes take two RGBQUADs.
  std::vector<BYTE> info(RecordBytes() + r->offBmi, RecordBytes() + r->offBmi + header_size + 8);
  // A new memory context has black text on a white background, and the fallback values used when
  // it cannot be created are the same two colours.
  HDC mem = CreateCompatibleDC(m_hRefDC);
  const COLORREF text = mem ? GetTextColor(mem) : 0;
  const COLORREF back = mem ? GetBkColor(mem) : 0xFFFFFF;
  // Entry 0 colours the 0 bits with the text colour and entry 1 the 1 bits with the background
  // colour. An RGBQUAD starts with blue while a COLORREF has red in its lowest byte, so the
  // channels are taken out one by one.
  const RGBQUAD quads[2] = {{GetBValue(text), GetGValue(text), GetRValue(text), 0},
                            {GetBValue(back), GetGValue(back), GetRValue(back), 0}};
  std::memcpy(info.data() + header_size, quads, sizeof(quads));
  HBITMAP bitmap = lw::gdi::CreateDIBitmapFromBytes(mem, info.data(), info.size(), RecordBytes() + r->offBits,
                                                    r->cbBits, DIB_RGB_COLORS);
  if (mem) DeleteDC(mem);
  // If the bitmap or the brush cannot be made, the slot keeps what the reference playback left in
  // it.
  if (!bitmap) return 0;
  HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);  // the brush keeps its own copy
  if (brush) StoreBrush(r->ihBrush, brush);
  return 0;
}

UINT CEmfRecordHandler::OnCreateDIBPatternBrushPt() {
  const auto* r = Rec<EMRCREATEDIBPATTERNBRUSHPT>();
  // The header and the bits are taken as one packed block that starts at offBmi. Their sizes are
  // added in 64 bits, so two large values cannot wrap to a small sum that would pass the check.
  if (!r || !Inside(r->offBmi, uint64_t{r->cbBmi} + r->cbBits)) return 0;
  HBRUSH brush = lw::gdi::CreateDIBPatternBrushFromBytes(RecordBytes() + r->offBmi,
                                                          size_t{r->cbBmi} + r->cbBits, r->iUsage);
  // This record is not played on the reference context, so StoreBrush alone fills the slot that a
  // later OnSelectObject reads.
  if (brush) StoreBrush(r->ihBrush, brush);
  return 0;
}

// ---------------------------------------------------------------------------
// Clipping and regions

UINT CEmfRecordHandler::OnIntersectClipRect() {
  if (const auto* r = Rec<EMRINTERSECTCLIPRECT>()) m_pSink->IntersectClipRect(&r->rclClip);
  return 0;
}

UINT CEmfRecordHandler::OnExcludeClipRect() {
  if (const auto* r = Rec<EMREXCLUDECLIPRECT>()) m_pSink->ExcludeClipRect(&r->rclClip);
  return 0;
}

UINT CEmfRecordHandler::OnOffsetClipRgn() {
  if (const auto* r = Rec<EMROFFSETCLIPRGN>()) m_pSink->OffsetClipRgn(&r->ptlOffset);
  return 0;
}

UINT CEmfRecordHandler::OnExtSelectClipRgn() {
  const auto* r = Rec<EMREXTSELECTCLIPRGN>(offsetof(EMREXTSELECTCLIPRGN, RgnData));
  // Zero bytes of region data pass the check and reach the sink as a null pointer, which lets it
  // tell a missing region from a given one.
  if (r && Inside(offsetof(EMREXTSELECTCLIPRGN, RgnData), r->cbRgnData))
    m_pSink->ExtSelectClipRgn(r->cbRgnData ? reinterpret_cast<const RGNDATA*>(r->RgnData) : nullptr,
                              r->cbRgnData, static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetMetaRgn() { m_pSink->SetMetaRgn(); return 0; }

UINT CEmfRecordHandler::OnFillRgn() {
  const auto* r = Rec<EMRFILLRGN>(offsetof(EMRFILLRGN, RgnData));
  // The region follows the fixed fields and cbRgnData is its size in bytes. A brush index outside
  // the table reaches the sink as a null brush; OnFrameRgn works the same way.
  if (r && Inside(offsetof(EMRFILLRGN, RgnData), r->cbRgnData))
    m_pSink->FillRgn(static_cast<HBRUSH>(ObjectFromIndex(r->ihBrush)),
                     reinterpret_cast<const RGNDATA*>(r->RgnData), r->cbRgnData);
  return 0;
}

UINT CEmfRecordHandler::OnFrameRgn() {
  const auto* r = Rec<EMRFRAMERGN>(offsetof(EMRFRAMERGN, RgnData));
  if (r && Inside(offsetof(EMRFRAMERGN, RgnData), r->cbRgnData))
    m_pSink->FrameRgn(static_cast<HBRUSH>(ObjectFromIndex(r->ihBrush)), r->szlStroke.cx, r->szlStroke.cy,
                      reinterpret_cast<const RGNDATA*>(r->RgnData), r->cbRgnData);
  return 0;
}

UINT CEmfRecordHandler::OnInvertRgn() {
  const auto* r = Rec<EMRINVERTRGN>(offsetof(EMRINVERTRGN, RgnData));
  if (r && Inside(offsetof(EMRINVERTRGN, RgnData), r->cbRgnData))
    m_pSink->InvertRgn(reinterpret_cast<const RGNDATA*>(r->RgnData), r->cbRgnData);
  return 0;
}

UINT CEmfRecordHandler::OnPaintRgn() {
  const auto* r = Rec<EMRPAINTRGN>(offsetof(EMRPAINTRGN, RgnData));
  if (r && Inside(offsetof(EMRPAINTRGN, RgnData), r->cbRgnData))
    m_pSink->PaintRgn(reinterpret_cast<const RGNDATA*>(r->RgnData), r->cbRgnData);
  return 0;
}

// ---------------------------------------------------------------------------
// State

UINT CEmfRecordHandler::OnSaveDC() {
  // Both the reference context and the sink keep a stack of saved states. They have to be pushed
  // and popped together, or text would be measured with a font or mapping that the sink has
  // already left.
  PlayOnReferenceDC();
  m_pSink->SaveDC();
  return 0;
}

UINT CEmfRecordHandler::OnRestoreDC() {
  PlayOnReferenceDC();
  // The level goes to the sink as it stands; a negative value counts back from the present, so -1
  // is the state saved last.
  if (const auto* r = Rec<EMRRESTOREDC>()) m_pSink->RestoreDC(r->iRelative);
  return 0;
}

UINT CEmfRecordHandler::OnSetMapMode() {
  // Mapping and transform records go to the reference context as well as to the sink, because
  // GetCharAdvances works on that context and its units must match the ones the sink draws in.
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETMAPMODE>()) m_pSink->SetMapMode(static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetBkMode() {
  // The background mode goes to the sink alone, as do the fill mode, text alignment, raster
  // operation, both colours, arc direction and miter limit. The reference context keeps its own
  // values for these, so they must not be read back from it.
  if (const auto* r = Rec<EMRSETBKMODE>()) m_pSink->SetBkMode(static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetPolyFillMode() {
  if (const auto* r = Rec<EMRSETPOLYFILLMODE>()) m_pSink->SetPolyFillMode(static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetStretchBltMode() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETSTRETCHBLTMODE>()) m_pSink->SetStretchBltMode(static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetTextAlign() {
  if (const auto* r = Rec<EMRSETTEXTALIGN>()) m_pSink->SetTextAlign(r->iMode);
  return 0;
}

UINT CEmfRecordHandler::OnSetRop2() {
  if (const auto* r = Rec<EMRSETROP2>()) m_pSink->SetROP2(static_cast<int>(r->iMode));
  return 0;
}

UINT CEmfRecordHandler::OnSetBkColor() {
  if (const auto* r = Rec<EMRSETBKCOLOR>()) m_pSink->SetBkColor(r->crColor);
  return 0;
}

UINT CEmfRecordHandler::OnSetTextColor() {
  if (const auto* r = Rec<EMRSETTEXTCOLOR>()) m_pSink->SetTextColor(r->crColor);
  return 0;
}

UINT CEmfRecordHandler::OnSetColorAdjustment() {
  PlayOnReferenceDC();
  // The sink gets a pointer into the record, which is only good during this callback; what it
  // needs later it has to copy. The same goes for the two world transform handlers.
  if (const auto* r = Rec<EMRSETCOLORADJUSTMENT>()) m_pSink->SetColorAdjustment(&r->ColorAdjustment);
  return 0;
}

UINT CEmfRecordHandler::OnSetArcDirection() {
  if (const auto* r = Rec<EMRSETARCDIRECTION>()) m_pSink->SetArcDirection(static_cast<int>(r->iArcDirection));
  return 0;
}

UINT CEmfRecordHandler::OnSetMiterLimit() {
  if (const auto* r = Rec<EMRSETMITERLIMIT>()) m_pSink->SetMiterLimit(r->eMiterLimit);
  return 0;
}

UINT CEmfRecordHandler::OnSetBrushOrgEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETBRUSHORGEX>()) m_pSink->SetBrushOrg(&r->ptlOrigin);
  return 0;
}

UINT CEmfRecordHandler::OnSetWorldTransform() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETWORLDTRANSFORM>()) m_pSink->SetWorldTransform(&r->xform);
  return 0;
}

UINT CEmfRecordHandler::OnModifyWorldTransform() {
  PlayOnReferenceDC();
  // The mode tells how the matrix combines with the current transform, so the sink must have seen
  // the earlier transform records in their order.
  if (const auto* r = Rec<EMRMODIFYWORLDTRANSFORM>()) m_pSink->ModifyWorldTransform(&r->xform, r->iMode);
  return 0;
}

UINT CEmfRecordHandler::OnSetWindowOrgEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETWINDOWORGEX>()) m_pSink->SetWindowOrg(r->ptlOrigin.x, r->ptlOrigin.y);
  return 0;
}

UINT CEmfRecordHandler::OnSetViewportOrgEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETVIEWPORTORGEX>()) m_pSink->SetViewportOrg(r->ptlOrigin.x, r->ptlOrigin.y);
  return 0;
}

UINT CEmfRecordHandler::OnSetWindowExtEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETWINDOWEXTEX>()) m_pSink->SetWindowExt(r->szlExtent.cx, r->szlExtent.cy);
  return 0;
}

UINT CEmfRecordHandler::OnSetViewportExtEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSETVIEWPORTEXTEX>()) m_pSink->SetViewportExt(r->szlExtent.cx, r->szlExtent.cy);
  return 0;
}

UINT CEmfRecordHandler::OnScaleWindowExtEx() {
  PlayOnReferenceDC();
  // Each axis is scaled by a fraction of its own: 1 over 2 for x and 1 over 1 for y asks for half
  // the width and the same height.
  if (const auto* r = Rec<EMRSCALEWINDOWEXTEX>()) m_pSink->ScaleWindowExt(r->xNum, r->xDenom, r->yNum, r->yDenom);
  return 0;
}

UINT CEmfRecordHandler::OnScaleViewportExtEx() {
  PlayOnReferenceDC();
  if (const auto* r = Rec<EMRSCALEVIEWPORTEXTEX>())
    m_pSink->ScaleViewportExt(r->xNum, r->xDenom, r->yNum, r->yDenom);
  return 0;
}

// Records that only keep the reference device context in step.
#define LW_REFERENCE_ONLY_HANDLER(name) \
  UINT CEmfRecordHandler::On##name() { return PlayReferenceOnly(); }
// Playing the create records fills the handle table, and OnSelectObject looks its objects up
// there. If such a record were dropped here, a later select of its index would find no handle and
// the sink would miss the pen, brush or font.
LW_REFERENCE_ONLY_HANDLER(SetMapperFlags)
LW_REFERENCE_ONLY_HANDLER(CreatePen)
LW_REFERENCE_ONLY_HANDLER(CreateBrushIndirect)
LW_REFERENCE_ONLY_HANDLER(DeleteObject)
LW_REFERENCE_ONLY_HANDLER(CreatePalette)
LW_REFERENCE_ONLY_HANDLER(SetPaletteEntries)
LW_REFERENCE_ONLY_HANDLER(ResizePalette)
LW_REFERENCE_ONLY_HANDLER(RealizePalette)
LW_REFERENCE_ONLY_HANDLER(ExtCreateFontIndirectW)
LW_REFERENCE_ONLY_HANDLER(ExtCreatePen)
LW_REFERENCE_ONLY_HANDLER(SetIcmMode)
LW_REFERENCE_ONLY_HANDLER(CreateColorSpace)
LW_REFERENCE_ONLY_HANDLER(SetColorSpace)
LW_REFERENCE_ONLY_HANDLER(DeleteColorSpace)
LW_REFERENCE_ONLY_HANDLER(GlsRecord)
LW_REFERENCE_ONLY_HANDLER(GlsBoundedRecord)
LW_REFERENCE_ONLY_HANDLER(PixelFormat)
LW_REFERENCE_ONLY_HANDLER(ColorCorrectPalette)
LW_REFERENCE_ONLY_HANDLER(SetIcmProfileA)
LW_REFERENCE_ONLY_HANDLER(SetIcmProfileW)
LW_REFERENCE_ONLY_HANDLER(SetLinkedUfis)
LW_REFERENCE_ONLY_HANDLER(SetTextJustification)
LW_REFERENCE_ONLY_HANDLER(ColorMatchToTargetW)
LW_REFERENCE_ONLY_HANDLER(CreateColorSpaceW)
#undef LW_REFERENCE_ONLY_HANDLER

// Records that are neither played nor forwarded.
UINT CEmfRecordHandler::OnDrawEscape() { return 0; }
UINT CEmfRecordHandler::OnExtEscape() { return 0; }
UINT CEmfRecordHandler::OnReserved107() { return 0; }
UINT CEmfRecordHandler::OnForceUfiMapping() { return 0; }
// A comment that names the characters of the next glyph-index text record
// is kept for it; every comment also goes to the reference context.
UINT CEmfRecordHandler::OnGdiComment() {
  const auto* r = Rec<EMRGDICOMMENT>(offsetof(EMRGDICOMMENT, Data));
  // Four bytes are needed for the identifier alone; a shorter comment is only played on the
  // reference context.
  if (r && r->cbData >= 4 && Inside(offsetof(EMRGDICOMMENT, Data), r->cbData)) {
    DWORD id = 0;
    std::memcpy(&id, RecordBytes() + offsetof(EMRGDICOMMENT, Data), 4);
    if (id == GLYPH_CHARS_COMMENT) {
      // The rest after the identifier counts in 16-bit units: 10 bytes of data leave 6, thus 3
      // characters, and an odd last byte is dropped. A second such comment replaces the characters
      // of the first.
      const size_t n = (r->cbData - 4) / 2;
      m_pSink->m_glyphChars.resize(n);
      if (n) std::memcpy(m_pSink->m_glyphChars.data(), RecordBytes() + offsetof(EMRGDICOMMENT, Data) + 4, n * 2);
    }
  }
  return PlayReferenceOnly();
}

UINT CEmfRecordHandler::OnNamedEscape() { return 0; }
UINT CEmfRecordHandler::OnSetLayout() { return 0; }
UINT CEmfRecordHandler::OnReserved117() { return 0; }

// ---------------------------------------------------------------------------
// Text

void CEmfRecordHandler::ForwardText(const EMRTEXT& t, bool wide, DWORD graphicsMode, float exScale,
                                    float eyScale) {
  // The count is unsigned in the record. One above 0x7FFFFFFF turns negative here and is dropped
  // together with an empty text.
  const int n = static_cast<int>(t.nChars);
  if (n <= 0) return;
  std::u16string text;
  if (wide) {
    // The offset counts from the start of the record, not from the text structure, so texts of a
    // poly-text record can be checked the same way.
    if (!Inside(t.offString, uint64_t(n) * 2)) return;
    text.resize(static_cast<size_t>(n));
    std::memcpy(text.data(), RecordBytes() + t.offString, size_t(n) * 2);
  } else {
    if (!Inside(t.offString, uint64_t(n))) return;
    // The result has exactly n units, which the advance array and the call to the sink depend on.
    text = DecodeNarrow(m_hRefDC, reinterpret_cast<const char*>(RecordBytes() + t.offString), size_t(n));
  }
  std::vector<int> dx(static_cast<size_t>(n));
  // An offset of 0 means that the record brings no advances, so they are measured with the font
  // selected on the reference context.
  if (t.offDx == 0) {
    GetCharAdvances(m_hRefDC, text.data(), n, dx.data());
  } else {
    // With ETO_PDY the array holds an x and a y advance per character.
    const uint64_t step = (t.fOptions & kEtoPdy) ? 8 : 4;
    if (!Inside(t.offDx, uint64_t(n) * step)) return;
    // Only the x advance is taken. With pairs of 8 bytes, character 2 is read at offDx plus 16 and
    // the 4 bytes of its y advance are skipped.
    for (int i = 0; i < n; ++i) std::memcpy(&dx[size_t(i)], RecordBytes() + t.offDx + step * uint64_t(i), 4);
    // A last advance of 0 is replaced by the measured width of the last character. There is one,
    // since n is at least 1 here.
    if (dx.back() == 0) GetCharAdvances(m_hRefDC, &text[size_t(n) - 1], 1, &dx.back());
  }
  // The scales of the record count only in the compatible graphics mode; in the other mode the
  // sink gets 1.0 for both.
  const bool compatible = graphicsMode == static_cast<DWORD>(GM_COMPATIBLE);
  m_pSink->ExtTextOut(t.ptlReference.x, t.ptlReference.y, t.fOptions, &t.rcl, text.data(), static_cast<UINT>(n),
                      dx.data(), compatible ? exScale : 1.0f, compatible ? eyScale : 1.0f);
  // The kept characters describe one text only. Left in place, they would be applied to the next
  // text as well.
  m_pSink->m_glyphChars.clear();
}

UINT CEmfRecordHandler::OnExtTextOutA() {
  const auto* r = Rec<EMREXTTEXTOUTA>();
  if (!r || static_cast<int>(r->emrtext.nChars) <= 0) return 0;
  // Set before ForwardText, so that the sink can tell during ExtTextOut whether the advances came
  // from the record (nonzero) or were measured.
  m_pSink->m_nRecordDx = r->emrtext.offDx;
  // The 8-bit and the 16-bit record share one layout, so OnExtTextOutW comes here too and the
  // record type decides how the characters are read.
  ForwardText(r->emrtext, r->emr.iType == EMR_EXTTEXTOUTW, r->iGraphicsMode, r->exScale, r->eyScale);
  return 0;
}

UINT CEmfRecordHandler::OnExtTextOutW() { return OnExtTextOutA(); }

UINT CEmfRecordHandler::OnPolyTextOutA() {
  const auto* r = Rec<EMRPOLYTEXTOUTA>(offsetof(EMRPOLYTEXTOUTA, aemrtext));
  // cStrings is signed, so a negative count has to be refused before it is widened to 64 bits for
  // the size check.
  if (!r || r->cStrings <= 0) return 0;
  if (!Inside(offsetof(EMRPOLYTEXTOUTA, aemrtext), uint64_t(r->cStrings) * sizeof(EMRTEXT))) return 0;
  for (LONG i = 0; i < r->cStrings; ++i) {
    // Each text structure is copied out of the record and then forwarded as a text of its own,
    // with the graphics mode and scales that the whole record shares. One that ForwardText rejects
    // does not stop those after it.
    EMRTEXT t;
    std::memcpy(&t, RecordBytes() + offsetof(EMRPOLYTEXTOUTA, aemrtext) + size_t(i) * sizeof(EMRTEXT), sizeof(t));
    ForwardText(t, r->emr.iType == EMR_POLYTEXTOUTW, r->iGraphicsMode, r->exScale, r->eyScale);
  }
  return 0;
}

UINT CEmfRecordHandler::OnPolyTextOutW() { return OnPolyTextOutA(); }

UINT CEmfRecordHandler::OnSmallTextOut() {
  const auto* r = Rec<EMRSMALLTEXTOUT>();
  if (!r) return 0;
  const int n = static_cast<int>(r->cChars);
  if (n <= 0) return 0;
  // A clipping rectangle follows the fixed fields unless ETO_NO_RECT is set;
  // the characters are 8-bit exactly when ETO_SMALL_CHARS is set.
  const bool has_rect = (r->fuOptions & kEtoSmallNoRect) == 0;
  const bool narrow = (r->fuOptions & kEtoSmallChars) != 0;
  // The characters start right behind the fixed fields, or 16 bytes later when a rectangle stands
  // between. Five 8-bit characters then need 5 bytes and five 16-bit ones need 10.
  const uint64_t chars_at = sizeof(EMRSMALLTEXTOUT) + (has_rect ? sizeof(RECTL) : 0);
  if (!Inside(chars_at, uint64_t(n) * (narrow ? 1 : 2))) return 0;
  std::u16string text;
  if (narrow) {
    text = DecodeNarrow(m_hRefDC, reinterpret_cast<const char*>(RecordBytes() + chars_at), size_t(n));
  } else {
    text.resize(size_t(n));
    std::memcpy(text.data(), RecordBytes() + chars_at, size_t(n) * 2);
  }
  std::vector<int> dx(static_cast<size_t>(n));
  // This record has no advance array, so the advances are always measured.
  GetCharAdvances(m_hRefDC, text.data(), n, dx.data());
  RECTL rect{0, 0, 0, 0};
  UINT options = r->fuOptions;
  // Without a rectangle the sink gets an empty one, and the clip bit must go with it: clipping to
  // an empty rectangle would hide the whole text.
  if (has_rect)
    std::memcpy(&rect, RecordBytes() + sizeof(EMRSMALLTEXTOUT), sizeof(rect));
  else
    options &= ~kEtoClipped;
  const bool compatible = r->iGraphicsMode == static_cast<DWORD>(GM_COMPATIBLE);
  m_pSink->ExtTextOut(r->x, r->y, options, &rect, text.data(), static_cast<UINT>(n), dx.data(),
                      compatible ? r->exScale : 1.0f, compatible ? r->eyScale : 1.0f);
  return 0;
}

// ---------------------------------------------------------------------------
// Bitmaps

bool CEmfRecordHandler::RecordDib(DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, const BITMAPINFO** info,
                                  const void** bits) const {
  *info = nullptr;
  *bits = nullptr;
  // Offset 0 is where the record itself begins, so it can only mean that no bitmap is there.
  // Callers rely on false to choose a pattern fill, leave out a mask or draw nothing; both
  // pointers are null then.
  if (offBmi == 0 || offBits == 0) return false;
  // The smallest header accepted is the 12-byte core header. On success both pointers lead into
  // the record without a copy, so they end with the callback.
  if (!Inside(offBmi, cbBmi) || !Inside(offBits, cbBits) || cbBmi < sizeof(BITMAPCOREHEADER)) return false;
  *info = reinterpret_cast<const BITMAPINFO*>(RecordBytes() + offBmi);
  *bits = RecordBytes() + offBits;
  return true;
}

UINT CEmfRecordHandler::ForwardBlt(bool stretch) {
  // EMR_BITBLT is the leading part of EMR_STRETCHBLT.
  const auto* r = Rec<EMRBITBLT>();
  if (!r) return 0;
  // Records give an origin and an extent while the sink takes corners: x 10 with a width of 20
  // becomes left 10 and right 30.
  const RECTL dest{r->xDest, r->yDest, Corner(r->xDest, r->cxDest), Corner(r->yDest, r->cyDest)};
  const BITMAPINFO* info;
  const void* bits;
  if (RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits)) {
    // A plain copy has no source extent of its own, so the source takes the size of the
    // destination.
    RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxDest), Corner(r->ySrc, r->cyDest)};
    if (stretch) {
      // Only the longer stretch record has cxSrc and cySrc, so it is fetched again under its own
      // type before they are read.
      const auto* s = Rec<EMRSTRETCHBLT>();
      if (!s) return 0;
      src.right = Corner(s->xSrc, s->cxSrc);
      src.bottom = Corner(s->ySrc, s->cySrc);
    }
    m_pSink->DrawDIBits(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, r->dwRop, &r->xformSrc);
  } else {
    // Raster operations that need no source come without a bitmap; they are drawn as a pattern
    // fill with the same operation.
    m_pSink->PatBlt(&dest, r->dwRop, &r->xformSrc);
  }
  return 0;
}

UINT CEmfRecordHandler::OnBitBlt() { return ForwardBlt(false); }
UINT CEmfRecordHandler::OnStretchBlt() { return ForwardBlt(true); }

UINT CEmfRecordHandler::OnSetDIBitsToDevice() {
  const auto* r = Rec<EMRSETDIBITSTODEVICE>();
  if (!r) return 0;
  // This record never scales: the source extent serves for both rectangles.
  const RECTL dest{r->xDest, r->yDest, Corner(r->xDest, r->cxSrc), Corner(r->yDest, r->cySrc)};
  const RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxSrc), Corner(r->ySrc, r->cySrc)};
  const BITMAPINFO* info;
  const void* bits;
  // The record has neither a raster operation nor a source transform, so a plain copy and a null
  // transform stand in for them.
  if (RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits))
    m_pSink->DrawDIBits(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, kSrcCopy, nullptr);
  else
    m_pSink->PatBlt(&dest, kSrcCopy, nullptr);
  return 0;
}

UINT CEmfRecordHandler::OnStretchDIBits() {
  const auto* r = Rec<EMRSTRETCHDIBITS>();
  if (!r) return 0;
  const RECTL dest{r->xDest, r->yDest, Corner(r->xDest, r->cxDest), Corner(r->yDest, r->cyDest)};
  // Here the source has an extent of its own, so 10 units may be drawn across 20.
  const RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxSrc), Corner(r->ySrc, r->cySrc)};
  const BITMAPINFO* info;
  const void* bits;
  // The raster operation comes from the record and is kept for the fill when there is no bitmap.
  if (RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits))
    m_pSink->DrawDIBits(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, r->dwRop, nullptr);
  else
    m_pSink->PatBlt(&dest, r->dwRop, nullptr);
  return 0;
}

UINT CEmfRecordHandler::OnMaskBlt() {
  const auto* r = Rec<EMRMASKBLT>();
  if (!r) return 0;
  const RECTL dest{r->xDest, r->yDest, Corner(r->xDest, r->cxDest), Corner(r->yDest, r->cyDest)};
  // The source takes the destination's extent, as in a plain copy; only its origin is its own.
  const RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxDest), Corner(r->ySrc, r->cyDest)};
  const BITMAPINFO* info;
  const void* bits;
  // Without a source the mask is not looked at either, and the rectangle is filled by the raster
  // operation.
  if (!RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits)) {
    m_pSink->PatBlt(&dest, r->dwRop, &r->xformSrc);
    return 0;
  }
  const BITMAPINFO* mask_info;
  const void* mask_bits;
  // The mask is optional. When it is absent, its pointers and sizes all go to the sink as null and
  // 0, so a null mask pointer is the sign for it.
  const bool mask = RecordDib(r->offBmiMask, r->cbBmiMask, r->offBitsMask, r->cbBitsMask, &mask_info, &mask_bits);
  m_pSink->MaskBlt(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, r->dwRop, &r->xformSrc,
                   r->crBkColorSrc, r->xMask, r->yMask, mask ? mask_bits : nullptr, mask ? r->cbBitsMask : 0,
                   mask ? mask_info : nullptr, mask ? r->cbBmiMask : 0, r->iUsageMask);
  return 0;
}

UINT CEmfRecordHandler::OnPlgBlt() {
  const auto* r = Rec<EMRPLGBLT>();
  if (!r) return 0;
  const BITMAPINFO* info;
  const void* bits;
  // The destination is a parallelogram given by three corner points, which PatBlt's rectangle
  // cannot express, so a record without a bitmap draws nothing.
  if (!RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits)) return 0;
  const RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxSrc), Corner(r->ySrc, r->cySrc)};
  const BITMAPINFO* mask_info;
  const void* mask_bits;
  // As in OnMaskBlt, a missing mask becomes null pointers and zero sizes.
  const bool mask = RecordDib(r->offBmiMask, r->cbBmiMask, r->offBitsMask, r->cbBitsMask, &mask_info, &mask_bits);
  m_pSink->PlgBlt(r->aptlDest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, &r->xformSrc,
                  r->crBkColorSrc, r->xMask, r->yMask, mask ? mask_bits : nullptr, mask ? r->cbBitsMask : 0,
                  mask ? mask_info : nullptr, mask ? r->cbBmiMask : 0, r->iUsageMask);
  return 0;
}

UINT CEmfRecordHandler::OnAlphaBlend() {
  const auto* r = Rec<EMRALPHABLEND>();
  if (!r) return 0;
  const BITMAPINFO* info;
  const void* bits;
  // Blending needs source pixels, so there is no pattern fill to fall back on.
  if (!RecordDib(r->offBmiSrc, r->cbBmiSrc, r->offBitsSrc, r->cbBitsSrc, &info, &bits)) return 0;
  const RECTL dest{r->xDest, r->yDest, Corner(r->xDest, r->cxDest), Corner(r->yDest, r->cyDest)};
  const RECTL src{r->xSrc, r->ySrc, Corner(r->xSrc, r->cxSrc), Corner(r->ySrc, r->cySrc)};
  // Both record types share this layout, and OnTransparentBlt comes here too. The dwRop field
  // holds no raster operation in either: it carries the blend function for one and the transparent
  // colour for the other, so the type has to pick the sink call.
  if (r->emr.iType == EMR_TRANSPARENTBLT)
    m_pSink->TransparentBlt(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, r->dwRop,
                            &r->xformSrc, r->crBkColorSrc);
  else
    m_pSink->AlphaBlend(&dest, &src, bits, r->cbBitsSrc, info, r->cbBmiSrc, r->iUsageSrc, r->dwRop, &r->xformSrc,
                        r->crBkColorSrc);
  return 0;
}

UINT CEmfRecordHandler::OnTransparentBlt() { return OnAlphaBlend(); }
