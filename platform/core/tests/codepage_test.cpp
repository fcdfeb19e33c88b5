/*
 * Checks the conversions between code pages and UTF-16 in both directions, including strict flags,
 * default characters and the code pages of font character sets. The decode and encode helpers call
 * the conversion twice, first with no buffer to learn the size and then to fill a string of that
 * size. Where an outside opinion is needed, iconv_char asks the C library about one byte, so the
 * expected values do not come from the code under test. Failures are read from a return of 0
 * together with the last error, which several tests clear first.
 */
#include "platform/core/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/core/kernel.h"

namespace {

std::u16string decode(UINT cp, const std::string& bytes, DWORD flags = 0) {
  // A result of 0 means empty input or a failure. The second call is then skipped, so the caller
  // gets an empty string and the last error of the sizing call is still there.
  const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

std::string encode(UINT cp, const std::u16string& text, BOOL* used = nullptr) {
  // The flag goes to both calls, so what the caller reads afterwards comes from the last one made.
  // When the size is 0 that is the sizing call.
  const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, used);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, used);
  return out;
}

// What the C library's converter makes of one byte, or -1 when it refuses it.
int iconv_char(const char* code_page, unsigned char b) {
  iconv_t cd = iconv_open("UTF-16LE", code_page);
  // A converter that does not know the code page gives -2 rather than -1. Both are negative, so
  // the 1252 test counts either as a refusal, and its check for exactly five refusals fails if the
  // converter is missing altogether.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(b)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // The space used up in the buffer is the number of bytes written. Only 2 bytes, one UTF-16 unit,
  // count as an answer.
  if (r == static_cast<size_t>(-1) || sizeof out - ol != 2) return -1;
  // The low byte comes first: byte 0x80 of CP1252 gives AC 20, which becomes 0xAC | 0x20 << 8 =
  // 0x20AC, the euro sign.
  return static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
}

}  // namespace

TEST(CodePageTest, Windows1252MatchesWindowsIncludingTheFiveUndefinedBytes) {
  const std::u16string all = [] {
    std::string bytes;
    // Byte 0 is part of the input. The helpers pass an explicit length, so it is converted like
    // the others and does not end the text.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return decode(1252, bytes);
  }();
  ASSERT_EQ(all.size(), 256u);
  int refused = 0;
  for (int b = 0; b < 256; ++b) {
    const int reference = iconv_char("CP1252", static_cast<unsigned char>(b));
    if (reference >= 0) {
      EXPECT_EQ(all[static_cast<size_t>(b)], reference) << std::hex << b;
    } else {
      // Windows passes the bytes the standard leaves open through as C1 controls.
      ++refused;
      EXPECT_EQ(all[static_cast<size_t>(b)], b) << std::hex << b;
    }
  }
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(all[0x80], u'\u20AC');
  EXPECT_EQ(all[0x9F], u'\u0178');
}

TEST(CodePageTest, SingleByteCodePagesRoundTrip) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  for (UINT cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    const std::u16string text = decode(cp, bytes);
    ASSERT_EQ(text.size(), 256u) << cp;
    // Starts as TRUE so that the check below also proves the call wrote the flag.
    BOOL used = TRUE;
    // Bytes a code page leaves undefined must survive too: decoding has to give each one a
    // character that encoding turns back into the same byte.
    EXPECT_EQ(encode(cp, text, &used), bytes) << cp;
    EXPECT_FALSE(used) << cp;
  }
  // Each byte on its own: 1258's combining marks do not merge with the letter before them.
  EXPECT_EQ(decode(1258, "a\xEC"), (std::u16string{u'a', static_cast<char16_t>(iconv_char("CP1258", 0xEC))}));
}

