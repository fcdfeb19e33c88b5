/*
 * Pins down how CString and its list and array companions behave, above all at the edges: counts
 * and indexes out of range, empty strings, malformed text and self-append. Positions and lengths
 * are in bytes of UTF-8, not characters. Each test builds its own objects, so they share no state
 * and can run in any order.
 */
#include "platform/core/cstring.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CStringTest, ExtractionClampsToTheString) {
  const CString s("Document.docx");
  struct Case {
    CString got;
    const char* want;
  } cases[] = {
      {s.Left(8), "Document"}, {s.Left(-1), ""},     {s.Left(99), "Document.docx"},
      {s.Right(4), "docx"},    {s.Right(99), "Document.docx"}, {s.Right(-3), ""},
      {s.Mid(9), "docx"},      {s.Mid(99), ""},      {s.Mid(-2), "Document.docx"},
      {s.Mid(4, 4), "ment"},   {s.Mid(9, 99), "docx"}, {s.Mid(3, -1), ""},
  };
  // Negative counts act as 0 and too large ones as the rest of the string. A negative start for
  // Mid means the beginning, so Mid(-2) gives the whole text.
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(CStringTest, SearchingGivesByteIndexesOrMinusOne) {
  const CString s("C:/a.b/c.d");
  EXPECT_EQ(s.Find('.'), 4);
  // The search starts at the given index but the result still counts from the start of the string:
  // the dot after 4 is at 8.
  EXPECT_EQ(s.Find('.', 5), 8);
  EXPECT_EQ(s.Find('.', 99), -1);
  EXPECT_EQ(s.Find("c.d"), 7);
  EXPECT_EQ(s.Find("zz"), -1);
  EXPECT_EQ(s.ReverseFind('/'), 6);
  EXPECT_EQ(s.ReverseFind('\\'), -1);
  EXPECT_EQ(s.FindOneOf("\\/"), 2);
  // An empty search text is found at once, even in an empty string.
  EXPECT_EQ(CString().Find(""), 0);
}

TEST(CStringTest, CaseAndTrimming) {
  CString s("  Grüße .DOC\t\r\n");
  s.Trim();
  EXPECT_STREQ(s, "Grüße .DOC");
  // ASCII letters only: the UTF-8 bytes of ü and ß stay as they are.
  EXPECT_STREQ(CString(s).MakeUpper(), "GRüßE .DOC");
  EXPECT_STREQ(CString(s).MakeLower(), "grüße .doc");
  EXPECT_EQ(CString("abc.DOC").CompareNoCase("ABC.doc"), 0);
  EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
  EXPECT_GT(CString("abcd").CompareNoCase("ABC"), 0);
  EXPECT_STREQ(CString("\"x\"").Trim('"'), "x");
  // Only the trailing run goes; the dashes between the letters stay.
  EXPECT_STREQ(CString("xx--yy--").TrimRight("-"), "xx--yy");
  EXPECT_STREQ(CString("   ").Trim(), "");
}

TEST(CStringTest, ReplaceRemoveInsertDelete) {
  CString s("a\\b\\c");
  EXPECT_EQ(s.Replace('\\', '/'), 2);
  EXPECT_STREQ(s, "a/b/c");
  CString t("aaaa");
  // Replaced text is not searched again: "aaaa" is taken as two pairs and gives "aa", where a
  // second pass would leave "a".
  EXPECT_EQ(t.Replace("aa", "a"), 2);  // non-overlapping, left to right
  EXPECT_STREQ(t, "aa");
  // An empty search text matches nothing here, unlike in Find; otherwise the replacement would
  // have no end.
  EXPECT_EQ(t.Replace("", "x"), 0);
  CString u("1,2,,3");
  EXPECT_EQ(u.Remove(','), 3);
  EXPECT_STREQ(u, "123");
  u.Insert(1, "ab");
  // An index past the end is moved to the end, so 'z' is appended. Deleting past the end, below,
  // changes nothing.
  u.Insert(99, 'z');
  EXPECT_STREQ(u, "1ab23z");
  u.Delete(1, 2);
  u.Delete(50, 2);
  EXPECT_STREQ(u, "123z");
}

TEST(CStringTest, FormatTakesStringsAndSixtyFourBitConversions) {
  CString name("page");
  CString s;
  // The CString object itself is passed for %s, without a cast to a pointer.
  s.Format("%s\\%d.swf", name, 7);
  EXPECT_STREQ(s, "page\\7.swf");
  // %I64d and %I64u are the platform's names for 64-bit conversions. Both values lie outside 32
  // bits, so a conversion that dropped the upper half would show: 1 << 40 must print as
  // 1099511627776.
  s.Format("%I64d|%I64u|%5.2f|%%|%c", static_cast<long long>(-5000000000LL),
           static_cast<unsigned long long>(1ULL << 40), 3.14159, 'x');
  EXPECT_STREQ(s, "-5000000000|1099511627776| 3.14|%|x");
  const std::string big(1000, 'q');
  s.Format("<%s>", big);
  // 1000 letters and the two brackets: long results must not be cut at a fixed buffer size.
  EXPECT_EQ(s.GetLength(), 1002);
  s.AppendFormat("%d", 12);
  EXPECT_STREQ(s.Right(3), ">12");
}

