// Enhanced-metafile record types and layouts: the header, every record the
// system reads, and the enumeration types. Layouts are those of the
// published EMF format (little-endian, 32-bit fields, records padded to four
// bytes); each carries a size check. A record seen through these structures
// has been validated first (see emf_validate.h): its fixed part, arrays and
// offsets lie inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/gdi/gdi_types.h"

// ---------------------------------------------------------------------------
// Record types

inline constexpr DWORD EMR_HEADER = 1;
// Adding 83 to types 2 to 8 gives their 16-bit-point counterparts: POLYBEZIER 2 becomes 85 and
// POLYPOLYGON 8 becomes 91. POLYDRAW breaks the pattern, 56 pairing with 92.
inline constexpr DWORD EMR_POLYBEZIER = 2;
inline constexpr DWORD EMR_POLYGON = 3;
inline constexpr DWORD EMR_POLYLINE = 4;
inline constexpr DWORD EMR_POLYBEZIERTO = 5;
inline constexpr DWORD EMR_POLYLINETO = 6;
inline constexpr DWORD EMR_POLYPOLYLINE = 7;
inline constexpr DWORD EMR_POLYPOLYGON = 8;
inline constexpr DWORD EMR_SETWINDOWEXTEX = 9;
inline constexpr DWORD EMR_SETWINDOWORGEX = 10;
inline constexpr DWORD EMR_SETVIEWPORTEXTEX = 11;
inline constexpr DWORD EMR_SETVIEWPORTORGEX = 12;
inline constexpr DWORD EMR_SETBRUSHORGEX = 13;
inline constexpr DWORD EMR_EOF = 14;
inline constexpr DWORD EMR_SETPIXELV = 15;
inline constexpr DWORD EMR_SETMAPPERFLAGS = 16;
inline constexpr DWORD EMR_SETMAPMODE = 17;
inline constexpr DWORD EMR_SETBKMODE = 18;
inline constexpr DWORD EMR_SETPOLYFILLMODE = 19;
inline constexpr DWORD EMR_SETROP2 = 20;
inline constexpr DWORD EMR_SETSTRETCHBLTMODE = 21;
inline constexpr DWORD EMR_SETTEXTALIGN = 22;
inline constexpr DWORD EMR_SETCOLORADJUSTMENT = 23;
inline constexpr DWORD EMR_SETTEXTCOLOR = 24;
inline constexpr DWORD EMR_SETBKCOLOR = 25;
inline constexpr DWORD EMR_OFFSETCLIPRGN = 26;
inline constexpr DWORD EMR_MOVETOEX = 27;
inline constexpr DWORD EMR_SETMETARGN = 28;
inline constexpr DWORD EMR_EXCLUDECLIPRECT = 29;
inline constexpr DWORD EMR_INTERSECTCLIPRECT = 30;
inline constexpr DWORD EMR_SCALEVIEWPORTEXTEX = 31;
inline constexpr DWORD EMR_SCALEWINDOWEXTEX = 32;
inline constexpr DWORD EMR_SAVEDC = 33;
inline constexpr DWORD EMR_RESTOREDC = 34;
inline constexpr DWORD EMR_SETWORLDTRANSFORM = 35;
inline constexpr DWORD EMR_MODIFYWORLDTRANSFORM = 36;
inline constexpr DWORD EMR_SELECTOBJECT = 37;
inline constexpr DWORD EMR_CREATEPEN = 38;
inline constexpr DWORD EMR_CREATEBRUSHINDIRECT = 39;
inline constexpr DWORD EMR_DELETEOBJECT = 40;
inline constexpr DWORD EMR_ANGLEARC = 41;
inline constexpr DWORD EMR_ELLIPSE = 42;
inline constexpr DWORD EMR_RECTANGLE = 43;
inline constexpr DWORD EMR_ROUNDRECT = 44;
inline constexpr DWORD EMR_ARC = 45;
inline constexpr DWORD EMR_CHORD = 46;
inline constexpr DWORD EMR_PIE = 47;
inline constexpr DWORD EMR_SELECTPALETTE = 48;
inline constexpr DWORD EMR_CREATEPALETTE = 49;
inline constexpr DWORD EMR_SETPALETTEENTRIES = 50;
inline constexpr DWORD EMR_RESIZEPALETTE = 51;
inline constexpr DWORD EMR_REALIZEPALETTE = 52;
inline constexpr DWORD EMR_EXTFLOODFILL = 53;
inline constexpr DWORD EMR_LINETO = 54;
inline constexpr DWORD EMR_ARCTO = 55;
inline constexpr DWORD EMR_POLYDRAW = 56;
inline constexpr DWORD EMR_SETARCDIRECTION = 57;
inline constexpr DWORD EMR_SETMITERLIMIT = 58;
inline constexpr DWORD EMR_BEGINPATH = 59;
inline constexpr DWORD EMR_ENDPATH = 60;
inline constexpr DWORD EMR_CLOSEFIGURE = 61;
inline constexpr DWORD EMR_FILLPATH = 62;
inline constexpr DWORD EMR_STROKEANDFILLPATH = 63;
inline constexpr DWORD EMR_STROKEPATH = 64;
inline constexpr DWORD EMR_FLATTENPATH = 65;
inline constexpr DWORD EMR_WIDENPATH = 66;
inline constexpr DWORD EMR_SELECTCLIPPATH = 67;
inline constexpr DWORD EMR_ABORTPATH = 68;
// The numbering has gaps at 69, 107 and 117, so a table indexed by record type needs entries for
// values with no name here.
inline constexpr DWORD EMR_GDICOMMENT = 70;
inline constexpr DWORD EMR_FILLRGN = 71;
inline constexpr DWORD EMR_FRAMERGN = 72;
inline constexpr DWORD EMR_INVERTRGN = 73;
inline constexpr DWORD EMR_PAINTRGN = 74;
inline constexpr DWORD EMR_EXTSELECTCLIPRGN = 75;
inline constexpr DWORD EMR_BITBLT = 76;
inline constexpr DWORD EMR_STRETCHBLT = 77;
inline constexpr DWORD EMR_MASKBLT = 78;
inline constexpr DWORD EMR_PLGBLT = 79;
inline constexpr DWORD EMR_SETDIBITSTODEVICE = 80;
inline constexpr DWORD EMR_STRETCHDIBITS = 81;
inline constexpr DWORD EMR_EXTCREATEFONTINDIRECTW = 82;
inline constexpr DWORD EMR_EXTTEXTOUTA = 83;
inline constexpr DWORD EMR_EXTTEXTOUTW = 84;
inline constexpr DWORD EMR_POLYBEZIER16 = 85;
inline constexpr DWORD EMR_POLYGON16 = 86;
inline constexpr DWORD EMR_POLYLINE16 = 87;
inline constexpr DWORD EMR_POLYBEZIERTO16 = 88;
inline constexpr DWORD EMR_POLYLINETO16 = 89;
inline constexpr DWORD EMR_POLYPOLYLINE16 = 90;
inline constexpr DWORD EMR_POLYPOLYGON16 = 91;
inline constexpr DWORD EMR_POLYDRAW16 = 92;
inline constexpr DWORD EMR_CREATEMONOBRUSH = 93;
inline constexpr DWORD EMR_CREATEDIBPATTERNBRUSHPT = 94;
inline constexpr DWORD EMR_EXTCREATEPEN = 95;
inline constexpr DWORD EMR_POLYTEXTOUTA = 96;
inline constexpr DWORD EMR_POLYTEXTOUTW = 97;
inline constexpr DWORD EMR_SETICMMODE = 98;
inline constexpr DWORD EMR_CREATECOLORSPACE = 99;
inline constexpr DWORD EMR_SETCOLORSPACE = 100;
inline constexpr DWORD EMR_DELETECOLORSPACE = 101;
inline constexpr DWORD EMR_GLSRECORD = 102;
inline constexpr DWORD EMR_GLSBOUNDEDRECORD = 103;
inline constexpr DWORD EMR_PIXELFORMAT = 104;
inline constexpr DWORD EMR_DRAWESCAPE = 105;
inline constexpr DWORD EMR_EXTESCAPE = 106;
inline constexpr DWORD EMR_SMALLTEXTOUT = 108;
inline constexpr DWORD EMR_FORCEUFIMAPPING = 109;
inline constexpr DWORD EMR_NAMEDESCAPE = 110;
inline constexpr DWORD EMR_COLORCORRECTPALETTE = 111;
inline constexpr DWORD EMR_SETICMPROFILEA = 112;
inline constexpr DWORD EMR_SETICMPROFILEW = 113;
inline constexpr DWORD EMR_ALPHABLEND = 114;
inline constexpr DWORD EMR_SETLAYOUT = 115;
inline constexpr DWORD EMR_TRANSPARENTBLT = 116;
inline constexpr DWORD EMR_GRADIENTFILL = 118;
inline constexpr DWORD EMR_SETLINKEDUFIS = 119;
inline constexpr DWORD EMR_SETTEXTJUSTIFICATION = 120;
inline constexpr DWORD EMR_COLORMATCHTOTARGETW = 121;
inline constexpr DWORD EMR_CREATECOLORSPACEW = 122;
// Bounds of the type range, both inclusive. A value inside them may still fall in one of the
// numbering gaps, so a range test alone does not prove a named record.
inline constexpr DWORD EMR_MIN = 1;
inline constexpr DWORD EMR_MAX = 122;

