// Text and RTF files opened as documents: pages and their names, page
// geometry with and without a printer, files that give no pages, and pages
// that have no room for text.

#include <gtest/gtest.h>

#include <string>

#include "pageconv/document/emf_document.h"
#include "pageconv/tests/text_import_test_util.h"
#include "platform/core/muldiv.h"
#include "testsupport/emf_builder.h"

namespace {

using textimport_test::PageRecords;
using textimport_test::ReadPage;

// Writes small text, RTF and EMF files, opens them through CEmfDocument and checks the pages that
// come out. Each page is a metafile that ReadPage turns back into a header and text runs with
// position, font and colour. Paragraphs builds numbered input along with the same text without
// line ends, and AllText joins the runs of the pages in order, so one string comparison shows
// lost, repeated or misplaced text. Tests that need a particular printer set it before importing,
// because the page size follows from it.
class TextImportDocument : public textimport_test::TextImportTest {
 protected:
  // The text of all pages in order, and each page's records.
  std::string AllText(CEmfDocument& doc, std::vector<PageRecords>* pages = nullptr) {
    std::string text;
    for (unsigned i = 0; i < doc.GetPageCount(); ++i) {
      HENHMETAFILE emf = doc.GetPageMetafile(i);
      // A fatal ASSERT cannot be used in a function that returns a value, so a missing metafile is
      // recorded as a failure and skipped. `pages` then has fewer entries than the document has
      // pages.
      EXPECT_NE(emf, nullptr) << i;
      if (!emf) continue;
      PageRecords page = ReadPage(emf);
      text += page.Text();
      if (pages) pages->push_back(page);
    }
    return text;
  }
  // Appends to `joined` without clearing it, so callers pass an empty string. A count of 2 returns
  // "Paragraph 1\r\nParagraph 2\r\n" and appends "Paragraph 1Paragraph 2", the form AllText gives,
  // since line ends leave no text in the records.
  static std::string Paragraphs(int count, std::string* joined) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      text += "Paragraph " + std::to_string(i) + "\r\n";
      *joined += "Paragraph " + std::to_string(i);
    }
    return text;
  }
};

TEST_F(TextImportDocument, LongTextGivesNamedPagesWithTheTextInOrder) {
  std::string expected;
  const std::string path = Write("notes.txt", Paragraphs(300, &expected));
  CEmfDocument doc;
  EXPECT_EQ(doc.OpenFile(path.c_str()), EMFDOC_SUB_PLAIN_TEXT | EMFDOC_KIND_TEXT);
  // At least three pages are needed for the fullness check below to compare two different full
  // pages; with two it would compare the first with itself.
  ASSERT_GT(doc.GetPageCount(), 2u);
  for (unsigned i = 0; i < doc.GetPageCount(); ++i) {
    CEmfPage* page = doc.GetPage(i);
    ASSERT_NE(page, nullptr);
    // The dot before the extension becomes an underscore, and names count from 1 while page
    // indexes count from 0.
    EXPECT_EQ(page->GetPath().str(), "notes_txt_p" + std::to_string(i + 1) + ".emf");
    EXPECT_EQ(page->GetType(), EMFDOC_KIND_EMF);
    EXPECT_NE(page->GetLoadedMetafile(), nullptr);
  }
  std::vector<PageRecords> pages;
  EXPECT_EQ(AllText(doc, &pages), expected);
  // Every page but the last is full: the next paragraph would not fit.
  for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_EQ(pages[i].runs.size(), pages[0].runs.size());
  // The document keeps no path, so the pages are only labels.
  EXPECT_TRUE(doc.GetDocumentPath().IsEmpty());
}

TEST_F(TextImportDocument, PageGeometryWithoutAPrinter) {
  const std::string path = Write("a.rtf", "{\\rtf1 Hello}");
  CEmfDocument doc;
  EXPECT_EQ(doc.OpenFile(path.c_str()), EMFDOC_SUB_RTF | EMFDOC_KIND_TEXT);
  ASSERT_EQ(doc.GetPageCount(), 1u);
  const PageRecords page = ReadPage(doc.GetPageMetafile(0));
  // A4 in tenths of a millimetre, 254 to the inch, at 96 pixels per inch. MulDiv rounds to
  // nearest: 793.7 gives 794 and 1122.5 gives 1123, where plain integer division would give 793
  // and 1122.
  const int width = MulDiv(2100, 96, 254), height = MulDiv(2970, 96, 254);
  EXPECT_EQ(width, 794);
  EXPECT_EQ(height, 1123);
  EXPECT_EQ(page.header.szlDevice.cx, width);
  EXPECT_EQ(page.header.szlDevice.cy, height);
  EXPECT_EQ(page.header.szlMillimeters.cx, 210);
  EXPECT_EQ(page.header.szlMillimeters.cy, 297);
  // The frame: the page in the screen's 0.01 mm.
  EXPECT_EQ(page.header.rclFrame.left, 0);
  // 794 pixels on a screen 508 mm and 1920 pixels wide come to 21008, slightly more than 210.00
  // mm, so the frame must be derived from the rounded pixels and not from the paper size.
  EXPECT_EQ(page.header.rclFrame.right, MulDiv(width, 508 * 100, 1920));
  EXPECT_EQ(page.header.rclFrame.bottom, MulDiv(height, 286 * 100, 1080));
  // The text starts at the 25 mm margins.
  ASSERT_EQ(page.runs.size(), 1u);
  EXPECT_EQ(page.runs[0].text, "Hello");
  // Two roundings, in this order: 250 tenths of a millimetre become 1417 twips, and those become
  // 94 pixels.
  EXPECT_EQ(page.runs[0].x, MulDiv(MulDiv(250, 1440, 254), 96, 1440));
  EXPECT_EQ(page.runs[0].face, "Arial");
  // 240 twips are 12 points, RTF's default size, or 16 pixels here. The negative sign asks GDI for
  // character height instead of cell height.
  EXPECT_EQ(page.runs[0].height, -MulDiv(240, 96, 1440));
}

