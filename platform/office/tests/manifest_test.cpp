/*
 * Checks how the tab-separated page manifest is read into a Layout: the values it must give, the
 * escaping of its texts, and what it must refuse. The two-page sample kTwoPages is the common
 * ground: one test reads it whole, one swaps a single piece of it for a bad one, and one cuts it
 * short at each length. The escaping test builds a small manifest of its own through EscapeText.
 * Read passes a string's bytes to ReadManifest with the fixed folder /work/, which is why the
 * expected paths start with it.
 */
#include "platform/office/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lw::office::Layout;
using lw::office::ReadManifest;
using lw::office::Story;

// The error pointer may be left null, so the tests that pass none also check that a refusal works
// without a place for its reason.
bool Read(const std::string& text, Layout* model, std::string* error = nullptr) {
  return ReadManifest(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "/work/", model, error);
}

// The doubled backslashes are C++ escapes: the header text holds a backslash and a t, not a tab,
// since a real tab would split the field. The second marker ends in a tab and so has an empty
// second field, which is allowed; a marker without that tab is refused below.
const char kTwoPages[] =
    "leafwright-word-pages\t1\n"
    "pages\t2\n"
    "pdf\tdocument.pdf\n"
    "marker\tleafwright-float-1:0\thttp://example.org/float\n"
    "marker\tleafwright-float-1:4\t\n"
    "page\t1\t5\n"
    "setup\t595.3039\t841.8898\t94.5638\t70.1008\t56.6929\t56.6929\t36.0000\t36.0000\t1\n"
    "continues\t0\n"
    "rect\t57\t95\t481\t676\n"
    "rect\t20\t10\t100\t30\n"
    "picture\theader\tp1-header.wmf\t17001\t2066\n"
    "picture\tbody\tp1-body.wmf\t17015\t23898\n"
    "text\theader\tFirst\\tline\\rsecond \\\\ end\n"
    "link\thttp://example.org/one\n"
    "link\t\n"
    "layers\t1\t0\n"
    "end\n"
    "page\t2\t6\n"
    "setup\t612\t792\t72\t72\t72\t72\t36\t36\t0\n"
    "continues\t1\n"
    "blank\n"
    "picture\tfooter\tp2-footer.wmf\t100\t200\n"
    "text\tfooter\tF\n"
    "end\n";