// Stored little-endian, so the bytes at offset 40 of the file read 20 45 4D 46.
inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
// Set in an object index, this bit selects a stock object instead of a handle-table entry; the low
// bits are the stock number. 0x80000005 is stock object 5, NULL_BRUSH.
inline constexpr DWORD ENHMETA_STOCK_OBJECT = 0x80000000;

// Comment identifiers found at the start of EMR_GDICOMMENT data.
inline constexpr DWORD GDICOMMENT_IDENTIFIER = 0x43494447;  // "GDIC"
// This and the other identifiers occupy the first four bytes of the comment data, so a comment
// with cbData below 4 has none to compare.
inline constexpr DWORD EMFPLUS_SIGNATURE = 0x2B464D45;      // "EMF+"
// The characters of the next EMR_EXTTEXTOUTW record that draws glyph
// indices (ETO_GLYPH_INDEX), one UTF-16 unit per glyph (0: none), for the
// text a converted page carries; the page reader writes it.
inline constexpr DWORD GLYPH_CHARS_COMMENT = 0x4348474C;  // "LGHC"

// ExtTextOut option: the string holds glyph indices of the font's face.
inline constexpr UINT ETO_GLYPH_INDEX = 0x0010;

// Gradient fill modes.
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
// The mode also fixes the mesh element: both rectangle modes use the 8-byte GRADIENT_RECT, the
// triangle mode the 12-byte GRADIENT_TRIANGLE.
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// ---------------------------------------------------------------------------
// Common parts

