/*
 * Reads registrar scripts and writes or removes the registry keys and values they describe. A
 * script passes through three forms: Lexer and Parser turn its text into a RegistrarScript,
 * Resolver turns that into ResolvedEntry trees with final names and data bytes, and ScriptRun
 * carries those out below one root key. Registrar::Run joins the last two stages and resolves the
 * whole script before its first write, so an unknown replacement or a bad value leaves the
 * registry untouched. Replacements must therefore be added before a script is run. Registration
 * collects undo steps and plays them back in reverse after a failure, while unregistration carries
 * on past failures and reports the first.
 */
#include "platform/com/registrar.h"

#include <cstring>
#include <functional>
#include <optional>

#include "platform/com/automation.h"
#include "platform/com/registry.h"
#include "platform/com/registry_hive.h"
#include "platform/core/utf.h"

namespace lw::com {

// A name or value as written: literal pieces and %NAME% replacements,
// resolved as literal text when the script runs.
struct ScriptText {
  struct Piece {
    bool replacement = false;
    std::string text;  // the literal, or the replacement's name
  };
  std::vector<Piece> pieces;
  // Byte position in the script of the token this text came from.
  size_t offset = 0;
};

// One key or value of the script. A key may carry modifiers, a default value and children; a value
// entry made by 'val' uses the name, type and value.
struct ScriptEntry {
  enum class Kind { kKey, kValue } kind = Kind::kKey;
  bool no_remove = false;
  bool force_remove = false;
  bool remove = false;  // Delete
  ScriptText name;
  bool has_value = false;
  // The type letter, already in lower case: s, d, b or m. It means something only when has_value
  // is set.
  char type = 's';
  ScriptText value;
  std::vector<ScriptEntry> children;
};

struct ScriptRoot {
  HKEY key = nullptr;  // HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
  std::vector<ScriptEntry> entries;
};

struct RegistrarScript {
  std::vector<ScriptRoot> roots;
};

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through as they are
// and non-ASCII letters compare exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tokens: words (runs of non-blank characters), quoted texts, and the
// words "{", "}" and "=".

struct Token {
  enum class Kind { kEnd, kWord, kQuoted } kind = Kind::kEnd;
  std::string text;  // a quoted text with its '' already made one quote
  // Where the token begins; for a quoted text, the position of its opening quote.
  size_t offset = 0;
};

// Cuts the script into tokens on demand. A word runs to the next blank, so braces and '=' must
// stand apart: "HKCR{" is one word, not a root key and a brace. The view passed in must outlive
// the lexer, while token texts are copies.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // Fails only on an unclosed quoted text. At the end of the script it yields kEnd, and does so
  // again on every further call.
  bool next(Token* t, ScriptError* error) {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
    t->offset = pos_;
    t->text.clear();
    if (pos_ >= s_.size()) {
      t->kind = Token::Kind::kEnd;
      return true;
    }
    if (s_[pos_] == '\'') {
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) return fail(error, t->offset, "a quoted text is not closed");
        const char c = s_[pos_++];
        if (c == '\'') {
          // Two quotes in a row stand for one quote within the text, so 'it''s' becomes it's. A
          // single quote ends the token.
          if (pos_ < s_.size() && s_[pos_] == '\'') {
            t->text += '\'';
            ++pos_;
            continue;
          }
          break;
        }
        t->text += c;
      }
      t->kind = Token::Kind::kQuoted;
      return true;
    }
    while (pos_ < s_.size() && !is_blank(s_[pos_])) t->text += s_[pos_++];
    t->kind = Token::Kind::kWord;
    return true;
  }

  static bool fail(ScriptError* error, size_t offset, const char* message) {
    if (error) {
      error->offset = offset;
      error->message = message;
    }
    return false;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
  std::string_view s_;
  size_t pos_ = 0;
};

