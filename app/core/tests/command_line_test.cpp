#include <gtest/gtest.h>

#include "app/core/command_line.h"

namespace {

struct Case {
  const char* line;
  BOOL result;
  const char* document;
};

TEST(CommandLine, DocumentIsEverythingAfterExe) {
  const Case cases[] = {
      {"\"/opt/lw/Leafwright.exe\"", TRUE, ""},
      {"\"/opt/lw/Leafwright.exe\" /home/a/Report.docx", TRUE, "/home/a/Report.docx"},
      {"\"/opt/lw/Leafwright.exe\" \"/home/a/My Report.docx\"", TRUE, "/home/a/My Report.docx"},
      {"\"/opt/lw/Leafwright.exe\" /home/a/My Report.docx", TRUE, "/home/a/My Report.docx"},
      // Quotes inside the text go as well.
      {"\"/opt/lw/Leafwright.exe\" /home/a/\"odd\".docx", TRUE, "/home/a/odd.docx"},
      // The program's name in any case; the text keeps its own.
      {"\"/opt/lw/leafwright.exe\" /Home/A.DOC", TRUE, "/Home/A.DOC"},
      {"\"/opt/lw/Leafwright.Exe\" x.doc", TRUE, "x.doc"},
      // Blanks and tabs around the parameter go, blanks inside stay.
      {"\"/opt/lw/Leafwright.exe\" \t  a  b.doc \t ", TRUE, "a  b.doc"},
      // A folder named with ".exe" before the program: everything after it.
      {"\"/opt/x.exe.d/Leafwright.exe\" r.doc", TRUE, ".d/Leafwright.exe r.doc"},
      {"\"/opt/lw/Leafwright\" r.doc", FALSE, "untouched"},
      {"", FALSE, "untouched"},
  };
  for (const Case& c : cases) {
    CString document = "untouched";
    EXPECT_EQ(ExtractCommandLineDocument(c.line, &document), c.result) << c.line;
    EXPECT_EQ(document, c.document) << c.line;
  }
}

TEST(CommandLine, NullLineIsNoExe) {
  CString document = "kept";
  EXPECT_FALSE(ExtractCommandLineDocument(nullptr, &document));
  EXPECT_EQ(document, "kept");
}

}  // namespace
