// A corpus document through the real word processor (LibreOffice behind
// "Word.Application"), the driver, page conversion and the real sibling
// libraries: the publication folder a reader shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/tests/driver_test_support.h"
#include "platform/com/clipboard.h"
#include "platform/com/unknown.h"
#include "platform/core/run_program.h"
#include "platform/word/word_application.h"
#include "testsupport/swf_decoders.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"
#include "testsupport/office_tools.h"

namespace {

using lw::test::OnPath;

namespace fs = std::filesystem;

// Text definitions (DefineText, DefineText2) of a movie.
int CountTags(const lwtest::SwfMovie& movie, std::initializer_list<uint16_t> codes) {
  int n = 0;
  for (const auto& tag : movie.tags)
    for (const uint16_t code : codes) n += tag.code == code;
  return n;
}

std::string Utf16(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// A rectangle of the page in twips.
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

using lwtest::PlacedChar;
using lwtest::TransformPoint;

// What a page movie shows of its text and links: the placed characters in
// the order of their records, and the hit area of every link button with
// the strings its actions push.
struct PageLinks {
  std::vector<PlacedChar> chars;
  std::vector<std::pair<Box, std::vector<std::string>>> buttons;

  // The characters of the first run of `text`; empty when it is not shown.
  std::vector<PlacedChar> Find(const std::u16string& text) const {
    for (size_t i = 0; i + text.size() <= chars.size(); ++i) {
      size_t k = 0;
      while (k < text.size() && chars[i + k].code == text[k]) ++k;
      if (k == text.size()) return {chars.begin() + static_cast<ptrdiff_t>(i), chars.begin() + static_cast<ptrdiff_t>(i + k)};
    }
    return {};
  }
  // The hit areas of the buttons whose actions push `url`.
  std::vector<Box> LinksTo(const std::string& url) const {
    std::vector<Box> out;
    for (const auto& [box, strings] : buttons)
      if (std::find(strings.begin(), strings.end(), url) != strings.end() &&
          std::find(strings.begin(), strings.end(), "GotoURL") != strings.end())
        out.push_back(box);
    return out;
  }
};

PageLinks ReadPageLinks(const lwtest::SwfMovie& movie) {
  PageLinks page;
  std::map<uint16_t, lwtest::Rect> shapes;
  std::map<uint16_t, lwtest::Button> buttons;
  for (const lwtest::SwfTag& tag : movie.tags) {
    if (tag.code == 2 || tag.code == 22 || tag.code == 32) {
      const lwtest::ShapeTag shape = lwtest::DecodeShapeTag(tag);
      if (shape.ok) shapes[shape.id] = shape.bounds;
    } else if (tag.code == 7 || tag.code == 34) {
      lwtest::Button button = lwtest::DecodeButton(tag);
      if (button.ok) buttons[button.id] = button;
    } else if (tag.code == 26) {
      const lwtest::PlaceObject2 place = lwtest::DecodePlaceObject2(tag.body);
      if (!place.ok || !place.id) continue;
      const lwtest::Matrix at = place.matrix.value_or(lwtest::Matrix{});
      if (auto b = buttons.find(*place.id); b != buttons.end()) {
        std::vector<std::string> strings;
        auto collect = [&](const lwtest::ActionList& list) {
          for (const lwtest::Action& a : list.actions) {
            std::vector<lwtest::PushValue> values;
            if (a.op == 0x96 && lwtest::DecodePush(a, &values))
              for (const lwtest::PushValue& v : values)
                if (v.type == 0) strings.push_back(v.s);
          }
        };
        collect(b->second.actions);
        for (const lwtest::ButtonCondition& c : b->second.conditions) collect(c.actions);
        for (const lwtest::ButtonRecord& record : b->second.records) {
          if (!(record.states & 8) || !shapes.count(record.id)) continue;  // the hit state's shape
          const lwtest::Rect& r = shapes[record.id];
          Box box;
          int64_t x0, y0, x1, y1;
          TransformPoint(record.matrix, r.xmin, r.ymin, &x0, &y0);
          TransformPoint(at, x0, y0, &x0, &y0);
          TransformPoint(record.matrix, r.xmax, r.ymax, &x1, &y1);
          TransformPoint(at, x1, y1, &x1, &y1);
          box = {static_cast<int32_t>(std::min(x0, x1)), static_cast<int32_t>(std::min(y0, y1)),
                 static_cast<int32_t>(std::max(x0, x1)), static_cast<int32_t>(std::max(y0, y1))};
          page.buttons.emplace_back(box, strings);
        }
      }
    }
  }
  page.chars = lwtest::PlacedChars(movie);
  return page;
}

class ConverterSlow : public apptest::DriverBench {
 protected:
  void SetUp() override {
    apptest::DriverBench::SetUp();
    if (!OnPath("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    SetWordSessionFactory(nullptr);
    CoInitialize(nullptr);
    cookie_ = lw::word::RegisterLibreOfficeWord();
  }
  void TearDown() override {
    if (cookie_) lw::word::RevokeWordApplication(cookie_);
    lw::ResetClipboard();
    apptest::DriverBench::TearDown();
  }
  DWORD cookie_ = 0;
};

TEST_F(ConverterSlow, MixedDocumentBecomesAPublication) {
  const fs::path document = fs::path(LW_CORPUS_DIR) / "word" / "mixed.docx";
  if (!fs::exists(document)) GTEST_SKIP() << "corpus document not found";
  ASSERT_NE(cookie_, 0u);
  programFolder_ = LW_PROGRAM_DIR;
  options_.inputFile = CString(document.string());
  ConversionResult result;
  ASSERT_TRUE(Convert(&result)) << ::testing::PrintToString(Messages());
  constexpr int kPages = 5;
  for (int p = 1; p <= kPages; ++p) {
    const fs::path movie = output_ / "Files" / (std::to_string(p) + ".swf");
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(movie, &swf, &error)) << movie << ": " << error;
    // Every page of the document has text.
    EXPECT_GT(CountTags(swf, {11, 33}), 0) << movie;
    EXPECT_GT(fs::file_size(output_ / "Files" / (std::to_string(p) + ".jpg")), 0u) << p;
  }
  EXPECT_FALSE(fs::exists(output_ / "Files" / "6.swf"));
  const std::string setting = apptest::ReadBytes(output_ / "setting.xml");
  EXPECT_NE(setting.find(Utf16(u"<pagewidth>612</pagewidth><pageheight>792</pageheight><pagecount>5</pagecount>")),
            std::string::npos);
  EXPECT_EQ(apptest::ReadBytes(output_ / "data.xml"), apptest::ReadBytes(programFolder_ / "data.xml"));
  lwtest::SwfMovie main;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwfFile(output_ / "main.swf", &main, &error)) << error;
  EXPECT_TRUE(fs::exists(output_ / "mixed.exe"));
}

// A portrait document whose last page is landscape is a portrait
// publication: its portrait pages as they are, the landscape page fitted
// whole and centred on the portrait page.
TEST_F(ConverterSlow, PublicationHasTheSizeMostPagesHave) {
  ASSERT_NE(cookie_, 0u);
  programFolder_ = LW_PROGRAM_DIR;
  options_.inputFile = CString(LW_SOURCE_DIR "/testsupport/documents/page-sizes/landscape-last.docx");
  options_.packageExe = FALSE;
  ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
  const std::string setting = apptest::ReadBytes(output_ / "setting.xml");
  EXPECT_NE(setting.find(Utf16(u"<pagewidth>595</pagewidth><pageheight>842</pageheight><pagecount>4</pagecount>")),
            std::string::npos);
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / (std::to_string(p) + ".swf"), &swf, &error)) << error;
    EXPECT_NEAR(swf.frame.xmax, 595 * 20, 20);
    EXPECT_NEAR(swf.frame.ymax, 842 * 20, 20);
    const PageLinks page = ReadPageLinks(swf);
    const std::u16string heading = p < 4 ? u"Portrait page " + std::u16string(1, u'0' + p) : u"Landscape page";
    const std::vector<PlacedChar> chars = page.Find(heading);
    ASSERT_FALSE(chars.empty()) << "the heading is not on the page";
    if (p < 4) {
      // At the left margin (72 points), as the word processor put it.
      EXPECT_NEAR(chars[0].left, 72 * 20, 2 * 20);
    } else {
      // The landscape page (842 by 595 points) scaled to the portrait
      // page's width and centred: its left margin shrinks, its top lies a
      // quarter of the page down.
      const double f = 595.0 / 842.0;
      EXPECT_NEAR(chars[0].left, 72 * f * 20, 2 * 20);
      EXPECT_NEAR(chars[0].baseline, ((842 - 595 * f) / 2 + 100 * f) * 20, 30 * 20);
    }
  }
}

