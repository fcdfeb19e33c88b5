// UTF-8 and UTF-16 conversion shared by CString and the code-page calls.
#pragma once

#include <string>
#include <string_view>

namespace lw {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one UTF-8 sequence at s[i], advancing i. A malformed or
// overlong sequence, a surrogate or a value past U+10FFFF consumes one byte
// and yields U+FFFD; ok (when given) is cleared then.
char32_t utf8_next(std::string_view s, size_t& i, bool* ok = nullptr);
void utf8_append(std::string& out, char32_t c);
void utf16_append(std::u16string& out, char32_t c);

// Whole-string conversions; invalid input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);
bool utf8_valid(std::string_view s);

// Equal but for the case of the letters A to Z, as the registry and
// automation names compare.
bool utf16_equal_no_case(std::u16string_view a, std::u16string_view b);

}  // namespace lw
