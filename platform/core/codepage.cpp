/*
 * Converts text between Windows code pages and UTF-16. A code page number is first resolved to a
 * real page, then served in one of four ways: UTF-8 helpers, the symbol range at 0xF000, a cached
 * 256-entry table for single-byte pages, or iconv for the four double-byte pages. decode_code_page
 * and encode_code_page make that choice and work on strings. The Win32-style functions at the end
 * wrap them with argument checks, strict modes, buffer sizes and SetLastError.
 */
#include "platform/core/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/kernel.h"
#include "platform/core/machine_profile.h"
#include "platform/core/utf.h"

namespace {

// Windows-1252 above 0x7F: 0x80-0x9F as Windows maps them (the five bytes
// the standard leaves undefined map to the C1 controls of the same value),
// 0xA0-0xFF as Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each page that is_single_byte or is_double_byte accepts needs a name here, because the result
// goes to iconv_open unchecked. 1252 is the exception: build_table fills it from kCp1252High and
// never asks for a name.
const char* iconv_name(UINT cp) {
  switch (cp) {
    case 437: return "CP437";
    case 874: return "CP874";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
  }
}

bool is_double_byte(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Turns the placeholder numbers into the current ANSI or OEM page. Other numbers pass through
// unchanged, so callers must still test whether the page is supported.
UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) return GetACP();
  if (cp == CP_OEMCP) return GetOEMCP();
  return cp;
}

// A single-byte code page as a table of 256 characters and its reverse.
struct ByteTable {
  // Indexed by the byte value. A character absent from from_unicode has no byte in this page,
  // which is how the encoder knows to use the default character.
  std::array<char16_t, 256> to_unicode{};
  std::unordered_map<char16_t, unsigned char> from_unicode;
};

// Decodes one byte through iconv, flushing so that code pages with
// combining marks (1255, 1258) give each byte on its own, as Windows does.
bool iconv_byte(iconv_t cd, unsigned char b, char16_t& out) {
  // Resets the converter so that nothing left from the previous byte affects this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[1] = {static_cast<char>(b)};
  char buf[16];
  char* ip = in;
  char* op = buf;
  size_t il = 1, ol = sizeof buf;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return false;
  // A base letter may be held back in case a combining mark follows. This flush pushes it out,
  // otherwise the length test below would see no output.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  if (sizeof buf - ol != 2) return false;  // nothing, or more than one unit
  out = static_cast<char16_t>(static_cast<unsigned char>(buf[0]) | (static_cast<unsigned char>(buf[1]) << 8));
  return true;
}

// Starts with every byte standing for itself, then replaces the upper half. A byte that iconv
// cannot decode therefore keeps its own value, for example 0x81 stays U+0081. Returns null when
// iconv has no converter for the page.
std::unique_ptr<ByteTable> build_table(UINT cp) {
  auto t = std::make_unique<ByteTable>();
  for (int b = 0; b < 256; ++b) t->to_unicode[static_cast<size_t>(b)] = static_cast<char16_t>(b);
  if (cp == 1252) {
    for (int b = 0; b < 32; ++b) t->to_unicode[static_cast<size_t>(0x80 + b)] = kCp1252High[b];
  } else {
    const char* name = iconv_name(cp);
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    for (int b = 0x80; b < 256; ++b) {
      char16_t c;
      if (iconv_byte(cd, static_cast<unsigned char>(b), c)) t->to_unicode[static_cast<size_t>(b)] = c;
    }
    iconv_close(cd);
  }
  // Runs downwards so that, when two bytes decode to the same character, the lower byte is written
  // last and wins.
  for (int b = 255; b >= 0; --b) t->from_unicode[t->to_unicode[static_cast<size_t>(b)]] = static_cast<unsigned char>(b);
  return t;
}

// Builds a page's table on first use and keeps it. Entries are never removed or changed, so the
// returned pointer can be read after the lock is released. A failed build is stored as null and
// not tried again.
const ByteTable* byte_table(UINT cp) {
  static std::mutex mutex;
  static std::map<UINT, std::unique_ptr<ByteTable>> tables;
  std::lock_guard lock(mutex);
  auto it = tables.find(cp);
  if (it == tables.end()) it = tables.emplace(cp, build_table(cp)).first;
  return it->second.get();
}

bool is_single_byte(UINT cp) {
  return cp == 1252 || cp == 437 || cp == 874 || (cp >= 1250 && cp <= 1258);
}

