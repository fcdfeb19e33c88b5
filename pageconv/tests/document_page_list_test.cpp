#include <chrono>

#include "pageconv/tests/document_test_util.h"

using namespace doctest;

namespace {

class DocumentPageListTest : public DocumentTest {
 protected:
  std::string WriteList(const std::string& relative, const std::string& body) {
    return WriteString(relative, body);
  }
};

}  // namespace

// Page files are the list's own folder plus each listed name and extension,
// whatever folder (in either separator style) the list gives.
TEST_F(DocumentPageListTest, PagesComeFromTheListsOwnFolder) {
  Write("show/a.emf", SmallEmf());
  Write("show/b.wmf", SmallWmf(true));
  Write("show/c.dat", Bytes(64, 'x'));
  const std::string list = WriteList("show/show.bgp",
                                     "[General]\r\nID=bgp\r\nNbFiles=3\r\nURL=http://example.org/\r\n"
                                     "Credit=Made here\r\n"
                                     "[Files]\r\nFile0=C:\\other\\a.emf\r\nFile1=/elsewhere/b.wmf\r\nFile2=c.dat\r\n"
                                     "[Page0]\r\nURL=http://example.org/0\r\nCredit=first\r\nComment=cover\r\n"
                                     "[Page2]\r\nComment=last\r\n");
  lw::MessageBoxRecorder boxes;
  CEmfDocument doc;
  EXPECT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
  ASSERT_EQ(doc.GetPageCount(), 3u);
  EXPECT_EQ(doc.GetDocumentPath(), list.c_str());
  EXPECT_EQ(doc.GetPage(0)->GetPath(), Path("show/a.emf").c_str());
  EXPECT_EQ(doc.GetPage(1)->GetPath(), Path("show/b.wmf").c_str());
  EXPECT_EQ(doc.GetPage(2)->GetPath(), Path("show/c.dat").c_str());
  // Only the first page is detected at once; the others when first loaded.
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_KIND_EMF);
  EXPECT_EQ(doc.GetPage(1)->GetType(), EMFDOC_NOT_DETECTED);
  EXPECT_EQ(doc.GetPage(0)->m_url, "http://example.org/0");
  EXPECT_EQ(doc.GetPage(0)->m_credit, "first");
  EXPECT_EQ(doc.GetPage(0)->m_comment, "cover");
  EXPECT_TRUE(doc.GetPage(1)->m_url.IsEmpty());
  EXPECT_EQ(doc.GetPage(2)->m_comment, "last");
  EXPECT_EQ(doc.GetSettings().url, "http://example.org/");
  EXPECT_EQ(doc.GetSettings().credit, "Made here");

  EXPECT_NE(doc.GetPageMetafile(0), nullptr);
  EXPECT_NE(doc.GetPageMetafile(1), nullptr);
  EXPECT_EQ(doc.GetPage(1)->GetType(), EMFDOC_KIND_WMF);
  EXPECT_EQ(doc.GetPageMetafile(2), nullptr);
  EXPECT_EQ(boxes.requests().size(), 1u);  // c.dat is not supported
}