TEST(CStringTest, BufferAccess) {
  CString s("abc");
  char* p = s.GetBuffer(10);
  std::strcpy(p, "hello");
  // After writing through the raw pointer the length is stale until ReleaseBuffer. Without an
  // argument, or with -1, it is measured again up to the terminator.
  s.ReleaseBuffer();
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(s.GetLength(), 5);
  p = s.GetBuffer(0);
  p[2] = '\0';
  s.ReleaseBuffer(-1);
  EXPECT_STREQ(s, "he");
  p = s.GetBufferSetLength(4);
  std::memcpy(p, "wxyz", 4);
  // memcpy wrote no terminator, so the length is given explicitly; it also cuts the fourth byte
  // off.
  s.ReleaseBuffer(3);
  EXPECT_STREQ(s, "wxy");
}

TEST(CStringTest, Utf16RoundTrip) {
  const char16_t wide[] = u"Grüße \U0001F600";
  const CString s(wide);
  EXPECT_STREQ(s, "Grüße \xF0\x9F\x98\x80");
  EXPECT_EQ(s.ToUtf16(), std::u16string(wide));
  // Unpaired surrogates and bad UTF-8 become U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_STREQ(CString(lone), "a\xEF\xBF\xBD" "b");
  // The lead byte lacks its continuation. Only that byte is replaced and the '(' after it is kept.
  EXPECT_EQ(CString("\xC3(").ToUtf16(), std::u16string(u"\uFFFD("));
  // An overlong form of U+0000 must not decode to a zero; each of the three bytes becomes its own
  // U+FFFD.
  EXPECT_EQ(CString("\xE0\x80\x80").ToUtf16(), std::u16string(u"\uFFFD\uFFFD\uFFFD"));
}

TEST(CStringTest, Tokenize) {
  const CString s(" a, b,,c ");
  int pos = 0;
  std::vector<std::string> got;
  // The position becomes -1 when no token is left, so it is tested before the token is used. Runs
  // of separators count as one, so ",," gives no empty token.
  for (CString tok = s.Tokenize(", ", pos); pos != -1; tok = s.Tokenize(", ", pos)) got.push_back(tok.str());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CStringTest, ListWalksAndRemoves) {
  CStringList list;
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail("b");
  list.AddHead("a");
  POSITION c = list.AddTail("c");
  // The position returned by AddTail is used as the place to insert before, so "bc" lands between
  // "b" and "c".
  list.InsertBefore(c, "bc");
  std::string walk;
  // GetNext returns the element at p and moves p on; after the last element p is null, which ends
  // the loop.
  for (POSITION p = list.GetHeadPosition(); p;) walk += list.GetNext(p).str() + ";";
  EXPECT_EQ(walk, "a;b;bc;c;");
  EXPECT_EQ(list.GetCount(), 4);
  list.RemoveAt(list.Find("bc"));
  EXPECT_EQ(list.Find("bc"), nullptr);
  EXPECT_STREQ(list.RemoveHead(), "a");
  EXPECT_STREQ(list.GetTail(), "c");
  CStringList copy(list);
  // Emptying the original must leave the copy with its own "b" and "c".
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_STREQ(list.GetHead(), "");
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_STREQ(copy.GetAt(copy.FindIndex(1)), "c");
}

TEST(CStringTest, ArrayIndexesAreChecked) {
  CStringArray a;
  EXPECT_EQ(a.Add("x"), 0);
  EXPECT_EQ(a.Add("z"), 1);
  a.InsertAt(1, "y");
  EXPECT_STREQ(a[1], "y");
  EXPECT_EQ(a.GetUpperBound(), 2);
  // Reading outside the array gives an empty string, and SetAt there does nothing; neither makes
  // the array grow.
  EXPECT_STREQ(a.GetAt(7), "");
  a.SetAt(7, "ignored");
  EXPECT_EQ(a.GetSize(), 3);
  a.RemoveAt(0, 10);
  EXPECT_TRUE(a.IsEmpty());
  // Only SetAtGrow extends the array: writing index 2 of an empty one gives three elements.
  a.SetAtGrow(2, "w");
  EXPECT_EQ(a.GetSize(), 3);
  // The source grows while it is being read, so the number to copy has to be settled first: 3
  // elements become 6, not an endless append.
  a.Append(a);
  EXPECT_EQ(a.GetSize(), 6);
}