// Splits text into literal pieces and %NAME% replacements (%% is a '%').
bool split_replacements(const Token& t, ScriptText* out, ScriptError* error) {
  out->pieces.clear();
  out->offset = t.offset;
  std::string literal;
  const std::string& s = t.text;
  // For "%MODULE%,1" the '%' at 0 is closed at 7, which gives the replacement MODULE; i moves to
  // 7, the loop steps past it, and the rest becomes the literal ",1".
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      literal += s[i];
      continue;
    }
    const size_t close = s.find('%', i + 1);
    if (close == std::string::npos) return Lexer::fail(error, t.offset, "a '%' has no closing '%'");
    if (close == i + 1) {
      literal += '%';
      i = close;
      continue;
    }
    // The literal gathered so far goes out first, which keeps the pieces in the order of the text.
    if (!literal.empty()) out->pieces.push_back({false, literal});
    literal.clear();
    out->pieces.push_back({true, s.substr(i + 1, close - i - 1)});
    i = close;
  }
  // An empty text still yields one empty literal piece, so a parsed text has at least one piece.
  if (!literal.empty() || out->pieces.empty()) out->pieces.push_back({false, literal});
  return true;
}

// A recursive-descent parser with one token of lookahead in tok_. Each parse method expects tok_
// on its first token and leaves it on the first token it did not use; the first error stops the
// parse and is stored through error_.
class Parser {
 public:
  Parser(std::string_view text, ScriptError* error) : lexer_(text), error_(error) {}

  std::shared_ptr<RegistrarScript> parse() {
    auto script = std::make_shared<RegistrarScript>();
    if (!advance()) return nullptr;
    // A script with no tokens gives no roots and is still a valid script, which Run answers with
    // S_OK.
    while (tok_.kind != Token::Kind::kEnd) {
      ScriptRoot root;
      if (tok_.kind != Token::Kind::kWord || !(root.key = root_key(tok_.text))) {
        return fail("a root key (HKCR, HKCU or HKLM) was expected");
      }
      if (!advance()) return nullptr;
      if (!is_word("{")) return fail("'{' was expected after the root key");
      if (!advance() || !parse_body(&root.entries, 0)) return nullptr;
      script->roots.push_back(std::move(root));
    }
    return script;
  }

 private:
  // Limits the recursion of parse_body and parse_entry, and with it the depth that the resolver
  // and ScriptRun must recurse through. A root's own body counts as depth 0.
  static constexpr int kMaxDepth = 64;

