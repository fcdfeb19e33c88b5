// GDI records and constants: the logical descriptions of pens, brushes, fonts,
// palettes and bitmaps, the bitmap headers that metafiles carry, region data,
// and the values of the modes a device context holds. Record layouts match the
// in-memory forms the system reads back with GetObject; the 32-bit forms that
// metafile records carry (LOGBRUSH32, EXTLOGPEN32) are separate records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"

// ---------------------------------------------------------------------------
// Object types (GetObjectType)

inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_METADC = 4;
inline constexpr DWORD OBJ_PAL = 5;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_METAFILE = 9;
// OBJ_MEMDC and OBJ_DC share one handle kind in the object table, so only the object's own Type()
// tells a memory context from another one.
inline constexpr DWORD OBJ_MEMDC = 10;
inline constexpr DWORD OBJ_EXTPEN = 11;
inline constexpr DWORD OBJ_ENHMETADC = 12;
inline constexpr DWORD OBJ_ENHMETAFILE = 13;
inline constexpr DWORD OBJ_COLORSPACE = 14;

// Stock objects (GetStockObject); 9 is not a stock object.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
// An alias with the value 5, so a switch over stock indexes can't list both names as cases.
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DC_BRUSH = 18;
inline constexpr int DC_PEN = 19;
// The highest index GetStockObject accepts. The stock table itself is longer, and its further
// slots are reached only through GdiTable::Stock.
inline constexpr int STOCK_LAST = 19;

using HCOLORSPACE = HANDLE;

// A 32-bit all-ones value. Widened to a 64-bit pointer it becomes 0x00000000FFFFFFFF, which
// doesn't equal HGDI_ERROR, so results must be compared with the constant of their own type.
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
// const rather than constexpr, because a reinterpret_cast to a pointer isn't allowed in a constant
// expression.
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1));

// ---------------------------------------------------------------------------
// Pens

inline constexpr DWORD PS_SOLID = 0;
inline constexpr DWORD PS_DASH = 1;
inline constexpr DWORD PS_DOT = 2;
inline constexpr DWORD PS_DASHDOT = 3;
inline constexpr DWORD PS_DASHDOTDOT = 4;
inline constexpr DWORD PS_NULL = 5;
inline constexpr DWORD PS_INSIDEFRAME = 6;
inline constexpr DWORD PS_USERSTYLE = 7;
inline constexpr DWORD PS_ALTERNATE = 8;
// A pen style packs four fields, and each needs its own mask. PS_GEOMETRIC | PS_JOIN_MITER |
// PS_ENDCAP_FLAT | PS_DASH is 0x00012201, which splits into type 0x10000, join 0x2000, cap 0x200
// and style 1. Round caps, round joins and cosmetic pens are zero, so compare the masked field
// instead of testing a bit.
inline constexpr DWORD PS_STYLE_MASK = 0x0000000F;
inline constexpr DWORD PS_ENDCAP_ROUND = 0x00000000;
inline constexpr DWORD PS_ENDCAP_SQUARE = 0x00000100;
inline constexpr DWORD PS_ENDCAP_FLAT = 0x00000200;
inline constexpr DWORD PS_ENDCAP_MASK = 0x00000F00;
inline constexpr DWORD PS_JOIN_ROUND = 0x00000000;
inline constexpr DWORD PS_JOIN_BEVEL = 0x00001000;
inline constexpr DWORD PS_JOIN_MITER = 0x00002000;
inline constexpr DWORD PS_JOIN_MASK = 0x0000F000;
inline constexpr DWORD PS_COSMETIC = 0x00000000;
inline constexpr DWORD PS_GEOMETRIC = 0x00010000;
inline constexpr DWORD PS_TYPE_MASK = 0x000F0000;

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width; y is unused
  COLORREF lopnColor;
};
// 4 bytes of style, 8 of POINT and 4 of colour, with no padding.
static_assert(sizeof(LOGPEN) == 16);

// In-memory extended pen: elpHatch is pointer-sized (a bitmap handle, a hatch
// style, or the address of a packed DIB that the pen owns).
struct EXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  // The first of elpNumEntries dash lengths. The record is allocated longer than its declared size
  // when there are more.
  DWORD elpStyleEntry[1];
};
// Size a pen as this offset plus 4 bytes per entry, not from sizeof, which already counts one
// entry. With 8-byte pointers the offset is 28, so three dashes take 28 + 12 = 40 bytes.
inline constexpr size_t kExtLogPenEntriesOffset = offsetof(EXTLOGPEN, elpStyleEntry);

