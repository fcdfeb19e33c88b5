/*
 * Converts a registry hive between its text form and a tree of Key nodes, and holds the lookups
 * and edits made on that tree. ParseHive checks the header and then goes line by line: a bracketed
 * path finds or makes its chain of keys, and the value lines below it go into the key named last.
 * SerializeHive walks the tree depth first and writes sections that ParseHive can read back. Both
 * rest on compare_names, whose order the subkey lists must keep because lookups search them by
 * halves.
 */
#include "platform/com/registry_hive.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "platform/core/utf.h"

namespace lw::registry {

namespace {

constexpr std::string_view kHeader = "Leafwright Registry Hive 1";

// Names compare as their capitals do, so '_' sorts after the letters.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Returns -1 for anything that is no hex digit, so callers must test each digit before combining a
// pair. Capitals are read too, although kHex writes small letters.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789abcdef";

// "text" with \\, \" and \xHH (for control characters) escaped.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // A line feed becomes \x0a, which keeps the whole entry on one line; the reader splits the
      // text at line feeds before it looks at quotes.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Reads a quoted string at s[i] (i at the opening quote); i ends after the
// closing quote. The text must be valid UTF-8.
bool read_quoted(std::string_view s, size_t& i, std::string* out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out->clear();
  while (i < s.size()) {
    const char c = s[i++];
    // The check runs on the unescaped bytes, since \xHH can produce any byte, for example a lone
    // ff that is not UTF-8.
    if (c == '"') return utf8_valid(*out);
    if (c != '\\') {
      // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
      // negative there and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      *out += c;
      continue;
    }
    if (i >= s.size()) return false;
    const char e = s[i++];
    if (e == '\\' || e == '"') {
      *out += e;
    } else if (e == 'x') {
      if (i + 2 > s.size()) return false;
      const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
  }
  return false;
}

// The text of a REG_SZ value when it can be written in quotes: one UTF-16
// string with exactly one terminator at the end, converting to UTF-8 and
// back unchanged.
bool sz_as_text(const std::vector<uint8_t>& data, std::string* text) {
  // Units are stored low byte first, so 41 00 00 00 is "A" with its terminator. The shortest
  // accepted data is 00 00, the empty string.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string wide(data.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  if (wide.back() != u'\0') return false;
  wide.pop_back();
  if (wide.find(u'\0') != std::u16string::npos) return false;
  *text = utf16_to_utf8(wide);
  // Text that UTF-8 cannot carry unchanged fails this comparison, and append_value then writes the
  // raw bytes as hex(1), so nothing is lost.
  return utf8_to_utf16(*text) == wide;
}

// Undoes sz_as_text: every unit goes low byte first and two zero bytes close the string, so empty
// text gives 00 00.
std::vector<uint8_t> text_as_sz(std::string_view text) {
  const std::u16string wide = utf8_to_utf16(text);
  std::vector<uint8_t> data;
  data.reserve((wide.size() + 1) * 2);
  for (char16_t c : wide) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

void append_hex_bytes(std::string& out, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
}

// Picks the most readable form that still gives back the same type and bytes. A type 4 value that
// is not four bytes long falls through to hex(4), because the dword form has no way to show its
// size.
void append_value(std::string& out, const Value& v) {
  if (v.name.empty()) {
    out += '@';
  } else {
    append_quoted(out, v.name);
  }
  out += '=';
  std::string text;
  if (v.type == 1 && sz_as_text(v.data, &text)) {
    append_quoted(out, text);
  } else if (v.type == 4 && v.data.size() == 4) {
    // The first byte is the lowest: 2a 00 00 00 is written as dword:0000002a.
    const uint32_t d = static_cast<uint32_t>(v.data[0]) | (static_cast<uint32_t>(v.data[1]) << 8) |
                       (static_cast<uint32_t>(v.data[2]) << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out += buf;
  } else if (v.type == 3) {
    out += "hex:";
    append_hex_bytes(out, v.data);
  } else {
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    out += buf;
    append_hex_bytes(out, v.data);
  }
  out += '\n';
}

// A doubled or trailing backslash in a section path yields an empty name, which is refused here.
bool valid_key_name(std::string_view name) {
  if (name.empty() || !utf8_valid(name)) return false;
  for (char c : name) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Writes a key before its subkeys and passes the joined path down; an empty path stands for the
// root. A key without values still gets its section line, since an empty leaf key would otherwise
// be gone after the next read.
void serialize_key(std::string& out, const Key& key, const std::string& path) {
  // A key is written when it is not the root, or when the root has values.
  if (!path.empty() || !key.values.empty()) {
    out += '\n';
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : key.values) append_value(out, v);
  }
  for (const auto& sub : key.subkeys) serialize_key(out, *sub, path.empty() ? sub->name : path + "\\" + sub->name);
}

// Reads pairs separated by single commas. Empty input is an empty value, but "01," fails because a
// pair must follow each comma.
bool parse_hex_list(std::string_view s, std::vector<uint8_t>* out) {
  out->clear();
  if (s.empty()) return true;
  size_t i = 0;
  for (;;) {
    if (i + 2 > s.size()) return false;
    const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

bool parse_value_line(std::string_view line, Value* v) {
  size_t i = 0;
  if (line.empty()) return false;
  if (line[0] == '@') {
    v->name.clear();
    i = 1;
  } else {
    // An empty quoted name is refused because the default value is spelled @, which leaves it one
    // spelling only.
    if (!read_quoted(line, i, &v->name) || v->name.empty()) return false;
  }
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  const std::string_view data = line.substr(i);
  if (!data.empty() && data[0] == '"') {
    std::string text;
    size_t j = 0;
    // j must have reached the end, so text after the closing quote makes the line malformed.
    if (!read_quoted(data, j, &text) || j != data.size()) return false;
    v->type = 1;
    v->data = text_as_sz(text);
    return true;
  }
  if (data.substr(0, 6) == "dword:") {
    const std::string_view digits = data.substr(6);
    // Exactly eight digits fill the 32 bits of d, so the loop below cannot overflow.
    if (digits.size() != 8) return false;
    uint32_t d = 0;
    for (char c : digits) {
      const int h = hex_digit(c);
      if (h < 0) return false;
      d = d * 16 + static_cast<uint32_t>(h);
    }
    v->type = 4;
    v->data = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16),
               static_cast<uint8_t>(d >> 24)};
    return true;
  }
  if (data.substr(0, 4) == "hex:") {
    v->type = 3;
    return parse_hex_list(data.substr(4), &v->data);
  }
  if (data.substr(0, 4) == "hex(") {
    const size_t close = data.find("):");
    // The digits start at index 4, so close between 5 and 12 allows one to eight of them, which
    // fits 32 bits. For "hex(2):" close is 5 and the type is 2.
    if (close == std::string_view::npos || close <= 4 || close > 12) return false;
    uint32_t type = 0;
    for (char c : data.substr(4, close - 4)) {
      const int h = hex_digit(c);
      if (h < 0) return false;
      type = type * 16 + static_cast<uint32_t>(h);
    }
    v->type = type;
    return parse_hex_list(data.substr(close + 2), &v->data);
  }
  return false;
}

}  // namespace

// Bytes compare as unsigned, so non-ASCII names sort after ASCII ones whatever the sign of char.
// When one name begins the other, the shorter sorts first. Changing this order would break the
// searches in lists already sorted by it.
int compare_names(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// lower_bound gives the first subkey not below n, which may be a different name, hence the second
// comparison.
Key* Key::find_subkey(std::string_view n) const {
  const auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                                   [](const std::unique_ptr<Key>& k, std::string_view x) { return compare_names(k->name, x) < 0; });
  return it != subkeys.end() && compare_names((*it)->name, n) == 0 ? it->get() : nullptr;
}

// Inserting at the lower bound keeps the list sorted. An existing key is returned with its old
// spelling: adding "software" beside "Software" changes nothing. The list owns keys through
// unique_ptr, so the returned pointer survives later insertions and ends with the key's removal.
Key* Key::add_subkey(std::string_view n) {
  const auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                                   [](const std::unique_ptr<Key>& k, std::string_view x) { return compare_names(k->name, x) < 0; });
  if (it != subkeys.end() && compare_names((*it)->name, n) == 0) return it->get();
  auto key = std::make_unique<Key>();
  key->name = std::string(n);
  return subkeys.insert(it, std::move(key))->get();
}

// Destroys the key with everything below it, so pointers into that subtree become invalid.
bool Key::remove_subkey(std::string_view n) {
  const auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) { return compare_names(k->name, n) == 0; });
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

// Searches from front to back because values stay in the order set, not sorted. The pointer is
// good only until a value is added or removed.
const Value* Key::find_value(std::string_view n) const {
  for (const Value& v : values) {
    if (compare_names(v.name, n) == 0) return &v;
  }
  return nullptr;
}

Value* Key::find_value(std::string_view n) {
  for (Value& v : values) {
    if (compare_names(v.name, n) == 0) return &v;
  }
  return nullptr;
}

// Replacing in place keeps the value's position in the enumeration and the first spelling of its
// name.
void Key::set_value(std::string_view n, DWORD type, std::vector<uint8_t> data) {
  if (Value* v = find_value(n)) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  values.push_back(Value{std::string(n), type, std::move(data)});
}

bool Key::remove_value(std::string_view n) {
  const auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return compare_names(v.name, n) == 0; });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

// Copies the whole subtree, sharing nothing with the original. Subkeys are taken in their existing
// order, so no sorting is needed.
std::unique_ptr<Key> Key::clone() const {
  auto copy = std::make_unique<Key>();
  copy->name = name;
  copy->values = values;
  copy->subkeys.reserve(subkeys.size());
  for (const auto& sub : subkeys) copy->subkeys.push_back(sub->clone());
  return copy;
}

std::string SerializeHive(const Key& root) {
  std::string out(kHeader);
  out += '\n';
  serialize_key(out, root, "");
  return out;
}

// Any malformed line returns null and drops the tree built so far, so the caller gets a complete
// hive or none.
std::unique_ptr<Key> ParseHive(std::string_view text) {
  size_t at = 0;
  // A last line without a line feed still counts; at then ends one past the text's size, which the
  // >= test handles on the next call.
  const auto next_line = [&](std::string_view* line) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    *line = text.substr(at, end - at);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(&line) || line != kHeader) return nullptr;
  auto root = std::make_unique<Key>();
  Key* current = nullptr;
  std::unordered_set<const Key*> seen;  // keys that had a section of their own
  while (next_line(&line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return nullptr;
      const std::string_view path = line.substr(1, line.size() - 2);
      Key* key = root.get();
      if (!path.empty()) {
        // For the path A\B, sep is 1 and gives A, start becomes 2, and the next round finds no
        // separator, takes B and stops.
        size_t start = 0;
        for (;;) {
          const size_t sep = path.find('\\', start);
          const std::string_view name = path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
          if (!valid_key_name(name)) return nullptr;
          key = key->add_subkey(name);
          if (sep == std::string_view::npos) break;
          start = sep + 1;
        }
      }
      // Keys made merely as parents of a longer path are not in the set, so their own section may
      // still follow. Since add_subkey ignores case, [A] and [a] are the same section.
      if (!seen.insert(key).second) return nullptr;  // a section twice
      current = key;
      continue;
    }
    if (!current) return nullptr;  // a value outside every section
    Value v;
    if (!parse_value_line(line, &v)) return nullptr;
    if (current->find_value(v.name)) return nullptr;  // a value twice
    current->values.push_back(std::move(v));
  }
  return root;
}

}  // namespace lw::registry
