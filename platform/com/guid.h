// GUIDs: the 16-byte identifiers of classes, interfaces and type libraries,
// and their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case
// hex when written, either case when read).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/guid_type.h"
#include "platform/core/win_types.h"

using REFIID = const IID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// Text form in UTF-16, as OLE writes it: 38 characters and a terminator.
// Returns the characters written including the terminator, 0 when the
// buffer holds fewer than 39.
int StringFromGUID2(REFGUID guid, char16_t* buffer, int size);

namespace lw::com {

namespace detail {
constexpr int hex_value(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr bool parse_hex(std::string_view s, size_t at, size_t digits, uint64_t& out) {
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = hex_value(s[at + i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<uint64_t>(v);
  }
  return true;
}
}  // namespace detail

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<GUID> parse_guid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  GUID g{};
  uint64_t v = 0;
  if (!detail::parse_hex(text, 0, 8, v)) return std::nullopt;
  g.Data1 = static_cast<DWORD>(v);
  if (!detail::parse_hex(text, 9, 4, v)) return std::nullopt;
  g.Data2 = static_cast<WORD>(v);
  if (!detail::parse_hex(text, 14, 4, v)) return std::nullopt;
  g.Data3 = static_cast<WORD>(v);
  constexpr size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!detail::parse_hex(text, kByteAt[i], 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  return g;
}

// A GUID written in the source: make_guid("3DA82256-056C-4FEB-A2FB-8E982B3D6114").
// A malformed text does not compile where a constant is needed.
consteval GUID make_guid(std::string_view text) {
  const std::optional<GUID> g = parse_guid(text);
  if (!g) throw "malformed GUID text";
  return *g;
}

// "{3DA82256-056C-4FEB-A2FB-8E982B3D6114}".
std::string guid_to_string(REFGUID guid);
std::u16string guid_to_u16string(REFGUID guid);
// Reads the braced form only (as the registry and the registrar hold it).
std::optional<GUID> guid_from_string(std::string_view text);
std::optional<GUID> guid_from_string(std::u16string_view text);

// The IID of an interface type: every interface declares its own as
// `static constexpr IID kIid`.
template <typename Interface>
constexpr const IID& iid_of() {
  return Interface::kIid;
}

}  // namespace lw::com