struct EMR {
  DWORD iType;
  // Length of the whole record, this 8-byte prefix and the padding included. Adding it to the
  // record's address gives the next record, so a value below 8 could not advance a walk properly.
  DWORD nSize;
};
// The structures are laid directly over file bytes, so padding or a wider member would shift each
// later field. The size and offset checks turn such a change into a build error.
static_assert(sizeof(EMR) == 8);

// Generic view of any record. The parameter count is (nSize - 8) / 4: a 12-byte EMR_SETMAPMODE has
// one, an 8-byte EMR_SAVEDC none, so even dParm[0] may lie past the record's end.
struct ENHMETARECORD {
  DWORD iType;
  DWORD nSize;
  DWORD dParm[1];
};
using LPENHMETARECORD = ENHMETARECORD*;

struct ENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECTL rclBounds;  // device units, inclusive
  RECTL rclFrame;   // 0.01 mm, inclusive
  DWORD dSignature;
  DWORD nVersion;
  // Size of the whole metafile, not of this record. It lies at offset 48, where the writer patches
  // it once the total is known.
  DWORD nBytes;
  // Counts the header and the EOF record too, so a metafile with three records between them has 5.
  DWORD nRecords;
  // Includes entry 0, which stands for the metafile itself; a picture that creates no objects
  // therefore has 1, and created objects use indices from 1 up.
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;  // UTF-16 characters
  // Counted from the start of the header record; 0 when there is no description.
  DWORD offDescription;
  DWORD nPalEntries;
  SIZEL szlDevice;       // pixels of the reference device
  SIZEL szlMillimeters;  // millimetres of the reference device
  // Fields from here on exist only in the longer header forms. nSize, or the place where the
  // description starts, tells whether the record really carries them.
  DWORD cbPixelFormat;
  DWORD offPixelFormat;
  DWORD bOpenGL;
  SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108);
static_assert(offsetof(ENHMETAHEADER, dSignature) == 40);
static_assert(offsetof(ENHMETAHEADER, cbPixelFormat) == 88);
// Together with the size, these offsets mark where the three header forms end: 88 bytes, 100 with
// the pixel-format fields, 108 with the micrometre size.
static_assert(offsetof(ENHMETAHEADER, szlMicrometers) == 100);
using LPENHMETAHEADER = ENHMETAHEADER*;
// The oldest header form ends after szlMillimeters.
inline constexpr DWORD kEnhMetaHeaderMinSize = 88;

// The array is declared with one element but holds as many as the handle count passed beside it.
// The ih... fields of the records index it, and entry 0 is the metafile.
struct HANDLETABLE {
  HGDIOBJ objectHandle[1];
};
using LPHANDLETABLE = HANDLETABLE*;

// Enumeration callback: nonzero goes on, 0 stops the enumeration.
using ENHMFENUMPROC = int (*)(HDC hdc, HANDLETABLE* table, const ENHMETARECORD* record, int handles,
                              LPARAM data);

// ---------------------------------------------------------------------------
// Records

struct EMREOF {
  EMR emr;
  DWORD nPalEntries;
  DWORD offPalEntries;
  // Repeats nSize in the last four bytes of the record, so that EOF can be found from the end of
  // the file. Palette entries come before it, so this member is at its true place only when
  // nPalEntries is 0.
  DWORD nSizeLast;
};
static_assert(sizeof(EMREOF) == 20);

// Takes 28 + 8 * cptl bytes: five points need 68. Work the size out in 64 bits, since a count of
// 0x20000000 times 8 wraps to 0 in 32. sizeof includes one point and is too large for an empty
// record.
struct EMRPOLYLINE {  // also POLYBEZIER, POLYGON, POLYBEZIERTO, POLYLINETO
  EMR emr;
  RECTL rclBounds;
  DWORD cptl;
  POINTL aptl[1];
};
static_assert(offsetof(EMRPOLYLINE, aptl) == 28);
using EMRPOLYBEZIER = EMRPOLYLINE;
using EMRPOLYGON = EMRPOLYLINE;
using EMRPOLYBEZIERTO = EMRPOLYLINE;
using EMRPOLYLINETO = EMRPOLYLINE;

