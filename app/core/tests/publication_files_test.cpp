/*
 * Checks the setting XML of a publication and the choice of its interface data file.
 * SettingXmlText builds the document as UTF-8, SettingXmlBytes gives the same text as UTF-16LE
 * behind a byte-order mark, and WriteSettingXml puts those bytes in a file. The XML tests start
 * from Sample, a filled set of values, and change only the fields they are about. The file names
 * depend on a language index and the reading mode alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/publication_files.h"
#include "app/core/tests/app_test_folder.h"
#include "platform/core/utf.h"

namespace {

// The bytes as UTF-16LE code units, after the byte-order mark.
std::u16string Units(const std::string& bytes) {
  std::u16string units;
  // Starts at 2 to pass over the mark. The low byte comes first, so the bytes E9 00 give 0x00E9.
  // The casts to uint8_t keep a byte above 0x7F from being sign-extended where char is signed.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  return units;
}

SettingXmlValues Sample() {
  SettingXmlValues v;
  v.pageWidth = 612;
  v.pageHeight = 792;
  v.pageCount = 3;
  // With 1 and no picture, the logo element carries logoText. With 0 it becomes [null] even though
  // a text is present, and logoIsPicture turns it into [logopic].
  v.logoSet = 1;
  v.logoText = "Acme";
  v.flipSound = TRUE;
  // Only the part after the last slash reaches the XML, as tune.mp3.
  v.music = "/home/a/music/tune.mp3";
  v.rightToLeft = FALSE;
  // Written inverted: a paper fold that is on gives hidesew 0.
  v.paperFold = TRUE;
  v.print = TRUE;
  v.title = "Annual report";
  v.author = "Jane";
  v.thumbnails = TRUE;
  v.continuous = FALSE;
  v.share = TRUE;
  v.about = TRUE;
  v.url = "http://example.org/";
  return v;
}

TEST(SettingXml, WholeDocument) {
  // Comparing the whole text also fixes the order of the elements, the space after the equals sign
  // and the runs of tabs between some elements. Sample sets nothing for pagedir and controlbar,
  // which still appear.
  EXPECT_EQ(SettingXmlText(Sample()),
            "<Brevik information= \"Brevik Leafwright page flipping magazine\">"
            "<pagewidth>612</pagewidth><pageheight>792</pageheight><pagecount>3</pagecount>"
            "<pagedir>Files</pagedir><logo>Acme</logo><flipsound>[default]</flipsound>"
            "<bgsound>tune.mp3</bgsound><righttoleft>0</righttoleft><hidesew>0</hidesew><print>1</print>"
            "<ad_title>Annual report</ad_title><ad_author>Jane</ad_author>\t\t\t<thumbnails>1</thumbnails>"
            "<readmode>0</readmode>\t\t\t<sharebutton>1</sharebutton><controlbar>1</controlbar>"
            "<aboutbutton>1</aboutbutton>\t\t\t\t<logourl>http://example.org/</logourl></Brevik>");
}

TEST(SettingXml, BytesAreUtf16LittleEndianWithMark) {
  SettingXmlValues v = Sample();
  // Covers characters of two, three and four UTF-8 bytes. The last lies above U+FFFF and so takes
  // two UTF-16 units, a surrogate pair.
  v.title = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x96";  // Café 日本 📖
  const std::string bytes = SettingXmlBytes(v);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
  EXPECT_EQ(bytes.size() % 2, 0u);
  const std::u16string units = Units(bytes);
  // Units has dropped the mark, so the rest must equal the converted text exactly, with nothing
  // added at the end.
  EXPECT_EQ(units, lw::utf8_to_utf16(SettingXmlText(v)));
  EXPECT_NE(units.find(u"<ad_title>Caf\u00E9 \u65E5\u672C \U0001F4D6</ad_title>"), std::u16string::npos);
  // No terminating zero, no line break.
  EXPECT_NE(units.back(), u'\0');
  EXPECT_EQ(units.find(u'\n'), std::u16string::npos);
}

TEST(SettingXml, TextIsEscaped) {
  SettingXmlValues v = Sample();
  v.logoText = "A&B <Co>";
  v.title = "1 < 2 & 3 > 2";
  // Written as it stands, this value would close its own element early and open another.
  v.author = "</ad_author><x>";
  v.url = "http://a/?x=1&y=2";
  // The folder is cut off and the name escaped: /m/r&b.mp3 becomes r&amp;b.mp3.
  v.music = "/m/r&b.mp3";
  const std::string x = SettingXmlText(v);
  EXPECT_NE(x.find("<logo>A&amp;B &lt;Co&gt;</logo>"), std::string::npos);
  EXPECT_NE(x.find("<ad_title>1 &lt; 2 &amp; 3 &gt; 2</ad_title>"), std::string::npos);
  EXPECT_NE(x.find("<ad_author>&lt;/ad_author&gt;&lt;x&gt;</ad_author>"), std::string::npos);
  EXPECT_NE(x.find("<logourl>http://a/?x=1&amp;y=2</logourl>"), std::string::npos);
  EXPECT_NE(x.find("<bgsound>r&amp;b.mp3</bgsound>"), std::string::npos);
}

TEST(SettingXml, OptionCases) {
  // The lambdas capture nothing, so they convert to the plain function pointer in change. Each
  // case names the one element that must be in the text after its change.
  struct Case {
    const char* name;
    void (*change)(SettingXmlValues*);
    const char* expected;
  };
  const Case cases[] = {
      {"logo picture", [](SettingXmlValues* v) { v->logoIsPicture = TRUE; v->logoSet = 2; }, "<logo>[logopic]</logo>"},
      {"logo blank with a name typed", [](SettingXmlValues* v) { v->logoSet = 0; }, "<logo>[null]</logo>"},
      {"company name empty", [](SettingXmlValues* v) { v->logoText = ""; }, "<logo></logo>"},
      {"mute", [](SettingXmlValues* v) { v->flipSound = FALSE; }, "<flipsound>[mute]</flipsound>"},
      {"no music", [](SettingXmlValues* v) { v->music = ""; }, "<bgsound></bgsound>"},
      {"music without folder", [](SettingXmlValues* v) { v->music = "a.mp3"; }, "<bgsound>a.mp3</bgsound>"},
      {"right to left", [](SettingXmlValues* v) { v->rightToLeft = 7; }, "<righttoleft>1</righttoleft>"},
      {"paper fold off", [](SettingXmlValues* v) { v->paperFold = FALSE; }, "<hidesew>1</hidesew>"},
      {"no print", [](SettingXmlValues* v) { v->print = FALSE; }, "<print>0</print>"},
      {"print as -1", [](SettingXmlValues* v) { v->print = -1; }, "<print>1</print>"},
      {"no thumbnails", [](SettingXmlValues* v) { v->thumbnails = FALSE; }, "<thumbnails>0</thumbnails>"},
      {"continuous", [](SettingXmlValues* v) { v->continuous = TRUE; }, "<readmode>1</readmode>"},
      {"no share", [](SettingXmlValues* v) { v->share = FALSE; }, "<sharebutton>0</sharebutton>"},
      {"no about", [](SettingXmlValues* v) { v->about = FALSE; }, "<aboutbutton>0</aboutbutton>"},
  };
  for (const Case& c : cases) {
    // A new Sample for each case keeps one change from showing in the next.
    SettingXmlValues v = Sample();
    c.change(&v);
    EXPECT_NE(SettingXmlText(v).find(c.expected), std::string::npos) << c.name;
  }
}

TEST(SettingXml, WriteCreatesOrTruncates) {
  const auto dir = apptest::FreshTestFolder("app");
  const auto path = dir / "setting.xml";
  // The old content is longer than the document, so any of it left behind would make the
  // comparison fail.
  apptest::WriteBytes(path, std::string(10000, 'x'));
  ASSERT_TRUE(WriteSettingXml(CString(path.string()), Sample()));
  EXPECT_EQ(apptest::ReadBytes(path), SettingXmlBytes(Sample()));
  // A missing parent folder makes the write return false.
  EXPECT_FALSE(WriteSettingXml(CString((dir / "missing/setting.xml").string()), Sample()));
}

TEST(InterfaceDataFile, ByLanguageAndMode) {
  // The position in the list is the language index; the second list holds the names for the other
  // reading mode, with a 2 before the extension.
  const char* const flip[] = {"data.xml",    "data_Fr.xml", "data_De.xml", "data_Fi.xml",
                              "data_pl.xml", "data_nl.xml", "data_no.xml", "data_se.xml",
                              "data_it.xml", "data_ae.xml", "data_es.xml", "data_jp.xml"};
  const char* const scroll[] = {"data2.xml",    "data_Fr2.xml", "data_De2.xml", "data_Fi2.xml",
                                "data_pl2.xml", "data_nl2.xml", "data_no2.xml", "data_se2.xml",
                                "data_it2.xml", "data_ae2.xml", "data_es2.xml", "data_jp2.xml"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(InterfaceDataFileName(i, TRUE), flip[i]) << i;
    EXPECT_STREQ(InterfaceDataFileName(i, FALSE), scroll[i]) << i;
  }
  // An index outside 0 to 11 falls back to the names of index 0, on both sides of the range.
  for (const int other : {-1, 12, 99}) {
    EXPECT_STREQ(InterfaceDataFileName(other, TRUE), "data.xml");
    EXPECT_STREQ(InterfaceDataFileName(other, FALSE), "data2.xml");
  }
  // The target name follows the mode only and has no language part.
  EXPECT_STREQ(InterfaceDataTargetName(TRUE), "data.xml");
  EXPECT_STREQ(InterfaceDataTargetName(FALSE), "data2.xml");
}

}  // namespace
