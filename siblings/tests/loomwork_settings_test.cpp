// setting.xml as the converter writes it, read when the reader movie is
// built.
#include <gtest/gtest.h>

#include "siblings/loomwork/publication_settings.h"
#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"

namespace fs = std::filesystem;

TEST(LoomworkSettings, ReadsTheConvertersFile) {
  // The fixture writes the file and the loader reads it back, so a change to the format on either
  // side shows here.
  fs::path dir = lwtest::TestOutputDir("siblings/settings");
  siblingstest::PublicationSpec spec;
  spec.pages = 7;
  spec.rightToLeft = true;
  spec.continuous = true;
  spec.title = "Ünïcödé & <co> \xF0\x9F\x93\x96";  // inserted as it is, with a character beyond the BMP
  spec.logo = "[logopic]";
  siblingstest::WriteSettingXml(dir, 595, 842, spec);
  loomwork::PublicationSettings s;
  ASSERT_TRUE(loomwork::LoadPublicationSettings(dir.string() + "/", &s));
  EXPECT_EQ(s.pageWidth, 595);
  EXPECT_EQ(s.pageHeight, 842);
  EXPECT_EQ(s.pageCount, 7);
  EXPECT_EQ(s.pageDir, "Files");
  EXPECT_EQ(s.logo, "[logopic]");
  // The bare ampersand and the angle brackets are not escaped in the file, yet must come back
  // unchanged.
  EXPECT_EQ(s.title, spec.title);
  EXPECT_EQ(s.author, spec.author);
  EXPECT_TRUE(s.rightToLeft);
  EXPECT_TRUE(s.continuous);
  // The spec above leaves these alone, so they check what the fixture writes by default.
  EXPECT_TRUE(s.thumbnails);
  EXPECT_TRUE(s.print);
  EXPECT_FALSE(s.hideSew);
  EXPECT_EQ(s.flipSound, "[default]");
  EXPECT_EQ(s.logoUrl, "http://example.com/");
}

TEST(LoomworkSettings, DecodingAndEntities) {
  using loomwork::DecodeSettingText;
  // The length is given because the text holds zero bytes, and the literal is split because "a"
  // would otherwise be read as part of the hex escape.
  EXPECT_EQ(DecodeSettingText(std::string("\xFF\xFE" "a\0\xE9\0", 6)), "a\xC3\xA9");
  EXPECT_EQ(DecodeSettingText(std::string("\xFE\xFF\0a", 4)), "a");
  EXPECT_EQ(DecodeSettingText("\xEF\xBB\xBFplain"), "plain");
  EXPECT_EQ(DecodeSettingText(std::string("\xFF\xFE\x00\xD8x\0", 6)), "\xEF\xBF\xBDx");  // lone surrogate
  // Named, decimal and hexadecimal entities are decoded; an unknown one stays as written.
  auto e = loomwork::ReadSettingElements("<ad_title>A &amp; B &lt;&#65;&#x42;&gt; &bogus;</ad_title><logo></logo>");
  EXPECT_EQ(e["ad_title"], "A & B <AB> &bogus;");
  EXPECT_EQ(e["logo"], "");
  EXPECT_EQ(e.count("pagecount"), 0u);
}
