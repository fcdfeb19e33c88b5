/*
 * Turns a PDF font dictionary into a Font: its face, weight and slant, the widths of its codes,
 * the Unicode text of its codes and, where an installed face matches, a source of its glyphs.
 * LoadFont drives the work and fills the Font in steps that build on each other: the font's name
 * gives a first guess, the descriptor then refines it, and a fallback face comes last. The
 * ToUnicode stream goes through CMapLexer and ParseToUnicode into a map of its own, apart from the
 * encoding's simple_map. The caller's program budget is lowered by the embedded programs read, so
 * the order in which fonts are loaded can decide which ones get glyphs.
 */
#include "platform/pdfpage/fonts.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/gdi/font.h"

namespace lw::pdf {

namespace {

// Tokens of a CMap: hex strings, numbers, names, keywords and brackets.
struct CMapToken {
  // kEnd is the default, so an empty token returned by the lexer means the end of the data.
  enum Kind { kHex, kWord, kOpen, kClose, kEnd } kind = kEnd;
  std::string text;
};

// Splits the data on demand, one token for each call of Next. It keeps only a view, so the data
// must outlive it. Malformed input raises no error: each call either moves forward or returns
// kEnd, which keeps the parser's loops finite.
class CMapLexer {
 public:
  explicit CMapLexer(std::string_view s) : s_(s) {}
  CMapToken Next() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ >= s_.size()) return {};
    const char c = s_[pos_];
    // This has to come before the test for a single '<', or a dictionary's opening would be read
    // as a hex string running to the next '>'.
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
      pos_ += 2;
      return {CMapToken::kWord, "<<"};
    }
    if (c == '<') {
      std::string bytes;
      int nibble = -1;
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '>') {
        const char h = s_[pos_++];
        int v = -1;
        if (h >= '0' && h <= '9') v = h - '0';
        else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
        // Characters that are not hex digits, such as spaces and line breaks inside the string,
        // are passed over.
        if (v < 0) continue;
        if (nibble < 0) {
          nibble = v;
        } else {
          bytes.push_back(static_cast<char>(nibble << 4 | v));
          nibble = -1;
        }
      }
      // An odd last digit counts as the high half of a byte: <ABC> gives the bytes AB and C0.
      if (nibble >= 0) bytes.push_back(static_cast<char>(nibble << 4));
      // Steps over the '>'. In a string that is never closed this leaves pos_ one past the size,
      // which the >= test in the next call takes as the end.
      ++pos_;
      return {CMapToken::kHex, bytes};
    }
    if (c == '[') {
      ++pos_;
      return {CMapToken::kOpen, "["};
    }
    if (c == ']') {
      ++pos_;
      return {CMapToken::kClose, "]"};
    }
    const size_t start = pos_;
    // The first character is taken whatever it is, so a stray '>' still moves the lexer on and a
    // name keeps its slash.
    ++pos_;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '<' &&
           s_[pos_] != '[' && s_[pos_] != ']' && s_[pos_] != '/' && s_[pos_] != '%')
      ++pos_;
    return {CMapToken::kWord, std::string(s_.substr(start, pos_ - start))};
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Reads up to four bytes, high byte first, and ignores further ones. The length of the code is
// lost: <41> and <0041> both give 0x41.
uint32_t CodeOf(const std::string& bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = v << 8 | uint8_t(bytes[i]);
  return v;
}

// Takes byte pairs, high byte first, as UTF-16 units. Surrogate pairs stay two units, an odd last
// byte is dropped, and a single byte gives an empty string.
std::u16string Utf16Of(const std::string& bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) s.push_back(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])));
  return s;
}

