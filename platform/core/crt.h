// Run-time library string helpers the system's code names, for narrow
// program text and for the UTF-16 text of the viewer and the menu
// extension (char16_t in place of wchar_t). Case folding is ASCII only.
#pragma once

#include "platform/core/win_types.h"

int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
int _wcsicmp(const char16_t* a, const char16_t* b);
size_t wcslen16(const char16_t* s);
// Blanks, an optional sign and decimal digits; 0 when there are none.
// Values beyond the int range saturate.
int _wtoi(const char16_t* s);
// 0 when the path (UTF-16) names an existing file or folder (mode 0 asks
// for existence only), -1 otherwise.
int _waccess(const char16_t* path, int mode);
