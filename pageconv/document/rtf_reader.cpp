/*
 * Turns the bytes of a text or RTF file into a RichText: a UTF-16 string with a format index for
 * each unit. ReadRtf tests the first characters and falls back to ReadPlainText when they are not
 * an RTF header. RtfReader makes one pass over the data, collecting text bytes and decoding them
 * when the font, format or group changes, because the font in effect decides both code page and
 * look. Groups save and restore that state on a stack, while font table, colour table and code
 * page hold for the whole document. Surrogates are repaired once the text is complete.
 */
#include "pageconv/document/rtf_reader.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/core/codepage.h"
#include "platform/core/machine_profile.h"

namespace lw::document {

// index_ holds positions in formats, so the two have to be emptied together, as do text and
// formatOfChar, which run in parallel.
void RichText::Clear() {
  text.clear();
  formats.clear();
  formatOfChar.clear();
  index_.clear();
}

// Stores each distinct format once and gives every kept UTF-16 unit its index: appending "ab" and
// then "c" in the same format to an empty object leaves one format and the indices 0, 0, 0.
void RichText::Append(std::u16string_view input, const RichCharFormat& format) {
  // Control characters other than breaks and tabs take no place and show
  // nothing; they are not kept.
  std::u16string chars;
  chars.reserve(input.size());
  for (char16_t c : input)
    if (c >= 0x20 || c == kParagraphMark || c == kLineBreak || c == kTab) chars.push_back(c);
  if (chars.empty()) return;
  auto [it, added] = index_.try_emplace(format, static_cast<uint32_t>(formats.size()));
  if (added) formats.push_back(format);
  const uint32_t index = it->second;
  text.append(chars);
  formatOfChar.insert(formatOfChar.end(), chars.size(), index);
}

namespace {

// A lone surrogate cannot be measured or drawn; it becomes U+FFFD.
void RepairSurrogates(std::u16string& text) {
  // Each repair replaces one unit by one, so the per-character format indices still fit. D83D
  // followed by DE00 is kept as a pair; D83D alone becomes FFFD.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      text[i] = 0xFFFD;
    }
  }
}

std::u16string Decode(UINT codePage, std::string_view bytes) {
  std::u16string out;
  if (!lw::decode_code_page(codePage, bytes, out)) lw::decode_code_page(1252, bytes, out);
  return out;
}

UINT UsableCodePage(long value, UINT fallback) {
  if (value <= 0 || value > 65535) return fallback;
  const UINT cp = static_cast<UINT>(value);
  return IsValidCodePage(cp) ? cp : fallback;
}

}  // namespace

RichText ReadPlainText(std::string_view bytes) {
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
      static_cast<uint8_t>(bytes[2]) == 0xBF)
    bytes.remove_prefix(3);
  std::u16string decoded = Decode(GetACP(), bytes);
  std::u16string text;
  text.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i];
    if (c == u'\r') {
      // A CR LF pair counts as one break, so CR LF LF gives two paragraph marks, not three.
      if (i + 1 < decoded.size() && decoded[i + 1] == u'\n') ++i;
      text.push_back(kParagraphMark);
    } else if (c == u'\n') {
      text.push_back(kParagraphMark);
    } else if (c == u'\t' || c >= 0x20) {
      text.push_back(c);
    }
  }
  RepairSurrogates(text);
  RichText rich;
  rich.Append(text, RichCharFormat());
  return rich;
}

