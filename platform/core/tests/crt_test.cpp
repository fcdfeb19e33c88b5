/*
 * Checks the wide and case-insensitive C runtime functions: number parsing, comparison and the
 * existence test on a UTF-16 path.
 */
#include "platform/core/crt.h"

#include <gtest/gtest.h>

#include <climits>

#include "core_test_util.h"

TEST(CrtTest, WideIntegerConversion) {
  struct Case {
    const char16_t* text;
    int want;
  } cases[] = {
      {u"16711680", 16711680}, {u" 255 /f x", 255}, {u"-5", -5},  {u"+7", 7},
      {u"abc", 0},             {u"", 0},            {u"23", 23},  {u"99999999999", INT_MAX},
      {u"\t42", 42},
  };
  // Leading blanks are skipped and parsing stops at the first character that is not a digit, so "
  // 255 /f x" gives 255. Too large a value stops at INT_MAX.
  for (const auto& c : cases) EXPECT_EQ(_wtoi(c.text), c.want);
  EXPECT_EQ(_wtoi(nullptr), 0);
}

TEST(CrtTest, CaseInsensitiveComparison) {
  EXPECT_EQ(_wcsicmp(u"USER", u"user"), 0);
  EXPECT_NE(_wcsicmp(u"userx", u"user"), 0);
  EXPECT_EQ(_stricmp(".EXE", ".exe"), 0);
  // Holds only after case folding: as raw bytes 'a' (0x61) comes after 'B' (0x42).
  EXPECT_LT(_stricmp("a", "B"), 0);
  // The limit of 10 ends the comparison just before the extra 'x'.
  EXPECT_EQ(_strnicmp("Report.DOC", "report.docx", 10), 0);
}

TEST(CrtTest, WideExistenceTest) {
  lw::test::TempDir dir("crt");
  lw::test::write_file(dir / "Grüße.swf", "x");
  const std::u16string path = u"" + std::u16string(dir.path().begin(), dir.path().end()) + u"/Grüße.swf";
  EXPECT_EQ(_waccess(path.c_str(), 0), 0);
  EXPECT_EQ(_waccess(u"/no/such/file", 0), -1);
}