// Double-byte decoding: iconv over the whole text; an invalid or cut
// sequence gives '?' for its first byte, or fails when asked to.
bool decode_double_byte(UINT cp, std::string_view bytes, std::u16string& out, bool strict, bool& invalid) {
  iconv_t cd = iconv_open("UTF-16LE", iconv_name(cp));
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* ip = const_cast<char*>(bytes.data());
  size_t il = bytes.size();
  // Need not hold the whole result: when it fills up, the loop drains it and carries on.
  std::string buf(bytes.size() * 4 + 16, '\0');
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    // Moves ip and il past the input it has converted, even when it stops with an error. The units
    // produced so far must be appended before the error is looked at.
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    const size_t produced = buf.size() - ol;
    for (size_t i = 0; i + 1 < produced; i += 2) {
      out += static_cast<char16_t>(static_cast<unsigned char>(buf[i]) | (static_cast<unsigned char>(buf[i + 1]) << 8));
    }
    if (r != static_cast<size_t>(-1)) break;
    // The output buffer was full, which is no fault in the text, so conversion resumes at the new
    // ip.
    if (errno == E2BIG) continue;
    invalid = true;
    if (strict) break;
    out += u'?';
    // Skips just one byte, so the byte after a bad lead byte gets its own chance to decode. A lead
    // byte cut off at the end gives one '?' and brings il to 0, ending the loop.
    ++ip;
    --il;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return true;
}

// Converts one character at a time, so a failure costs exactly one default character and leaves
// its neighbours alone. A surrogate pair goes in as a single four-byte character; a lone surrogate
// goes in by itself and is rejected.
bool encode_double_byte(UINT cp, std::u16string_view text, std::string& out, char def, bool& used_default) {
  iconv_t cd = iconv_open(iconv_name(cp), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      units = 2;
    }
    char in[4];
    for (size_t k = 0; k < units; ++k) {
      // Low byte first, to match the UTF-16LE named in iconv_open whatever the machine's own byte
      // order.
      in[2 * k] = static_cast<char>(text[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
    }
    char buf[16];
    char* ip = in;
    char* op = buf;
    size_t il = units * 2, ol = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
      out += def;
      used_default = true;
    } else {
      out.append(buf, sizeof buf - ol);
    }
    i += units;
  }
  iconv_close(cd);
  return true;
}

}  // namespace

namespace lw {

// Replaces out. Returns false only when the page is unsupported or its converter cannot be opened;
// malformed double-byte input still succeeds, with '?' in place of the bad bytes.
bool decode_code_page(UINT code_page, std::string_view bytes, std::u16string& out) {
  bool invalid = false;
  const UINT cp = resolve(code_page);
  out.clear();
  if (cp == CP_UTF8) {
    out = utf8_to_utf16(bytes);
    return true;
  }
  if (cp == CP_SYMBOL) {
    for (const char ch : bytes) {
      const unsigned char b = static_cast<unsigned char>(ch);
      // Control bytes stay as they are and the rest move to the private range: 0x41 becomes
      // U+F041, while 0x0A stays U+000A.
      out += static_cast<char16_t>(b < 0x20 ? b : 0xF000 + b);
    }
    return true;
  }
  if (is_single_byte(cp)) {
    const ByteTable* t = byte_table(cp);
    if (!t) return false;
    for (const char ch : bytes) out += t->to_unicode[static_cast<unsigned char>(ch)];
    return true;
  }
  if (is_double_byte(cp)) return decode_double_byte(cp, bytes, out, false, invalid);
  return false;
}

bool encode_code_page(UINT code_page, std::u16string_view text, std::string& out, char default_char,
                      bool* used_default) {
  bool used = false;
  const UINT cp = resolve(code_page);
  out.clear();
  bool ok = true;
  if (cp == CP_UTF8) {
    out = utf16_to_utf8(text);
  } else if (cp == CP_SYMBOL) {
    for (const char16_t c : text) {
      // Accepts both forms of a symbol character: U+0041 and U+F041 each give byte 0x41.
      if (c < 0x100) out += static_cast<char>(c);
      else if (c >= 0xF000 && c <= 0xF0FF) out += static_cast<char>(c - 0xF000);
      else {
        out += default_char;
        used = true;
      }
    }
  } else if (is_single_byte(cp)) {
    const ByteTable* t = byte_table(cp);
    ok = t != nullptr;
    for (size_t i = 0; ok && i < text.size(); ++i) {
      const auto it = t->from_unicode.find(text[i]);
      if (it != t->from_unicode.end()) {
        out += static_cast<char>(it->second);
      } else {
        out += default_char;
        used = true;
        // A surrogate pair is one character.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
          // Steps over the low half, so the pair yields one default character instead of two.
          ++i;
        }
      }
    }
  } else if (is_double_byte(cp)) {
    ok = encode_double_byte(cp, text, out, default_char, used);
  } else {
    ok = false;
  }
  if (used_default) *used_default = used;
  return ok;
}

}  // namespace lw