// Word documents the input check once refused reach the office and become
// publications: a Word for Windows 2.0 file (its own format, not a compound
// file) and a Word 97 document whose stream names are in lower case.
TEST_F(ConverterSlow, EarlyAndLowerCaseWordDocumentsConvert) {
  ASSERT_NE(cookie_, 0u);
  const fs::path docs = dir_ / "docs";
  fs::create_directories(docs);

  // Word 2.0: a file information block of 384 bytes (identifier, version,
  // the text's start and end, its length), then the text.
  const std::string text = "Written by Word two.\r";
  std::string word2(0x180, '\0');
  auto put = [](std::string* s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(&word2, 0, 0xA5DB, 2);
  put(&word2, 2, 45, 2);
  put(&word2, 0x18, 0x180, 4);
  put(&word2, 0x1C, 0x180 + static_cast<uint32_t>(text.size()), 4);
  put(&word2, 0x34, static_cast<uint32_t>(text.size()), 4);
  apptest::WriteBytes(docs / "letter.doc", word2 + text);

  // Word 97: the office writes it from RTF; its stream names are then put
  // in lower case, as some programs write them.
  apptest::WriteBytes(docs / "handout.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 "
                                            "Streams in lower case.\\par}\n");
  lw::ProgramRun save{{"soffice", lw::test::NewOfficeProfile(dir_ / "profile"), "--headless", "--convert-to", "doc",
                       "--outdir", docs.string(), (docs / "handout.rtf").string()},
                      (dir_ / "save.log").string(), ""};
  ASSERT_TRUE(lw::run_program(save, std::chrono::seconds(120)).ok()) << apptest::ReadBytes(dir_ / "save.log");
  std::string doc = apptest::ReadBytes(docs / "handout.doc");
  for (const auto& [from, to] : {std::pair<std::u16string, std::u16string>{u"WordDocument", u"worddocument"},
                                 {u"1Table", u"1table"}}) {
    const size_t at = doc.find(Utf16(from));
    ASSERT_NE(at, std::string::npos) << "no stream named so in the office's .doc";
    doc.replace(at, from.size() * 2, Utf16(to));
  }
  apptest::WriteBytes(docs / "handout.doc", doc);

  programFolder_ = LW_PROGRAM_DIR;
  options_.packageExe = FALSE;
  options_.thumbnails = FALSE;
  for (const auto& [name, shown] : {std::pair<const char*, std::u16string>{"letter.doc", u"Written"},
                                    {"handout.doc", u"Streams"}}) {
    SCOPED_TRACE(name);
    fs::remove_all(output_);
    options_.inputFile = CString((docs / name).string());
    ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / "1.swf", &swf, &error)) << error;
    EXPECT_FALSE(ReadPageLinks(swf).Find(shown).empty()) << "the document's text is not on its page";
    EXPECT_FALSE(fs::exists(output_ / "Files" / "2.swf"));
  }
}

