// The clipboard of this process (never the desktop's): the word-processor
// stand-in puts page pictures on it and the converter takes them off. Data
// handed to SetClipboardData belongs to the clipboard from then on; emptying
// or replacing it frees it as the platform does: a CF_METAFILEPICT block
// has its picture's metafile deleted and is then freed, a CF_ENHMETAFILE
// is deleted, anything else is global memory and freed.
#pragma once

#include "platform/core/win_types.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_ENHMETAFILE = 14;
inline constexpr UINT CF_HDROP = 15;

// Opens the clipboard for the calling thread. FALSE (ERROR_ACCESS_DENIED)
// while another thread has it open; TRUE again on the thread that has it.
BOOL OpenClipboard(HWND owner);
// FALSE when the calling thread does not have it open.
BOOL CloseClipboard();
// Frees everything on it; needs it open.
BOOL EmptyClipboard();
// Works without opening it.
BOOL IsClipboardFormatAvailable(UINT format);
INT CountClipboardFormats();
// The formats in the order they were set: 0 starts, 0 ends.
UINT EnumClipboardFormats(UINT format);
// The clipboard's handle (still the clipboard's); null when the format is
// absent or the clipboard is not open on this thread.
HANDLE GetClipboardData(UINT format);
// Takes ownership of data, replacing (and freeing) what the format held.
// Returns data; null when the clipboard is not open on this thread.
HANDLE SetClipboardData(UINT format, HANDLE data);

namespace lw {
// Test hook: frees everything and closes the clipboard, whoever had it.
void ResetClipboard();
}  // namespace lw
