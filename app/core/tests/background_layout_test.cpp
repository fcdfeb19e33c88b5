// The background start through the scripted word processor: a document
// laid out before Convert is not laid out again by the conversion's
// session; a changed document, another document or Discard ends the
// layout made in the background and lets its files go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/core/tests/app_test_folder.h"
#include "app/core/tests/word_test_support.h"
#include "app/core/word_session.h"
#include "platform/word/prepared_layout.h"

namespace {

namespace fs = std::filesystem;
using lw::test::FakeWord;
using lw::test::FakeWordScript;

class BackgroundLayout : public wordtest::WordFixture {
 protected:
  void SetUp() override {
    dir_ = apptest::FreshTestFolder("app");
    document_ = dir_ / "report.docx";
    apptest::WriteBytes(document_, "a document");
    other_ = dir_ / "other.docx";
    apptest::WriteBytes(other_, "another document");
  }
  void TearDown() override {
    DiscardBackgroundLayout();
    wordtest::WordFixture::TearDown();
  }
  static FakeWordScript Script() {
    FakeWordScript script;
    script.model = wordtest::Pages(2);
    return script;
  }
  // The conversion's side: a session opens the document and quits.
  static int32_t ConvertOpen(const fs::path& document) {
    std::unique_ptr<WordSession> session = MakeAutomationWordSession();
    EXPECT_TRUE(session->Create());
    const WordDocumentInfo info = session->Open(CString(document.string()));
    session->Quit();
    return info.pageCount;
  }
  fs::path dir_, document_, other_;
};

TEST_F(BackgroundLayout, APreparedDocumentIsLaidOutOnce) {
  FakeWord word(Script());
  StartBackgroundLayout(CString(document_.string()));
  // Next pressed again on the same document: still one layout.
  StartBackgroundLayout(CString(document_.string()));
  // The scripted layout is done at once; the benchmark waits for this.
  for (int i = 0; i < 1000 && !lw::word::PreparedLayoutDone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(lw::word::PreparedLayoutDone());
  EXPECT_EQ(ConvertOpen(document_), 2);
  ASSERT_EQ(word.record().opened.size(), 1u);
  EXPECT_EQ(word.record().opened[0], document_.string());
  // The conversion's Quit lets the prepared layout's files go.
  EXPECT_EQ(word.record().closes, 1);
  EXPECT_FALSE(lw::word::HasPreparedLayout());
  EXPECT_FALSE(lw::word::PreparedLayoutDone());

  // Taken once: the next conversion lays the document out itself.
  EXPECT_EQ(ConvertOpen(document_), 2);
  EXPECT_EQ(word.record().opened.size(), 2u);
}

TEST_F(BackgroundLayout, AChangedOrAnotherDocumentIsLaidOutAnew) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& document, const fs::path& other);
    bool convertOther;
  };
  const Case cases[] = {
      {"changed after Next", [](const fs::path& d, const fs::path&) { std::ofstream(d, std::ios::app) << " more"; },
       false},
      {"another document named",
       [](const fs::path&, const fs::path& o) { StartBackgroundLayout(CString(o.string())); }, true},
      {"Cancel", [](const fs::path&, const fs::path&) { DiscardBackgroundLayout(); }, false},
  };
  for (const Case& c : cases) {
    FakeWord word(Script());
    StartBackgroundLayout(CString(document_.string()));
    c.change(document_, other_);
    const fs::path converted = c.convertOther ? other_ : document_;
    EXPECT_EQ(ConvertOpen(converted), 2) << c.name;
    // The first layout was discarded (its backend closed) and the converted
    // document laid out for the conversion, once.
    const std::vector<std::string>& opened = word.record().opened;
    ASSERT_EQ(opened.size(), 2u) << c.name;
    EXPECT_EQ(opened[0], document_.string()) << c.name;
    EXPECT_EQ(opened[1], converted.string()) << c.name;
    EXPECT_EQ(word.record().closes, 2) << c.name;
    EXPECT_FALSE(lw::word::HasPreparedLayout()) << c.name;
  }
}

// A document that is not there is not prepared; the conversion reports it
// as it does without the background start.
TEST_F(BackgroundLayout, NothingIsPreparedForAMissingDocument) {
  FakeWord word(Script());
  StartBackgroundLayout(CString((dir_ / "missing.docx").string()));
  StartBackgroundLayout(CString());
  EXPECT_FALSE(lw::word::HasPreparedLayout());
  EXPECT_TRUE(word.record().opened.empty());
}

}  // namespace
