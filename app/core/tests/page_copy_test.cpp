// The word-processor procedures through the scripted word processor: the
// call trace of a document against one table, the page range, the copy of
// a page with its links, the header and footer step, page deletion, page
// numbering, and failures raised as the dispatch driver's exceptions.
#include "app/core/page_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/tests/word_test_support.h"
#include "platform/metafile/wmf_file.h"

namespace {

using lw::test::CallRecord;
using lw::test::FakeWord;
using lw::test::FakeWordScript;
using wordtest::OpenDocument;
using wordtest::Pages;
using wordtest::TakeClipboard;

// Short names for the flags of IDispatch::Invoke, which tell a property read, a property write and
// a method call apart when one dispid serves more than one of them, as 0x1C on View does.
constexpr WORD GET = DISPATCH_PROPERTYGET;
constexpr WORD PUT = DISPATCH_PROPERTYPUT;
constexpr WORD METHOD = DISPATCH_METHOD;

// One call as it should be recorded. An argument is its type followed by its value, such as "I4
// 1000", and one passed by reference is wrapped, as in "VARIANT*(I2 1)".
struct Expected {
  const char* object;
  DISPID dispid;
  WORD flags;
  std::vector<std::string> args;
};

// Runs to the longer of the two lists, so that calls left out and calls too many are both
// reported, and goes on after a difference. One extra call early on shifts the rest, so the first
// failure is the one to read.
void ExpectTrace(const std::vector<CallRecord>& calls, const std::vector<Expected>& expected) {
  const size_t n = std::max(calls.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= calls.size()) {
      ADD_FAILURE() << "call " << i << " missing: " << expected[i].object << " 0x" << std::hex << expected[i].dispid;
      continue;
    }
    if (i >= expected.size()) {
      ADD_FAILURE() << "call " << i << " not expected: " << calls[i].object << " 0x" << std::hex << calls[i].dispid;
      continue;
    }
    const CallRecord& c = calls[i];
    const Expected& e = expected[i];
    EXPECT_EQ(c.object, e.object) << "call " << i;
    EXPECT_EQ(c.dispid, e.dispid) << "call " << i << " on " << c.object;
    EXPECT_EQ(c.flags, e.flags) << "call " << i << " on " << c.object << " 0x" << std::hex << c.dispid;
    EXPECT_EQ(c.args, e.args) << "call " << i << " on " << c.object << " 0x" << std::hex << c.dispid;
  }
}

// The page range's own calls: the document's end, the page count there,
// the start, and the pages gone to.
std::vector<Expected> RangeCalls(int end, int page, int count) {
  std::vector<Expected> calls = {
      {"Document", 0x7D0, METHOD, {"VARIANT*(ERROR missing)", "VARIANT*(ERROR missing)"}},
      {"Range", 0x04, GET, {}},
      {"Selection", 0x64, METHOD, {"I4 " + std::to_string(end), "I4 " + std::to_string(end)}},
      {"Selection", 0x191, GET, {"I4 3"}},
      {"Selection", 0x64, METHOD, {"I4 0", "I4 0"}},
  };
  // Going to page p takes p - 1 steps, and a page before the last takes one more to find where the
  // next page starts. Page 2 of 2 gives 1 step, page 1 of 1 none, and page 2 of 3 gives 2.
  const int gotos = page - 1 + (page != count ? 1 : 0);
  for (int i = 0; i < gotos; ++i) {
    calls.push_back({"Selection", 0xAE, METHOD, {"I4 1"}});
    calls.push_back({"Range", 0x03, GET, {}});
  }
  return calls;
}

// The expected find step replaces two spaces with one. In the argument text the type is followed
// by one space of its own, so the first BSTR holds two spaces and the second holds one; the blanks
// must be kept exactly.
std::vector<Expected> FindCalls() {
  const std::string no = "VARIANT*(I2 0)";
  return {{"Selection", 0x106, GET, {}},
          {"Find", 0x1F, METHOD, {}},
          {"Find",
           0x1BC,
           METHOD,
           {"VARIANT*(BSTR   )", no, no, no, no, no, "VARIANT*(I2 1)", no, no, "VARIANT*(BSTR  )", "VARIANT*(I2 2)",
            no, no, no, no}}};
}

void Append(std::vector<Expected>& to, const std::vector<Expected>& more) { to.insert(to.end(), more.begin(), more.end()); }

// A two-page document with a different first page: page 2 copied (its
// first paragraph continues from page 1), then deleted, then page 1.
class WordCallTraceTest : public wordtest::WordFixture {};