namespace {

enum class Destination { kText, kFontTable, kColorTable, kSkip };

struct FontEntry {
  std::u16string face;
  BYTE charset = 0;
  UINT codePage = 0;  // 0: the document's
  bool explicitCodePage = false;
};

// What a group may change without effect outside it: within the depth limit it is copied to the
// stack at '{' and put back at '}'.
struct GroupState {
  Destination dest = Destination::kText;
  RichCharFormat format;
  int fontNumber = -1;  // the \f in effect, -1 for none
  int unicodeSkip = 1;  // \uc
};

// Destinations whose content is not text of the document.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info",    "pict",     "object",  "objdata", "header",    "headerl",    "headerr",
      "headerf",    "footer",  "footerl",  "footerr", "footerf", "footnote",  "annotation", "listtable",
      "listoverridetable",     "revtbl",   "rsidtbl", "filetbl", "xe",        "tc",         "nonshppict",
      "shp",        "shpinst", "template", "fldinst", "datafield", "themedata", "colorschememapping",
      "latentstyles", "datastore", "generator", "pgdsctbl", "atnid", "atnauthor", "bkmkstart", "bkmkend",
  };
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Good for one document: Read starts from the fresh members and moves the result out at the end.
class RtfReader {
 public:
  explicit RtfReader(std::string_view data) : data_(data) {}

  RichText Read() {
    GroupState base;
    base.format.heightTwips = kRtfDefaultHeightTwips;
    state_ = base;
    while (pos_ < data_.size()) {
      const char c = data_[pos_++];
      switch (c) {
        case '{': OpenGroup(); break;
        case '}':
          if (!CloseGroup()) pos_ = data_.size();  // the document's group has ended
          break;
        case '\\': ControlWord(); break;
        case '\r':
        case '\n': break;
        case '\t': Special(kTab); break;
        case '\0': break;
        default: Byte(static_cast<uint8_t>(c)); break;
      }
    }
    Flush();
    RepairSurrogates(out_.text);
    return std::move(out_);
  }

 private:
  static constexpr size_t kMaxDepth = 512;

  void OpenGroup() {
    Flush();
    ++depth_;
    if (depth_ > kMaxDepth) return;  // groups nested deeper share their parent's state
    stack_.push_back(state_);
  }

  // False when the outermost group closed.
  bool CloseGroup() {
    // The waiting bytes belong to the closing group's font and format, so they go out before the
    // outer state returns.
    Flush();
    if (depth_ == 0) return true;  // a stray brace
    --depth_;
    // Groups beyond the limit were counted but never pushed. Going from 513 to 512 pops nothing,
    // going from 512 to 511 pops the last saved state.
    if (depth_ >= kMaxDepth) return true;
    if (state_.dest == Destination::kFontTable && !stack_.empty() &&
        stack_.back().dest == Destination::kFontTable)
      CommitFont();  // an entry in its own group may omit the ';'
    state_ = stack_.back();
    stack_.pop_back();
    skipCount_ = 0;
    return depth_ != 0;
  }

