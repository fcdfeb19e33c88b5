// Code pages. Program strings ("ANSI", CP_ACP) are UTF-8. Text stored in
// metafiles in a narrow code page is decoded with the code page of the
// font's character set: the Windows code pages 874, 1250-1258 (single
// byte) and 932, 936, 949, 950 (double byte), and the symbol code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_SYMBOL = 42;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x01;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// length -1 converts up to and including the terminating NUL. With no
// output buffer (or size 0) the size needed is returned. Failures return 0
// with ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER (unknown code
// page) or, with MB_ERR_INVALID_CHARS, ERROR_NO_UNICODE_TRANSLATION.
// Bytes a single-byte code page does not define become U+0000-U+00FF of the
// same value (as Windows-1252 does for 81, 8D, 8F, 90 and 9D); invalid
// double-byte sequences and invalid UTF-8 become '?' and U+FFFD.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int length, LPWSTR out, int out_size);
// Characters the code page cannot hold become the default character ('?'
// unless given) and set *used_default.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int length, LPSTR out, int out_size,
                        LPCSTR default_char, LPBOOL used_default);

BOOL IsValidCodePage(UINT code_page);
// The code page of a font character set; ANSI, default and unknown sets
// give 1252, the symbol set CP_SYMBOL.
UINT CodePageFromCharset(BYTE charset);

namespace lw {
// Whole-string forms; false for an unknown code page.
bool decode_code_page(UINT code_page, std::string_view bytes, std::u16string& out);
bool encode_code_page(UINT code_page, std::u16string_view text, std::string& out, char default_char = '?',
                      bool* used_default = nullptr);
}  // namespace lw