// Page 2 goes first because deleting it leaves page 1's positions unchanged. The order of the
// calls is part of what is tested, down to repeated reads of the same property.
TEST_F(WordCallTraceTest, TwoPageDocumentThroughTheProcedures) {
  FakeWordScript script;
  script.model = Pages(2);
  script.model.pages[0].links = {"http://example.org/first"};
  script.model.pages[1].links = {"http://example.org/a", "mailto:b@example.org"};
  script.model.pages[1].continues_paragraph = true;
  script.paragraph_value = 6.0f;
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  word.clear_calls();

  CStringArray links2, links1;
  CopyPageAndLinks(open.app, open.doc, 2, -1, links2);
  DeletePageContent(open.app, open.doc, 2);
  CopyPageAndLinks(open.app, open.doc, 1, -1, links1);

  std::vector<Expected> expected = {
      {"Document", 0x44D, GET, {}},
      {"PageSetup", 0x74, PUT, {"I4 -1"}},
      {"Application", 0x05, GET, {}},
  };
  Append(expected, RangeCalls(2000, 2, 2));
  // Page 2's first paragraph begins on page 1, before position 1000, so its 0x6C value is read and
  // put to 0 for the time of the copy. The 6 read here is put back further down.
  Append(expected, {
                       {"Selection", 0x64, METHOD, {"I4 1000", "I4 2000"}},
                       {"Selection", 0x1FD, METHOD, {}},
                       {"Selection", 0x3B, GET, {}},
                       {"Paragraphs", 0x02, GET, {}},
                       {"Paragraphs", 0x03, GET, {}},
                       {"Paragraph", 0x00, GET, {}},
                       {"Range", 0x03, GET, {}},
                       {"Paragraph", 0x6C, GET, {}},
                       {"Paragraph", 0x6C, PUT, {"R4 0"}},
                   });
  Append(expected, FindCalls());
  // The range's start is put to 1000, the page's first position, before the 0x78 call, and the
  // paragraph's 6 is put back only after it. The page setup's flag, put to -1 at the start, goes
  // to 0 here for page 2; the trace of page 1 has no such step. The two links are then read by
  // index, from 1.
  Append(expected, {
                       {"Selection", 0x190, GET, {}},
                       {"PageSetup", 0x74, PUT, {"I4 0"}},
                       {"Range", 0x80, METHOD, {}},
                       {"Range", 0x03, PUT, {"I4 1000"}},
                       {"Range", 0x78, METHOD, {}},
                       {"Paragraph", 0x6C, PUT, {"R4 6"}},
                       {"Range", 0x9C, GET, {}},
                       {"Hyperlinks", 0x01, GET, {}},
                       {"Hyperlinks", 0x00, METHOD, {"VARIANT*(I2 1)"}},
                       {"Hyperlink", 0x44C, GET, {}},
                       {"Hyperlinks", 0x00, METHOD, {"VARIANT*(I2 2)"}},
                       {"Hyperlink", 0x44C, GET, {}},
                       // DeletePageContent(2)
                       {"Application", 0x05, GET, {}},
                   });
  Append(expected, RangeCalls(2000, 2, 2));
  Append(expected, {
                       {"Selection", 0x201, METHOD, {}},
                       {"Selection", 0x200, METHOD, {}},
                       {"Selection", 0x64, METHOD, {"I4 1000", "I4 2000"}},
                       {"Selection", 0x7F, METHOD, {"VARIANT*(I2 1)", "VARIANT*(I2 1)"}},
                       // CopyPageAndLinks(1): the paragraph starts on the page
                       {"Document", 0x44D, GET, {}},
                       {"PageSetup", 0x74, PUT, {"I4 -1"}},
                       {"Application", 0x05, GET, {}},
                   });
  // With page 2 gone the document ends at 1000 and its count is 1. Page 1 is now the last page, so
  // no step to a next page is needed and the range runs to the document's end.
  Append(expected, RangeCalls(1000, 1, 1));
  Append(expected, {
                       {"Selection", 0x64, METHOD, {"I4 0", "I4 1000"}},
                       {"Selection", 0x1FD, METHOD, {}},
                       {"Selection", 0x3B, GET, {}},
                       {"Paragraphs", 0x02, GET, {}},
                       {"Paragraphs", 0x03, GET, {}},
                       {"Paragraph", 0x00, GET, {}},
                       {"Range", 0x03, GET, {}},
                   });
  Append(expected, FindCalls());
  // Compared with page 2, the flag is not cleared and no paragraph value is put back, because none
  // was changed: page 1's first paragraph starts on the page itself.
  Append(expected, {
                       {"Selection", 0x190, GET, {}},
                       {"Range", 0x80, METHOD, {}},
                       {"Range", 0x03, PUT, {"I4 0"}},
                       {"Range", 0x78, METHOD, {}},
                       {"Range", 0x9C, GET, {}},
                       {"Hyperlinks", 0x01, GET, {}},
                       {"Hyperlinks", 0x00, METHOD, {"VARIANT*(I2 1)"}},
                       {"Hyperlink", 0x44C, GET, {}},
                   });
  ExpectTrace(word.calls(), expected);

  ASSERT_EQ(links2.GetSize(), 2);
  EXPECT_EQ(links2[0], "http://example.org/a");
  EXPECT_EQ(links2[1], "mailto:b@example.org");
  ASSERT_EQ(links1.GetSize(), 1);
  EXPECT_EQ(links1[0], "http://example.org/first");
  // The clipboard holds page 1's body.
  const auto picture = TakeClipboard();
  EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
  EXPECT_EQ(picture.x, 17000);
  EXPECT_EQ(picture.y, 24000);
}