TEST_F(DocumentPageListTest, PageCountIsNeverNegativeNorBeyondTheListedFiles) {
  struct Case {
    const char* nbFiles;
    const char* files;
    unsigned pages;
    const char* last = nullptr;  // the last page's file name, when checked
  } cases[] = {
      {nullptr, "File0=a.emf\r\n", 0},           // missing
      {"", "File0=a.emf\r\n", 0},                // empty
      {"abc", "File0=a.emf\r\n", 0},             // not a number
      {"-5", "File0=a.emf\r\n", 0},              // negative
      {"2", "File0=a.emf\r\nFile1=b.emf\r\nFile2=c.emf\r\n", 2},
      {" +2x", "File0=a.emf\r\nFile1=b.emf\r\n", 2},
      {"3", "File0=a.emf\r\nFile1=b.emf\r\n", 2},  // one key short
      {"4000000000", "File0=a.emf\r\nFile1=b.emf\r\n", 2},
      {"99999999999999999999", "File0=a.emf\r\nfile1=b.emf\r\nFILE2=c.emf\r\n", 3},
      {"5", "File0=a.emf\r\nFile01=b.emf\r\nFileX=c.emf\r\nFile1=d.emf\r\nFile1=e.emf\r\n", 2},
      // A key missing in the middle: the files after the gap are still pages.
      {"3", "File0=a.emf\r\nFile2=c.emf\r\n", 3, "c.emf"},
      {"9", "File3=d.emf\r\nFile0=a.emf\r\n", 4, "d.emf"},
      {"2", "File0=a.emf\r\nFile5=f.emf\r\n", 2, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string body = "[General]\r\nID=BGP\r\n";
    if (c.nbFiles) body += std::string("NbFiles=") + c.nbFiles + "\r\n";
    body += std::string("[Files]\r\n") + c.files;
    const std::string list = WriteList("list" + std::to_string(i++) + ".bgp", body);
    CEmfDocument doc;
    EXPECT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
    EXPECT_EQ(doc.GetPageCount(), c.pages) << (c.nbFiles ? c.nbFiles : "(missing)");
    EXPECT_EQ(doc.GetDocumentPath(), list.c_str());
    if (c.last && c.pages > 0) {
      ASSERT_NE(doc.GetPage(c.pages - 1), nullptr);
      EXPECT_EQ(doc.GetPage(c.pages - 1)->GetPath(), Path(c.last).c_str()) << c.files;
    }
  }
}

// Page-file names are read up to 259 characters, page texts up to 1023.
TEST_F(DocumentPageListTest, LongValuesAreCut) {
  const std::string longName(300, 'n');
  const std::string longUrl(1500, 'u');
  const std::string list = WriteList("long.bgp", "[General]\r\nID=BGP\r\nNbFiles=1\r\nCredit=" + longUrl +
                                                     "\r\n[Files]\r\nFile0=" + longName + "\r\n[Page0]\r\nURL=" +
                                                     longUrl + "\r\n");
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
  ASSERT_EQ(doc.GetPageCount(), 1u);
  EXPECT_EQ(doc.GetPage(0)->GetPath(), (Path("") + longName.substr(0, 259)).c_str());
  EXPECT_EQ(doc.GetPage(0)->m_url, longUrl.substr(0, 1023).c_str());
  EXPECT_EQ(doc.GetSettings().credit, longUrl.substr(0, 1023).c_str());
}

TEST_F(DocumentPageListTest, SettingsKeepTheirDefaultsAndWidths) {
  const std::string list = WriteList("settings.bgp",
                                     "[General]\r\nID=BGP\r\n"
                                     "[Settings]\r\nCtlBorder=3\r\nCtlColor=not a number\r\nPaperColor=255\r\n"
                                     "Scale=-20\r\nFitMode=70000\r\nLeftMargin=\r\nPixelOffsetMode=4\r\n");
  CEmfDocument doc;
  const PageListSettings defaults = doc.GetSettings();
  EXPECT_EQ(defaults.reverseVideoMode, 32);
  ASSERT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
  const PageListSettings& s = doc.GetSettings();
  EXPECT_EQ(s.ctlBorder, 3);
  EXPECT_EQ(s.ctlColor, 0);  // text that is not a number reads as 0
  EXPECT_EQ(s.paperColor, 255);
  EXPECT_EQ(s.scale, -20);
  EXPECT_EQ(s.fitMode, static_cast<int16_t>(70000));  // kept in 16 bits
  EXPECT_EQ(s.leftMargin, 32);                        // empty: the default
  EXPECT_EQ(s.pixelOffsetMode, 4);
  // Every key that is missing has its default.
  EXPECT_EQ(s.ctlColorStyle, 1);
  EXPECT_EQ(s.pageBorderVisible, 1);
  EXPECT_EQ(s.pageShadowVisible, 1);
  EXPECT_EQ(s.paperColorStyle, 2);
  EXPECT_EQ(s.topMargin, 32);
  EXPECT_EQ(s.rightMargin, 32);
  EXPECT_EQ(s.bottomMargin, 32);
  EXPECT_EQ(s.pageOrientation, 0);
  EXPECT_EQ(s.transparencyMode, 1);
  EXPECT_EQ(s.reverseVideoMode, 32);
  EXPECT_EQ(s.gdiplusEnabled, 1);
  EXPECT_EQ(s.textRenderingQuality, 4);
  EXPECT_EQ(s.textContrast, 2);
  EXPECT_EQ(s.smoothingMode, 2);
  EXPECT_EQ(s.interpolationMode, 7);
}

// A listed file that does not exist is a page that fails when loaded,
// without a message.
TEST_F(DocumentPageListTest, MissingPageFileFailsQuietly) {
  const std::string list =
      WriteList("gone/list.bgp", "[General]\r\nID=BGP\r\nNbFiles=1\r\n[Files]\r\nFile0=missing.emf\r\n");
  lw::MessageBoxRecorder boxes;
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
  ASSERT_EQ(doc.GetPageCount(), 1u);
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_NOT_DETECTED);
  EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_LOAD_FAILED);
  EXPECT_TRUE(boxes.requests().empty());
}

// A short list that gives the largest page count (found by fuzzing: it took
// seconds while the file was read again for every value), and a list of the
// same count padded to 64 KiB, which took minutes: each opens at once.
TEST_F(DocumentPageListTest, LargestPageCountOpensAtOnce) {
  const std::string padding = "; " + std::string(64 * 1024, '.') + "\r\n";
  struct Case {
    std::string body;
    const char* last;  // the last page's file name
    const char* comment;  // and its comment
  } cases[] = {
      {"[general]\nid = \"bgp\"\nNbFiles=70000\n[files]\nFile69999=last.txt\nFile00=x\nFile1=y.png\n", "", ""},
      {"[General]\r\nID=BGP\r\nNbFiles=65536\r\n" + padding +
           "[Files]\r\nFile1=y.png\r\nFile65535=last.txt\r\n[Page65535]\r\nComment=end\r\n",
       "last.txt", "end"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string list = WriteList("largest" + std::to_string(i++) + ".bgp", c.body);
    const auto start = std::chrono::steady_clock::now();
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(list.c_str()), EMFDOC_KIND_PAGELIST);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
    ASSERT_EQ(doc.GetPageCount(), lw::document::kMaxPageListPages);
    EXPECT_EQ(doc.GetPage(1)->GetPath(), Path("y.png").c_str());
    EXPECT_EQ(doc.GetPage(2)->GetPath(), Path("").c_str());
    EXPECT_EQ(doc.GetPage(65535)->GetPath(), Path(c.last).c_str());
    EXPECT_EQ(doc.GetPage(65535)->m_comment, c.comment);
  }
}
