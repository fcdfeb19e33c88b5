// The driver through the scripted word processor behind "Word.Application"
// and real page conversion: the calls it makes of the word processor, the
// pages it writes, and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/tests/driver_test_support.h"
#include "app/core/tests/word_test_support.h"
#include "platform/com/clipboard.h"
#include "platform/com/unknown.h"
#include "platform/gdiplus/image.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;
using lw::test::FakeWord;
using lw::test::FakeWordScript;

class DriverWord : public apptest::DriverBench {
 protected:
  void SetUp() override {
    apptest::DriverBench::SetUp();
    // The driver's own session over "Word.Application".
    SetWordSessionFactory(nullptr);
  }
  void TearDown() override {
    apptest::DriverBench::TearDown();
    lw::ResetClipboard();
    lw::com::ResetComState();
  }
  // The integer arguments of the calls of one member of one object.
  static std::vector<std::string> Calls(const FakeWord& word, const std::string& object, DISPID dispid) {
    std::vector<std::string> out;
    for (const lw::test::CallRecord& c : word.calls())
      if (c.object == object && c.dispid == dispid) out.push_back(c.args.empty() ? "" : c.args[0]);
    return out;
  }
};

TEST_F(DriverWord, PagesFromTheLastWithTheirHeadersAndLinks) {
  FakeWordScript script;
  // Numbered from 5: the page count is still the number of pages.
  script.model = wordtest::Pages(3, 5, "Header");
  script.model.pages[1].texts[1] = "\r";  // page 2's header is empty
  script.model.pages[1].pictures[1] = {};
  script.model.pages[1].links = {"http://example.org/two"};
  FakeWord word(script);
  ConversionResult result;
  ASSERT_TRUE(Convert(&result)) << ::testing::PrintToString(Messages());
  EXPECT_EQ(word.record().opened, std::vector<std::string>{input_.string()});
  // Pages asked for from the last to the first; every page but the first deleted.
  EXPECT_EQ(Calls(word, "Pages", 0), (std::vector<std::string>{"I4 3", "I4 2", "I4 1"}));
  EXPECT_EQ(Calls(word, "Selection", 0x7F).size(), 2u);
  // Quit without saving, once.
  ASSERT_EQ(Calls(word, "Application", 0x451).size(), 1u);
  EXPECT_EQ(Calls(word, "Application", 0x451)[0], "VARIANT*(BOOL false)");
  for (int p = 1; p <= 3; ++p) {
    lwtest::SwfMovie swf;
    std::string error;
    EXPECT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / (std::to_string(p) + ".swf"), &swf, &error)) << p << error;
    EXPECT_EQ(swf.frame.xmax - swf.frame.xmin, 595 * 20);
    EXPECT_TRUE(fs::exists(output_ / "Files" / (std::to_string(p) + ".jpg"))) << p;
  }
  const std::u16string count = u"<pagecount>3</pagecount>";
  EXPECT_NE(apptest::ReadBytes(output_ / "setting.xml")
                .find(std::string(reinterpret_cast<const char*>(count.data()), count.size() * 2)),
            std::string::npos);
}

TEST_F(DriverWord, FailuresOfTheWordProcessor) {
  struct Case {
    const char* name;
    void (*change)(FakeWordScript*);
    std::string message;
    bool quit;
  };
  const Case cases[] = {
      {"no word processor", [](FakeWordScript* s) { s->refuse_creation = true; }, kNoWordInstalled, false},
      {"document not opened", [](FakeWordScript* s) { s->fail_add = true; }, "The conversion failed: ", true},
  };
  for (const Case& c : cases) {
    FakeWordScript script;
    script.model = wordtest::Pages(3);
    c.change(&script);
    FakeWord word(script);
    fs::remove_all(output_);
    lw::MessageBoxRecorder messages;
    EXPECT_FALSE(Convert()) << c.name;
    ASSERT_EQ(messages.requests().size(), 1u) << c.name;
    EXPECT_EQ(messages.requests()[0].text.rfind(c.message, 0), 0u) << c.name << ": " << messages.requests()[0].text;
    EXPECT_EQ(Calls(word, "Application", 0x451).size(), c.quit ? 1u : 0u) << c.name;
    EXPECT_FALSE(fs::exists(output_ / "setting.xml")) << c.name;
    lw::ResetClipboard();
  }
}

// A page whose body shows nothing (the copy leaves the clipboard empty)
// still gets its movie with header and footer, and a thumbnail of its body
// box (points at 96 pixels an inch), as a page with content does.
TEST_F(DriverWord, ABlankPageIsAPage) {
  FakeWordScript script;
  script.model = wordtest::Pages(3);
  script.model.pages[1].pictures[0] = {};
  FakeWord word(script);
  ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
  for (int p = 1; p <= 3; ++p) {
    lwtest::SwfMovie swf;
    std::string error;
    EXPECT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / (std::to_string(p) + ".swf"), &swf, &error)) << p << error;
  }
  const lw::word::PageSetup& s = script.model.pages[1].setup;
  const std::u16string thumbnail = (output_ / "Files" / "2.jpg").u16string();
  Gdiplus::Bitmap jpeg(thumbnail.c_str());
  ASSERT_EQ(jpeg.GetLastStatus(), Gdiplus::Ok);
  EXPECT_NEAR(jpeg.GetWidth(), (s.width - s.left - s.right) * 96 / 72, 1.0);
  EXPECT_NEAR(jpeg.GetHeight(), (s.height - s.top - s.bottom) * 96 / 72, 1.0);
}

// A page whose picture is there but cannot be had (unreadable, or larger
// than the clipboard takes) fails the conversion with the page's number;
// only a page with no picture at all is blank.
TEST_F(DriverWord, APagePictureThatCannotBeHadFailsThePage) {
  FakeWordScript script;
  script.model = wordtest::Pages(3);
  script.model.pages[2].pictures[0].data.clear();
  script.model.pages[2].pictures[0].path = (output_.parent_path() / "missing.wmf").string();
  FakeWord word(script);
  EXPECT_FALSE(Convert());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("The conversion failed on page 3: The page's picture cannot be made", 0), 0u)
      << Messages()[0];
  EXPECT_EQ(Calls(word, "Application", 0x451).size(), 1u);
  EXPECT_FALSE(fs::exists(output_ / "setting.xml"));
  EXPECT_FALSE(fs::exists(output_ / "Files" / "3.swf"));
}

}  // namespace