  void ControlWord() {
    if (pos_ >= data_.size()) return;
    const char c = data_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    std::string word;
    while (pos_ < data_.size() && IsLetter(data_[pos_])) {
      // Letters past the 32nd are read but dropped, so the rest of an overlong word does not turn
      // up as text.
      if (word.size() < 32) word.push_back(data_[pos_]);
      ++pos_;
    }
    std::optional<long> param;
    bool negative = false;
    if (pos_ < data_.size() && data_[pos_] == '-' && pos_ + 1 < data_.size() && IsDigit(data_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    if (pos_ < data_.size() && IsDigit(data_[pos_])) {
      long v = 0;
      while (pos_ < data_.size() && IsDigit(data_[pos_])) {
        // Digits past the cap are consumed but ignored. The largest value is 999999999, which fits
        // a 32-bit long.
        if (v < 100000000) v = v * 10 + (data_[pos_] - '0');
        ++pos_;
      }
      param = negative ? -v : v;
    }
    if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
    // Tested before the fallback count, because the raw bytes may contain braces and must be
    // stepped over in any case.
    if (word == "bin") {
      // Binary data: its bytes are skipped, whatever they look like.
      Flush();
      const size_t n = param && *param > 0 ? static_cast<size_t>(*param) : 0;
      pos_ += std::min(n, data_.size() - pos_);
      return;
    }
    if (skipCount_ > 0) {
      // A control word stands for one character of a \u fallback.
      --skipCount_;
      return;
    }
    Word(word, param);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\'': {
        // Two hex digits make one byte: \'e9 gives 14 * 16 + 9 = 233. After a bad escape, reading
        // goes on right behind the quote, so the characters there are handled like any others.
        int value = -1;
        if (pos_ + 2 <= data_.size()) {
          const int hi = HexValue(data_[pos_]), lo = HexValue(data_[pos_ + 1]);
          if (hi >= 0 && lo >= 0) value = hi * 16 + lo;
        }
        if (value < 0) return;  // a truncated escape is dropped
        pos_ += 2;
        Byte(static_cast<uint8_t>(value));
        return;
      }
      case '\\':
      case '{':
      case '}': Byte(static_cast<uint8_t>(c)); return;
      case '~': Special(0x00A0); return;
      case '_': Special(0x2011); return;
      case '-': Special(0); return;  // optional hyphen: not shown
      case '*':
        if (skipCount_ > 0) {
          --skipCount_;
          return;
        }
        Flush();
        state_.dest = Destination::kSkip;  // an ignorable destination we do not know
        return;
      case '\r':
      case '\n': Special(kParagraphMark); return;
      case '\t': Special(kTab); return;
      default:
        if (skipCount_ > 0) --skipCount_;
        return;
    }
  }

  void Word(const std::string& w, std::optional<long> param) {
    const long n = param.value_or(1);
    // Destinations.
    if (w == "fonttbl") {
      Flush();
      state_.dest = Destination::kFontTable;
      pendingFont_.reset();
      return;
    }
    if (w == "colortbl") {
      Flush();
      state_.dest = Destination::kColorTable;
      color_ = {};
      return;
    }
    if (IsSkippedDestination(w)) {
      Flush();
      state_.dest = Destination::kSkip;
      return;
    }
    // Destination words are tested before this line, so {\*\fonttbl ...} is still read as a font
    // table although \* has just set kSkip.
    if (state_.dest == Destination::kSkip) return;
    if (state_.dest == Destination::kFontTable) {
      FontTableWord(w, param);
      return;
    }
    if (state_.dest == Destination::kColorTable) {
      const int v = static_cast<int>(std::clamp(n, 0L, 255L));
      if (w == "red") color_.r = v, color_.any = true;
      else if (w == "green") color_.g = v, color_.any = true;
      else if (w == "blue") color_.b = v, color_.any = true;
      return;
    }
    // Document-wide settings.
    if (w == "ansi") { codePage_ = 1252; return; }
    if (w == "pc") { codePage_ = UsableCodePage(437, 1252); return; }
    if (w == "pca") { codePage_ = UsableCodePage(850, 1252); return; }
    if (w == "ansicpg") { codePage_ = UsableCodePage(n, codePage_); return; }
    if (w == "deff") { defaultFont_ = static_cast<int>(n); return; }
    if (w == "uc") { state_.unicodeSkip = static_cast<int>(std::clamp(n, 0L, 16L)); return; }
    if (w == "u") {
      Flush();
      // Values above 32767 are commonly written as negative numbers: -10179 + 65536 = 55357, which
      // is D83D, the first half of a surrogate pair.
      const long v = n < 0 ? n + 65536 : n;
      if (v >= 0 && v <= 0xFFFF) Emit(std::u16string(1, static_cast<char16_t>(v)));
      skipCount_ = state_.unicodeSkip;
      return;
    }
    // Character formatting.
    const bool on = !param || *param != 0;
    if (w == "plain") {
      Flush();
      state_.format = RichCharFormat();
      state_.format.heightTwips = kRtfDefaultHeightTwips;
      state_.fontNumber = -1;
      return;
    }
    if (w == "f") { Flush(); state_.fontNumber = static_cast<int>(std::clamp(n, -1L, 1000000L)); return; }
    if (w == "fs") {
      Flush();
      // Half points; the control's limit is 1638 points.
      state_.format.heightTwips = param && n > 0 ? std::min(n, 3276L) * 10 : kRtfDefaultHeightTwips;
      return;
    }
    if (w == "b") { Flush(); state_.format.bold = on; return; }
    if (w == "i") { Flush(); state_.format.italic = on; return; }
    if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth" || w == "ulwave") {
      Flush();
      state_.format.underline = on;
      return;
    }
    if (w == "ulnone") { Flush(); state_.format.underline = false; return; }
    if (w == "cf") {
      Flush();
      // Without a number, with 0, or with an entry that is absent or has no colour set, the text
      // takes the automatic colour.
      const size_t index = param && n > 0 ? static_cast<size_t>(n) : 0;
      if (index > 0 && index < colors_.size() && colors_[index]) {
        state_.format.autoColor = false;
        state_.format.color = *colors_[index];
      } else {
        state_.format.autoColor = true;
        state_.format.color = 0;
      }
      return;
    }
    // Breaks and special characters.
    if (w == "par" || w == "sect" || w == "page" || w == "row") { Special(kParagraphMark); return; }
    if (w == "line") { Special(kLineBreak); return; }
    // Table cells end in a tab and rows in a paragraph mark, which is all that stays of a table.
    if (w == "tab" || w == "cell") { Special(kTab); return; }
    if (w == "emdash") { Special(0x2014); return; }
    if (w == "endash") { Special(0x2013); return; }
    if (w == "bullet") { Special(0x2022); return; }
    if (w == "lquote") { Special(0x2018); return; }
    if (w == "rquote") { Special(0x2019); return; }
    if (w == "ldblquote") { Special(0x201C); return; }
    if (w == "rdblquote") { Special(0x201D); return; }
    // Anything else is ignored.
  }

