/*
 * Compares text without regard to ASCII case, parses decimal integers and tests paths. The
 * comparison is a template shared by the narrow and UTF-16 functions, which differ in character
 * type and length limit.
 */
#include "platform/core/crt.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <type_traits>

#include "platform/core/utf.h"

namespace {

template <typename Char>
Char fold(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
int compare_no_case(const Char* a, const Char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Comparing as unsigned puts bytes from 0x80 up after ASCII even where char is signed.
    const auto x = static_cast<std::make_unsigned_t<Char>>(fold(a[i]));
    const auto y = static_cast<std::make_unsigned_t<Char>>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

template <typename Char>
int to_int(const Char* s) {
  if (!s) return 0;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    n = n * 10 + (*s - '0');
    // Clamping after each digit keeps n from overflowing however long the input. The limit is
    // INT_MAX + 1 so that "-2147483648" still yields INT_MIN.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-n);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

// SIZE_MAX leaves the terminating NUL as the stop, so both strings must be non-null and
// terminated.
int _stricmp(const char* a, const char* b) { return compare_no_case(a, b, SIZE_MAX); }
int _strnicmp(const char* a, const char* b, size_t n) { return compare_no_case(a, b, n); }
int _wcsicmp(const char16_t* a, const char16_t* b) { return compare_no_case(a, b, SIZE_MAX); }

size_t wcslen16(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

int _wtoi(const char16_t* s) { return to_int(s); }

int _waccess(const char16_t* path, int mode) {
  if (!path) return -1;
  const std::string narrow = lw::utf16_to_utf8(std::u16string_view(path, wcslen16(path)));
  return access(narrow.c_str(), mode) == 0 ? 0 : -1;
}