TEST_F(TextImportDocument, PageGeometryOfThePrinter) {
  lw::MachineProfile profile;
  profile.has_default_printer = true;
  // Must come before PrinterCaps and the import, so that the expected values and the pages
  // describe the same printer.
  lw::SetMachineProfile(profile);
  const lw::gdi::DeviceCaps caps = lw::gdi::PrinterCaps();
  std::string expected;
  const std::string path = Write("p.txt", Paragraphs(120, &expected));
  CEmfDocument doc;
  ASSERT_TRUE(doc.ImportText(path.c_str(), 0, 0));
  ASSERT_GE(doc.GetPageCount(), 1u);
  std::vector<PageRecords> pages;
  EXPECT_EQ(AllText(doc, &pages), expected);
  for (const PageRecords& page : pages) {
    // The printer's own reference device; the frame is its physical page.
    EXPECT_EQ(page.header.szlDevice.cx, caps.horzRes);
    EXPECT_EQ(page.header.szlMillimeters.cx, caps.horzSize);
    // The device size uses the printable pixels, but the frame scales the full physical width by
    // the same millimetres per pixel, so it can be larger than the device.
    EXPECT_EQ(page.header.rclFrame.right, MulDiv(caps.physicalWidth, caps.horzSize * 100, caps.horzRes));
    EXPECT_EQ(page.header.rclFrame.bottom, MulDiv(caps.physicalHeight, caps.vertSize * 100, caps.vertRes));
    const int margin = MulDiv(MulDiv(250, 1440, 254), caps.logPixelsY, 1440);
    // Font height passes through twips: 11 pixels at 96 per inch are 165 twips, which at 600 per
    // inch would be 69 pixels.
    for (const auto& run : page.runs) {
      EXPECT_GE(run.y, margin);
      EXPECT_LT(run.y, caps.physicalHeight - margin);
      // The default GUI font at the printer's resolution.
      EXPECT_EQ(run.height, -MulDiv(MulDiv(11, 1440, 96), caps.logPixelsY, 1440));
    }
  }
}

TEST_F(TextImportDocument, FilesWithoutPagesLeaveTheDocumentAsItWas) {
  const std::string first = Write("first.txt", "kept\n");
  CEmfDocument doc;
  ASSERT_TRUE(doc.OpenFile(first.c_str()));
  ASSERT_EQ(doc.GetPageCount(), 1u);
  // Comparing this handle at the end shows that the page itself survived, which the page count
  // alone would not.
  HENHMETAFILE kept = doc.GetPageMetafile(0);

  const std::string empty = Write("empty.txt", "");
  const std::string emptyRtf = Write("empty.rtf", "");
  // Holds a font table and a skippable \* group but no body text; if either leaked into the text,
  // a page would appear.
  const std::string blankRtf = Write("blank.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}}");
  const std::string missing = (dir_ / "missing.txt").string();
  EXPECT_EQ(doc.OpenFile(empty.c_str()), 0u);
  EXPECT_EQ(doc.OpenFile(emptyRtf.c_str()), 0u);
  EXPECT_EQ(doc.OpenFile(blankRtf.c_str()), 0u);
  // Only the kind is compared, so the test demands nothing of the other bits for a missing file.
  EXPECT_EQ(EmfDocKind(doc.OpenFile(missing.c_str())), 0u);
  for (int rtf = 0; rtf < 2; ++rtf) {
    EXPECT_EQ(doc.ImportText(missing.c_str(), 0, rtf), 0);
    EXPECT_EQ(doc.ImportText(missing.c_str(), 1, rtf), 0);
    EXPECT_EQ(doc.ImportText(empty.c_str(), 1, rtf), 0);
  }
  ASSERT_EQ(doc.GetPageCount(), 1u);
  EXPECT_EQ(doc.GetPageMetafile(0), kept);
  EXPECT_EQ(doc.GetPage(0)->GetPath().str(), "first_txt_p1.emf");
}

