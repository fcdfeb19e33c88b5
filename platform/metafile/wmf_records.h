// Windows-metafile (WMF) layouts: the placeable header, the metafile header,
// the record frame and the function numbers, as the published format gives
// them. All fields are little-endian 16-bit words unless stated; records are
// read through the bounds-checked reader of wmf_reader.h, never by casting.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/gdi/gdi_types.h"

inline constexpr DWORD META_PLACEABLE_KEY = 0x9AC6CDD7;
inline constexpr size_t kPlaceableHeaderSize = 22;
inline constexpr size_t kMetaHeaderSize = 18;

#pragma pack(push, 2)
// The optional header that precedes a placeable metafile.
struct METAPLACEABLEHEADER {
  DWORD key;  // META_PLACEABLE_KEY
  WORD hmf;
  SHORT left;
  SHORT top;
  SHORT right;
  SHORT bottom;
  WORD inch;  // units per inch
  DWORD reserved;
  WORD checksum;  // XOR of the ten words before it
};
static_assert(sizeof(METAPLACEABLEHEADER) == 22);

struct METAHEADER {
  WORD mtType;        // 1 memory, 2 disk
  WORD mtHeaderSize;  // in words: 9
  WORD mtVersion;     // 0x0100 or 0x0300
  DWORD mtSize;       // whole metafile, in words
  WORD mtNoObjects;   // object slots
  DWORD mtMaxRecord;  // largest record, in words
  WORD mtNoParameters;
};
static_assert(sizeof(METAHEADER) == 18);

struct METARECORD {
  DWORD rdSize;  // in words, this frame included
  WORD rdFunction;
  WORD rdParm[1];
};
static_assert(sizeof(METARECORD) == 8);
#pragma pack(pop)

// A picture as the clipboard and SetWinMetaFileBits describe it: a mapping
// mode, an extent (0.01 mm in MM_ISOTROPIC and MM_ANISOTROPIC) and the
// metafile.
struct METAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
};
using LPMETAFILEPICT = METAFILEPICT*;

// Record functions. The high byte of most values is the record's parameter
// count in words, which writers may not honour; only the whole value counts.
inline constexpr WORD META_EOF = 0x0000;
inline constexpr WORD META_REALIZEPALETTE = 0x0035;
inline constexpr WORD META_SETPALENTRIES = 0x0037;
inline constexpr WORD META_SETBKMODE = 0x0102;
inline constexpr WORD META_SETMAPMODE = 0x0103;
inline constexpr WORD META_SETROP2 = 0x0104;
inline constexpr WORD META_SETRELABS = 0x0105;
inline constexpr WORD META_SETPOLYFILLMODE = 0x0106;
inline constexpr WORD META_SETSTRETCHBLTMODE = 0x0107;
inline constexpr WORD META_SETTEXTCHAREXTRA = 0x0108;
inline constexpr WORD META_RESTOREDC = 0x0127;
inline constexpr WORD META_INVERTREGION = 0x012A;
inline constexpr WORD META_PAINTREGION = 0x012B;
inline constexpr WORD META_SELECTCLIPREGION = 0x012C;
inline constexpr WORD META_SELECTOBJECT = 0x012D;
inline constexpr WORD META_SETTEXTALIGN = 0x012E;
inline constexpr WORD META_RESIZEPALETTE = 0x0139;
inline constexpr WORD META_DIBCREATEPATTERNBRUSH = 0x0142;
inline constexpr WORD META_SETLAYOUT = 0x0149;
inline constexpr WORD META_DELETEOBJECT = 0x01F0;
inline constexpr WORD META_CREATEPATTERNBRUSH = 0x01F9;
inline constexpr WORD META_SETBKCOLOR = 0x0201;
inline constexpr WORD META_SETTEXTCOLOR = 0x0209;
inline constexpr WORD META_SETTEXTJUSTIFICATION = 0x020A;
inline constexpr WORD META_SETWINDOWORG = 0x020B;
inline constexpr WORD META_SETWINDOWEXT = 0x020C;
inline constexpr WORD META_SETVIEWPORTORG = 0x020D;
inline constexpr WORD META_SETVIEWPORTEXT = 0x020E;
inline constexpr WORD META_OFFSETWINDOWORG = 0x020F;
inline constexpr WORD META_OFFSETVIEWPORTORG = 0x0211;
inline constexpr WORD META_LINETO = 0x0213;
inline constexpr WORD META_MOVETO = 0x0214;
inline constexpr WORD META_OFFSETCLIPRGN = 0x0220;
inline constexpr WORD META_FILLREGION = 0x0228;
inline constexpr WORD META_SETMAPPERFLAGS = 0x0231;
inline constexpr WORD META_SELECTPALETTE = 0x0234;
inline constexpr WORD META_CREATEPALETTE = 0x00F7;
inline constexpr WORD META_CREATEPENINDIRECT = 0x02FA;
inline constexpr WORD META_CREATEFONTINDIRECT = 0x02FB;
inline constexpr WORD META_CREATEBRUSHINDIRECT = 0x02FC;
inline constexpr WORD META_POLYGON = 0x0324;
inline constexpr WORD META_POLYLINE = 0x0325;
inline constexpr WORD META_SCALEWINDOWEXT = 0x0410;
inline constexpr WORD META_SCALEVIEWPORTEXT = 0x0412;
inline constexpr WORD META_EXCLUDECLIPRECT = 0x0415;
inline constexpr WORD META_INTERSECTCLIPRECT = 0x0416;
inline constexpr WORD META_ELLIPSE = 0x0418;
inline constexpr WORD META_FLOODFILL = 0x0419;
inline constexpr WORD META_RECTANGLE = 0x041B;
inline constexpr WORD META_SETPIXEL = 0x041F;
inline constexpr WORD META_FRAMEREGION = 0x0429;
inline constexpr WORD META_ANIMATEPALETTE = 0x0436;
inline constexpr WORD META_TEXTOUT = 0x0521;
inline constexpr WORD META_POLYPOLYGON = 0x0538;
inline constexpr WORD META_EXTFLOODFILL = 0x0548;
inline constexpr WORD META_ROUNDRECT = 0x061C;
inline constexpr WORD META_PATBLT = 0x061D;
inline constexpr WORD META_ESCAPE = 0x0626;
inline constexpr WORD META_CREATEREGION = 0x06FF;
inline constexpr WORD META_ARC = 0x0817;
inline constexpr WORD META_PIE = 0x081A;
inline constexpr WORD META_CHORD = 0x0830;
inline constexpr WORD META_BITBLT = 0x0922;
inline constexpr WORD META_DIBBITBLT = 0x0940;
inline constexpr WORD META_EXTTEXTOUT = 0x0A32;
inline constexpr WORD META_STRETCHBLT = 0x0B23;
inline constexpr WORD META_DIBSTRETCHBLT = 0x0B41;
inline constexpr WORD META_SETDIBTODEV = 0x0D33;
inline constexpr WORD META_STRETCHDIB = 0x0F43;
inline constexpr WORD META_SAVEDC = 0x001E;

// Escape functions carried by META_ESCAPE.
inline constexpr WORD MFCOMMENT = 15;
// The identifier of an embedded-EMF comment piece ("WMFC").
inline constexpr DWORD WMFC_IDENTIFIER = 0x43464D57;
inline constexpr DWORD WMFC_COMMENT_TYPE_EMF = 1;
inline constexpr DWORD WMFC_VERSION = 0x00010000;
// Bytes before the EMF data in a piece: identifier, type, version, checksum,
// flags, piece count, this piece's size, bytes remaining, whole size.
inline constexpr size_t kWmfcPieceHeaderSize = 34;