// The 32-bit form that metafile records carry.
struct EXTLOGPEN32 {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG elpHatch;
  DWORD elpNumEntries;
  DWORD elpStyleEntry[1];
};
// Metafile bytes are read at these fixed offsets. Where pointers take 8 bytes the in-memory
// EXTLOGPEN is longer, so the two forms are converted field by field, never with one memcpy.
static_assert(sizeof(EXTLOGPEN32) == 28);
static_assert(offsetof(EXTLOGPEN32, elpStyleEntry) == 24);

// ---------------------------------------------------------------------------
// Brushes

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_HATCHED = 2;
inline constexpr UINT BS_PATTERN = 3;
inline constexpr UINT BS_INDEXED = 4;
inline constexpr UINT BS_DIBPATTERN = 5;
inline constexpr UINT BS_DIBPATTERNPT = 6;
inline constexpr UINT BS_PATTERN8X8 = 7;
inline constexpr UINT BS_DIBPATTERN8X8 = 8;
inline constexpr UINT BS_MONOPATTERN = 9;

inline constexpr int HS_HORIZONTAL = 0;
inline constexpr int HS_VERTICAL = 1;
inline constexpr int HS_FDIAGONAL = 2;
inline constexpr int HS_BDIAGONAL = 3;
inline constexpr int HS_CROSS = 4;
inline constexpr int HS_DIAGCROSS = 5;

// In-memory brush description: lbHatch is a hatch style, a bitmap handle
// (BS_PATTERN) or the address of the brush's packed DIB (BS_DIBPATTERN).
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

// The 32-bit form that metafile records carry.
struct LOGBRUSH32 {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG lbHatch;
};
// With 8-byte pointers LOGBRUSH takes 16 bytes against 12 here, so copying a record straight into
// the in-memory form would read past its end.
static_assert(sizeof(LOGBRUSH32) == 12);

// ---------------------------------------------------------------------------
// Fonts

inline constexpr int LF_FACESIZE = 32;
// Like LF_FACESIZE, an array length that includes the terminating null, so the longest name is one
// character shorter.
inline constexpr int LF_FULLFACESIZE = 64;

inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_EXTRALIGHT = 200;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr LONG FW_EXTRABOLD = 800;
inline constexpr LONG FW_HEAVY = 900;

// Character sets (ANSI_CHARSET ...) come from platform/core/win_types.h.

inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_STRING_PRECIS = 1;
inline constexpr BYTE OUT_CHARACTER_PRECIS = 2;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE OUT_DEVICE_PRECIS = 5;
inline constexpr BYTE OUT_RASTER_PRECIS = 6;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE OUT_OUTLINE_PRECIS = 8;

inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;

// Pitch sits in the low bits and family in the high nibble of one byte, so they are joined with
// OR: FIXED_PITCH | FF_MODERN is 0x31.
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
inline constexpr BYTE TMPF_DEVICE = 0x08;