// Goes by the number alone, after resolving placeholders such as CP_ACP; no converter is opened.
BOOL IsValidCodePage(UINT code_page) {
  const UINT cp = resolve(code_page);
  return cp == CP_UTF8 || cp == CP_SYMBOL || is_single_byte(cp) || is_double_byte(cp);
}

// Every number returned here is one that IsValidCodePage accepts.
UINT CodePageFromCharset(BYTE charset) {
  switch (charset) {
    case SYMBOL_CHARSET: return CP_SYMBOL;
    case SHIFTJIS_CHARSET: return 932;
    case HANGUL_CHARSET: return 949;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case VIETNAMESE_CHARSET: return 1258;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case RUSSIAN_CHARSET: return 1251;
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case OEM_CHARSET: return 437;
    default: return 1252;  // ANSI, default and sets without a code page of their own
  }
}

namespace {

// The length of a C string or counted text; -1 counts the terminator too.
size_t source_length(const void* s, int length, size_t unit) {
  if (length >= 0) return static_cast<size_t>(length);
  size_t n = 0;
  if (unit == 1) n = std::strlen(static_cast<const char*>(s));
  else
    while (static_cast<const char16_t*>(s)[n]) ++n;
  // The terminator is converted with the text, so "ab" with length -1 has length 3 and the result
  // ends in a zero too.
  return n + 1;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int length, LPWSTR out, int out_size) {
  if (!source || length == 0 || length < -1 || out_size < 0 || (out && out_size > 0 && reinterpret_cast<const void*>(out) == source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string_view bytes(source, source_length(source, length, 1));
  std::u16string text;
  const UINT cp = resolve(code_page);
  // A strict pass made before the real conversion. Only UTF-8 and the double-byte pages are
  // checked; for other pages the flag has no effect. Whatever this pass leaves in text is cleared
  // by decode_code_page.
  if (flags & MB_ERR_INVALID_CHARS) {
    bool invalid = false;
    if (cp == CP_UTF8) invalid = !lw::utf8_valid(bytes);
    else if (is_double_byte(cp)) decode_double_byte(cp, bytes, text, true, invalid);
    if (invalid) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  }
  if (!lw::decode_code_page(code_page, bytes, text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(text.size());
  // A size query: returns the count of UTF-16 units needed and writes nothing.
  if (!out || out_size == 0) return needed;
  // Tested before the copy, so a buffer that is too small is left untouched rather than partly
  // filled.
  if (out_size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return needed;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int length, LPSTR out, int out_size,
                        LPCSTR default_char, LPBOOL used_default) {
  if (!source || length == 0 || length < -1 || out_size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view text(source, source_length(source, length, 2));
  const UINT cp = resolve(code_page);
  if (cp == CP_UTF8 && (flags & WC_ERR_INVALID_CHARS)) {
    // Looks for surrogates without a partner. D83D DE00 passes as a pair and is stepped over
    // whole; D83D followed by 0041, or DE00 alone, fails the call.
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const bool high = c >= 0xD800 && c <= 0xDBFF;
      const bool low = c >= 0xDC00 && c <= 0xDFFF;
      if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
    }
  }
  std::string bytes;
  bool used = false;
  // The caller's default character is ignored for UTF-8, and only its first byte is used for other
  // pages.
  const char def = (default_char && cp != CP_UTF8) ? default_char[0] : '?';
  if (!lw::encode_code_page(code_page, text, bytes, def, &used)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Set before the size checks, so a size query or a call with too small a buffer also reports
  // whether the default character was needed.
  if (used_default) *used_default = used;
  const int needed = static_cast<int>(bytes.size());
  if (!out || out_size == 0) return needed;
  if (out_size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  return needed;
}