  static HKEY root_key(std::string_view w) {
    if (same_word(w, "HKCR") || same_word(w, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (same_word(w, "HKCU") || same_word(w, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (same_word(w, "HKLM") || same_word(w, "HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    return nullptr;
  }

  bool advance() { return lexer_.next(&tok_, error_); }
  // Exact comparison, for the punctuation words. A quoted '{' has the kind kQuoted and so does not
  // count as a brace.
  bool is_word(std::string_view w) const { return tok_.kind == Token::Kind::kWord && tok_.text == w; }
  bool is_keyword(std::string_view w) const { return tok_.kind == Token::Kind::kWord && same_word(tok_.text, w); }
  // Quoting lets a name be text that would otherwise be punctuation or a keyword, or be empty.
  bool is_name() const {
    if (tok_.kind == Token::Kind::kQuoted) return true;
    return tok_.kind == Token::Kind::kWord && !is_word("{") && !is_word("}") && !is_word("=");
  }
  // Returns nullptr for parse(), which hands back a pointer; failed() below reports the same way
  // for the methods that return bool.
  std::nullptr_t fail(const char* message) {
    Lexer::fail(error_, tok_.offset, message);
    return nullptr;
  }
  bool failed(const char* message) {
    Lexer::fail(error_, tok_.offset, message);
    return false;
  }

  // Entries up to the closing '}', which is consumed.
  bool parse_body(std::vector<ScriptEntry>* entries, int depth) {
    if (depth > kMaxDepth) return failed("keys are nested too deep");
    for (;;) {
      if (tok_.kind == Token::Kind::kEnd) return failed("'}' was expected");
      if (is_word("}")) return advance();
      ScriptEntry entry;
      if (!parse_entry(&entry, depth)) return false;
      entries->push_back(std::move(entry));
    }
  }

  // Reads what follows '=': a one-letter type, then the value, as in s 'text'. The value is only
  // split here; whether it suits its type is decided by Resolver::convert, once replacements are
  // known.
  bool parse_type_and_value(ScriptEntry* entry) {
    if (tok_.kind != Token::Kind::kWord || tok_.text.size() != 1) return failed("a value type (s, d, b or m) was expected");
    const char type = fold(tok_.text[0]);
    if (type != 's' && type != 'd' && type != 'b' && type != 'm') return failed("a value type (s, d, b or m) was expected");
    entry->type = type;
    if (!advance()) return false;
    if (!is_name()) return failed("a value was expected");
    if (!split_replacements(tok_, &entry->value, error_)) return false;
    entry->has_value = true;
    return advance();
  }

  // Reads either val NAME = TYPE VALUE or a key: modifiers, a name, then an optional default value
  // and an optional body in braces. 'val' is special only as the first word, and a key with that
  // name can be written in quotes.
  bool parse_entry(ScriptEntry* entry, int depth) {
    if (is_keyword("val")) {
      entry->kind = ScriptEntry::Kind::kValue;
      if (!advance()) return false;
      if (!is_name()) return failed("a value name was expected after 'val'");
      if (!split_replacements(tok_, &entry->name, error_) || !advance()) return false;
      if (!is_word("=")) return failed("'=' was expected after the value's name");
      return advance() && parse_type_and_value(entry);
    }
    // Modifiers may come in any order and combination. The first token that is not one of these
    // words is taken as the key's name.
    for (;;) {
      if (is_keyword("NoRemove")) {
        entry->no_remove = true;
      } else if (is_keyword("ForceRemove")) {
        entry->force_remove = true;
      } else if (is_keyword("Delete")) {
        entry->remove = true;
      } else {
        break;
      }
      if (!advance()) return false;
    }
    if (!is_name()) return failed("a key name was expected");
    if (!split_replacements(tok_, &entry->name, error_) || !advance()) return false;
    if (is_word("=")) {
      if (!advance() || !parse_type_and_value(entry)) return false;
    }
    if (is_word("{")) {
      if (!advance() || !parse_body(&entry->children, depth + 1)) return false;
    }
    return true;
  }

  Lexer lexer_;
  ScriptError* error_;
  Token tok_;
};

// ---------------------------------------------------------------------------
// Resolution: every name and value as it will be written.

struct ResolvedEntry {
  ScriptEntry::Kind kind;
  bool no_remove, force_remove, remove;
  std::string name;
  bool has_value;
  DWORD type = REG_SZ;
  // The value exactly as it is handed to the registry, terminators included.
  std::vector<uint8_t> data;
  std::vector<ResolvedEntry> children;
};

struct ResolvedRoot {
  HKEY key;
  std::string base;  // path below key ("Software\Classes" for per-user HKCR)
  std::vector<ResolvedEntry> entries;
};

// Low byte first, as the registry stores text: "A" with a terminator becomes 41 00 00 00.
std::vector<uint8_t> utf16_bytes(std::u16string_view text, bool terminate) {
  std::vector<uint8_t> out;
  out.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminate) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

// Turns parsed entries into resolved ones. It refers to the caller's replacement list, which must
// outlive it.
class Resolver {
 public:
  explicit Resolver(const std::vector<Replacement>& replacements) : replacements_(replacements) {}

  bool text(const ScriptText& t, std::string* out) {
    out->clear();
    for (const auto& piece : t.pieces) {
      if (!piece.replacement) {
        *out += piece.text;
        continue;
      }
      const Replacement* found = nullptr;
      // The search runs through the whole list, so the last match would win; AddReplacement keeps
      // the names distinct by overwriting.
      for (const Replacement& r : replacements_) {
        if (same_word(r.name, piece.text)) found = &r;
      }
      if (!found) return false;
      *out += found->value;  // literal text, never read as script
    }
    return true;
  }

  // Resolves an entry and, recursively, its children. One unknown replacement, unusable key name
  // or unconvertible value makes the whole entry fail, and Run then gives up before writing.
  bool entry(const ScriptEntry& in, ResolvedEntry* out) {
    out->kind = in.kind;
    out->no_remove = in.no_remove;
    out->force_remove = in.force_remove;
    out->remove = in.remove;
    out->has_value = in.has_value;
    if (!text(in.name, &out->name)) return false;
    // The check is made on the resolved name, so a replacement that brings in a backslash is
    // refused too. Value names are exempt: they may contain backslashes, and an empty one means
    // the key's default value.
    if (in.kind == ScriptEntry::Kind::kKey &&
        (out->name.empty() || out->name.find('\\') != std::string::npos)) {
      return false;  // one key per name: a path is written as nested keys
    }
    if (in.has_value) {
      std::string value;
      if (!text(in.value, &value) || !convert(in.type, value, out)) return false;
    }
    for (const ScriptEntry& child : in.children) {
      ResolvedEntry r;
      if (!entry(child, &r)) return false;
      out->children.push_back(std::move(r));
    }
    return true;
  }

 private:
  static bool convert(char type, const std::string& value, ResolvedEntry* out) {
    switch (type) {
      case 's':
        out->type = REG_SZ;
        // The terminator is part of the stored data, so an empty text still takes two bytes.
        out->data = utf16_bytes(utf8_to_utf16(value), true);
        return true;
      case 'd': {
        std::string_view v(value);
        int base = 10;
        // "0x1F" switches to base 16 and leaves "1F", which gives 1 * 16 + 15 = 31. A bare "0x" is
        // too short for the prefix, stays decimal and fails on the 'x'.
        if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
          base = 16;
          v.remove_prefix(2);
        }
        // With ten digits at most, n stays below 16^10 = 2^40, so the 64-bit sum cannot overflow
        // and the range check after the loop can be relied on.
        if (v.empty() || v.size() > 10) return false;
        uint64_t n = 0;
        for (char c : v) {
          int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && fold(c) >= 'a' && fold(c) <= 'f' ? fold(c) - 'a' + 10 : -1;
          if (d < 0) return false;
          n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
        // Catches values that fit the digit limit but not a DWORD, such as 4294967296.
        if (n > 0xFFFFFFFFu) return false;
        out->type = REG_DWORD;
        // Low byte first: 31 is stored as 1F 00 00 00.
        out->data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 24)};
        return true;
      }
      case 'b': {
        // Two hex digits make one byte, so "0aFF" becomes 0A FF. An empty value passes and gives
        // data of zero length.
        if (value.size() % 2 != 0) return false;
        out->type = REG_BINARY;
        out->data.clear();
        for (size_t i = 0; i < value.size(); i += 2) {
          const auto hex = [](char c) {
            c = fold(c);
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
          };
          const int hi = hex(value[i]), lo = hex(value[i + 1]);
          if (hi < 0 || lo < 0) return false;
          out->data.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        return true;
      }
      case 'm': {
        // Texts separated by the two characters \0; each is terminated and
        // an empty text ends the list.
        out->type = REG_MULTI_SZ;
        out->data.clear();
        size_t start = 0;
        for (;;) {
          // The separator is a backslash followed by the digit 0 as typed in the script, not a
          // null character, hence the step of 2 below. For a\0b the loop adds "a" and then "b",
          // each with its terminator.
          const size_t sep = value.find("\\0", start);
          const std::string part = value.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
          const auto bytes = utf16_bytes(utf8_to_utf16(part), true);
          // Empty parts are dropped, because an empty text in the middle would end the list early
          // for its readers.
          if (!part.empty()) out->data.insert(out->data.end(), bytes.begin(), bytes.end());
          if (sep == std::string::npos) break;
          start = sep + 2;
        }
        // The closing empty text: two zero bytes. An empty value consists of these alone.
        out->data.push_back(0);
        out->data.push_back(0);
        return true;
      }
      default:
        return false;
    }
  }

  const std::vector<Replacement>& replacements_;
};

// ---------------------------------------------------------------------------
// Registry steps and their undo

std::u16string wide(std::string_view s) { return utf8_to_utf16(s); }

// An empty side adds no backslash. Roots without a base start from an empty path, so their first
// level is just the entry's name.
std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// A key's subtree as read through the registry calls.
struct Snapshot {
  std::string name;
  std::vector<registry::Value> values;
  std::vector<Snapshot> subkeys;
};

// Copies values first, then subkeys recursively. Any error is returned and makes the copy
// unusable, since a partial copy could not restore the key; remove_tree then leaves the key alone.
LSTATUS read_snapshot(HKEY key, Snapshot* out, int depth = 0) {
  if (depth > 128) return ERROR_INVALID_DATA;
  for (DWORD i = 0;; ++i) {
    std::u16string name(16384, u'\0');
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD type = 0, size = 0;
    // Each value is enumerated twice at the same index: this call gives the name, type and data
    // size, and the second fills a buffer of that size.
    LSTATUS st = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, nullptr, &size);
    if (st == ERROR_NO_MORE_ITEMS) break;
    if (st != ERROR_SUCCESS) return st;
    name.resize(name_size);
    std::vector<uint8_t> data(size);
    DWORD got = size;
    // The size passed in must count the terminator, while the size that came back does not, hence
    // the + 1.
    name_size = static_cast<DWORD>(name.size()) + 1;
    std::u16string again(name_size, u'\0');
    st = RegEnumValueW(key, i, again.data(), &name_size, nullptr, &type, data.data(), &got);
    if (st != ERROR_SUCCESS) return st;
    data.resize(got);
    out->values.push_back({utf16_to_utf8(name), type, std::move(data)});
  }
  for (DWORD i = 0;; ++i) {
    char16_t name[512];
    DWORD name_size = 512;
    LSTATUS st = RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_NO_MORE_ITEMS) break;
    if (st != ERROR_SUCCESS) return st;
    Snapshot sub;
    sub.name = utf16_to_utf8(std::u16string_view(name, name_size));
    HKEY child = nullptr;
    st = RegOpenKeyExW(key, wide(sub.name).c_str(), 0, KEY_READ, &child);
    if (st != ERROR_SUCCESS) return st;
    st = read_snapshot(child, &sub, depth + 1);
    // Closed before the status is looked at, so that a failure deeper down does not leak the
    // handle.
    RegCloseKey(child);
    if (st != ERROR_SUCCESS) return st;
    out->subkeys.push_back(std::move(sub));
  }
  return ERROR_SUCCESS;
}

// Recreates a subtree below parent, each key before its subkeys. It serves the undo, which has
// nowhere to report a failure, so a key that cannot be created is skipped with everything below it
// and the rest goes on.
void write_snapshot(HKEY parent, const Snapshot& s) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(parent, wide(s.name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  for (const registry::Value& v : s.values) {
    RegSetValueExW(key, wide(v.name).c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
  }
  for (const Snapshot& sub : s.subkeys) write_snapshot(key, sub);
  RegCloseKey(key);
}

// Carries out the entries of one root. The undo steps capture this object's address, so it must
// not be moved or destroyed while they may still run.
class ScriptRun {
 public:
  explicit ScriptRun(HKEY root) : root_(root) {}

  // Register: every step, undone on the first failure.
  HRESULT register_entries(const std::string& path, const std::vector<ResolvedEntry>& entries) {
    for (const ResolvedEntry& e : entries) {
      // Stops at the first failure without rolling back; the steps already taken stay in undo_
      // until the caller calls undo().
      const LSTATUS st = e.kind == ScriptEntry::Kind::kValue ? set_value(path, e.name, e) : register_key(path, e);
      if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
    }
    return S_OK;
  }

  void undo() {
    // Last step first, as later steps build on earlier ones. For a ForceRemove key with a default
    // value, the value is undone, then the new key is deleted, and then the old subtree is written
    // back.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    undo_.clear();
  }

  // Unregister: every step runs; absent entries are fine; the first real
  // failure is kept.
  LSTATUS unregister_entries(const std::string& path, const std::vector<ResolvedEntry>& entries, bool parent_kept) {
    LSTATUS first = ERROR_SUCCESS;
    // Remembers the first status that is neither success nor "not found", without stopping the
    // loop.
    const auto keep = [&](LSTATUS st) {
      if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS) first = st;
    };
    for (const ResolvedEntry& e : entries) {
      if (e.kind == ScriptEntry::Kind::kValue) {
        // Values of a removed key go with it; those of a kept key are removed.
        if (parent_kept) keep(delete_value(path, e.name));
        continue;
      }
      // A Delete entry removed something at registration and put nothing in its place, so there is
      // nothing to take away here.
      if (e.remove) continue;
      const std::string key_path = join_path(path, e.name);
      // The key stays and only what the script lists inside it is removed. With NoRemove CLSID {
      // Thing }, the key CLSID is kept and CLSID\Thing is deleted. If the kept key is absent, its
      // children are skipped.
      if (e.no_remove) {
        HKEY key = nullptr;
        const LSTATUS st = open(key_path, KEY_READ, &key);
        if (st != ERROR_SUCCESS) {
          keep(st);
          continue;
        }
        RegCloseKey(key);
        keep(unregister_entries(key_path, e.children, true));
        continue;
      }
      // Without NoRemove the whole subtree goes, including keys and values that the script does
      // not mention.
      keep(delete_tree(key_path));
    }
    return first;
  }

 private:
  LSTATUS open(const std::string& path, REGSAM access, HKEY* key) {
    return RegOpenKeyExW(root_, wide(path).c_str(), 0, access, key);
  }

  // Writes one value into a key that must already exist; an empty name is the key's default value.
  // The previous value is read before the write, since it is gone afterwards.
  LSTATUS set_value(const std::string& path, const std::string& name, const ResolvedEntry& e) {
    HKEY key = nullptr;
    LSTATUS st = open(path, KEY_READ | KEY_WRITE, &key);
    if (st != ERROR_SUCCESS) return st;
    // What was there, to put back.
    std::optional<registry::Value> old;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      registry::Value v{name, type, std::vector<uint8_t>(size)};
      DWORD got = size;
      if (RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, v.data.data(), &got) == ERROR_SUCCESS) {
        v.data.resize(got);
        old = std::move(v);
      }
    }
    st = RegSetValueExW(key, wide(name).c_str(), 0, e.type, e.data.data(), static_cast<DWORD>(e.data.size()));
    RegCloseKey(key);
    if (st != ERROR_SUCCESS) return st;
    // Recorded only after a successful write. Path, name and old value are captured as copies and
    // the key is opened anew, because the handle used here is already closed. With no old value,
    // undoing means deleting the new one.
    undo_.push_back([this, path, name, old] {
      HKEY k = nullptr;
      if (open(path, KEY_READ | KEY_WRITE, &k) != ERROR_SUCCESS) return;
      if (old) {
        RegSetValueExW(k, wide(name).c_str(), 0, old->type, old->data.data(), static_cast<DWORD>(old->data.size()));
      } else {
        RegDeleteValueW(k, wide(name).c_str());
      }
      RegCloseKey(k);
    });
    return ERROR_SUCCESS;
  }

  // Deletes a subtree, keeping a copy to put back.
  LSTATUS remove_tree(const std::string& path, bool* existed) {
    *existed = false;
    HKEY key = nullptr;
    LSTATUS st = open(path, KEY_READ, &key);
    // An absent key counts as removed, and no undo step is recorded for it.
    if (st == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (st != ERROR_SUCCESS) return st;
    Snapshot snapshot;
    // For Software\Classes\Thing the snapshot is named Thing and its parent is Software\Classes.
    // Without a backslash the key lies directly below the root.
    const size_t sep = path.rfind('\\');
    snapshot.name = sep == std::string::npos ? path : path.substr(sep + 1);
    // The copy must be complete before the deletion; if it fails, nothing has been deleted yet.
    st = read_snapshot(key, &snapshot);
    RegCloseKey(key);
    if (st != ERROR_SUCCESS) return st;
    st = RegDeleteTreeW(root_, wide(path).c_str());
    if (st != ERROR_SUCCESS) return st;
    *existed = true;
    const std::string parent = sep == std::string::npos ? std::string() : path.substr(0, sep);
    undo_.push_back([this, parent, snapshot] {
      HKEY p = nullptr;
      if (parent.empty()) {
        write_snapshot(root_, snapshot);
      } else if (open(parent, KEY_ALL_ACCESS, &p) == ERROR_SUCCESS) {
        write_snapshot(p, snapshot);
        RegCloseKey(p);
      }
    });
    return ERROR_SUCCESS;
  }

  // Registers a key and everything below it. The order matters: an old subtree is removed first,
  // then the key is created, because its default value and children can only be written into an
  // existing key.
  LSTATUS register_key(const std::string& parent, const ResolvedEntry& e) {
    const std::string path = join_path(parent, e.name);
    bool existed = false;
    // Delete ends the work on this entry, so a value or children written with it are not
    // registered.
    if (e.remove) return remove_tree(path, &existed);
    if (e.force_remove) {
      const LSTATUS st = remove_tree(path, &existed);
      if (st != ERROR_SUCCESS) return st;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    LSTATUS st = RegCreateKeyExW(root_, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (st != ERROR_SUCCESS) return st;
    RegCloseKey(key);
    // Only a key that this call created is deleted on undo. One that already existed may hold
    // other data and stays, with its changed values put back by their own steps.
    if (disposition == REG_CREATED_NEW_KEY) {
      undo_.push_back([this, path] { RegDeleteTreeW(root_, wide(path).c_str()); });
    }
    if (e.has_value) {
      st = set_value(path, "", e);
      if (st != ERROR_SUCCESS) return st;
    }
    for (const ResolvedEntry& child : e.children) {
      st = child.kind == ScriptEntry::Kind::kValue ? set_value(path, child.name, child) : register_key(path, child);
      if (st != ERROR_SUCCESS) return st;
    }
    return ERROR_SUCCESS;
  }

  LSTATUS delete_value(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    LSTATUS st = open(path, KEY_READ | KEY_WRITE, &key);
    if (st != ERROR_SUCCESS) return st;
    st = RegDeleteValueW(key, wide(name).c_str());
    RegCloseKey(key);
    // A missing key or value comes back as "not found", which the caller's keep does not count as
    // a failure.
    return st;
  }

  LSTATUS delete_tree(const std::string& path) {
    // Opened for writing first: a key in a read-only hive is a real
    // failure, an absent key is not.
    HKEY key = nullptr;
    LSTATUS st = open(path, KEY_READ | KEY_WRITE | DELETE, &key);
    if (st != ERROR_SUCCESS) return st;
    RegCloseKey(key);
    return RegDeleteTreeW(root_, wide(path).c_str());
  }

  HKEY root_;
  // One step per change made, in the order of the changes.
  std::vector<std::function<void()>> undo_;
};

}  // namespace

// Returns null when the text is not valid UTF-8 or does not parse, with the position and message
// in error when one is given. The result is independent of the text and of replacements, so one
// parsed script can be run many times.
std::shared_ptr<const RegistrarScript> ParseRegistrarScript(std::string_view text, ScriptError* error) {
  if (!utf8_valid(text)) {
    Lexer::fail(error, 0, "the script is not UTF-8 text");
    return nullptr;
  }
  return Parser(text, error).parse();
}

// The name is given without percent signs, as MODULE for %MODULE%, and is matched without regard
// to ASCII case. Adding a name again replaces its value.
void Registrar::AddReplacement(std::string_view name, std::string_view value) {
  for (Replacement& r : replacements_) {
    if (same_word(r.name, name)) {
      r.value = std::string(value);
      return;
    }
  }
  replacements_.push_back({std::string(name), std::string(value)});
}

HRESULT Registrar::StringRegister(std::string_view script) {
  const auto parsed = ParseRegistrarScript(script);
  // A script that does not parse gives the same code as one that does not resolve, and the
  // parser's message is not passed on.
  return parsed ? Run(*parsed, true) : DISP_E_EXCEPTION;
}

HRESULT Registrar::StringUnregister(std::string_view script) {
  const auto parsed = ParseRegistrarScript(script);
  return parsed ? Run(*parsed, false) : DISP_E_EXCEPTION;
}

HRESULT Registrar::Run(const RegistrarScript& script, bool register_it) {
  // Everything is resolved before anything is written.
  std::vector<ResolvedRoot> roots;
  Resolver resolver(replacements_);
  for (const ScriptRoot& root : script.roots) {
    ResolvedRoot r;
    r.key = root.key;
    // Only HKCR is redirected: a key Thing is then written at Software\Classes\Thing below HKCU.
    // HKCU and HKLM roots keep their place.
    if (per_user_ && root.key == HKEY_CLASSES_ROOT) {
      r.key = HKEY_CURRENT_USER;
      r.base = "Software\\Classes";
    }
    for (const ScriptEntry& e : root.entries) {
      ResolvedEntry resolved;
      if (!resolver.entry(e, &resolved)) return DISP_E_EXCEPTION;
      r.entries.push_back(std::move(resolved));
    }
    roots.push_back(std::move(r));
  }

  if (register_it) {
    // Held by pointer because the undo steps refer to their ScriptRun by address, which must stay
    // the same while this vector grows.
    std::vector<std::unique_ptr<ScriptRun>> done;
    for (const ResolvedRoot& r : roots) {
      auto run = std::make_unique<ScriptRun>(r.key);
      if (!r.base.empty()) {
        HKEY base = nullptr;
        // Makes sure the per-user base exists before entries are placed in it. No undo step covers
        // it, so the base remains after a rollback.
        const LSTATUS st = RegCreateKeyExW(r.key, wide(r.base).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base, nullptr);
        if (st != ERROR_SUCCESS) {
          for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->undo();
          return HRESULT_FROM_WIN32(st);
        }
        RegCloseKey(base);
      }
      const HRESULT hr = run->register_entries(r.base, r.entries);
      // Stored before the result is checked, so that the steps a failing root did complete are
      // undone as well.
      done.push_back(std::move(run));
      if (FAILED(hr)) {
        // If the second of two roots fails, its partial steps are undone first and then all those
        // of the first root.
        for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->undo();
        return hr;
      }
    }
    return S_OK;
  }

  LSTATUS first = ERROR_SUCCESS;
  for (const ResolvedRoot& r : roots) {
    // A local object is enough here, since unregistering records no undo steps.
    ScriptRun run(r.key);
    // The root or its base counts as a kept key, so values listed directly in it are deleted one
    // by one. A failure in one root does not keep the next from being processed.
    const LSTATUS st = run.unregister_entries(r.base, r.entries, true);
    if (st != ERROR_SUCCESS && first == ERROR_SUCCESS) first = st;
  }
  return first == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(first);
}

}  // namespace lw::com