class PageRangeTest : public wordtest::WordFixture {};

// Pages hold 1000 positions, so page p starts at (p - 1) * 1000. A page with a successor stops one
// short of that successor's start, as page 2 of 3 does at 1999, while the last page stops at the
// document's end, 3000.
TEST_F(PageRangeTest, RangesOfFirstMiddleAndLastPages) {
  struct Case {
    int pages, page;
    LONG start, stop;
  };
  const Case cases[] = {
      {1, 1, 0, 1000},     // the only page: to the document's end
      {3, 1, 0, 999},      // before the second page's start
      {3, 2, 1000, 1999},  // count different from p
      {3, 3, 2000, 3000},  // the last page: to the document's end
  };
  for (const Case& c : cases) {
    FakeWordScript script;
    script.model = Pages(c.pages);
    // Locals are destroyed in reverse order, so the selection and the document go before the
    // FakeWord that answers them. Keep this order of declaration.
    FakeWord word(script);
    OpenDocument open;
    ASSERT_TRUE(open.Open());
    Word::Selection selection(open.app.GetSelection());
    const WordPageRange r = GetPageRange(open.doc, selection, c.page);
    EXPECT_EQ(r.start, c.start) << c.page << " of " << c.pages;
    EXPECT_EQ(r.stop, c.stop) << c.page << " of " << c.pages;
  }
}

// A document numbered from 5: the adjusted page number of its end is 7,
// the number of pages and the physical page 3. Counting with the physical
// page copies and deletes every page once.
TEST_F(PageRangeTest, NumberingFromFiveConvertsEveryPageOnce) {
  FakeWordScript script;
  script.model = Pages(3, 5);
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  Word::Selection selection(open.app.GetSelection());
  selection.SetRange(3000, 3000);
  // The answer comes as a VARIANT, so it is converted to VT_I4 before lVal is read; lVal means
  // nothing while the variant holds another type.
  auto info = [&](LONG type) {
    COleVariant v(selection.GetInformation(type));
    v.ChangeType(VT_I4);
    return v.lVal;
  };
  EXPECT_EQ(info(Word::wdActiveEndAdjustedPageNumber), 7);
  EXPECT_EQ(info(Word::wdActiveEndPageNumber), 3);
  EXPECT_EQ(info(Word::wdNumberOfPagesInDocument), 3);

  const LONG n = info(Word::wdNumberOfPagesInDocument);
  std::vector<int32_t> copied;
  // n is read once, before pages go away. Counting down from it, page 3 is copied and deleted,
  // then page 2, and last page 1 is copied; deleting the last page leaves the numbers of the
  // earlier ones as they were.
  for (LONG i = n - 1; i >= 0; --i) {
    CStringArray links;
    CopyPageAndLinks(open.app, open.doc, i + 1, 0, links);
    const auto picture = TakeClipboard();
    ASSERT_FALSE(picture.bytes.empty());
    // The picture's rectangle marks its page.
    const auto parsed = lw::metafile::ParseWmf(picture.bytes.data(), picture.bytes.size());
    ASSERT_TRUE(parsed);
    // 0x041B is the metafile's rectangle record. The value at index 3 carries the page number in
    // these pictures, so the list shows which page was on the clipboard each time, and a page
    // copied twice or left out changes it.
    for (const auto& r : parsed->records)
      if (r.function == 0x041B) copied.push_back(parsed->sword(r, 3));
    if (i > 0) DeletePageContent(open.app, open.doc, i + 1);
  }
  EXPECT_EQ(copied, (std::vector<int32_t>{3, 2, 1}));
}