// Same order as the 32-bit form with 4-byte points, so three points end at 28 + 12 = 40 and no
// padding is ever needed.
struct EMRPOLYLINE16 {
  EMR emr;
  RECTL rclBounds;
  DWORD cpts;
  POINTS apts[1];
};
static_assert(offsetof(EMRPOLYLINE16, apts) == 28);
using EMRPOLYBEZIER16 = EMRPOLYLINE16;
using EMRPOLYGON16 = EMRPOLYLINE16;
using EMRPOLYBEZIERTO16 = EMRPOLYLINE16;
using EMRPOLYLINETO16 = EMRPOLYLINE16;

// cptl is the total over all polygons and has to agree with the sum of aPolyCounts. The points
// start at 32 + 4 * nPolys: counts 3 and 4 give nPolys 2, cptl 7, points at 40 and an end at 96.
struct EMRPOLYPOLYLINE {  // also POLYPOLYGON; the points follow the counts
  EMR emr;
  RECTL rclBounds;
  DWORD nPolys;
  DWORD cptl;
  DWORD aPolyCounts[1];
};
static_assert(offsetof(EMRPOLYPOLYLINE, aPolyCounts) == 32);
using EMRPOLYPOLYGON = EMRPOLYPOLYLINE;

// The counts stay 32-bit; only the points shrink. Counts 3 and 4 again put the points at 40, but
// they end at 68.
struct EMRPOLYPOLYLINE16 {
  EMR emr;
  RECTL rclBounds;
  DWORD nPolys;
  DWORD cpts;
  DWORD aPolyCounts[1];
};
static_assert(offsetof(EMRPOLYPOLYLINE16, aPolyCounts) == 32);
using EMRPOLYPOLYGON16 = EMRPOLYPOLYLINE16;

// One type byte per point, starting at 28 + 8 * cptl. Three points put the types at 52 to 54, and
// padding brings the record to 56 bytes.
struct EMRPOLYDRAW {  // the type bytes follow the points
  EMR emr;
  RECTL rclBounds;
  DWORD cptl;
  POINTL aptl[1];
};
// With 4-byte points the type bytes start at 28 + 4 * cpts: three points put them at 40 to 42,
// padded to 44.
struct EMRPOLYDRAW16 {
  EMR emr;
  RECTL rclBounds;
  DWORD cpts;
  POINTS apts[1];
};

// The extents are signed; a negative one reverses the direction of its axis.
struct EMRSETWINDOWEXTEX {  // also SETVIEWPORTEXTEX
  EMR emr;
  SIZEL szlExtent;
};
static_assert(sizeof(EMRSETWINDOWEXTEX) == 16);
using EMRSETVIEWPORTEXTEX = EMRSETWINDOWEXTEX;

struct EMRSETWINDOWORGEX {  // also SETVIEWPORTORGEX, SETBRUSHORGEX
  EMR emr;
  POINTL ptlOrigin;
};
static_assert(sizeof(EMRSETWINDOWORGEX) == 16);
using EMRSETVIEWPORTORGEX = EMRSETWINDOWORGEX;
using EMRSETBRUSHORGEX = EMRSETWINDOWORGEX;

struct EMRSETPIXELV {
  EMR emr;
  POINTL ptlPixel;
  COLORREF crColor;
};
static_assert(sizeof(EMRSETPIXELV) == 20);

// The aliases below share this layout, so the meaning of iMode depends on emr.iType: a mapping
// mode for one record, a region combine mode for EMR_SELECTCLIPPATH.
struct EMRSETMAPMODE {  // every record of one 32-bit value
  EMR emr;
  DWORD iMode;
};
static_assert(sizeof(EMRSETMAPMODE) == 12);
using EMRSETBKMODE = EMRSETMAPMODE;
using EMRSETPOLYFILLMODE = EMRSETMAPMODE;
using EMRSETROP2 = EMRSETMAPMODE;
using EMRSETSTRETCHBLTMODE = EMRSETMAPMODE;
using EMRSETTEXTALIGN = EMRSETMAPMODE;
using EMRSETICMMODE = EMRSETMAPMODE;
using EMRSETLAYOUT = EMRSETMAPMODE;
using EMRSELECTCLIPPATH = EMRSETMAPMODE;

struct EMRSETMAPPERFLAGS {
  EMR emr;
  DWORD dwFlags;
};
struct EMRSETARCDIRECTION {
  EMR emr;
  DWORD iArcDirection;
};
// As long as the one-value records, but the bits are a float. A limit of 10.0 is stored as
// 0x41200000, which would read as 1092616192 through EMRSETMAPMODE.
struct EMRSETMITERLIMIT {
  EMR emr;
  FLOAT eMiterLimit;
};
static_assert(sizeof(EMRSETMITERLIMIT) == 12);

struct EMRSETTEXTCOLOR {  // also SETBKCOLOR
  EMR emr;
  // Red is in the low byte, so pure red is 0x000000FF.
  COLORREF crColor;
};
static_assert(sizeof(EMRSETTEXTCOLOR) == 12);
using EMRSETBKCOLOR = EMRSETTEXTCOLOR;