TEST(CodePageTest, DoubleByteCodePagesRoundTripAndFlagBadBytes) {
  struct Case {
    UINT cp;
    std::u16string text;
  } cases[] = {
      {932, u"日本語のテキスト ABC"},
      {936, u"简体中文文本"},
      {949, u"한국어 텍스트"},
      {950, u"繁體中文"},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode(c.cp, c.text);
    // Fails if the text came out as one '?' per character. The four characters of the 950 case,
    // for example, take two bytes each and give 8.
    EXPECT_GT(bytes.size(), c.text.size()) << c.cp;
    EXPECT_EQ(decode(c.cp, bytes), c.text) << c.cp;
  }
  // A lead byte at the end: '?' normally, a failure when asked to be strict.
  EXPECT_EQ(decode(932, "A\x82"), u"A?");
  // Cleared first so that an error left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "A\x82", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageTest, ProgramStringsAreUtf8) {
  const char* text = "Grüße €";
  const std::u16string wide = u"Grüße €";
  // Length -1 counts the terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // Seven UTF-16 units and the terminator make 8.
  EXPECT_EQ(n, static_cast<int>(wide.size()) + 1);
  // Filled with 'x' so that a terminator the call forgot to write would show in the comparison
  // with wide + u'\0'.
  std::u16string out(static_cast<size_t>(n), u'x');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n), n);
  EXPECT_EQ(out, wide + u'\0');
  EXPECT_EQ(encode(CP_ACP, wide), text);
  char small[3];
  SetLastError(0);
  // The text needs 12 bytes with its terminator and the buffer holds 3. The call must report 0,
  // not the length of a truncated piece.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, small, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The literal is split because a hex escape takes every hex digit that follows, and "\xFFb"
  // would be read as one escape.
  EXPECT_EQ(decode(CP_UTF8, "a\xFF" "b"), u"a\uFFFD" u"b");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  // A low surrogate with no high one before it has no UTF-8 form, so the strict flag makes the
  // whole call fail.
  const char16_t lone[] = {u'a', 0xDC00};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePageTest, UnmappableCharactersUseTheDefault) {
  BOOL used = FALSE;
  // The last character is a surrogate pair, two units in the input, yet it gives a single '?':
  // five units become four bytes.
  EXPECT_EQ(encode(1252, u"a\u4E00b\U0001F600", &used), "a?b?");
  EXPECT_TRUE(used);
  char out[4] = {};
  const std::u16string text = u"x\u4E00";
  // An explicit length of 2 means no terminator is counted in the result, so the check below
  // builds its string from exactly two bytes.
  EXPECT_EQ(WideCharToMultiByte(1251, 0, text.data(), 2, out, 4, "#", &used), 2);
  EXPECT_EQ(std::string(out, 2), "x#");
}

TEST(CodePageTest, FontCharacterSetsNameTheirCodePages) {
  struct Case {
    BYTE charset;
    UINT cp;
  } cases[] = {
      {ANSI_CHARSET, 1252},        {DEFAULT_CHARSET, 1252},    {SYMBOL_CHARSET, CP_SYMBOL},
      {SHIFTJIS_CHARSET, 932},     {HANGUL_CHARSET, 949},      {GB2312_CHARSET, 936},
      {CHINESEBIG5_CHARSET, 950},  {GREEK_CHARSET, 1253},      {TURKISH_CHARSET, 1254},
      {VIETNAMESE_CHARSET, 1258},  {HEBREW_CHARSET, 1255},     {ARABIC_CHARSET, 1256},
      {BALTIC_CHARSET, 1257},      {RUSSIAN_CHARSET, 1251},    {THAI_CHARSET, 874},
      {EASTEUROPE_CHARSET, 1250},  {MAC_CHARSET, 1252},
  };
  for (const auto& c : cases) {
    // The default and Mac character sets have no code page of their own here and share 1252 with
    // the ANSI one.
    EXPECT_EQ(CodePageFromCharset(c.charset), c.cp) << int(c.charset);
    EXPECT_TRUE(IsValidCodePage(c.cp)) << c.cp;
  }
  // Symbol fonts: bytes from 0x20 land in the U+F000 page.
  EXPECT_EQ(decode(CP_SYMBOL, std::string("\x41\x1F\xFF", 3)), (std::u16string{0xF041, 0x001F, 0xF0FF}));
  // Going back, both the U+F041 form and a plain 'B' are accepted, so text that was never moved to
  // the symbol page still encodes.
  EXPECT_EQ(encode(CP_SYMBOL, std::u16string{0xF041, u'B'}), "AB");
}