class HeaderFooterTest : public wordtest::WordFixture {};

// The header step: a SeekView that takes only the second time; a header
// of one character (its paragraph mark) has nothing to show.
TEST_F(HeaderFooterTest, SeekViewTakesTheSecondTimeAndEmptyHeadersAreOneCharacter) {
  FakeWordScript script;
  script.model = Pages(2);
  script.model.pages[0].texts[1].clear();
  script.model.pages[0].pictures[1] = {};
  script.seek_view_misses = 1;
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  Word::Window window(open.doc.GetActiveWindow());
  Word::Pane pane(window.GetActivePane());
  Word::View view(pane.GetView());
  Word::Selection selection(open.app.GetSelection());

  // Page 2 (the selection is at the document's end).
  selection.SetRange(2000, 2000);
  word.clear_calls();
  const CString header = SelectHeaderFooter(view, selection, Word::wdSeekCurrentPageHeader);
  EXPECT_EQ(header, "Header 2\r");
  // The view is put to 0 and then to 9. Reading it back shows that the first put of 9 missed, so 9
  // is put again, and then the header is selected and its text read.
  const std::vector<Expected> expected = {
      {"View", 0x1C, PUT, {"I4 0"}},      {"View", 0x1C, PUT, {"I4 9"}},       {"View", 0x1C, GET, {}},
      {"View", 0x1C, PUT, {"I4 9"}},      {"Selection", 0x20C, METHOD, {}},    {"Selection", 0x00, GET, {}},
  };
  ExpectTrace(word.calls(), expected);
  selection.Copy();
  EXPECT_EQ(TakeClipboard().y, 2000);

  const CString footer = SelectHeaderFooter(view, selection, Word::wdSeekCurrentPageFooter);
  EXPECT_EQ(footer, "Footer\r");
  selection.Copy();
  EXPECT_EQ(TakeClipboard().y, 1200);

  // Back to the main document; page 1's header is empty.
  view.SetSeekView(Word::wdSeekMainDocument);
  // The view has to leave the footer first, so that 0 is a position in the main text and the
  // selection lands on page 1.
  selection.SetRange(0, 0);
  const CString empty = SelectHeaderFooter(view, selection, Word::wdSeekCurrentPageHeader);
  EXPECT_EQ(empty.GetLength(), 1);
  // A copy with nothing to show leaves the clipboard empty.
  selection.Copy();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));
}

class WordFailureTest : public wordtest::WordFixture {};

TEST_F(WordFailureTest, RefusedCreationAndFailingAddAndMissingDocument) {
  {
    FakeWordScript script;
    script.refuse_creation = true;
    FakeWord word(script);
    Word::_Application app;
    COleException error;
    EXPECT_FALSE(app.CreateDispatch("Word.Application", &error));
  }
  {
    FakeWordScript script;
    script.model = Pages(1);
    script.fail_add = true;
    FakeWord word(script);
    OpenDocument open;
    bool raised = false;
    try {
      open.Open("/docs/unreadable.docx");
    } catch (COleDispatchException* e) {
      raised = true;
      EXPECT_NE(e->m_strDescription.Find("cannot be opened"), -1);
      // MFC throws its exceptions by pointer, so the catcher must call Delete, and has to read the
      // description before that.
      e->Delete();
    }
    EXPECT_TRUE(raised);
    ASSERT_EQ(word.record().opened.size(), 1u);
    EXPECT_EQ(word.record().opened[0], "/docs/unreadable.docx");
    // Without a document the selection is not there either.
    bool no_selection = false;
    try {
      open.app.GetSelection();
    } catch (COleDispatchException* e) {
      no_selection = true;
      e->Delete();
    }
    EXPECT_TRUE(no_selection);
  }
  // No registration at all: "Word.Application" is unknown.
  Word::_Application app;
  // The blocks above end the life of their FakeWord objects, which is why the name is unknown by
  // now.
  EXPECT_FALSE(app.CreateDispatch("Word.Application"));
}