struct EMRSETCOLORADJUSTMENT {
  EMR emr;
  COLORADJUSTMENT ColorAdjustment;
};
static_assert(sizeof(EMRSETCOLORADJUSTMENT) == 32);

struct EMROFFSETCLIPRGN {
  EMR emr;
  POINTL ptlOffset;
};
// Both records leave the current position at ptl; only the type tells whether a line is drawn on
// the way.
struct EMRMOVETOEX {  // also LINETO
  EMR emr;
  POINTL ptl;
};
static_assert(sizeof(EMRMOVETOEX) == 16);
using EMRLINETO = EMRMOVETOEX;

// Just the 8-byte prefix: nothing after it belongs to the record, and the next one may start
// there.
struct EMRABORTPATH {  // every record without parameters
  EMR emr;
};
using EMRSAVEDC = EMRABORTPATH;
using EMRSETMETARGN = EMRABORTPATH;
using EMRREALIZEPALETTE = EMRABORTPATH;
using EMRBEGINPATH = EMRABORTPATH;
using EMRENDPATH = EMRABORTPATH;
using EMRCLOSEFIGURE = EMRABORTPATH;
using EMRFLATTENPATH = EMRABORTPATH;
using EMRWIDENPATH = EMRABORTPATH;

struct EMREXCLUDECLIPRECT {  // also INTERSECTCLIPRECT
  EMR emr;
  // In logical units, unlike the device-unit rclBounds of the drawing records.
  RECTL rclClip;
};
static_assert(sizeof(EMREXCLUDECLIPRECT) == 24);
using EMRINTERSECTCLIPRECT = EMREXCLUDECLIPRECT;

// Each extent becomes extent * num / denom: 300 scaled by 2/3 gives 200. A zero denominator has no
// result and has to be caught before the division.
struct EMRSCALEVIEWPORTEXTEX {  // also SCALEWINDOWEXTEX
  EMR emr;
  LONG xNum;
  LONG xDenom;
  LONG yNum;
  LONG yDenom;
};
static_assert(sizeof(EMRSCALEVIEWPORTEXTEX) == 24);
using EMRSCALEWINDOWEXTEX = EMRSCALEVIEWPORTEXTEX;

struct EMRRESTOREDC {
  EMR emr;
  // Negative values count back from the current state: -1 restores the latest SaveDC, -2 the one
  // before it and drops both.
  LONG iRelative;
};
static_assert(sizeof(EMRRESTOREDC) == 12);

struct EMRSETWORLDTRANSFORM {
  EMR emr;
  XFORM xform;
};
static_assert(sizeof(EMRSETWORLDTRANSFORM) == 32);

struct EMRMODIFYWORLDTRANSFORM {
  EMR emr;
  XFORM xform;
  // Chooses the order of the matrix product, which matters because a scale followed by a move
  // differs from the move followed by the scale. The identity mode resets the transform and
  // ignores xform.
  DWORD iMode;
};
static_assert(sizeof(EMRMODIFYWORLDTRANSFORM) == 36);

struct EMRSELECTOBJECT {  // also DELETEOBJECT
  EMR emr;
  // Handle-table index. For selection the high bit marks a stock object (see
  // ENHMETA_STOCK_OBJECT), so test that bit before using the value as an index.
  DWORD ihObject;
};
static_assert(sizeof(EMRSELECTOBJECT) == 12);
using EMRDELETEOBJECT = EMRSELECTOBJECT;

struct EMRCREATEPEN {
  EMR emr;
  // Table entry that receives the new pen. Later records refer to the pen by this index, as with
  // the other creation records.
  DWORD ihPen;
  LOGPEN lopn;
};
static_assert(sizeof(EMRCREATEPEN) == 28);

struct EMRCREATEBRUSHINDIRECT {
  EMR emr;
  DWORD ihBrush;
  // The fixed 32-bit form, because LOGBRUSH has a pointer-sized hatch member and would make the
  // record longer in a 64-bit build.
  LOGBRUSH32 lb;
};
static_assert(sizeof(EMRCREATEBRUSHINDIRECT) == 24);

// Angles are in degrees, counterclockwise from the x axis. A line joins the current position to
// the start of the arc, and the position then moves to its end.
struct EMRANGLEARC {
  EMR emr;
  POINTL ptlCenter;
  DWORD nRadius;
  FLOAT eStartAngle;
  FLOAT eSweepAngle;
};
static_assert(sizeof(EMRANGLEARC) == 28);

struct EMRELLIPSE {  // also RECTANGLE
  EMR emr;
  RECTL rclBox;
};
static_assert(sizeof(EMRELLIPSE) == 24);
using EMRRECTANGLE = EMRELLIPSE;

struct EMRROUNDRECT {
  EMR emr;
  RECTL rclBox;
  // Width and height of the corner ellipse, so the radii are half of them: 20 by 10 rounds with
  // radii 10 and 5.
  SIZEL szlCorner;
};
static_assert(sizeof(EMRROUNDRECT) == 32);

