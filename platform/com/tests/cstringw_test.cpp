/*
 * Pins down the string class's searching, cutting, clamping and UTF-8 conversion with worked
 * strings. Positions and lengths count UTF-16 units from 0, and a failed search gives -1.
 */
#include "platform/com/cstringw.h"

#include <gtest/gtest.h>

TEST(CStringWTest, MembersTheViewerAndTheMenuHandlerUse) {
  // The viewer's command-line walk.
  CStringW line(u"/c 16711680 /f /home/u/My Book/main.swf");
  EXPECT_EQ(line.Find(u'/'), 0);
  // Delete returns the new length: 39 units less 1.
  EXPECT_EQ(line.Delete(0, 1), 38);
  EXPECT_EQ(line.GetAt(0), u'c');
  line.Delete(0, 2);
  const int next = line.Find(u'/');
  EXPECT_EQ(next, 9);
  // Eight digits and a space put the slash at 9, so Left(9) keeps the space.
  EXPECT_EQ(line.Left(next), u"16711680 ");
  EXPECT_EQ(line.Mid(next), u"/f /home/u/My Book/main.swf");
  EXPECT_EQ(line.Mid(next, 2), u"/f");
  // The count is cut to what is left, so this empties the string and the next call has nothing to
  // remove.
  EXPECT_EQ(line.Delete(0, 1000), 0);
  EXPECT_EQ(line.Delete(5, 1), 0);

  // The menu handler's document test on a copy.
  CStringW path(u"/home/u/Report.DOCX  ");
  CStringW test = path;
  test.MakeLower().TrimRight();
  EXPECT_EQ(test, u"/home/u/report.docx");
  EXPECT_NE(test.Find(u".doc"), -1);
  EXPECT_EQ(path, u"/home/u/Report.DOCX  ");  // the copy changed, not the original
  EXPECT_EQ(path.ReverseFind(u'/'), 7);
  EXPECT_EQ(path.Left(path.ReverseFind(u'/') + 1), u"/home/u/");

  // Clamped counts, as the class library clamps them.
  const CStringW s(u"abc");
  EXPECT_EQ(s.Left(-1), u"");
  EXPECT_EQ(s.Left(10), u"abc");
  EXPECT_EQ(s.Mid(5), u"");
  EXPECT_EQ(s.Mid(1, 10), u"bc");
  EXPECT_EQ(s.Right(2), u"bc");
  EXPECT_EQ(s.Find(u'c', 5), -1);
  EXPECT_EQ(s.Find(u"", 3), 3);
  EXPECT_EQ(s.CompareNoCase(u"ABC"), 0);
  EXPECT_LT(s.Compare(u"abd"), 0);
}

TEST(CStringWTest, Utf8BothWays) {
  const CStringW w("/home/\xc3\xa9t\xc3\xa9/\xf0\x9f\x93\x84.doc");
  // 6 for /home/, 3 for the accented word, 1 for the slash, 2 for the emoji and 4 for .doc.
  EXPECT_EQ(w.GetLength(), 16);  // the emoji is two UTF-16 units
  EXPECT_EQ(w.ToUtf8(), "/home/\xc3\xa9t\xc3\xa9/\xf0\x9f\x93\x84.doc");
  EXPECT_EQ(w.ToCString(), CString("/home/\xc3\xa9t\xc3\xa9/\xf0\x9f\x93\x84.doc"));
  EXPECT_EQ(CStringW::FromUtf8("bad \xff").view(), u"bad \uFFFD");
  CStringW buffer;
  char16_t* p = buffer.GetBuffer(10);
  p[0] = u'h';
  p[1] = u'i';
  p[2] = u'\0';
  // ReleaseBuffer takes the length from the terminator written above, here 2, not from the 10
  // asked for.
  buffer.ReleaseBuffer();
  EXPECT_EQ(buffer, u"hi");
  CStringW r(u"a.doc.doc");
  EXPECT_EQ(r.Replace(u".doc", u""), 2);
  EXPECT_EQ(r, u"a");
}