  void FontTableWord(const std::string& w, std::optional<long> param) {
    const long n = param.value_or(0);
    FontEntry& f = PendingFont();
    if (w == "f") {
      pendingNumber_ = static_cast<int>(std::clamp(n, -1L, 1000000L));
    } else if (w == "fcharset") {
      // ANSI and default fonts use the document's code page, others their
      // character set's, unless \cpg names one.
      f.charset = static_cast<BYTE>(std::clamp(n, 0L, 255L));
      // A usable \cpg wins in either order: coming later it overwrites this value, coming earlier
      // it has set explicitCodePage.
      if (!f.explicitCodePage) f.codePage = f.charset <= 1 ? 0 : CodePageFromCharset(f.charset);
    } else if (w == "cpg") {
      f.codePage = UsableCodePage(n, 0);
      f.explicitCodePage = f.codePage != 0;
    } else if (w == "u") {
      const long v = n < 0 ? n + 65536 : n;
      if (v >= 0 && v <= 0xFFFF) fontNameUnits_.push_back(static_cast<char16_t>(v));
      skipCount_ = state_.unicodeSkip;
    }
  }

  // Starts an entry at its first word or name byte and clears the name buffers left from the
  // previous one.
  FontEntry& PendingFont() {
    if (!pendingFont_) {
      pendingFont_ = FontEntry();
      fontNameBytes_.clear();
      fontNameUnits_.clear();
    }
    return *pendingFont_;
  }

  // Called at ';' and again when the entry's own group closes; for {\f0 Arial;} the second call
  // finds nothing waiting and returns.
  void CommitFont() {
    if (!pendingFont_) return;
    FontEntry f = *pendingFont_;
    std::u16string name = Decode(f.codePage ? f.codePage : codePage_, fontNameBytes_) + fontNameUnits_;
    while (!name.empty() && name.back() == u' ') name.pop_back();
    while (!name.empty() && name.front() == u' ') name.erase(0, 1);
    if (name.size() > 31) name.resize(31);  // LOGFONT's face field
    f.face = name;
    // An entry without a number cannot be referred to and is dropped; while the table has room, a
    // repeated number replaces the earlier entry.
    if (pendingNumber_ >= 0 && fonts_.size() < 65536) fonts_[pendingNumber_] = f;
    pendingFont_.reset();
    pendingNumber_ = -1;
  }

