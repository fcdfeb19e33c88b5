// Imported text pages behave like pages loaded from metafiles: the output
// controller turns page 0 of an imported document into a movie with text.

#include <gtest/gtest.h>

#include <string>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "pageconv/tests/text_import_test_util.h"
#include "platform/gdiplus/startup.h"
#include "testsupport/swf_reader.h"

namespace {

// Keeps GDI+ running for the length of each test. The base SetUp runs first, so the folder,
// profile and printer state are ready before GDI+ starts.
class TextImportPages : public textimport_test::TextImportTest {
 protected:
  void SetUp() override {
    TextImportTest::SetUp();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  // Undoes SetUp in reverse: GDI+ stops before the base class resets the printer and profile.
  void TearDown() override {
    Gdiplus::GdiplusShutdown(token_);
    TextImportTest::TearDown();
  }
  ULONG_PTR token_ = 0;
};

TEST_F(TextImportPages, ImportedPagesBecomeMoviesWithText) {
  const struct {
    const char* name;
    const char* content;
  } files[] = {
      {"styled.rtf",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}{\\f1 Courier New;}}{\\colortbl;\\red200\\green0\\blue0;}"
       "\\f0\\fs28 A {\\b bold} and {\\i italic} line.\\par {\\f1\\cf1 Mono red}\\line \\u1046?\\tab end}"},
      {"notes.txt", "Plain text page\r\nwith two lines\r\n"},
  };
  const auto out = lwtest::TestOutputDir("text_import_pages_test");
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = Write(f.name, f.content);
    CEmfDocument doc;
    ASSERT_EQ(EmfDocKind(doc.OpenFile(path.c_str())), EMFDOC_KIND_TEXT);
    HENHMETAFILE emf = doc.GetPageMetafile(0);
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(emf, sizeof(header), &header);
    const float widthMm100 = static_cast<float>(header.rclFrame.right - header.rclFrame.left);
    const float heightMm100 = static_cast<float>(header.rclFrame.bottom - header.rclFrame.top);
    // rclFrame is in hundredths of a millimetre, 2540 to the inch, and a point is 1/72 inch. A
    // frame 21000 wide gives 21000 / 2540 * 72, about 595.3 points.
    const double pageWidth = widthMm100 / 2540.0 * 72.0, pageHeight = heightMm100 / 2540.0 * 72.0;
    const auto movie = out / (std::string(f.name) + ".swf");
    // A movie left by an earlier run would let the read below succeed even if this run wrote
    // nothing.
    std::filesystem::remove(movie);
    {
      // The inner block destroys the controller before the shared font collection is released and
      // the movie is read back.
      CSwfOutput swf;
      swf.m_outputPath = movie.string().c_str();
      swf.m_contentWidth = static_cast<float>(pageWidth);
      swf.m_contentHeight = static_cast<float>(pageHeight);
      // The picture size stays in hundredths of a millimetre, while the content size above is in
      // points.
      swf.m_pictureWidth = widthMm100;
      swf.m_pictureHeight = heightMm100;
      swf.m_wordVersion = 11.0f;
      swf.BeginPage(&doc, pageWidth, pageHeight, 0, 0);
      swf.RenderPage();
      swf.EndPage();
    }
    ReleaseSharedFontCollection();
    lwtest::SwfMovie read;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(movie, &read, &error)) << error;
    int textTags = 0;
    // Each comparison counts as 0 or 1, so a tag with either code adds one. The test asks for at
    // least one such tag, not for an exact number.
    for (const auto& tag : read.tags) textTags += tag.code == 11 || tag.code == 33;
    EXPECT_GT(textTags, 0);
  }
}

}  // namespace
