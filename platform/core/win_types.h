// Fixed-width Windows types, records, handles and constants the system's code
// is written against. Widths are fixed (LONG and DWORD are 32 bits on every
// host), UTF-16 text is char16_t, and constants are constexpr values.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Scalar types

using BOOL = int32_t;
using BOOLEAN = uint8_t;
using BYTE = uint8_t;
using CHAR = char;
using UCHAR = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using INT = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using WCHAR = char16_t;
using HRESULT = int32_t;
using COLORREF = DWORD;
using ATOM = WORD;
using LCID = DWORD;
using LANGID = WORD;

using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using SSIZE_T = ptrdiff_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// Program text is UTF-8 in narrow strings.
using TCHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using PSTR = char*;
using PCSTR = const char*;
using PWSTR = char16_t*;
using PCWSTR = const char16_t*;

using VOID = void;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using LPINT = INT*;
using PINT = INT*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;

// Narrow string literals are already program text; the wrapper keeps the
// system's spelling of literals.
#ifndef _T
#define _T(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif

// Some C libraries define TRUE and FALSE as macros with the same values.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

// As in Windows, the count includes the terminating null.
inline constexpr int MAX_PATH = 260;
inline constexpr int _MAX_PATH = 260;
// Room for a drive letter, the colon and the terminating null.
inline constexpr int _MAX_DRIVE = 3;
inline constexpr int _MAX_DIR = 256;
inline constexpr int _MAX_FNAME = 256;
inline constexpr int _MAX_EXT = 256;
// All bits set, the same value as WAIT_FAILED: one is a timeout passed in, the other a result
// handed back.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Word and colour helpers

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 whatever the pointer width, so on a 64-bit host the upper half of the value
// is ignored. 0x12345678 gives 0x1234.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// Both arguments are masked to a byte first, so stray high bits in lo cannot spill into the upper
// byte: MAKEWORD(0x134, 0x12) is 0x1234.
constexpr WORD MAKEWORD(DWORD_PTR lo, DWORD_PTR hi) {
  return static_cast<WORD>((lo & 0xFF) | ((hi & 0xFF) << 8));
}
// The halves are joined unsigned and only then turned into a LONG, so a high word of 0x8000 or
// more gives a negative result. MAKELONG(0xFFFF, 0x8000) has the bits 0x8000FFFF.
constexpr LONG MAKELONG(DWORD_PTR lo, DWORD_PTR hi) {
  return static_cast<LONG>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// The step through DWORD drops the sign MAKELONG may have given. On a 64-bit host the upper half
// is then zero, where a direct cast would fill it with ones.
constexpr LPARAM MAKELPARAM(DWORD_PTR lo, DWORD_PTR hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
// Goes through DWORD for the same reason as MAKELPARAM: WPARAM is unsigned, but converting a
// negative LONG to it would still set the upper 32 bits.
constexpr WPARAM MAKEWPARAM(DWORD_PTR lo, DWORD_PTR hi) {
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
// Signed coordinates packed in an LPARAM.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
// The cast to SHORT brings the sign back: a high word of 0xFFF7 reads as -9, not 65527. Plain
// HIWORD would lose negative coordinates.
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }

// A colour value is 0x00BBGGRR.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // Red sits in the lowest byte, the reverse of the usual RRGGBB notation: RGB(0x12, 0x34, 0x56)
  // is 0x00563412. The top byte stays zero.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// The special values have a nonzero top byte, so RGB can never produce them. CLR_INVALID and
// CLR_NONE are equal, and only the context tells them apart.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// ---------------------------------------------------------------------------
// Geometry records (their layouts match the metafile and DIB records)

struct POINT {
  LONG x;
  LONG y;
};
// Same layout as POINT but a separate type, so a pointer to one does not convert to a pointer to
// the other. SIZEL, by contrast, is just another name for SIZE.
struct POINTL {
  LONG x;
  LONG y;
};
// The 16-bit form; coordinates outside -32768 to 32767 do not fit and must be checked before
// narrowing.
struct POINTS {
  SHORT x;
  SHORT y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
using SIZEL = SIZE;
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct RECTS {
  SHORT left;
  SHORT top;
  SHORT right;
  SHORT bottom;
};
// A point maps to x * eM11 + y * eM21 + eDx and x * eM12 + y * eM22 + eDy. The identity therefore
// has eM11 and eM22 at 1 and the rest at 0, not all zeros.
struct XFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
};
// One 64-bit count of 100-nanosecond steps since 1601, split in two halves. The struct needs only
// 4-byte alignment, so join the halves by shifting rather than reading it through a 64-bit
// pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
// By Windows convention wMonth runs from 1 to 12 while wDayOfWeek starts at 0 for Sunday.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
// The two views share the same eight bytes, with LowPart first, so the halves match QuadPart on a
// little-endian host. HighPart carries the sign: a QuadPart of -1 shows as LowPart 0xFFFFFFFF and
// HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

using LPPOINT = POINT*;
using PPOINT = POINT*;
using LPPOINTL = POINTL*;
using LPSIZE = SIZE*;
using PSIZE = SIZE*;
using LPSIZEL = SIZEL*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using PRECT = RECT*;
using LPRECTL = RECTL*;
using LPXFORM = XFORM*;
using LPFILETIME = FILETIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

// These stop the build if a field width or padding changes a record's size, for instance XFORM at
// six floats of 4 bytes, or 24. They check sizes only, so swapping two fields of the same width
// would pass unnoticed.
static_assert(sizeof(POINT) == 8);
static_assert(sizeof(POINTL) == 8);
static_assert(sizeof(POINTS) == 4);
static_assert(sizeof(SIZE) == 8);
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(RECTL) == 16);
static_assert(sizeof(RECTS) == 8);
static_assert(sizeof(XFORM) == 24);
static_assert(sizeof(FILETIME) == 8);
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(LARGE_INTEGER) == 8);

