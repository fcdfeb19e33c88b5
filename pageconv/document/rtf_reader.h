// Rich text as the import control holds it, and the reader that turns RTF
// bytes and plain-text bytes into it. The RTF reader understands groups,
// the font and colour tables, character formatting (\f, \fs, \b, \i, \ul,
// \cf, \plain), paragraph and line breaks, tabs, \'hh bytes in the font's
// code page and \uN with its fallback skip; every other control word is
// ignored and every other destination skipped. Nothing in the input is
// trusted: unbalanced braces, truncated escapes and absurd numbers end in
// text, never in a fault.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

namespace lw::document {

// Characters the text holds besides printable ones.
inline constexpr char16_t kParagraphMark = u'\r';
inline constexpr char16_t kLineBreak = u'\v';
inline constexpr char16_t kTab = u'\t';

// The format of a character. An empty face or a zero height means the
// control's default.
struct RichCharFormat {
  std::u16string face;
  LONG heightTwips = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool autoColor = true;  // the default text colour
  COLORREF color = 0;
  BYTE charset = 0;  // ANSI_CHARSET

  bool operator==(const RichCharFormat&) const = default;
  auto Key() const { return std::tie(face, heightTwips, bold, italic, underline, autoColor, color, charset); }
  bool operator<(const RichCharFormat& o) const { return Key() < o.Key(); }
};

struct RichText {
  std::u16string text;
  std::vector<RichCharFormat> formats;  // distinct formats
  std::vector<uint32_t> formatOfChar;   // per character, an index into formats

  void Clear();
  // Appends characters in a format.
  void Append(std::u16string_view chars, const RichCharFormat& format);
  const RichCharFormat& FormatAt(size_t index) const { return formats[formatOfChar[index]]; }

 private:
  std::map<RichCharFormat, uint32_t> index_;
};

// Plain text: bytes in the program's narrow code page. Line ends (CR LF, LF
// or CR) become paragraph marks; a byte-order mark and control characters
// other than tabs are dropped. The text takes the control's default format.
RichText ReadPlainText(std::string_view bytes);

// RTF. Data that does not start with "{\rtf" is read as plain text.
RichText ReadRtf(std::string_view bytes);

// The default character height of RTF text: 12 points.
inline constexpr LONG kRtfDefaultHeightTwips = 240;

}  // namespace lw::document