// Only the bfchar and bfrange blocks count; other tokens are skipped. A later entry for the same
// code replaces an earlier one until the map holds kMaxCMapEntries, after which nothing is stored.
void ParseToUnicode(std::string_view data, std::map<uint32_t, std::u16string>* map) {
  CMapLexer lex(data);
  for (CMapToken t = lex.Next(); t.kind != CMapToken::kEnd && map->size() < kMaxCMapEntries; t = lex.Next()) {
    if (t.kind != CMapToken::kWord) continue;
    if (t.text == "beginbfchar") {
      for (;;) {
        CMapToken src = lex.Next();
        // The first token that is not a hex string, normally endbfchar, ends the block.
        if (src.kind != CMapToken::kHex) break;
        CMapToken dst = lex.Next();
        if (dst.kind != CMapToken::kHex) break;
        if (map->size() < kMaxCMapEntries) (*map)[CodeOf(src.text)] = Utf16Of(dst.text);
      }
    } else if (t.text == "beginbfrange") {
      for (;;) {
        CMapToken lo = lex.Next();
        if (lo.kind != CMapToken::kHex) break;
        CMapToken hi = lex.Next();
        if (hi.kind != CMapToken::kHex) break;
        const uint32_t a = CodeOf(lo.text), b = CodeOf(hi.text);
        CMapToken dst = lex.Next();
        if (dst.kind == CMapToken::kHex) {
          std::u16string u = Utf16Of(dst.text);
          // A reversed range, one of more than 65536 codes or one without a target is skipped. Its
          // three tokens are already read, so the next range starts in step.
          if (b < a || b - a > 0xFFFF || u.empty()) continue;
          for (uint32_t code = a; code <= b && map->size() < kMaxCMapEntries; ++code) {
            (*map)[code] = u;
            // Only the last unit counts up. The range <41> <43> with target <0061> gives a, b and
            // c; a target of several units keeps its first ones.
            ++u.back();
          }
        } else if (dst.kind == CMapToken::kOpen) {
          uint32_t code = a;
          for (CMapToken item = lex.Next(); item.kind == CMapToken::kHex; item = lex.Next()) {
            // Items beyond the end of the range are read but not stored, so that the lexer still
            // gets to the closing bracket.
            if (code <= b && map->size() < kMaxCMapEntries) (*map)[code] = Utf16Of(item.text);
            ++code;
          }
        } else {
          break;
        }
      }
    }
  }
}

// Unicode of the glyph names a simple font's Differences may use.
std::u16string GlyphNameUnicode(const std::string& name) {
  // A slash and one character: "/A" stands for A itself.
  if (name.size() == 2) return std::u16string(1, char16_t(uint8_t(name[1])));
  static const std::map<std::string, char16_t> kNames = {
      {"/space", u' '},       {"/period", u'.'},      {"/comma", u','},        {"/colon", u':'},
      {"/semicolon", u';'},   {"/hyphen", u'-'},      {"/endash", u'\u2013'},  {"/emdash", u'\u2014'},
      {"/quoteright", u'\u2019'}, {"/quoteleft", u'\u2018'}, {"/quotedbl", u'"'}, {"/quotesingle", u'\''},
      {"/parenleft", u'('},   {"/parenright", u')'},  {"/slash", u'/'},        {"/exclam", u'!'},
      {"/question", u'?'},    {"/bullet", u'\u2022'}, {"/zero", u'0'},         {"/one", u'1'},
      {"/two", u'2'},         {"/three", u'3'},       {"/four", u'4'},         {"/five", u'5'},
      {"/six", u'6'},         {"/seven", u'7'},       {"/eight", u'8'},        {"/nine", u'9'},
      {"/fi", u'\uFB01'},     {"/fl", u'\uFB02'},     {"/at", u'@'},           {"/ampersand", u'&'}};
  auto it = kNames.find(name);
  if (it != kNames.end()) return std::u16string(1, it->second);
  // The slash, "uni" and four digits make eight characters: "/uni20AC" gives U+20AC.
  if (name.size() == 8 && name.compare(0, 4, "/uni") == 0) {
    char* end = nullptr;
    const long v = std::strtol(name.c_str() + 4, &end, 16);
    if (end && *end == 0) return std::u16string(1, char16_t(v));
  }
  // An unknown name gives an empty string, which LoadFont stores in place of the code's Latin-1
  // character.
  return {};
}

}  // namespace