TEST(ManifestTest, ReadsPagesWithTheirSetupPicturesTextsAndLinks) {
  Layout model;
  std::string error;
  ASSERT_TRUE(Read(kTwoPages, &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 2u);
  const auto& p1 = model.pages[0];
  // A page line gives the page's place in the file and then its own number, so the first page
  // here, "page 1 5", is numbered 5.
  EXPECT_EQ(p1.number, 5);
  EXPECT_FLOAT_EQ(p1.setup.width, 595.3039f);
  EXPECT_FLOAT_EQ(p1.setup.top, 94.5638f);
  EXPECT_FLOAT_EQ(p1.setup.header_distance, 36.0f);
  EXPECT_EQ(p1.setup.different_first, 1);
  EXPECT_FALSE(p1.continues_paragraph);
  ASSERT_EQ(p1.rects.size(), 2u);
  EXPECT_EQ(p1.rects[1].left, 20);
  EXPECT_EQ(p1.rects[1].height, 30);
  EXPECT_EQ(p1.pictures[size_t(Story::kHeader)].path, "/work/p1-header.wmf");
  EXPECT_EQ(p1.pictures[size_t(Story::kBody)].width, 17015);
  // A story without a picture line keeps an empty path, not the bare folder /work/.
  EXPECT_TRUE(p1.pictures[size_t(Story::kFooter)].path.empty());
  EXPECT_EQ(p1.texts[size_t(Story::kHeader)], "First\tline\rsecond \\ end");
  ASSERT_EQ(p1.links.size(), 2u);
  EXPECT_EQ(p1.links[0], "http://example.org/one");
  // An empty link still takes its place in the list, so the links after it would keep their
  // positions.
  EXPECT_EQ(p1.links[1], "");
  const auto& p2 = model.pages[1];
  EXPECT_EQ(p2.number, 6);
  EXPECT_TRUE(p2.continues_paragraph);
  EXPECT_EQ(p2.texts[size_t(Story::kFooter)], "F");
  EXPECT_TRUE(p2.links.empty());

  // The office's PDF and what the pages' zones need.
  EXPECT_EQ(model.pdf, "/work/document.pdf");
  EXPECT_TRUE(p1.header_on);
  EXPECT_FALSE(p1.footer_on);
  EXPECT_FALSE(p1.blank);
  // Page 2 has no layers line, and its header_on must then be false.
  EXPECT_FALSE(p2.header_on);
  EXPECT_TRUE(p2.blank);
  ASSERT_EQ(model.markers.size(), 2u);
  EXPECT_EQ(model.markers[0].link, "leafwright-float-1:0");
  EXPECT_EQ(model.markers[0].original, "http://example.org/float");
  EXPECT_EQ(model.markers[1].original, "");
}

// A text escaped for the manifest reads back as it was, whatever it holds.
TEST(ManifestTest, EscapedTextsReadBackUnchanged) {
  // A backslash followed by t must come back as those two characters, so the escaping has to
  // double the backslash; the line break in "a\r\nb" would otherwise end the manifest's line
  // early.
  for (const std::string text : {"", "plain", "tab\there", "\\server\\share", "a\r\nb", "\\t is no tab",
                                 "end\\"}) {
    Layout model;
    std::string error;
    const std::string manifest = "leafwright-word-pages\t1\npages\t1\npage\t1\t1\n"
                                 "setup\t612\t792\t72\t72\t72\t72\t36\t36\t0\n"
                                 "text\theader\t" + lw::office::EscapeText(text) + "\nlink\t" +
                                 lw::office::EscapeText(text) + "\nend\n";
    ASSERT_TRUE(Read(manifest, &model, &error)) << error << " for " << text;
    EXPECT_EQ(model.pages[0].texts[size_t(Story::kHeader)], text);
    EXPECT_EQ(model.pages[0].links.at(0), text);
  }
}

// Each case replaces one piece of the good manifest; every one is refused
// and leaves the layout empty.
TEST(ManifestTest, RefusesDamagedManifests) {
  struct Case {
    const char* what;
    std::string from, to;
  };
  // Only the first match of a piece is replaced. For "other version" that is the end of the magic
  // line, "leafwright-word-pages 1", and not the page count, which is 2 in the sample.
  const Case cases[] = {
      {"other magic", "leafwright-word-pages", "leafwright-word-page"},
      {"other version", "pages\t1\n", "pages\t2\n"},
      {"more pages than given", "pages\t2", "pages\t3"},
      {"no pages", "pages\t2", "pages\t0"},
      {"page out of order", "page\t2\t6", "page\t3\t6"},
      {"picture name with a folder", "p1-header.wmf", "../p1-header.wmf"},
      {"hidden picture name", "p1-header.wmf", ".p1-header.wmf"},
      {"absolute picture name", "p1-body.wmf", "/etc/passwd"},
      {"unknown story", "picture\tbody", "picture\tmargin"},
      {"picture twice", "picture\tbody\tp1-body.wmf", "picture\theader\tp1-body.wmf"},
      {"zero extent", "17015\t23898", "0\t23898"},
      {"negative extent", "17015\t23898", "-17015\t23898"},
      {"not a number", "595.3039", "595,3039"},
      {"infinite", "595.3039", "inf"},
      {"not a number at all", "841.8898", "nan"},
      {"huge", "841.8898", "1e30"},
      {"page without width", "595.3039", "0"},
      {"bad flag", "36.0000\t1\n", "36.0000\t2\n"},
      {"short setup", "\t36.0000\t1\n", "\t1\n"},
      {"bad escape", "\\\\ end", "\\x end"},
      {"escape at the end", "second \\\\ end", "second \\"},
      {"unknown line", "continues\t0\n", "colour\t0\n"},
      {"body text", "text\tfooter", "text\tbody"},
      {"missing end", "text\tfooter\tF\nend\n", "text\tfooter\tF\n"},
      {"trailing text", "text\tfooter\tF\nend\n", "text\tfooter\tF\nend\npage\t3\t7\n"},
      {"negative rect width", "rect\t20\t10\t100", "rect\t20\t10\t-100"},
      {"rect with extra field", "rect\t20\t10\t100\t30", "rect\t20\t10\t100\t30\t1"},
      {"pdf in another folder", "pdf\tdocument.pdf", "pdf\t../document.pdf"},
      {"pdf without a name", "pdf\tdocument.pdf", "pdf\t"},
      {"marker without a link", "marker\tleafwright-float-1:4\t", "marker\t\t"},
      {"marker without its original", "marker\tleafwright-float-1:4\t\n", "marker\tleafwright-float-1:4\n"},
      {"marker among the pages", "continues\t1\n", "continues\t1\nmarker\tleafwright-float-1:5\t\n"},
      {"blank with a field", "blank\n", "blank\t1\n"},
      {"bad layers flag", "layers\t1\t0", "layers\t1\t2"},
  };
  for (const Case& c : cases) {
    std::string text = kTwoPages;
    const size_t at = text.find(c.from);
    // A piece no longer found in the sample would leave nothing to replace, so a change to
    // kTwoPages that breaks a case shows up here by the case's name.
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    Layout model;
    std::string error;
    EXPECT_FALSE(Read(text, &model, &error)) << c.what;
    // Several cases damage page 2 alone, such as "missing end"; the sound page 1 before it must
    // not stay in the layout either.
    EXPECT_TRUE(model.pages.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(ManifestTest, RefusesTruncatedManifestsAtEveryLength) {
  const std::string text = kTwoPages;
  // The longest cut tried is two bytes short of the whole, which turns the last "end" into "en".
  for (size_t n = 0; n + 1 < text.size(); ++n) {
    Layout model;
    // Cut inside the last line's newline only is still a whole manifest.
    EXPECT_FALSE(Read(text.substr(0, n), &model)) << n;
  }
  Layout model;
  EXPECT_TRUE(Read(text.substr(0, text.size() - 1), &model));
  // No data at all is refused too, with a null pointer for both the bytes and the error.
  EXPECT_FALSE(ReadManifest(nullptr, 0, "", &model, nullptr));
}

}  // namespace