// ---------------------------------------------------------------------------
// Handles: pointer-sized opaque values. Each kind is its own type so that
// one cannot be passed for another; HANDLE and HGDIOBJ accept any of them.
// The values are entries of an object table (a type tag, a slot and a
// generation) and are never dereferenced.

#define LW_DECLARE_HANDLE(name) \
  struct name##__;              \
  using name = name##__*

using HANDLE = void*;
using HGDIOBJ = void*;
using LPHANDLE = HANDLE*;
// Each line names a struct that is declared but not defined here, and a pointer to it. That is
// enough to copy, compare and pass a handle, while dereferencing it does not compile.
LW_DECLARE_HANDLE(HWND);
LW_DECLARE_HANDLE(HINSTANCE);
using HMODULE = HINSTANCE;
LW_DECLARE_HANDLE(HDC);
LW_DECLARE_HANDLE(HFONT);
LW_DECLARE_HANDLE(HPEN);
LW_DECLARE_HANDLE(HBRUSH);
LW_DECLARE_HANDLE(HRGN);
LW_DECLARE_HANDLE(HBITMAP);
LW_DECLARE_HANDLE(HPALETTE);
LW_DECLARE_HANDLE(HENHMETAFILE);
LW_DECLARE_HANDLE(HMETAFILE);
// HCURSOR is an alias of this type, as HMODULE is of HINSTANCE, so the compiler cannot keep the
// members of either pair apart and overloads on them would clash.
LW_DECLARE_HANDLE(HICON);
LW_DECLARE_HANDLE(HMENU);
LW_DECLARE_HANDLE(HKEY);
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HCURSOR = HICON;
using HRSRC = HANDLE;
using HMETAFILEPICT = HANDLE;

#undef LW_DECLARE_HANDLE

// An exported function, cast by the caller to its real type (a cast from
// void (*)() draws no function-type warning).
using FARPROC = void (*)();
using PROC = void (*)();

// All bits set, so it differs from null and a test for null does not catch it. It is const rather
// than constexpr because a reinterpret_cast is not allowed in a constant expression.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// ---------------------------------------------------------------------------
// Character sets of a font (LOGFONT lfCharSet); CodePageFromCharset in
// platform/core/codepage.h gives the code page of each.

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE MAC_CHARSET = 77;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGUL_CHARSET = 129;
// Second spelling of HANGUL_CHARSET with the same value; a switch can list only one of the two.
inline constexpr BYTE HANGEUL_CHARSET = 129;
inline constexpr BYTE JOHAB_CHARSET = 130;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;
inline constexpr BYTE GREEK_CHARSET = 161;
inline constexpr BYTE TURKISH_CHARSET = 162;
inline constexpr BYTE VIETNAMESE_CHARSET = 163;
inline constexpr BYTE HEBREW_CHARSET = 177;
inline constexpr BYTE ARABIC_CHARSET = 178;
inline constexpr BYTE BALTIC_CHARSET = 186;
inline constexpr BYTE RUSSIAN_CHARSET = 204;
inline constexpr BYTE THAI_CHARSET = 222;
inline constexpr BYTE EASTEUROPE_CHARSET = 238;
inline constexpr BYTE OEM_CHARSET = 255;

// ---------------------------------------------------------------------------
// Error codes (GetLastError)

inline constexpr DWORD ERROR_SUCCESS = 0;
// Same value as ERROR_SUCCESS, so either name may be used in a comparison.
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
// E_OUTOFMEMORY below carries this code (14 is 0x0E), not ERROR_NOT_ENOUGH_MEMORY, so converting
// code 8 gives a different HRESULT.
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
// Separate from ERROR_FILE_EXISTS (80); code that handles an existing name may need to test for
// both.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_CANCELLED = 1223;

// Wait results.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
// Lies outside the low values of the other results, yet it is not negative or all ones, so a test
// for WAIT_FAILED alone misses a timeout.
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Status codes (HRESULT)

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The sign bit marks failure, so any value from 0 up is a success. S_FALSE is 1 and passes
// SUCCEEDED, though a comparison with S_OK would reject it.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Zero and values already negative as an HRESULT pass through, so converting twice does no harm.
// Other codes keep their low 16 bits and gain facility 7 and the failure bit: 5 becomes
// 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
  return static_cast<HRESULT>(err) <= 0
             ? static_cast<HRESULT>(err)
             : static_cast<HRESULT>((err & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The literal is too large for a signed 32-bit integer, so it is written unsigned and cast; the
// result is negative, as FAILED expects.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// From here on the values are Win32 codes in wrapped form: the low words 5, 6, 0x0E and 0x57 are
// the matching ERROR_ constants, so they equal what HRESULT_FROM_WIN32 returns for them.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
