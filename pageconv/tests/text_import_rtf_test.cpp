// The RTF and plain-text readers of the import control: characters,
// formats, code pages, Unicode escapes, skipped destinations, and damaged
// input of every kind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageconv/document/rtf_reader.h"
#include "platform/core/utf.h"

namespace {

using lw::document::ReadPlainText;
using lw::document::ReadRtf;
using lw::document::RichCharFormat;
using lw::document::RichText;

std::string Utf8(const RichText& t) { return lw::utf16_to_utf8(t.text); }

// The format of the first character of `needle` in the text.
RichCharFormat FormatOf(const RichText& t, const char* needle) {
  const size_t at = t.text.find(lw::utf8_to_utf16(needle));
  if (at == std::u16string::npos) {
    ADD_FAILURE() << "no \"" << needle << "\" in \"" << Utf8(t) << "\"";
    return RichCharFormat();
  }
  return t.FormatAt(at);
}

void CheckConsistent(const RichText& t) {
  ASSERT_EQ(t.formatOfChar.size(), t.text.size());
  for (uint32_t f : t.formatOfChar) ASSERT_LT(f, t.formats.size());
}

TEST(TextImportRtf, FontsSizesStylesAndColours) {
  const RichText t = ReadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "\\f0\\fs20 Plain {\\b Bold} {\\i Ital} {\\ul Under\\ulnone  Over} {\\b\\i\\b0 Slant}\\par\r\n"
      "\\f1\\fs32\\cf1 Red {\\cf2 Blue}\\cf0  Auto {\\plain Reset}\\line Next\\tab Tabbed}");
  CheckConsistent(t);
  EXPECT_EQ(Utf8(t), "Plain Bold Ital Under Over Slant\rRed Blue Auto Reset\vNext\tTabbed");

  const RichCharFormat plain = FormatOf(t, "Plain");
  EXPECT_EQ(lw::utf16_to_utf8(plain.face), "Helvetica");
  EXPECT_EQ(plain.heightTwips, 200);
  EXPECT_FALSE(plain.bold || plain.italic || plain.underline);
  EXPECT_TRUE(plain.autoColor);

  EXPECT_TRUE(FormatOf(t, "Bold").bold);
  EXPECT_TRUE(FormatOf(t, "Ital").italic);
  EXPECT_TRUE(FormatOf(t, "Under").underline);
  EXPECT_FALSE(FormatOf(t, "Over").underline);
  const RichCharFormat slant = FormatOf(t, "Slant");
  EXPECT_TRUE(slant.italic);
  EXPECT_FALSE(slant.bold);
  // A group's formatting ends with the group.
  EXPECT_FALSE(t.FormatAt(t.text.find(u" Ital") ).italic);

  const RichCharFormat red = FormatOf(t, "Red");
  EXPECT_EQ(lw::utf16_to_utf8(red.face), "Times New Roman");
  EXPECT_EQ(red.heightTwips, 320);
  EXPECT_FALSE(red.autoColor);
  EXPECT_EQ(red.color, COLORREF{0x0000FF});
  EXPECT_EQ(FormatOf(t, "Blue").color, COLORREF{0xFF0000});
  EXPECT_TRUE(FormatOf(t, "Auto").autoColor);
  // \plain: the default font (\deff0), 12 points, no styles.
  const RichCharFormat reset = FormatOf(t, "Reset");
  EXPECT_EQ(lw::utf16_to_utf8(reset.face), "Helvetica");
  EXPECT_EQ(reset.heightTwips, lw::document::kRtfDefaultHeightTwips);
  EXPECT_TRUE(reset.autoColor);
}

TEST(TextImportRtf, DocumentWithoutFontTableUsesTheControlDefault) {
  const RichText t = ReadRtf("{\\rtf1 Hello \\f3 World}");
  EXPECT_EQ(Utf8(t), "Hello World");
  EXPECT_TRUE(FormatOf(t, "Hello").face.empty());
  EXPECT_TRUE(FormatOf(t, "World").face.empty());
  EXPECT_EQ(FormatOf(t, "Hello").heightTwips, lw::document::kRtfDefaultHeightTwips);
}