struct LOGFONTA {
  // The sign chooses the measure: a positive value is the cell height, a negative one the
  // character height without internal leading. The stock fonts use both, 16 for System and -11 for
  // the GUI font.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs make 20 bytes, the eight BYTEs bring it to 28, and 32 narrow characters to 60.
static_assert(sizeof(LOGFONTA) == 60);

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// 28 + 32 * 2 = 92 holds only while WCHAR is 2 bytes. A 4-byte character type would give 156 and
// stop the build here.
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
// The members end at 44 + 9 = 53 bytes and the LONG alignment pads the record to 56. Padding bytes
// are unspecified unless the record is cleared first.
static_assert(sizeof(TEXTMETRICA) == 56);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
// The four character fields are 2 bytes wide here, so the members end at 57 and the record is
// padded to 60. Every field after tmFirstChar sits at another offset than in TEXTMETRICA.
static_assert(sizeof(TEXTMETRICW) == 60);

// AddFontResourceEx flags.
inline constexpr DWORD FR_PRIVATE = 0x10;
inline constexpr DWORD FR_NOT_ENUM = 0x20;

// ---------------------------------------------------------------------------
// Palettes

inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Red comes first, whereas RGBQUAD starts with blue. Pure red is FF 00 00 00 here and 00 00 FF 00
// there, so converting a colour table means swapping channels, not copying bytes.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);
// A palette of n colours takes this offset, 4, plus 4 * n bytes: 84 for 20 entries.
// sizeof(LOGPALETTE) already includes the first entry.
inline constexpr size_t kLogPaletteEntriesOffset = offsetof(LOGPALETTE, palPalEntry);

// ---------------------------------------------------------------------------
// Bitmaps and DIBs

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
// Channel positions come from colour masks. After a plain 40-byte header three DWORD masks follow,
// and a colour table, if present, starts behind them; the V4 and V5 headers hold the masks as
// fields.
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD BI_JPEG = 4;
inline constexpr DWORD BI_PNG = 5;

inline constexpr UINT DIB_RGB_COLORS = 0;
// The colour table then holds 16-bit palette indexes instead of RGBQUADs, so 256 entries take 512
// bytes, not 1024. Code that finds the pixels behind the table has to know which form it has.
inline constexpr UINT DIB_PAL_COLORS = 1;

inline constexpr DWORD CBM_INIT = 4;

#pragma pack(push, 1)
struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};
#pragma pack(pop)
// Colour tables behind a core header step by 3 bytes, so entry i lies at 12 + 3 * i from the start
// of the header.
static_assert(sizeof(RGBTRIPLE) == 3);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Each header form starts with its own size, so the first DWORD (12, 40, 108 or 124) tells which
// one follows. Width and height are unsigned 16-bit values here, so this form can't express
// top-down rows.
struct BITMAPCOREHEADER {
  DWORD bcSize;  // 12
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  // The row count is the magnitude. Negating the smallest LONG overflows, so widen the value
  // before changing its sign.
  LONG biHeight;  // negative: top-down rows
  WORD biPlanes;
  // Rows are padded to 4 bytes: the stride is (width * bits + 31) / 32 * 4. Five pixels at 24 bits
  // need 15 bytes and take (120 + 31) / 32 * 4 = 16.
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero stands for the full table at 8 bits or fewer: 16 entries for a 4-bit image, 256 for an
  // 8-bit one.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The coordinates are fixed-point numbers with 30 fraction bits, so 0x40000000 stands for 1.0.
struct CIEXYZ {
  LONG ciexyzX;
  LONG ciexyzY;
  LONG ciexyzZ;
};
struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
};
static_assert(sizeof(CIEXYZTRIPLE) == 36);

// The first 40 bytes match BITMAPINFOHEADER field for field, so code that needs only size and
// format can read either through the shorter type. The red, green and blue masks start at offset
// 40, just where BI_BITFIELDS puts them after the short header.
struct BITMAPV4HEADER {
  DWORD bV4Size;  // 108
  LONG bV4Width;
  LONG bV4Height;
  WORD bV4Planes;
  WORD bV4BitCount;
  DWORD bV4V4Compression;
  DWORD bV4SizeImage;
  LONG bV4XPelsPerMeter;
  LONG bV4YPelsPerMeter;
  DWORD bV4ClrUsed;
  DWORD bV4ClrImportant;
  DWORD bV4RedMask;
  DWORD bV4GreenMask;
  DWORD bV4BlueMask;
  DWORD bV4AlphaMask;
  DWORD bV4CSType;
  CIEXYZTRIPLE bV4Endpoints;
  DWORD bV4GammaRed;
  DWORD bV4GammaGreen;
  DWORD bV4GammaBlue;
};
// 40 bytes of common header, 16 of masks, 4 of colour space type, 36 of endpoints and 12 of gamma.
static_assert(sizeof(BITMAPV4HEADER) == 108);

struct BITMAPV5HEADER {
  DWORD bV5Size;  // 124
  LONG bV5Width;
  LONG bV5Height;
  WORD bV5Planes;
  WORD bV5BitCount;
  DWORD bV5Compression;
  DWORD bV5SizeImage;
  LONG bV5XPelsPerMeter;
  LONG bV5YPelsPerMeter;
  DWORD bV5ClrUsed;
  DWORD bV5ClrImportant;
  DWORD bV5RedMask;
  DWORD bV5GreenMask;
  DWORD bV5BlueMask;
  DWORD bV5AlphaMask;
  DWORD bV5CSType;
  CIEXYZTRIPLE bV5Endpoints;
  DWORD bV5GammaRed;
  DWORD bV5GammaGreen;
  DWORD bV5GammaBlue;
  DWORD bV5Intent;
  // An offset in bytes from the start of this header, not from the start of a file.
  DWORD bV5ProfileData;
  DWORD bV5ProfileSize;
  DWORD bV5Reserved;
};
// The V4 layout with four DWORDs added: 108 + 16 = 124.
static_assert(sizeof(BITMAPV5HEADER) == 124);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
// Room for one colour only. A header with n colours takes 40 + 4 * n bytes, 1064 for 256 of them.
static_assert(sizeof(BITMAPINFO) == 44);