// The start and end points only give directions from the centre of the box; they need not lie on
// the ellipse.
struct EMRARC {  // also CHORD, PIE, ARCTO
  EMR emr;
  RECTL rclBox;
  POINTL ptlStart;
  POINTL ptlEnd;
};
static_assert(sizeof(EMRARC) == 40);
using EMRCHORD = EMRARC;
using EMRPIE = EMRARC;
using EMRARCTO = EMRARC;

struct EMRSELECTPALETTE {
  EMR emr;
  // Palettes have their own selection record, but the high bit works as in EMRSELECTOBJECT:
  // 0x8000000F is the default palette, stock object 15.
  DWORD ihPal;
};
static_assert(sizeof(EMRSELECTPALETTE) == 12);

struct EMRCREATEPALETTE {
  EMR emr;
  DWORD ihPal;
  // Opens with a 16-bit version and a 16-bit entry count, then 4 bytes per entry. A 256-entry
  // palette thus makes the record 12 + 4 + 1024 = 1040 bytes.
  LOGPALETTE lgpl;
};
static_assert(sizeof(EMRCREATEPALETTE) == 20);
static_assert(offsetof(EMRCREATEPALETTE, lgpl) == 12);

struct EMRSETPALETTEENTRIES {
  EMR emr;
  DWORD ihPal;
  // First palette entry to replace. iStart + cEntries can wrap in 32 bits, so a range check should
  // compare cEntries with the size minus iStart.
  DWORD iStart;
  DWORD cEntries;
  PALETTEENTRY aPalEntries[1];
};
static_assert(offsetof(EMRSETPALETTEENTRIES, aPalEntries) == 20);

struct EMRRESIZEPALETTE {
  EMR emr;
  DWORD ihPal;
  DWORD cEntries;
};
static_assert(sizeof(EMRRESIZEPALETTE) == 16);

struct EMREXTFLOODFILL {
  EMR emr;
  POINTL ptlStart;
  COLORREF crColor;
  // Decides what crColor means: the border at which the fill stops, or the surface colour that is
  // replaced.
  DWORD iMode;
};
static_assert(sizeof(EMREXTFLOODFILL) == 24);

// Carries no geometry. The outline is the device context's current path, built by the records
// between EMR_BEGINPATH and EMR_ENDPATH.
struct EMRFILLPATH {  // also STROKEANDFILLPATH, STROKEPATH
  EMR emr;
  RECTL rclBounds;
};
static_assert(sizeof(EMRFILLPATH) == 24);
using EMRSTROKEANDFILLPATH = EMRFILLPATH;
using EMRSTROKEPATH = EMRFILLPATH;

// cbData counts the payload without padding: 5 bytes end at 17 and nSize is 20. An empty comment
// is 12 bytes, shorter than sizeof.
struct EMRGDICOMMENT {
  EMR emr;
  DWORD cbData;
  BYTE Data[1];
};
static_assert(offsetof(EMRGDICOMMENT, Data) == 12);

// RgnData is a RGNDATA block: a 32-byte header, then 16 bytes per rectangle, so two rectangles
// make cbRgnData 64.
struct EMRFILLRGN {
  EMR emr;
  RECTL rclBounds;
  DWORD cbRgnData;
  DWORD ihBrush;
  BYTE RgnData[1];
};
static_assert(offsetof(EMRFILLRGN, RgnData) == 32);

struct EMRFRAMERGN {
  EMR emr;
  RECTL rclBounds;
  DWORD cbRgnData;
  DWORD ihBrush;
  // cx is the width of the vertical strokes of the frame, cy the height of the horizontal ones.
  SIZEL szlStroke;
  BYTE RgnData[1];
};
static_assert(offsetof(EMRFRAMERGN, RgnData) == 40);

// Names no brush: painting uses the one selected in the device context, and inverting needs none.
struct EMRINVERTRGN {  // also PAINTRGN
  EMR emr;
  RECTL rclBounds;
  DWORD cbRgnData;
  BYTE RgnData[1];
};
static_assert(offsetof(EMRINVERTRGN, RgnData) == 28);
using EMRPAINTRGN = EMRINVERTRGN;

// cbRgnData 0 means no region; with the copy mode that resets clipping to the default.
struct EMREXTSELECTCLIPRGN {
  EMR emr;
  DWORD cbRgnData;
  DWORD iMode;
  BYTE RgnData[1];
};
static_assert(offsetof(EMREXTSELECTCLIPRGN, RgnData) == 16);

// cbBmiSrc 0 means no source bitmap, as for a raster operation that uses only brush and
// destination. There is no source extent: the source area is as large as the destination.
struct EMRBITBLT {
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG cxDest;
  LONG cyDest;
  DWORD dwRop;
  LONG xSrc;
  LONG ySrc;
  // World-to-device transform of the source context at recording time; the source coordinates go
  // through it to reach bitmap pixels.
  XFORM xformSrc;
  COLORREF crBkColorSrc;
  // Tells whether the colour table holds RGB values or 16-bit indices into the current palette,
  // and so how large its entries are.
  DWORD iUsageSrc;
  // Counted from the start of the record, like all the bitmap offsets below.
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
};
static_assert(sizeof(EMRBITBLT) == 100);