TEST_F(WordFailureTest, QuitClosesTheBackendAndLaterCallsRaise) {
  FakeWordScript script;
  script.model = Pages(2);
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  COleVariant no_save(static_cast<SHORT>(0), VT_BOOL), empty1, empty2;
  open.app.Quit(&no_save, &empty1, &empty2);
  EXPECT_EQ(word.record().closes, 1);
  // The document's wrapper still exists after Quit, but what it calls is closed, so even reading
  // the page setup raises.
  bool raised = false;
  try {
    Word::PageSetup setup(open.doc.GetPageSetup());
  } catch (COleDispatchException* e) {
    raised = true;
    e->Delete();
  }
  EXPECT_TRUE(raised);
}

// The page setup answers for the page being converted, the last one of the
// working copy as it stands, and the DF flag reads back what was put.
TEST_F(WordFailureTest, PageSetupFollowsTheLastPageAndKeepsTheFlagPut) {
  FakeWordScript script;
  script.model = Pages(2);
  script.model.pages[1].setup.width = 842.0f;  // a landscape last page
  script.model.pages[1].setup.height = 595.0f;
  script.model.pages[1].setup.different_first = 1;
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  Word::PageSetup setup(open.doc.GetPageSetup());
  EXPECT_FLOAT_EQ(setup.GetPageWidth(), 842.0f);
  // The script's 1 reads back as -1, the value automation uses for true, so the flag should not be
  // compared with 1.
  EXPECT_EQ(setup.GetDifferentFirstPageHeaderFooter(), -1);
  setup.SetDifferentFirstPageHeaderFooter(0);
  EXPECT_EQ(setup.GetDifferentFirstPageHeaderFooter(), 0);
  // setup was fetched before the deletion and is not fetched again: with page 2 gone the same
  // object answers with page 1's width, 595 instead of 842.
  DeletePageContent(open.app, open.doc, 2);
  EXPECT_FLOAT_EQ(setup.GetPageWidth(), 595.0f);
  EXPECT_FLOAT_EQ(setup.GetTopMargin(), 90.0f);
  EXPECT_FLOAT_EQ(setup.GetHeaderDistance(), 36.0f);
  EXPECT_FLOAT_EQ(setup.GetFooterDistance(), 35.0f);

  Word::Window window(open.doc.GetActiveWindow());
  Word::Pane pane(window.GetActivePane());
  Word::Pages pages(pane.GetPages());
  Word::Page page(pages.Item(1));
  EXPECT_EQ(page.GetHeight(), 842);
  Word::Rectangles rects(page.GetRectangles());
  ASSERT_EQ(rects.GetCount(), 1);
  Word::Rectangle r(rects.Item(1));
  // In whole points the rectangle runs from 56 to 538 across a page 595 wide, and from 90, the top
  // margin, to 772 on a page 842 high.
  EXPECT_EQ(r.GetLeft(), 56);
  EXPECT_EQ(r.GetTop(), 90);
  EXPECT_EQ(r.GetWidth(), 482);
  EXPECT_EQ(r.GetHeight(), 682);
}

// A collection's members are 1..count; any other index raises, as Word's
// collections do.
TEST_F(WordFailureTest, CollectionsRefuseIndexesOutsideTheirMembers) {
  FakeWordScript script;
  script.model = Pages(2);
  FakeWord word(script);
  OpenDocument open;
  ASSERT_TRUE(open.Open());
  Word::Window window(open.doc.GetActiveWindow());
  Word::Pane pane(window.GetActivePane());
  Word::Pages pages(pane.GetPages());
  Word::Page first(pages.Item(1));
  Word::Rectangles rects(first.GetRectangles());
  // Returns true only for a dispatch exception whose text says the member does not exist, so a
  // failure for another reason does not pass as a refused index. The text is searched before
  // Delete frees it.
  const auto raises = [](const auto& call) {
    try {
      call();
    } catch (COleDispatchException* e) {
      const bool described = e->m_strDescription.Find("does not exist") != -1;
      e->Delete();
      return described;
    }
    return false;
  };
  for (const int index : {0, -1, 3}) {
    EXPECT_TRUE(raises([&] { Word::Page page(pages.Item(index)); })) << "page " << index;
  }
  EXPECT_TRUE(raises([&] { Word::Rectangle r(rects.Item(rects.GetCount() + 1)); }));
  EXPECT_TRUE(raises([&] { Word::Rectangle r(rects.Item(0)); }));
  Word::Page last(pages.Item(2));
  // The last valid index must pass through the same helper without raising, which shows that the
  // limit is the count itself and not one less.
  EXPECT_FALSE(raises([&] { Word::Rectangle r(rects.Item(rects.GetCount())); }));
}

}  // namespace
