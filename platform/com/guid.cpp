/*
 * Converts GUIDs to and from their braced text, in 8-bit and UTF-16 form. The writers all format
 * through guid_to_string, and the readers check the length before handing the text to parse_guid.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/core/utf.h"

int StringFromGUID2(REFGUID guid, char16_t* buffer, int size) {
  if (!buffer || size < 39) return 0;
  const std::string text = lw::com::guid_to_string(guid);
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[text.size()] = u'\0';
  return static_cast<int>(text.size() + 1);
}

namespace lw::com {

std::string guid_to_string(REFGUID g) {
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::u16string guid_to_u16string(REFGUID guid) {
  const std::string text = guid_to_string(guid);
  return std::u16string(text.begin(), text.end());
}

std::optional<GUID> guid_from_string(std::string_view text) {
  // parse_guid also takes 36 characters without braces; this check keeps that form out.
  if (text.size() != 38) return std::nullopt;
  return parse_guid(text);
}

std::optional<GUID> guid_from_string(std::u16string_view text) {
  if (text.size() != 38) return std::nullopt;
  std::string narrow;
  for (char16_t c : text) {
    // Narrowing first would turn 0x0141 into 0x41, a valid hex digit.
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  return parse_guid(narrow);
}

}  // namespace lw::com