// The first 100 bytes match EMRBITBLT. The source extent comes after them, and a sign that differs
// from the destination extent's mirrors the image.
struct EMRSTRETCHBLT {
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG cxDest;
  LONG cyDest;
  DWORD dwRop;
  LONG xSrc;
  LONG ySrc;
  XFORM xformSrc;
  COLORREF crBkColorSrc;
  DWORD iUsageSrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  LONG cxSrc;
  LONG cySrc;
};
static_assert(sizeof(EMRSTRETCHBLT) == 108);

struct EMRMASKBLT {
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG cxDest;
  LONG cyDest;
  DWORD dwRop;
  LONG xSrc;
  LONG ySrc;
  XFORM xformSrc;
  COLORREF crBkColorSrc;
  DWORD iUsageSrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  // Offset 100 holds the mask origin here but cxSrc in EMRSTRETCHBLT, so the two layouts agree
  // only up to this point. With cbBmiMask 0 there is no mask.
  LONG xMask;
  LONG yMask;
  DWORD iUsageMask;
  DWORD offBmiMask;
  DWORD cbBmiMask;
  DWORD offBitsMask;
  DWORD cbBitsMask;
};
static_assert(sizeof(EMRMASKBLT) == 128);

struct EMRPLGBLT {
  EMR emr;
  RECTL rclBounds;
  // Upper-left, upper-right and lower-left corners of the target parallelogram. The fourth is
  // second + third - first: (0,0), (10,2) and (3,8) give (13,10).
  POINTL aptlDest[3];
  LONG xSrc;
  LONG ySrc;
  LONG cxSrc;
  LONG cySrc;
  XFORM xformSrc;
  COLORREF crBkColorSrc;
  DWORD iUsageSrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  LONG xMask;
  LONG yMask;
  DWORD iUsageMask;
  DWORD offBmiMask;
  DWORD cbBmiMask;
  DWORD offBitsMask;
  DWORD cbBitsMask;
};
static_assert(sizeof(EMRPLGBLT) == 140);

struct EMRSETDIBITSTODEVICE {
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG xSrc;
  LONG ySrc;
  LONG cxSrc;
  LONG cySrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  DWORD iUsageSrc;
  // The stored bits may be one band of a taller bitmap: iStartScan is the band's first scan line
  // and cScans its number of lines.
  DWORD iStartScan;
  DWORD cScans;
};
static_assert(sizeof(EMRSETDIBITSTODEVICE) == 76);

// Matches EMRSETDIBITSTODEVICE through iUsageSrc, 68 bytes, and differs after it. The destination
// extent comes last, apart from xDest and yDest.
struct EMRSTRETCHDIBITS {
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG xSrc;
  LONG ySrc;
  LONG cxSrc;
  LONG cySrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  DWORD iUsageSrc;
  DWORD dwRop;
  LONG cxDest;
  LONG cyDest;
};
static_assert(sizeof(EMRSTRETCHDIBITS) == 80);

struct EMRALPHABLEND {  // also TRANSPARENTBLT; dwRop holds the blend function or colour
  EMR emr;
  RECTL rclBounds;
  LONG xDest;
  LONG yDest;
  LONG cxDest;
  LONG cyDest;
  // As a blend function the low byte is the operation, bits 16 to 23 the constant alpha and the
  // high byte the alpha format: 0x01FF0000 is source-over, alpha 255, with per-pixel alpha.
  DWORD dwRop;
  LONG xSrc;
  LONG ySrc;
  XFORM xformSrc;
  COLORREF crBkColorSrc;
  DWORD iUsageSrc;
  DWORD offBmiSrc;
  DWORD cbBmiSrc;
  DWORD offBitsSrc;
  DWORD cbBitsSrc;
  LONG cxSrc;
  LONG cySrc;
};
static_assert(sizeof(EMRALPHABLEND) == 108);
using EMRTRANSPARENTBLT = EMRALPHABLEND;

struct EMREXTCREATEFONTINDIRECTW {
  EMR emr;
  DWORD ihFont;
  LOGFONTW elfw;  // the logical font opens every form the record may carry
};
static_assert(sizeof(EMREXTCREATEFONTINDIRECTW) == 104);

// Both offsets count from the record, not from this structure. Five UTF-16 characters after a
// 76-byte fixed part occupy 76 to 85, the 32-bit advances start at 88 and the record ends at 108.
struct EMRTEXT {
  POINTL ptlReference;
  DWORD nChars;
  DWORD offString;  // from the start of the record
  DWORD fOptions;
  // Has a meaning only when fOptions asks for an opaque or clipping rectangle.
  RECTL rcl;
  DWORD offDx;  // from the start of the record; 0 when absent
};
static_assert(sizeof(EMRTEXT) == 40);

