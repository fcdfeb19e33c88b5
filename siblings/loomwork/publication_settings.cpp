/*
 * Turns the bytes of setting.xml into a PublicationSettings. LoadPublicationSettings reads the
 * whole file, DecodeSettingText brings it to UTF-8, ReadSettingElements cuts out the known
 * elements, and ParseInt, ParseFlag and a text lookup copy them into the struct. The order
 * matters: tags are searched as single-byte text, so a UTF-16 file must be decoded first. A bad
 * value is not reported; the only failure is a file that cannot be opened.
 */
#include "siblings/loomwork/publication_settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace loomwork {
namespace {

// Does not check its input: both callers keep surrogates and values above 0x10FFFF out. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Makes a single pass, so decoded text is not decoded again: "&amp;lt;" gives "&lt;", not "<".
std::string DecodeEntities(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    size_t semi = s.find(';', i);
    // Caps the name at nine characters, enough for "#x10FFFF" and "#1114111". A lone '&' far from
    // the next ';' is thus kept as plain text.
    if (semi == std::string::npos || semi - i > 10) {
      out.push_back(s[i++]);
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    uint32_t c = 0;
    if (name == "amp") c = '&';
    else if (name == "lt") c = '<';
    else if (name == "gt") c = '>';
    else if (name == "quot") c = '"';
    else if (name == "apos") c = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      char* end = nullptr;
      unsigned long v = (name[1] == 'x' || name[1] == 'X') ? std::strtoul(name.c_str() + 2, &end, 16)
                                                           : std::strtoul(name.c_str() + 1, &end, 10);
      // The digits must run to the end of the name, so "&#12ab;" is refused. Zero is refused too,
      // since c == 0 means "not decoded" below.
      if (end && *end == 0 && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) c = static_cast<uint32_t>(v);
    }
    // Only the '&' is copied and scanning resumes right after it, so an entity inside the rejected
    // stretch still counts: "&x&lt;" gives "&x<".
    if (c == 0) {
      out.push_back(s[i++]);
      continue;
    }
    AppendUtf8(&out, c);
    i = semi + 1;
  }
  return out;
}

// The fallback serves only an absent element. One that is present but empty or not numeric, such
// as "true", reads as 0 and so as false.
bool ParseFlag(const std::map<std::string, std::string>& e, const char* key, bool fallback) {
  auto it = e.find(key);
  if (it == e.end()) return fallback;
  return std::atoi(it->second.c_str()) != 0;
}

// Accepts 0 to 1000000 and ignores text after the digits, so "12px" gives 12. No digits, a
// negative or a larger number gives the fallback.
int ParseInt(const std::map<std::string, std::string>& e, const char* key, int fallback) {
  auto it = e.find(key);
  if (it == e.end()) return fallback;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || v < 0 || v > 1000000) return fallback;
  return static_cast<int>(v);
}

}  // namespace

std::string DecodeSettingText(const std::string& bytes) {
  auto u8 = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  bool le = bytes.size() >= 2 && u8(0) == 0xFF && u8(1) == 0xFE;
  bool be = bytes.size() >= 2 && u8(0) == 0xFE && u8(1) == 0xFF;
  if (!le && !be) {
    if (bytes.size() >= 3 && u8(0) == 0xEF && u8(1) == 0xBB && u8(2) == 0xBF) return bytes.substr(3);
    return bytes;
  }
  std::string out;
  // Whole 16-bit units after the two-byte mark; an odd last byte is dropped.
  size_t n = (bytes.size() - 2) / 2;
  auto unit = [&](size_t k) -> uint32_t {
    size_t at = 2 + 2 * k;
    return le ? (u8(at) | (u8(at + 1) << 8)) : ((u8(at) << 8) | u8(at + 1));
  };
  for (size_t k = 0; k < n; ++k) {
    uint32_t c = unit(k);
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++k skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c == 0) continue;
    AppendUtf8(&out, c);
  }
  return out;
}

// Start tags must match exactly, without attributes. A name not in the table never reaches
// LoadPublicationSettings, so a new setting needs an entry here as well as a lookup there.
std::map<std::string, std::string> ReadSettingElements(const std::string& xml) {
  // The known elements are looked up by name: the converter inserts texts as
  // they are, so a title may itself hold '<' or '>'; each value runs from its
  // start tag to the first matching end tag.
  static const char* const kNames[] = {"pagewidth", "pageheight", "pagecount", "pagedir",   "logo",
                                       "flipsound", "bgsound",    "righttoleft", "hidesew", "print",
                                       "ad_title",  "ad_author",  "thumbnails", "readmode", "sharebutton",
                                       "controlbar", "aboutbutton", "logourl"};
  std::map<std::string, std::string> out;
  for (const char* name : kNames) {
    std::string open = std::string("<") + name + ">";
    std::string close = std::string("</") + name + ">";
    size_t a = xml.find(open);
    if (a == std::string::npos) continue;
    a += open.size();
    size_t b = xml.find(close, a);
    if (b == std::string::npos) continue;
    // Decoded only after the cut, so an escaped end tag inside a value cannot end it early.
    out[name] = DecodeEntities(xml.substr(a, b - a));
  }
  return out;
}

bool LoadPublicationSettings(const std::string& folder, PublicationSettings* s) {
  std::ifstream in(folder + "setting.xml", std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto e = ReadSettingElements(DecodeSettingText(bytes));
  // An element that is present but empty overwrites the default: an empty pagedir replaces "Files"
  // with "".
  auto text = [&](const char* key, std::string* v) {
    auto it = e.find(key);
    if (it != e.end()) *v = it->second;
  };
  // The values already in the struct are the fallbacks, so whatever the caller set beforehand
  // survives an absent or rejected element.
  s->pageWidth = ParseInt(e, "pagewidth", s->pageWidth);
  s->pageHeight = ParseInt(e, "pageheight", s->pageHeight);
  s->pageCount = ParseInt(e, "pagecount", s->pageCount);
  text("pagedir", &s->pageDir);
  text("logo", &s->logo);
  text("flipsound", &s->flipSound);
  text("bgsound", &s->bgSound);
  s->rightToLeft = ParseFlag(e, "righttoleft", s->rightToLeft);
  s->hideSew = ParseFlag(e, "hidesew", s->hideSew);
  s->print = ParseFlag(e, "print", s->print);
  text("ad_title", &s->title);
  text("ad_author", &s->author);
  s->thumbnails = ParseFlag(e, "thumbnails", s->thumbnails);
  s->continuous = ParseFlag(e, "readmode", s->continuous);
  s->shareButton = ParseFlag(e, "sharebutton", s->shareButton);
  s->controlBar = ParseFlag(e, "controlbar", s->controlBar);
  s->aboutButton = ParseFlag(e, "aboutbutton", s->aboutButton);
  text("logourl", &s->logoUrl);
  return true;
}

}  // namespace loomwork
