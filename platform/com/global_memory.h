// Global memory: blocks handed between code that does not share an
// allocator (the clipboard, data objects, drop lists). A block is an entry
// of the object table with its size and a lock count; a null, freed or
// foreign handle fails cleanly (ERROR_INVALID_HANDLE).
#pragma once

#include "platform/core/win_types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

inline constexpr DWORD ERROR_NOT_LOCKED = 158;

// A block of size bytes (always zeroed); null when memory runs out.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
// The block's address; each call counts one lock. Null for a bad handle.
LPVOID GlobalLock(HGLOBAL memory);
// Counts one lock off: TRUE while locks remain; FALSE with NO_ERROR when
// the last went, FALSE with ERROR_NOT_LOCKED when none was held.
BOOL GlobalUnlock(HGLOBAL memory);
// The size asked for; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success; the handle itself when it was not a live block.
HGLOBAL GlobalFree(HGLOBAL memory);
// The block's lock count in the low byte; GMEM_INVALID_HANDLE when bad.
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
UINT GlobalFlags(HGLOBAL memory);