struct EMREXTTEXTOUTA {  // also EXTTEXTOUTW
  EMR emr;
  RECTL rclBounds;
  DWORD iGraphicsMode;
  // The two scales apply in the compatible graphics mode and convert page units to 0.01 mm.
  FLOAT exScale;
  FLOAT eyScale;
  EMRTEXT emrtext;
};
static_assert(sizeof(EMREXTTEXTOUTA) == 76);
using EMREXTTEXTOUTW = EMREXTTEXTOUTA;

struct EMRPOLYTEXTOUTA {  // also POLYTEXTOUTW
  EMR emr;
  RECTL rclBounds;
  DWORD iGraphicsMode;
  FLOAT exScale;
  FLOAT eyScale;
  // Signed, so a negative count has to be refused before it becomes an array size. Description i
  // lies at 40 + 40 * i, and the strings come after all of them.
  LONG cStrings;
  EMRTEXT aemrtext[1];
};
static_assert(offsetof(EMRPOLYTEXTOUTA, aemrtext) == 40);
using EMRPOLYTEXTOUTW = EMRPOLYTEXTOUTA;

struct EMRSMALLTEXTOUT {  // an optional clipping rectangle, then the characters
  EMR emr;
  LONG x;
  LONG y;
  DWORD cChars;
  // The options settle where the text starts and how wide it is: ETO_NO_RECT leaves out the
  // rectangle, putting the characters at 36 instead of 52, and ETO_SMALL_CHARS stores one byte for
  // each.
  DWORD fuOptions;
  DWORD iGraphicsMode;
  FLOAT exScale;
  FLOAT eyScale;
};
static_assert(sizeof(EMRSMALLTEXTOUT) == 36);

struct EMRCREATEMONOBRUSH {  // also CREATEDIBPATTERNBRUSHPT
  EMR emr;
  DWORD ihBrush;
  DWORD iUsage;
  DWORD offBmi;
  DWORD cbBmi;
  DWORD offBits;
  DWORD cbBits;
};
static_assert(sizeof(EMRCREATEMONOBRUSH) == 32);
using EMRCREATEDIBPATTERNBRUSHPT = EMRCREATEMONOBRUSH;

struct EMREXTCREATEPEN {
  EMR emr;
  DWORD ihPen;
  DWORD offBmi;
  DWORD cbBmi;
  DWORD offBits;
  DWORD cbBits;
  // Ends in elpNumEntries dash lengths of which one is declared here, so a pen without custom
  // dashes takes 52 bytes, less than sizeof.
  EXTLOGPEN32 elp;
};
static_assert(sizeof(EMREXTCREATEPEN) == 56);
static_assert(offsetof(EMREXTCREATEPEN, elp) == 28);

struct EMRCREATECOLORSPACE {
  EMR emr;
  DWORD ihCS;
  LOGCOLORSPACEA lcs;
};
static_assert(sizeof(EMRCREATECOLORSPACE) == 340);

struct EMRCREATECOLORSPACEW {
  EMR emr;
  DWORD ihCS;
  // Its file name is 260 UTF-16 units, twice the bytes of the A form. That puts dwFlags at 600 and
  // the cbData bytes of profile data at 608.
  LOGCOLORSPACEW lcs;
  DWORD dwFlags;
  DWORD cbData;
  BYTE Data[1];
};
static_assert(offsetof(EMRCREATECOLORSPACEW, Data) == 608);

struct EMRSETCOLORSPACE {  // also DELETECOLORSPACE
  EMR emr;
  DWORD ihCS;
};
using EMRDELETECOLORSPACE = EMRSETCOLORSPACE;

struct EMRCOLORCORRECTPALETTE {
  EMR emr;
  DWORD ihPalette;
  DWORD nFirstEntry;
  DWORD nPalEntries;
  DWORD nReserved;
};
static_assert(sizeof(EMRCOLORCORRECTPALETTE) == 24);

struct EMRSETTEXTJUSTIFICATION {
  EMR emr;
  // The total extra space of the line, not the amount per break; it is spread over nBreakCount
  // break characters.
  LONG nBreakExtra;
  LONG nBreakCount;
};
static_assert(sizeof(EMRSETTEXTJUSTIFICATION) == 16);

// Colour channels are 16 bits wide with the 8-bit value in the high byte, so 0x80 is stored as
// 0x8000.
struct TRIVERTEX {
  LONG x;
  LONG y;
  WORD Red;
  WORD Green;
  WORD Blue;
  WORD Alpha;
};
static_assert(sizeof(TRIVERTEX) == 16);
struct GRADIENT_TRIANGLE {
  // Index into the vertex array of the same record, so it has to be below nVer, as do the indices
  // of GRADIENT_RECT.
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
};
struct GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
};

// The mesh starts at 36 + 16 * nVer: two vertices put it at 68. nTri counts rectangles when ulMode
// is one of the rectangle modes.
struct EMRGRADIENTFILL {  // the vertices, then the mesh
  EMR emr;
  RECTL rclBounds;
  DWORD nVer;
  DWORD nTri;
  ULONG ulMode;
  TRIVERTEX Ver[1];
};
static_assert(offsetof(EMRGRADIENTFILL, Ver) == 36);