TEST(TextImportRtf, CharactersFromEscapesAndCodePages) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      // \uN with its one-character fallback, negative values, \uc.
      {"{\\rtf1\\ansi \\u1046?\\u-4064?x}", "\xD0\x96\xEF\x80\xA0x"},
      {"{\\rtf1\\ansi\\uc2\\u8364 ab c}", "\xE2\x82\xAC c"},
      {"{\\rtf1\\ansi{\\uc0\\u945}b}", "\xCE\xB1" "b"},
      // The fallback may be an escape or a control word; it counts as one.
      {"{\\rtf1\\ansi\\u233\\'e9 x\\u233\\emdash y}", "\xC3\xA9 x\xC3\xA9y"},
      // A fallback ends with its group.
      {"{\\rtf1\\uc3{\\u233}abc}", "\xC3\xA9" "abc"},
      // A surrogate pair, and a lone surrogate that cannot be drawn.
      {"{\\rtf1\\u-10179?\\u-8704?|\\u-10179?}", "\xF0\x9F\x98\x80|\xEF\xBF\xBD"},
      // Bytes in the document's code page and in a font's character set.
      {"{\\rtf1\\ansi \\'e9\\'E8}", "\xC3\xA9\xC3\xA8"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "\xD0\x90\xD0\xB1"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Greek;}}\\f1\\'e1\\f0\\'e1}", "\xCE\xB1\xC3\xA1"},
      {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "\xE3\x81\x82"},
      // Symbols and special characters.
      {"{\\rtf1 a\\~b\\_c\\-d\\\\e\\{f\\}}", "a\xC2\xA0" "b\xE2\x80\x91" "cd\\e{f}"},
      {"{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote \\bullet\\endash}",
       "\xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Cy\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93"},
      // Source line ends are not text; raw tabs are tabs.
      {"{\\rtf1 a\r\nb\tc}", "ab\tc"},
      // Control characters are dropped.
      {"{\\rtf1 a\\'01\\'1fb}", "ab"},
  };
  for (const Case& c : cases) {
    const RichText t = ReadRtf(c.rtf);
    CheckConsistent(t);
    EXPECT_EQ(Utf8(t), c.text) << c.rtf;
  }
}

TEST(TextImportRtf, DestinationsThatAreNotTextAreSkipped) {
  const RichText t = ReadRtf(
      "{\\rtf1\\ansi{\\*\\generator Writer;}{\\info{\\title The Title}{\\author Me}}"
      "{\\stylesheet{\\s0 Normal;}{\\s1 Heading;}}{\\*\\unknowndest hidden {\\b text}}"
      "{\\header Head}{\\footer Foot}{\\footnote Note}"
      "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt shown}}"
      "{\\pict\\wmetafile8\\picw10 0102ff}{\\object{\\*\\objdata 0102}{\\result Res}}"
      " \\bin3 {}}after {\\*\\bkmkstart b}mark{\\*\\bkmkend b} \\unknownword9 end}");
  EXPECT_EQ(Utf8(t), "shown after mark end");
}

TEST(TextImportRtf, PlainText) {
  // Bytes in the program's code page; line ends of every kind.
  const RichText t = ReadPlainText("\xEF\xBB\xBF" "a\r\nb\nc\rd\te\x01\xC3\xA9\r\n\r\n");
  CheckConsistent(t);
  EXPECT_EQ(Utf8(t), "a\rb\rc\rd\te\xC3\xA9\r\r");
  ASSERT_EQ(t.formats.size(), 1u);
  EXPECT_EQ(t.formats[0], RichCharFormat());
  EXPECT_TRUE(ReadPlainText("").text.empty());
  // Data that is not RTF is read as text, braces and all.
  EXPECT_EQ(Utf8(ReadRtf("hello {\\b world}")), "hello {\\b world}");
  EXPECT_EQ(Utf8(ReadRtf("  \r\n{\\rtf1 x}")), "x");
}