// Page conversion makes a link of a text run that holds "www." or "@", with
// the page's hyperlink address that contains it: a document LibreOffice
// reads, with a web link and a mail link whose texts are their addresses,
// each alone on its line and shown as links are (blue, underlined), between
// lines of plain text.
TEST_F(ConverterSlow, LinksWhoseTextIsTheirAddressBecomeLinkButtons) {
  ASSERT_NE(cookie_, 0u);
  const fs::path document = dir_ / "docs" / "links.rtf";
  apptest::WriteBytes(document,
                      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
                      "{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs24\n"
                      "Where to find us:\\par\n"
                      "{\\field{\\*\\fldinst{HYPERLINK \"http://www.example.org/\"}}"
                      "{\\fldrslt{\\cf1\\ul www.example.org}}}\\par\n"
                      "Where to write:\\par\n"
                      "{\\field{\\*\\fldinst{HYPERLINK \"mailto:someone@example.org\"}}"
                      "{\\fldrslt{\\cf1\\ul someone@example.org}}}\\par\n"
                      "}\n");
  programFolder_ = LW_PROGRAM_DIR;
  options_.inputFile = CString(document.string());
  options_.packageExe = FALSE;
  ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
  EXPECT_FALSE(fs::exists(output_ / "Files" / "2.swf"));
  lwtest::SwfMovie swf;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / "1.swf", &swf, &error)) << error;
  const PageLinks page = ReadPageLinks(swf);

  struct Link {
    std::u16string text;
    std::string url;
  };
  for (const Link& link : {Link{u"www.example.org", "http://www.example.org/"},
                           Link{u"someone@example.org", "mailto:someone@example.org"}}) {
    SCOPED_TRACE(link.url);
    const std::vector<PlacedChar> chars = page.Find(link.text);
    ASSERT_FALSE(chars.empty()) << "the link's text is not on the page";
    const std::vector<Box> boxes = page.LinksTo(link.url);
    ASSERT_EQ(boxes.size(), 1u) << "one link button that hands the address to GotoURL";
    // The button lies over the text: from its first character to its last,
    // up from the baseline by the text's height. (The last character of a
    // run is stored without its advance; the button ends within an em of
    // its left.)
    const Box& box = boxes[0];
    EXPECT_NEAR(box.left, chars.front().left, 20) << box;
    EXPECT_GT(box.right, chars.back().left) << box;
    EXPECT_LT(box.right, chars.back().left + 12 * 20) << box;
    EXPECT_NEAR(box.bottom, chars.front().baseline, 20) << box;
    EXPECT_GT(box.bottom - box.top, 8 * 20) << box;  // about the height of 12-point text
    EXPECT_LT(box.bottom - box.top, 20 * 20) << box;
  }
  // The lines without an address are no links.
  EXPECT_EQ(page.buttons.size(), 2u);
}

}  // namespace