  // A byte of text in the current code page (raw or from \'hh).
  void Byte(uint8_t b) {
    // Skipping comes first, so fallback bytes vanish in every destination, font names included.
    if (skipCount_ > 0) {
      --skipCount_;
      return;
    }
    switch (state_.dest) {
      case Destination::kSkip: return;
      case Destination::kFontTable:
        if (b == ';') {
          CommitFont();
        } else {
          PendingFont();
          if (fontNameBytes_.size() < 256) fontNameBytes_.push_back(static_cast<char>(b));
        }
        return;
      case Destination::kColorTable:
        if (b == ';') {
          // Red is the lowest byte: red 255, green 128, blue 0 gives 0x0080FF. An entry without
          // components is stored as empty, so the entries after it keep their numbers for \cf.
          colors_.push_back(color_.any ? std::optional<COLORREF>(static_cast<COLORREF>(
                                             color_.r | (color_.g << 8) | (color_.b << 16)))
                                       : std::nullopt);
          color_ = {};
          if (colors_.size() > 65536) colors_.pop_back();
        }
        return;
      case Destination::kText:
        pending_.push_back(static_cast<char>(b));
        return;
    }
  }

  // A character given by a control word; 0 takes the place of one that is
  // not shown (it still counts for a \u fallback).
  void Special(char16_t c) {
    if (skipCount_ > 0) {
      --skipCount_;
      return;
    }
    if (state_.dest != Destination::kText) return;
    Flush();
    if (c) Emit(std::u16string(1, c));
  }

  // Decodes the pending bytes in the current font's code page.
  void Flush() {
    // Must run before anything that changes font, format or destination. Collecting bytes first
    // lets a character of two bytes, such as \'82\'a0 in code page 932, be decoded whole.
    if (pending_.empty()) return;
    const std::string bytes = std::move(pending_);
    pending_.clear();
    Emit(Decode(CurrentCodePage(), bytes));
  }

  void Emit(const std::u16string& chars) {
    if (state_.dest != Destination::kText) return;
    out_.Append(chars, CurrentFormat());
  }

  // Looks the number up at each use and returns null if the table has no such font; the callers
  // then use the document's code page and keep the face already in the format.
  const FontEntry* CurrentFont() const {
    const int number = state_.fontNumber >= 0 ? state_.fontNumber : defaultFont_;
    auto it = fonts_.find(number);
    return it == fonts_.end() ? nullptr : &it->second;
  }

  UINT CurrentCodePage() const {
    const FontEntry* f = CurrentFont();
    return f && f->codePage ? f->codePage : codePage_;
  }

  RichCharFormat CurrentFormat() const {
    RichCharFormat format = state_.format;
    if (const FontEntry* f = CurrentFont()) {
      format.face = f->face;
      format.charset = f->charset;
    }
    return format;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view data_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  GroupState state_;
  std::vector<GroupState> stack_;
  int skipCount_ = 0;  // characters of a \u fallback still to skip
  UINT codePage_ = 1252;
  int defaultFont_ = 0;
  std::map<int, FontEntry> fonts_;
  std::optional<FontEntry> pendingFont_;
  int pendingNumber_ = -1;
  std::string fontNameBytes_;
  std::u16string fontNameUnits_;
  // The position is the \cf number; empty entries mean the automatic colour.
  std::vector<std::optional<COLORREF>> colors_;
  struct {
    int r = 0, g = 0, b = 0;
    bool any = false;
  } color_;
  std::string pending_;
  RichText out_;
};

}  // namespace

RichText ReadRtf(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\r' || bytes[start] == '\n' ||
                                  bytes[start] == '\t'))
    ++start;
  // The fallback gets the original bytes, so leading blanks skipped for the test remain part of a
  // plain text.
  if (bytes.substr(start, 5) != "{\\rtf") return ReadPlainText(bytes);
  return RtfReader(bytes.substr(start)).Read();
}

}  // namespace lw::document