TEST(TextImportRtf, MalformedInputEndsInText) {
  struct Case {
    std::string rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 abc", "abc"},                     // unclosed group
      {"{\\rtf1 a}}}}b", "a"},                    // the document ends with its group
      {"{\\rtf1 a{{{b}c", "abc"},
      {"{\\rtf1 x\\'", "x"},                      // truncated escapes
      {"{\\rtf1 x\\'4", "x4"},
      {"{\\rtf1 x\\'zz}", "xzz"},
      {"{\\rtf1 x\\", "x"},
      {"{\\rtf1 x\\u", "x"},
      {"{\\rtf1 x\\u-", "x"},
      {"{\\rtf1 \\u99999999999999999999 ?y}", "y"},  // out of range
      {"{\\rtf1 \\uc99999999\\u65 abc}", "A"},      // fallback longer than the text
      {"{\\rtf1 a\\bin99999999 xyz}", "a"},         // binary data past the end
      {"{\\rtf1 a\\bin-5 b}", "ab"},
      {"{\\rtf1{\\fonttbl{\\f0 Ari", ""},
      {"{\\rtf1{\\fonttbl{\\f-7 Bad;}{\\f99999999999 Big;}}\\f-7 a\\f99999999999 b}", "ab"},
      {"{\\rtf1{\\colortbl;\\red300\\green-4\\blue", ""},
      {"{\\rtf1{\\colortbl;\\red9;}\\cf999 a\\cf-1 b\\cf1 c}", "abc"},
      {"{\\rtf1 \\fs-5 a\\fs999999999 b\\fs0 c}", "abc"},
      {"{\\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz123 z}", "z"},
      {"{\\rtf1 \\*\\* x}", ""},
      {std::string("{\\rtf1 a\0b}", 11), "ab"},
      {"}}}{\\rtf1 q}", "}}}{\\rtf1 q}"},  // not RTF: text
  };
  for (const Case& c : cases) {
    const RichText t = ReadRtf(c.rtf);
    CheckConsistent(t);
    EXPECT_EQ(Utf8(t), c.text) << c.rtf;
  }
}

TEST(TextImportRtf, DeepNestingAndEveryTruncation) {
  // Nesting far deeper than any document.
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 100000; ++i) deep += "{\\b ";
  deep += "x";
  for (int i = 0; i < 100000; ++i) deep += "}";
  deep += "y}";
  const RichText d = ReadRtf(deep);
  CheckConsistent(d);
  EXPECT_EQ(Utf8(d), "xy");
  EXPECT_TRUE(d.FormatAt(0).bold);
  EXPECT_FALSE(d.FormatAt(1).bold);

  // Every prefix of a document that uses everything the reader knows, and
  // the same bytes with deterministic damage.
  const std::string sample =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fcharset204"
      "{\\*\\panose 0}Cyr;}}{\\colortbl;\\red10\\green20\\blue30;}{\\*\\x y}{\\info{\\title t}}"
      "\\f0\\fs22 A{\\b B\\i C\\ul D}\\cf1 E\\'e9\\u8364?\\uc2\\u945 xyF\\par{\\f1\\'c0}\\line\\tab\\bin2 {}"
      "G{\\field{\\*\\fldinst x}{\\fldrslt H}}\\~\\-\\_\\\\\\{\\}}";
  const RichText full = ReadRtf(sample);
  EXPECT_EQ(Utf8(full), "ABCDE\xC3\xA9\xE2\x82\xAC\xCE\xB1" "F\r\xD0\x90\v\tGH\xC2\xA0\xE2\x80\x91\\{}");
  for (size_t n = 0; n <= sample.size(); ++n) CheckConsistent(ReadRtf(sample.substr(0, n)));
  uint32_t state = 1;
  auto next = [&state] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  static const char kNoise[] = "{}\\';0a9-*\xE9 \r";
  for (int round = 0; round < 3000; ++round) {
    std::string s = sample;
    const int edits = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % s.size();
      switch (next() % 3) {
        case 0: s[at] = kNoise[next() % (sizeof(kNoise) - 1)]; break;
        case 1: s.erase(at, 1 + next() % 8); break;
        default: s.insert(at, 1, kNoise[next() % (sizeof(kNoise) - 1)]); break;
      }
      if (s.empty()) s = "{";
    }
    CheckConsistent(ReadRtf(s));
  }
}

}  // namespace