TEST_F(TextImportDocument, AppendedPagesFollowAndTakeTheDocumentFolder) {
  testsupport::EmfBuilder b;
  b.set_bounds({0, 0, 99, 99}).set_frame({0, 0, 2600, 2600}).rectangle({10, 10, 90, 90});
  const std::vector<uint8_t> emf = b.build();
  // Built from a range because EMF data contains zero bytes, at which a C string would end.
  const std::string page = Write("page.emf", std::string(emf.begin(), emf.end()));
  const std::string rtf = Write("more.v2.rtf", "{\\rtf1 First\\par Second}");
  CEmfDocument doc;
  ASSERT_EQ(EmfDocKind(doc.OpenFile(page.c_str())), EMFDOC_KIND_EMF);
  ASSERT_EQ(doc.ImportText(rtf.c_str(), 1, 1), 1);
  ASSERT_EQ(doc.GetPageCount(), 2u);
  EXPECT_EQ(doc.GetPage(0)->GetPath().str(), page);
  // Only the last dot is replaced, so "more.v2.rtf" keeps its first one. The label has a folder
  // here because opening page.emf gave the document a path.
  EXPECT_EQ(doc.GetPage(1)->GetPath().str(), (dir_ / "more.v2_rtf_p1.emf").string());
  EXPECT_EQ(doc.GetPage(1)->GetType(), EMFDOC_KIND_EMF);
  EXPECT_EQ(ReadPage(doc.GetPageMetafile(1)).Text(), "FirstSecond");
  EXPECT_EQ(doc.GetDocumentPath().str(), (dir_ / "page.bgp").string());
}

TEST_F(TextImportDocument, RtfFormatsReachThePageRecords) {
  const std::string path = Write(
      "styled.rtf",
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1 Courier New;}}"
      "{\\colortbl;\\red200\\green10\\blue20;}\\fs28 Roman {\\b bold} {\\i italic} {\\ul under} "
      "{\\f1\\cf1 mono} {\\*\\secret hidden}\\u8364?}");
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(path.c_str()), EMFDOC_SUB_RTF | EMFDOC_KIND_TEXT);
  const PageRecords page = ReadPage(doc.GetPageMetafile(0));
  EXPECT_EQ(page.Text(), "Roman bold italic under mono \xE2\x82\xAC");
  // Matches a run's whole text, so "Roman " needs its trailing blank: a run ends where the format
  // changes.
  auto find = [&](const char* text) {
    for (const auto& run : page.runs)
      if (run.text == text) return run;
    ADD_FAILURE() << text;
    return textimport_test::TextRun();
  };
  EXPECT_EQ(find("Roman ").face, "Times New Roman");
  // \fs counts half-points: 28 is 14 points, 280 twips or 19 pixels.
  EXPECT_EQ(find("Roman ").height, -MulDiv(280, 96, 1440));
  EXPECT_EQ(find("bold").weight, FW_BOLD);
  EXPECT_EQ(find("Roman ").weight, FW_NORMAL);
  EXPECT_TRUE(find("italic").italic);
  EXPECT_TRUE(find("under").underline);
  EXPECT_EQ(find("mono").face, "Courier New");
  // COLORREF stores blue, green, red from the high byte down: 20, 10, 200 give 0x140AC8. The empty
  // first entry of the colour table is index 0, so \cf1 is this colour.
  EXPECT_EQ(find("mono").color, COLORREF{0x140AC8});
  EXPECT_EQ(find(" ").color, COLORREF{0});
}

TEST_F(TextImportDocument, APageWithNoRoomForTextEndsTheImport) {
  // A printer page smaller than its two margins: nothing can be placed, and
  // the import ends instead of making pages forever.
  lw::gdi::DeviceCaps caps = lw::gdi::PrinterCaps();
  caps.logPixelsX = caps.logPixelsY = 600;
  // 100 pixels at 600 per inch are 240 twips, against 2834 for the two margins.
  caps.physicalWidth = caps.physicalHeight = 100;
  caps.horzRes = caps.vertRes = 100;
  caps.horzSize = caps.vertSize = 4;
  lw::gdi::SetTestPrinter("Tiny", caps);
  const std::string path = Write("t.txt", "some text\n");
  CEmfDocument doc;
  EXPECT_EQ(doc.OpenFile(path.c_str()), 0u);
  EXPECT_EQ(doc.GetPageCount(), 0u);

  // A page with room for less than one character: one character a page.
  caps.physicalWidth = caps.physicalHeight = MulDiv(2 * MulDiv(250, 1440, 254) + 30, 600, 1440) + 1;
  // Margins plus 30 twips are 2864 twips, or 1193 pixels after rounding down; the added pixel
  // keeps the room from falling below 30 twips.
  caps.horzRes = caps.vertRes = caps.physicalWidth;
  lw::gdi::SetTestPrinter("Narrow", caps);
  const std::string small = Write("s.txt", "abc def");
  ASSERT_EQ(doc.ImportText(small.c_str(), 0, 0), 1);
  // The blank takes a page too, hence seven. ImportText's 1 above means success, not a page count.
  EXPECT_EQ(doc.GetPageCount(), 7u);
  EXPECT_EQ(AllText(doc), "abc def");
}

}  // namespace