namespace {

// A font's PostScript name without the name's slash and a subset's prefix
// (six capitals and '+').
std::string PostscriptName(const std::string& name) {
  std::string n = name;
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  // "ABCDEF+Name" becomes "Name"; a name that is nothing but the prefix is left as it is.
  if (n.size() > 7 && n[6] == '+' &&
      std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    n.erase(0, 7);
  return n;
}

// The embedded program of a font and the installed face of its PostScript
// name (the office embeds a subset of the face it laid the text out with).
std::shared_ptr<GlyphSource> SourceOf(const std::string& base_font, QOH descriptor, QOH cid_font, bool two_byte,
                                      size_t* budget) {
  // A null budget sets no limit, and one already at zero refuses the font before its program is
  // read.
  if (!descriptor.isDictionary() || (budget && *budget == 0)) return nullptr;
  std::string program;
  if (!StreamBytes(Key(descriptor, "/FontFile2"), &program) && !StreamBytes(Key(descriptor, "/FontFile3"), &program) &&
      !StreamBytes(Key(descriptor, "/FontFile"), &program))
    return nullptr;
  if (budget) {
    const bool fits = program.size() <= *budget;
    *budget -= std::min(program.size(), *budget);
    // A program that does not fit uses up what was left: with 10 bytes left and 12 needed the
    // budget drops to 0, and later fonts with the same budget get no glyphs either.
    if (!fits) return nullptr;
  }
  // A face of a collection may carry the name of one of its parts
  // ("NotoSerifCJKjp-Regular-VKana"): the face is the name without it.
  std::string name = PostscriptName(base_font);
  int index = 0;
  std::string file = lw::gdi::PostscriptFaceFile(name, &index);
  // Cuts one part at a time from the end, but only while an earlier hyphen remains. The example
  // above is tried as "NotoSerifCJKjp-Regular" and no further, so the style is never dropped and
  // another style of the family cannot be taken for it.
  for (size_t cut = name.rfind('-'); file.empty() && cut != std::string::npos && cut > 0 &&
                                     name.find('-') < cut;
       cut = name.rfind('-')) {
    name.resize(cut);
    file = lw::gdi::PostscriptFaceFile(name, &index);
  }
  if (file.empty()) return nullptr;
  std::vector<uint16_t> cid_to_gid;
  std::string map;
  if (two_byte && StreamBytes(Key(cid_font, "/CIDToGIDMap"), &map)) {
    // The map holds two bytes for each CID, high byte first, and is read for at most 65536 CIDs.
    // It stays empty when the font has no such stream.
    cid_to_gid.resize(std::min<size_t>(map.size() / 2, 0x10000));
    for (size_t i = 0; i < cid_to_gid.size(); ++i)
      cid_to_gid[i] = uint16_t(uint8_t(map[2 * i]) << 8 | uint8_t(map[2 * i + 1]));
  }
  return GlyphSource::Make(std::move(program), two_byte, std::move(cid_to_gid), file, index);
}

}  // namespace

// Splits the name at its first '-' or ',' and looks for the style only behind it:
// "LiberationSerif-BoldItalic" gives LiberationSerif, 700 and italic, while "SansBold" stays at
// 400.
void FaceFromFontName(const std::string& name, std::string* face, int* weight, bool* italic) {
  std::string n = PostscriptName(name);
  const size_t cut = n.find_first_of("-,");
  std::string style = cut == std::string::npos ? std::string() : n.substr(cut + 1);
  std::string family = n.substr(0, cut);
  if (family.empty()) family = n;
  std::string lower = style;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *weight = 400;
  // The order matters: "semibold" and "extrabold" both contain "bold" and would come out as 700 if
  // that were tested first.
  if (lower.find("semibold") != std::string::npos || lower.find("demi") != std::string::npos) *weight = 600;
  else if (lower.find("extrabold") != std::string::npos || lower.find("black") != std::string::npos ||
           lower.find("heavy") != std::string::npos) *weight = 900;
  else if (lower.find("bold") != std::string::npos) *weight = 700;
  else if (lower.find("medium") != std::string::npos) *weight = 500;
  else if (lower.find("light") != std::string::npos) *weight = 300;
  *italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  *face = family;
}

// Returns a Font even when the dictionary lacks most of its keys; the helpers' defaults then stand
// in. Its glyphs are null when SourceOf finds no program or no installed face.
std::shared_ptr<Font> LoadFont(QOH dict, size_t* program_budget) {
  auto font = std::make_shared<Font>();
  const std::string subtype = NameOf(Key(dict, "/Subtype"));
  FaceFromFontName(NameOf(Key(dict, "/BaseFont")), &font->face, &font->weight, &font->italic);
  QOH descriptor = Key(dict, "/FontDescriptor");
  QOH cid_font;
  if (subtype == "/Type0") {
    font->two_byte = true;
    QOH descendants = Key(dict, "/DescendantFonts");
    if (ArraySize(descendants) >= 1) cid_font = descendants.getArrayItem(0);
    // A Type0 font's descriptor and widths belong to its descendant font, so the descriptor taken
    // above is replaced.
    descriptor = Key(cid_font, "/FontDescriptor");
    font->default_width = Num(Key(cid_font, "/DW"), 1000);
    QOH w = Key(cid_font, "/W");
    const int n = ArraySize(w);
    // The array mixes two forms, a first CID with a list of widths, and a first and last CID with
    // one width. [10 [500 600] 20 22 700] gives 500 to CID 10, 600 to 11 and 700 to 20 through 22.
    // The size limit is checked between entries, so a single one may go past it.
    for (int i = 0; i < n && font->cid_widths.size() < kMaxCMapEntries;) {
      const double first = Num(w.getArrayItem(i));
      // Written as a negated test so that a value that is not a number also ends the loop.
      if (!(first >= 0 && first <= 0xFFFFFF)) break;
      if (i + 1 < n && w.getArrayItem(i + 1).isArray()) {
        const std::vector<double> list = Numbers(w.getArrayItem(i + 1));
        for (size_t k = 0; k < list.size(); ++k) font->cid_widths[uint32_t(first) + uint32_t(k)] = list[k];
        i += 2;
      } else if (i + 2 < n) {
        const double last = Num(w.getArrayItem(i + 1));
        const double width = Num(w.getArrayItem(i + 2));
        if (last >= first && last - first <= 0xFFFF)
          for (uint32_t c = uint32_t(first); c <= uint32_t(last); ++c) font->cid_widths[c] = width;
        i += 3;
      } else {
        // Too few items are left for either form, and i would not move on without this break.
        break;
      }
    }
  } else {
    font->first_char = Int(Key(dict, "/FirstChar"));
    font->widths = Numbers(Key(dict, "/Widths"));
    if (font->widths.size() > 256) font->widths.resize(256);
    if (subtype == "/Type3") {
      const std::vector<double> m = Numbers(Key(dict, "/FontMatrix"));
      if (m.size() == 6 && std::fabs(m[0]) > 1e-9) font->scale = m[0];
    }
    // Codes as Latin-1, changed by the encoding's differences.
    for (int c = 32; c < 256; ++c) font->simple_map[c] = std::u16string(1, char16_t(c));
    QOH differences = Key(Key(dict, "/Encoding"), "/Differences");
    // A number sets the code and each name after it takes the next one: [65 /one /two] changes 65
    // and 66. Names for codes outside 0 to 255 are counted but not stored.
    int code = 0;
    const int n = ArraySize(differences);
    for (int i = 0; i < n; ++i) {
      QOH item = differences.getArrayItem(i);
      if (item.isNumber()) {
        code = Int(item);
      } else if (item.isName()) {
        if (code >= 0 && code < 256) font->simple_map[code] = GlyphNameUnicode(item.getName());
        ++code;
      }
    }
  }
  if (descriptor.isDictionary()) {
    const double fw = Num(Key(descriptor, "/FontWeight"), 0);
    // The descriptor's weight is used only when the name gave none, that is, left it at 400.
    if (fw >= 100 && fw <= 1000 && font->weight == 400) font->weight = ToInt(fw);
    const int flags = Int(Key(descriptor, "/Flags"), 0);
    // Raises the weight to at least 700 and leaves a heavier one, such as 900 from the name,
    // alone.
    if (flags & (1 << 18)) font->weight = std::max(font->weight, 700);
    if ((flags & (1 << 6)) || std::fabs(Num(Key(descriptor, "/ItalicAngle"), 0)) > 0.5) font->italic = true;
    font->missing_width = Num(Key(descriptor, "/MissingWidth"), 0);
    const std::string family = Key(descriptor, "/FontFamily").isString()
                                   ? Key(descriptor, "/FontFamily").getUTF8Value()
                                   : std::string();
    // The descriptor's family name wins over the one cut from the font's name.
    if (!family.empty() && family.size() < 64) font->face = family;
  }
  std::string cmap;
  if (StreamBytes(Key(dict, "/ToUnicode"), &cmap)) ParseToUnicode(cmap, &font->to_unicode);
  if (subtype != "/Type3")
    font->glyphs = SourceOf(NameOf(Key(dict, "/BaseFont")), descriptor, cid_font, font->two_byte, program_budget);
  // Comes last, since either the name or the descriptor may have supplied a face by now.
  if (font->face.empty()) font->face = "Liberation Serif";
  return font;
}

}  // namespace lw::pdf