// The members take 15 bytes, but DWORD alignment rounds sizeof up to 16. Find the colours by the
// offset of bmciColors, 12, rather than by subtracting from the size.
struct BITMAPCOREINFO {
  BITMAPCOREHEADER bmciHeader;
  RGBTRIPLE bmciColors[1];
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
// Without the 2-byte packing bfSize would move from offset 2 to 4 and the record would grow to 16
// bytes, so headers read from a file would be misaligned.
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// A device-dependent bitmap as GetObject describes it.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// dsBm leads, so the first sizeof(BITMAP) bytes are a complete BITMAP, and a description cut to
// that length still makes sense.
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

// ---------------------------------------------------------------------------
// Regions

inline constexpr int ERROR = 0;
// An empty region is a success and differs from ERROR, so a result must not be treated as failed
// just because nothing is left to draw.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_ERROR = ERROR;

inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
// The order of the sources matters here, since it is the first minus the second; AND, OR and XOR
// give the same region either way round.
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

inline constexpr DWORD RDH_RECTANGLES = 1;

struct RGNDATAHEADER {
  DWORD dwSize;  // 32
  DWORD iType;   // RDH_RECTANGLES
  DWORD nCount;
  // Bytes of rectangle data: three RECTs give 48, and the whole block is 32 + 48 = 80.
  DWORD nRgnSize;
  RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

struct RGNDATA {
  RGNDATAHEADER rdh;
  // Size the block from the header and nRgnSize, since sizeof(RGNDATA) is 36 once this single byte
  // has been padded.
  char Buffer[1];
};

// ---------------------------------------------------------------------------
// Colour spaces and colour adjustment

inline constexpr int LCS_SIGNATURE = 0x50534F43;  // 'PSOC'
// These tags are written with the first letter in the highest byte, so on a little-endian machine
// the bytes in memory read backwards.
inline constexpr int LCS_sRGB = 0x73524742;       // 'sRGB'
inline constexpr int LCS_CALIBRATED_RGB = 0;
inline constexpr int LCS_WINDOWS_COLOR_SPACE = 0x57696E20;  // 'Win '

struct LOGCOLORSPACEA {
  DWORD lcsSignature;
  DWORD lcsVersion;
  DWORD lcsSize;
  LONG lcsCSType;
  LONG lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;
  DWORD lcsGammaRed;
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  CHAR lcsFilename[MAX_PATH];
};
// 20 bytes of leading fields, 36 of endpoints and 12 of gamma put the file name at 68; 260 narrow
// characters bring it to 328, and 260 wide ones in the W form to 588.
static_assert(sizeof(LOGCOLORSPACEA) == 328);

struct LOGCOLORSPACEW {
  DWORD lcsSignature;
  DWORD lcsVersion;
  DWORD lcsSize;
  LONG lcsCSType;
  LONG lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;
  DWORD lcsGammaRed;
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  WCHAR lcsFilename[MAX_PATH];
};
static_assert(sizeof(LOGCOLORSPACEW) == 588);

struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  // The last four fields are signed, with zero meaning no adjustment.
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);

inline constexpr int ICM_OFF = 1;
inline constexpr int ICM_ON = 2;
// A question, not a state: the answer is ICM_OFF or ICM_ON.
inline constexpr int ICM_QUERY = 3;

// ---------------------------------------------------------------------------
// Device-context modes

inline constexpr int MM_TEXT = 1;
// From here to MM_TWIPS units are physical and y grows upwards, opposite to MM_TEXT. In
// MM_LOENGLISH, 100 units are one inch, thus 96 pixels on a 96 dpi device.
inline constexpr int MM_LOMETRIC = 2;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_LOENGLISH = 4;
inline constexpr int MM_HIENGLISH = 5;
inline constexpr int MM_TWIPS = 6;
// The scale follows the window and viewport extents set by the program, but stays equal on both
// axes: a 100 x 100 window on a 200 x 100 viewport uses only 100 x 100 of it. MM_ANISOTROPIC
// stretches to fill it.
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;

inline constexpr int GM_COMPATIBLE = 1;
// World transforms can be set only in this mode.
inline constexpr int GM_ADVANCED = 2;

inline constexpr DWORD MWT_IDENTITY = 1;
// Points are row vectors, so the left factor acts first. With a current shift by 10 and a given
// scale of 2, left multiplication takes x = 3 to 6 and then 16; right multiplication takes it to
// 13 and then 26.
inline constexpr DWORD MWT_LEFTMULTIPLY = 2;
inline constexpr DWORD MWT_RIGHTMULTIPLY = 3;
inline constexpr DWORD MWT_SET = 4;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
// Contains the bit of TA_RIGHT, as TA_BASELINE contains that of TA_BOTTOM. Testing a single bit
// would take centred text for right-aligned, so mask with TA_CENTER and compare.
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT TA_RTLREADING = 256;
// The sum equals an OR because the four values share no bits: 24 + 6 + 1 + 256 = 0x11F.
inline constexpr UINT TA_MASK = TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING;
inline constexpr UINT VTA_BASELINE = TA_BASELINE;
inline constexpr UINT VTA_CENTER = TA_CENTER;

// Each code minus one is a truth table whose bit number is pen * 2 + destination. R2_COPYPEN gives
// 12, binary 1100: set just where the pen bit is 1. R2_XORPEN gives 6, binary 0110: set where the
// two differ.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// The two modes differ where an outline overlaps itself: the centre of a five-pointed star drawn
// in one stroke stays empty with ALTERNATE and is filled with WINDING.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;

inline constexpr int AD_COUNTERCLOCKWISE = 1;
inline constexpr int AD_CLOCKWISE = 2;

inline constexpr DWORD LAYOUT_RTL = 0x00000001;
inline constexpr DWORD LAYOUT_BITMAPORIENTATIONPRESERVED = 0x00000008;

// Raster operations used by the system.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Bits 16 to 23 are the truth table of the operation, found by applying it to pattern F0, source
// CC and destination AA. SRCPAINT is CC | AA = EE, and SRCAND is CC & AA = 88.
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
// The table byte F0 is the pattern itself, so no source is read. An operation needs a source when
// ((rop >> 2) ^ rop) & 0x330000 is not zero: SRCCOPY gives 0x330000, PATCOPY gives 0.
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// ---------------------------------------------------------------------------
// Device capabilities (GetDeviceCaps) and system metrics (GetSystemMetrics)

inline constexpr int DRIVERVERSION = 0;
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMBRUSHES = 16;
inline constexpr int NUMPENS = 18;
inline constexpr int NUMMARKERS = 20;
inline constexpr int NUMFONTS = 22;
inline constexpr int NUMCOLORS = 24;
inline constexpr int PDEVICESIZE = 26;
inline constexpr int CURVECAPS = 28;
inline constexpr int LINECAPS = 30;
inline constexpr int POLYGONALCAPS = 32;
inline constexpr int TEXTCAPS = 34;
inline constexpr int CLIPCAPS = 36;
inline constexpr int RASTERCAPS = 38;
inline constexpr int ASPECTX = 40;
inline constexpr int ASPECTY = 42;
inline constexpr int ASPECTXY = 44;
inline constexpr int LOGPIXELSX = 88;
// Used to turn points into pixels: 8 points at 96 dpi are 8 * 96 / 72 = 10.67, rounded to 11, the
// height of the stock GUI font.
inline constexpr int LOGPIXELSY = 90;
// Meaningful only when RASTERCAPS has the RC_PALETTE bit.
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int COLORRES = 108;
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;
inline constexpr int PHYSICALOFFSETY = 113;
inline constexpr int SCALINGFACTORX = 114;
inline constexpr int SCALINGFACTORY = 115;
inline constexpr int VREFRESH = 116;
// Vertical comes before horizontal here, the reverse of HORZRES and VERTRES.
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;
inline constexpr int BLTALIGNMENT = 119;
inline constexpr int SHADEBLENDCAPS = 120;
inline constexpr int COLORMGMTCAPS = 121;

// Technology values are alternatives to compare for equality, not bits; DT_PLOTTER is zero and
// can't be told from a failed query by value alone.
inline constexpr int DT_PLOTTER = 0;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;
inline constexpr int DT_METAFILE = 5;

// Bits of the RASTERCAPS answer, tested with AND.
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BANDING = 0x0002;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_FLOODFILL = 0x1000;
inline constexpr int RC_STRETCHDIB = 0x2000;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CMONITORS = 80;
// The origin can be negative when a monitor lies left of or above the primary one. The right edge
// is origin plus width: -1920 + 3840 = 1920.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
