// "Word.Application" driven directly through IDispatch by its dispatch IDs,
// over the scripted backend: creation and its refusal (over the office too,
// without soffice), Documents.Add, the page setup and the page count,
// selecting pages and going to the next, the header and footer views,
// copies to the clipboard as pictures, hyperlinks, paragraphs, deleting
// pages, Quit, and the failures a caller sees.
#include "platform/word/word_application.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"
#include "platform/gdi/gdi_types.h"
#include "platform/metafile/win_metafile.h"
#include "platform/word/word_dispids.h"
#include "testsupport/fake_word.h"
#include "testsupport/wmf_builder.h"

namespace {

namespace dispid = lw::word::dispid;
using lw::test::FakeWord;
using lw::test::FakeWordScript;
using lw::word::PageModel;
using lw::word::PagePicture;
using lw::word::WordPage;

constexpr WORD GET = DISPATCH_PROPERTYGET;
constexpr WORD PUT = DISPATCH_PROPERTYPUT;
constexpr WORD METHOD = DISPATCH_METHOD;

// ---------------------------------------------------------------------------
// Arguments and answers

VARIANT I4(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}
VARIANT R4(float v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_R4;
  out.fltVal = v;
  return out;
}
VARIANT Bool(bool v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BOOL;
  out.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}
VARIANT Text(const std::string& text) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = lw::com::bstr_from_utf8(text);
  return out;
}
// An optional argument left out.
VARIANT Missing() {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_ERROR;
  out.scode = DISP_E_PARAMNOTFOUND;
  return out;
}

// What one call answered: its status, its value and, for DISP_E_EXCEPTION,
// the description.
struct Answer {
  HRESULT hr = S_OK;
  VARIANT value;
  std::string description;

  Answer() { VariantInit(&value); }
  Answer(Answer&& other) noexcept : hr(other.hr), value(other.value), description(std::move(other.description)) {
    VariantInit(&other.value);
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { VariantClear(&value); }

  LONG i4() const {
    EXPECT_EQ(value.vt, VT_I4);
    return value.vt == VT_I4 ? value.lVal : -12345;
  }
  float r4() const {
    EXPECT_EQ(value.vt, VT_R4);
    return value.vt == VT_R4 ? value.fltVal : -12345.0f;
  }
  std::string text() const {
    EXPECT_EQ(value.vt, VT_BSTR);
    return value.vt == VT_BSTR ? lw::com::bstr_utf8(value.bstrVal) : "";
  }
  // The object answered, with a reference of its own.
  CComPtr<IDispatch> object() const {
    EXPECT_EQ(value.vt, VT_DISPATCH);
    CComPtr<IDispatch> out;
    if (value.vt == VT_DISPATCH) out = value.pdispVal;
    return out;
  }
};

// Invokes a member with its arguments in their natural order (a put's
// value is the named DISPID_PROPERTYPUT argument, as the dispatch driver
// passes it).
Answer Call(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> args = {}) {
  Answer answer;
  if (!object) {
    ADD_FAILURE() << "no object for member 0x" << std::hex << member;
    answer.hr = E_POINTER;
    return answer;
  }
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags == PUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT arg_error = 0;
  answer.hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &answer.value, &exception,
                             &arg_error);
  if (answer.hr == DISP_E_EXCEPTION) answer.description = lw::com::bstr_utf8(exception.bstrDescription);
  lw::com::ClearExcepInfo(&exception);
  for (VARIANT& v : reversed) VariantClear(&v);
  return answer;
}

// A member that answers an object; null (and a failure) when it does not.
CComPtr<IDispatch> Get(IDispatch* object, DISPID member, std::vector<VARIANT> args = {}) {
  const Answer answer = Call(object, member, GET, std::move(args));
  EXPECT_EQ(answer.hr, S_OK) << "member 0x" << std::hex << member << ": " << answer.description;
  return answer.hr == S_OK ? answer.object() : CComPtr<IDispatch>();
}

// ---------------------------------------------------------------------------
// Pages

// A picture of w by h (0.01 mm) holding one rectangle whose corner marks it.
PagePicture Picture(int32_t w, int32_t h, int16_t mark) {
  testsupport::WmfBuilder b;
  b.set_map_mode(MM_ANISOTROPIC).set_window_org(0, 0).set_window_ext(1000, 1000).rectangle(mark, mark, 500, 500);
  PagePicture p;
  p.data = b.build();
  p.width = w;
  p.height = h;
  return p;
}

// Pages 1..n numbered from `first_number`, A4 portrait, each with a body, a
// header and a footer picture marked by the page, and the header's text.
PageModel Pages(int n, int first_number = 1) {
  PageModel model;
  for (int i = 0; i < n; ++i) {
    WordPage page;
    page.number = first_number + i;
    page.setup = {595.0f, 842.0f, 90.0f, 70.0f, 56.0f, 57.0f, 36.0f, 35.0f, 0};
    page.rects = {{56, 90, 482, 682}};
    page.pictures[0] = Picture(17000, 24000, static_cast<int16_t>(i + 1));
    page.pictures[1] = Picture(17000, 2000, static_cast<int16_t>(100 + i));
    page.pictures[2] = Picture(17000, 1200, static_cast<int16_t>(200 + i));
    page.texts[1] = "Header " + std::to_string(i + 1);
    page.texts[2] = "Footer";
    model.pages.push_back(std::move(page));
  }
  return model;
}

// The picture on the clipboard: its extents and the corner of the
// rectangle that marks it; mm is 0 when the clipboard holds none.
struct Clipboard {
  LONG mm = 0, x = 0, y = 0;
  int mark = -1;
  std::vector<uint8_t> bytes;
};
Clipboard TakeClipboard() {
  Clipboard out;
  if (!OpenClipboard(nullptr)) return out;
  HANDLE h = GetClipboardData(CF_METAFILEPICT);
  const auto* pict = h ? static_cast<const METAFILEPICT*>(GlobalLock(h)) : nullptr;
  if (pict) {
    out.mm = pict->mm;
    out.x = pict->xExt;
    out.y = pict->yExt;
    out.bytes.resize(GetMetaFileBitsEx(pict->hMF, 0, nullptr));
    GetMetaFileBitsEx(pict->hMF, static_cast<UINT>(out.bytes.size()), out.bytes.data());
    GlobalUnlock(h);
  }
  CloseClipboard();
  // The rectangle (META_RECTANGLE: bottom, right, top, left) is the last
  // record before the end.
  if (out.bytes.size() >= 22 + 14) {
    int16_t left = 0;
    std::memcpy(&left, out.bytes.data() + out.bytes.size() - 6 - 2, 2);
    out.mark = left;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The fixture: the application made through its ProgID, a document added.

class WordApplicationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    doc_.Release();
    app_.Release();
    word_.reset();
    lw::ResetClipboard();
    lw::com::ResetComState();
  }

  // Registers the scripted word processor and creates the application.
  void Start(FakeWordScript script) {
    word_ = std::make_unique<FakeWord>(std::move(script));
    ASSERT_EQ(Create(&app_), S_OK);
  }
  static HRESULT Create(IDispatch** app) {
    CLSID clsid{};
    const HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(lw::word::kWordProgId), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, app);
  }
  // Documents.Add(template, NewTemplate, DocumentType, Visible), as the
  // converter makes its working copy.
  Answer Add(const std::string& path = "/docs/input.docx") {
    CComPtr<IDispatch> documents = Get(app_, dispid::application::kDocuments);
    return Call(documents, dispid::documents::kAdd, METHOD, {Text(path), Bool(false), I4(0), Missing()});
  }
  // Starts over `model` with its document added and active.
  void Open(PageModel model) {
    FakeWordScript script;
    script.model = std::move(model);
    Start(std::move(script));
    ASSERT_EQ(Add().hr, S_OK);
    doc_ = Get(app_, dispid::application::kActiveDocument);
    ASSERT_TRUE(doc_);
  }
  CComPtr<IDispatch> Selection() { return Get(app_, dispid::application::kSelection); }
  CComPtr<IDispatch> Pane() {
    return Get(Get(doc_, dispid::document::kActiveWindow), dispid::window::kActivePane);
  }
  CComPtr<IDispatch> View() { return Get(Pane(), dispid::pane::kView); }
  LONG Information(LONG type) { return Call(Selection(), dispid::selection::kInformation, GET, {I4(type)}).i4(); }
  void SetRange(LONG start, LONG end) {
    ASSERT_EQ(Call(Selection(), dispid::selection::kSetRange, METHOD, {I4(start), I4(end)}).hr, S_OK);
  }
  HRESULT Seek(LONG view) { return Call(View(), dispid::view::kSeekView, PUT, {I4(view)}).hr; }

  std::unique_ptr<FakeWord> word_;
  CComPtr<IDispatch> app_;
  CComPtr<IDispatch> doc_;
};

// ---------------------------------------------------------------------------
// Creation and the application

TEST_F(WordApplicationTest, CreatedByItsProgIdAndAnswersAsAnApplication) {
  FakeWordScript script;
  script.model = Pages(1);
  Start(std::move(script));
  EXPECT_EQ(Call(app_, dispid::application::kVersion, GET).text(), "16.0");
  EXPECT_EQ(Call(app_, dispid::application::kVisible, GET).value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(app_, dispid::application::kVisible, PUT, {Bool(false)}).hr, S_OK);
  EXPECT_EQ(Call(app_, dispid::application::kVisible, GET).value.boolVal, VARIANT_FALSE);
  // A property read as a method call answers as a get.
  EXPECT_EQ(Call(app_, dispid::application::kVersion, METHOD).text(), "16.0");
  // Calls are by dispatch ID only, and an unknown one is no member.
  LPOLESTR name = const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(u"Documents"));
  DISPID id = 0;
  EXPECT_EQ(app_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Call(app_, 0x7777, GET).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(app_, dispid::application::kQuit, GET).hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(WordApplicationTest, RefusedCreationAndNoRegistration) {
  {
    FakeWordScript script;
    script.refuse_creation = true;
    FakeWord word(std::move(script));
    CComPtr<IDispatch> app;
    // The server could not be started.
    EXPECT_EQ(Create(&app), static_cast<HRESULT>(0x80080005u));
    EXPECT_FALSE(app);
  }
  // Revoked with the fake: "Word.Application" is unknown.
  CComPtr<IDispatch> app;
  EXPECT_TRUE(FAILED(Create(&app)));
  EXPECT_FALSE(app);
}

// Over LibreOffice, creation fails when soffice is not on PATH.
TEST_F(WordApplicationTest, OverTheOfficeWithoutSofficeOnPathThereIsNoApplication) {
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  const DWORD cookie = lw::word::RegisterLibreOfficeWord();
  CComPtr<IDispatch> app;
  const HRESULT hr = Create(&app);
  setenv("PATH", saved.c_str(), 1);
  lw::word::RevokeWordApplication(cookie);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80080005u));
  EXPECT_FALSE(app);
}

// ---------------------------------------------------------------------------
// Documents.Add

TEST_F(WordApplicationTest, AddOpensTheTemplateOnceThroughTheBackend) {
  FakeWordScript script;
  script.model = Pages(2);
  Start(std::move(script));
  // Before a document is added, the document and the selection are not there.
  for (const DISPID member : {dispid::application::kActiveDocument, dispid::application::kSelection}) {
    const Answer none = Call(app_, member, GET);
    EXPECT_EQ(none.hr, DISP_E_EXCEPTION);
    EXPECT_NE(none.description.find("no document is open"), std::string::npos) << none.description;
  }
  const Answer added = Add("/docs/report.docx");
  ASSERT_EQ(added.hr, S_OK) << added.description;
  EXPECT_TRUE(added.object());
  EXPECT_EQ(word_->record().opened, (std::vector<std::string>{"/docs/report.docx"}));
  const Answer again = Add("/docs/other.docx");
  EXPECT_EQ(again.hr, DISP_E_EXCEPTION);
  EXPECT_NE(again.description.find("open already"), std::string::npos) << again.description;
  EXPECT_EQ(word_->record().opened.size(), 1u);
}

TEST_F(WordApplicationTest, AddFailuresAreDescribedDispatchExceptions) {
  struct Case {
    const char* name;
    bool fail_open;
    int pages;
    std::string path;
    const char* described;
  };
  const Case cases[] = {
      {"no template", false, 1, "", "needs the document it is made from"},
      {"backend refuses", true, 1, "/docs/unreadable.docx", "cannot be opened: the script refuses the document"},
      {"no pages", false, 0, "/docs/empty.docx", "has no pages"},
  };
  for (const Case& c : cases) {
    FakeWordScript script;
    script.model = Pages(c.pages);
    script.fail_add = c.fail_open;
    Start(std::move(script));
    const Answer added = Add(c.path);
    EXPECT_EQ(added.hr, DISP_E_EXCEPTION) << c.name;
    EXPECT_NE(added.description.find(c.described), std::string::npos) << c.name << ": " << added.description;
    if (c.fail_open) {
      EXPECT_EQ(word_->record().opened, (std::vector<std::string>{c.path}));
    }
    // Nothing is open after a failed add.
    EXPECT_EQ(Call(app_, dispid::application::kSelection, GET).hr, DISP_E_EXCEPTION) << c.name;
    app_.Release();
    word_.reset();
  }
}

// ---------------------------------------------------------------------------
// The page setup, the pages and their count

// The page setup answers for the page being converted, the last one of the
// document as it stands, and the different-first-page flag reads back what
// was put.
TEST_F(WordApplicationTest, PageSetupFollowsTheLastPageAndKeepsTheFlagPut) {
  PageModel model = Pages(2);
  model.pages[1].setup = {842.0f, 595.0f, 72.0f, 71.0f, 50.0f, 51.0f, 30.0f, 29.0f, 1};  // a landscape last page
  Open(std::move(model));
  CComPtr<IDispatch> setup = Get(doc_, dispid::document::kPageSetup);
  const std::pair<DISPID, float> landscape[] = {
      {dispid::page_setup::kPageWidth, 842.0f},   {dispid::page_setup::kPageHeight, 595.0f},
      {dispid::page_setup::kTopMargin, 72.0f},    {dispid::page_setup::kBottomMargin, 71.0f},
      {dispid::page_setup::kLeftMargin, 50.0f},   {dispid::page_setup::kRightMargin, 51.0f},
      {dispid::page_setup::kHeaderDistance, 30.0f}, {dispid::page_setup::kFooterDistance, 29.0f},
  };
  for (const auto& [member, value] : landscape) {
    EXPECT_FLOAT_EQ(Call(setup, member, GET).r4(), value) << "member 0x" << std::hex << member;
  }
  EXPECT_EQ(Call(setup, dispid::page_setup::kDifferentFirstPageHeaderFooter, GET).i4(), -1);
  EXPECT_EQ(Call(setup, dispid::page_setup::kDifferentFirstPageHeaderFooter, PUT, {I4(0)}).hr, S_OK);
  EXPECT_EQ(Call(setup, dispid::page_setup::kDifferentFirstPageHeaderFooter, GET).i4(), 0);
  EXPECT_EQ(Call(setup, dispid::page_setup::kPageWidth, PUT, {R4(100.0f)}).hr, DISP_E_MEMBERNOTFOUND);

  // With the last page deleted, the first is the one being converted.
  SetRange(1000, 2000);
  EXPECT_EQ(Call(Selection(), dispid::selection::kDelete, METHOD, {Missing(), Missing()}).i4(), 1);
  EXPECT_FLOAT_EQ(Call(setup, dispid::page_setup::kPageWidth, GET).r4(), 595.0f);
  EXPECT_FLOAT_EQ(Call(setup, dispid::page_setup::kTopMargin, GET).r4(), 90.0f);
  EXPECT_FLOAT_EQ(Call(setup, dispid::page_setup::kHeaderDistance, GET).r4(), 36.0f);
  EXPECT_FLOAT_EQ(Call(setup, dispid::page_setup::kFooterDistance, GET).r4(), 35.0f);
  // The flag put stays put.
  EXPECT_EQ(Call(setup, dispid::page_setup::kDifferentFirstPageHeaderFooter, GET).i4(), 0);
}

TEST_F(WordApplicationTest, PagesTellTheirHeightAndRectangles) {
  PageModel model = Pages(2);
  model.pages[1].setup.height = 595.4f;
  model.pages[1].rects = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  Open(std::move(model));
  CComPtr<IDispatch> pages = Get(Pane(), dispid::pane::kPages);
  CComPtr<IDispatch> first = Get(pages, dispid::pages::kItem, {I4(1)});
  EXPECT_EQ(Call(first, dispid::page::kHeight, GET).i4(), 842);
  CComPtr<IDispatch> second = Get(pages, dispid::pages::kItem, {I4(2)});
  EXPECT_EQ(Call(second, dispid::page::kHeight, GET).i4(), 595);  // whole points
  CComPtr<IDispatch> rects = Get(second, dispid::page::kRectangles);
  ASSERT_EQ(Call(rects, dispid::rectangles::kCount, GET).i4(), 2);
  CComPtr<IDispatch> r = Get(rects, dispid::rectangles::kItem, {I4(2)});
  EXPECT_EQ(Call(r, dispid::rectangle::kLeft, GET).i4(), 50);
  EXPECT_EQ(Call(r, dispid::rectangle::kTop, GET).i4(), 60);
  EXPECT_EQ(Call(r, dispid::rectangle::kWidth, GET).i4(), 70);
  EXPECT_EQ(Call(r, dispid::rectangle::kHeight, GET).i4(), 80);

  // A page deleted since it was taken no longer answers.
  SetRange(1000, 2000);
  ASSERT_EQ(Call(Selection(), dispid::selection::kDelete, METHOD, {Missing(), Missing()}).hr, S_OK);
  const Answer gone = Call(second, dispid::page::kHeight, GET);
  EXPECT_EQ(gone.hr, DISP_E_EXCEPTION);
  EXPECT_NE(gone.description.find("no longer exists"), std::string::npos) << gone.description;
}

// A collection's members are 1..count; any other index raises, as Word's
// collections do.
TEST_F(WordApplicationTest, CollectionsRefuseIndexesOutsideTheirMembers) {
  PageModel model = Pages(2);
  model.pages[0].links = {"http://example.org/one"};
  Open(std::move(model));
  CComPtr<IDispatch> pages = Get(Pane(), dispid::pane::kPages);
  CComPtr<IDispatch> rects = Get(Get(pages, dispid::pages::kItem, {I4(1)}), dispid::page::kRectangles);
  CComPtr<IDispatch> links = Get(Get(doc_, dispid::document::kRange, {Missing(), Missing()}), dispid::range::kHyperlinks);
  struct Case {
    const char* collection;
    IDispatch* object;
    DISPID item;
    LONG index;
    bool exists;
  };
  const Case cases[] = {
      {"pages", pages, dispid::pages::kItem, 0, false},        {"pages", pages, dispid::pages::kItem, -1, false},
      {"pages", pages, dispid::pages::kItem, 3, false},        {"pages", pages, dispid::pages::kItem, 2, true},
      {"rectangles", rects, dispid::rectangles::kItem, 0, false}, {"rectangles", rects, dispid::rectangles::kItem, 2, false},
      {"rectangles", rects, dispid::rectangles::kItem, 1, true},  {"hyperlinks", links, dispid::hyperlinks::kItem, 2, false},
      {"hyperlinks", links, dispid::hyperlinks::kItem, 1, true},
  };
  for (const Case& c : cases) {
    const Answer item = Call(c.object, c.item, METHOD, {I4(c.index)});
    if (c.exists) {
      EXPECT_EQ(item.hr, S_OK) << c.collection << " " << c.index;
      EXPECT_EQ(item.value.vt, VT_DISPATCH) << c.collection << " " << c.index;
    } else {
      EXPECT_EQ(item.hr, DISP_E_EXCEPTION) << c.collection << " " << c.index;
      EXPECT_NE(item.description.find("does not exist"), std::string::npos) << item.description;
    }
  }
}

// ---------------------------------------------------------------------------
// Selecting pages

// Positions are the stand-in's own, a page to each kPageSpan: the document's
// range ends at count * kPageSpan, and the selection's information tells
// the page its end is on, the page's own number and the count.
TEST_F(WordApplicationTest, SelectionInformationFollowsItsEnd) {
  Open(Pages(3, 5));  // numbered from 5
  CComPtr<IDispatch> whole = Get(doc_, dispid::document::kRange, {Missing(), Missing()});
  EXPECT_EQ(Call(whole, dispid::range::kStart, GET).i4(), 0);
  EXPECT_EQ(Call(whole, dispid::range::kEnd, GET).i4(), 3000);
  struct Case {
    LONG start, end;
    LONG page, number;
  };
  const Case cases[] = {
      {0, 0, 1, 5},        {0, 999, 1, 5},       {500, 1000, 2, 6}, {1999, 1999, 2, 6},
      {3000, 3000, 3, 7},  {-40, 99999, 3, 7},  // clamped to the document
  };
  for (const Case& c : cases) {
    SetRange(c.start, c.end);
    EXPECT_EQ(Information(lw::word::kActiveEndPageNumber), c.page) << c.start << ".." << c.end;
    EXPECT_EQ(Information(lw::word::kActiveEndAdjustedPageNumber), c.number) << c.start << ".." << c.end;
    EXPECT_EQ(Information(lw::word::kNumberOfPagesInDocument), 3);
  }
  CComPtr<IDispatch> range = Get(Selection(), dispid::selection::kRange);
  EXPECT_EQ(Call(range, dispid::range::kStart, GET).i4(), 0);
  EXPECT_EQ(Call(range, dispid::range::kEnd, GET).i4(), 3000);
  const Answer other = Call(Selection(), dispid::selection::kInformation, GET, {I4(99)});
  EXPECT_EQ(other.hr, DISP_E_EXCEPTION);
}

// GoToNext(page) moves to the start of the next page and stays on the last.
TEST_F(WordApplicationTest, GoToNextPageStopsAtTheLast) {
  Open(Pages(3));
  CComPtr<IDispatch> selection = Selection();
  SetRange(1500, 2500);
  std::vector<LONG> starts;
  for (int i = 0; i < 3; ++i) {
    const Answer went = Call(selection, dispid::selection::kGoToNext, METHOD, {I4(lw::word::kGoToPage)});
    ASSERT_EQ(went.hr, S_OK) << went.description;
    starts.push_back(Call(went.object(), dispid::range::kStart, GET).i4());
  }
  EXPECT_EQ(starts, (std::vector<LONG>{2000, 2000, 2000}));
  EXPECT_EQ(Information(lw::word::kActiveEndPageNumber), 3);
  SetRange(0, 0);
  Call(selection, dispid::selection::kGoToNext, METHOD, {I4(lw::word::kGoToPage)});
  EXPECT_EQ(Information(lw::word::kActiveEndPageNumber), 2);
  const Answer line = Call(selection, dispid::selection::kGoToNext, METHOD, {I4(3)});
  EXPECT_EQ(line.hr, DISP_E_EXCEPTION);
  EXPECT_NE(line.description.find("Only pages"), std::string::npos) << line.description;
}

// ---------------------------------------------------------------------------
// Headers and footers

TEST_F(WordApplicationTest, SeekViewPutsTheSelectionInThePagesHeaderOrFooter) {
  PageModel model = Pages(2);
  model.pages[0].texts[1].clear();  // page 1 has no header
  model.pages[0].pictures[1] = {};
  Open(std::move(model));
  CComPtr<IDispatch> view = View();
  CComPtr<IDispatch> selection = Selection();
  const auto text = [&] { return Call(selection, dispid::selection::kText, GET).text(); };
  EXPECT_EQ(text(), "\r");  // the main story's text is not kept

  struct Case {
    LONG position;
    LONG seek;
    std::string text;
    LONG page;
  };
  const Case cases[] = {
      {1200, lw::word::kSeekCurrentPageHeader, "Header 2\r", 2},
      {1200, lw::word::kSeekCurrentPageFooter, "Footer\r", 2},
      {0, lw::word::kSeekCurrentPageHeader, "\r", 1},  // an empty header is its paragraph mark
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Seek(lw::word::kSeekMainDocument), S_OK);
    SetRange(c.position, c.position);
    ASSERT_EQ(Seek(c.seek), S_OK);
    EXPECT_EQ(Call(view, dispid::view::kSeekView, GET).i4(), c.seek);
    EXPECT_EQ(text(), c.text) << c.position << " view " << c.seek;
    EXPECT_EQ(Information(lw::word::kActiveEndPageNumber), c.page);
    // The whole story of a header stays in it.
    ASSERT_EQ(Call(selection, dispid::selection::kWholeStory, METHOD).hr, S_OK);
    EXPECT_EQ(text(), c.text);
  }
  // Header to footer keeps the page; back to the main document goes to its start.
  ASSERT_EQ(Seek(lw::word::kSeekCurrentPageFooter), S_OK);
  EXPECT_EQ(text(), "Footer\r");
  EXPECT_EQ(Information(lw::word::kActiveEndPageNumber), 1);
  ASSERT_EQ(Seek(lw::word::kSeekMainDocument), S_OK);
  EXPECT_EQ(Call(view, dispid::view::kSeekView, GET).i4(), lw::word::kSeekMainDocument);
  EXPECT_EQ(text(), "\r");
  EXPECT_EQ(Call(Get(selection, dispid::selection::kRange), dispid::range::kStart, GET).i4(), 0);

  const Answer other = Call(view, dispid::view::kSeekView, PUT, {I4(5)});
  EXPECT_EQ(other.hr, DISP_E_EXCEPTION);
  EXPECT_NE(other.description.find("not available"), std::string::npos) << other.description;
}

// A scripted word processor whose SeekView takes only the second time: the
// first put answers as done but leaves the view where it was.
TEST_F(WordApplicationTest, ASeekViewThatDoesNotTakeLeavesTheView) {
  FakeWordScript script;
  script.model = Pages(1);
  script.seek_view_misses = 1;
  Start(std::move(script));
  ASSERT_EQ(Add().hr, S_OK);
  doc_ = Get(app_, dispid::application::kActiveDocument);
  CComPtr<IDispatch> view = View();
  EXPECT_EQ(Seek(lw::word::kSeekCurrentPageHeader), S_OK);
  EXPECT_EQ(Call(view, dispid::view::kSeekView, GET).i4(), lw::word::kSeekMainDocument);
  EXPECT_EQ(Seek(lw::word::kSeekCurrentPageHeader), S_OK);
  EXPECT_EQ(Call(view, dispid::view::kSeekView, GET).i4(), lw::word::kSeekCurrentPageHeader);
  EXPECT_EQ(Call(Selection(), dispid::selection::kText, GET).text(), "Header 1\r");
}

// ---------------------------------------------------------------------------
// Copies

// A copy puts the picture of the selection's story on its page on the
// clipboard as CF_METAFILEPICT in 0.01 mm; a story with no picture leaves
// the clipboard empty.
TEST_F(WordApplicationTest, CopyPutsTheStorysPictureOnTheClipboard) {
  PageModel model = Pages(3);
  model.pages[2].pictures[2] = {};  // page 3 has no footer
  Open(std::move(model));
  CComPtr<IDispatch> selection = Selection();
  struct Case {
    LONG position;
    LONG seek;
    LONG height;  // 0: nothing on the clipboard
    int mark;
  };
  const Case cases[] = {
      {0, lw::word::kSeekMainDocument, 24000, 1},
      {2500, lw::word::kSeekMainDocument, 24000, 3},
      {1000, lw::word::kSeekCurrentPageHeader, 2000, 101},
      {1000, lw::word::kSeekCurrentPageFooter, 1200, 201},
      {2000, lw::word::kSeekCurrentPageFooter, 0, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Seek(lw::word::kSeekMainDocument), S_OK);
    SetRange(c.position, c.position);
    if (c.seek != lw::word::kSeekMainDocument) {
      ASSERT_EQ(Seek(c.seek), S_OK);
    }
    ASSERT_EQ(Call(selection, dispid::selection::kCopy, METHOD).hr, S_OK);
    const Clipboard clip = TakeClipboard();
    if (c.height == 0) {
      EXPECT_EQ(clip.mm, 0) << c.position << " view " << c.seek;
      continue;
    }
    EXPECT_EQ(clip.mm, MM_ANISOTROPIC);
    EXPECT_EQ(clip.x, 17000);
    EXPECT_EQ(clip.y, c.height) << c.position << " view " << c.seek;
    EXPECT_EQ(clip.mark, c.mark) << c.position << " view " << c.seek;
  }
  // A range copies the body of the page it starts on.
  ASSERT_EQ(Seek(lw::word::kSeekMainDocument), S_OK);
  CComPtr<IDispatch> range = Get(doc_, dispid::document::kRange, {I4(1000), I4(2999)});
  ASSERT_EQ(Call(range, dispid::range::kCopy, METHOD).hr, S_OK);
  EXPECT_EQ(TakeClipboard().mark, 2);
}

// A placeable metafile goes on the clipboard without its placeable header;
// a picture that is there but cannot be read fails the copy rather than
// passing for an empty page.
TEST_F(WordApplicationTest, CopyDropsThePlaceableHeaderAndFailsOnAnUnreadablePicture) {
  PageModel model = Pages(2);
  const std::vector<uint8_t> plain = model.pages[0].pictures[0].data;
  testsupport::WmfBuilder placeable;
  placeable.placeable(0, 0, 1000, 1000, 1440)
      .set_map_mode(MM_ANISOTROPIC)
      .set_window_org(0, 0)
      .set_window_ext(1000, 1000)
      .rectangle(1, 1, 500, 500);
  model.pages[0].pictures[0].data = placeable.build();
  ASSERT_EQ(model.pages[0].pictures[0].data.size(), plain.size() + 22);
  model.pages[1].pictures[0].data.clear();
  model.pages[1].pictures[0].path = "/nonexistent/page-2.wmf";
  Open(std::move(model));
  CComPtr<IDispatch> selection = Selection();
  ASSERT_EQ(Call(selection, dispid::selection::kCopy, METHOD).hr, S_OK);
  EXPECT_EQ(TakeClipboard().bytes, plain);

  SetRange(1000, 1000);
  const Answer failed = Call(selection, dispid::selection::kCopy, METHOD);
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_NE(failed.description.find("cannot be made"), std::string::npos) << failed.description;
  EXPECT_EQ(TakeClipboard().mm, 0);
}

// ---------------------------------------------------------------------------
// Hyperlinks and paragraphs

TEST_F(WordApplicationTest, HyperlinksOfTheRangesPagesInOrder) {
  PageModel model = Pages(3);
  model.pages[0].links = {"http://example.org/one", "mailto:someone@example.org"};
  model.pages[2].links = {"https://example.com/three"};
  Open(std::move(model));
  struct Case {
    LONG start, end;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {0, 999, {"http://example.org/one", "mailto:someone@example.org"}},
      {1000, 1999, {}},
      {1000, 3000, {"https://example.com/three"}},
      {0, 3000, {"http://example.org/one", "mailto:someone@example.org", "https://example.com/three"}},
      {2000, 2000, {"https://example.com/three"}},  // an empty range: the page it is on
  };
  for (const Case& c : cases) {
    CComPtr<IDispatch> links =
        Get(Get(doc_, dispid::document::kRange, {I4(c.start), I4(c.end)}), dispid::range::kHyperlinks);
    const LONG count = Call(links, dispid::hyperlinks::kCount, GET).i4();
    std::vector<std::string> addresses;
    for (LONG i = 1; i <= count; ++i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I2;  // as the converter passes it
      index.iVal = static_cast<SHORT>(i);
      addresses.push_back(Call(Get(links, dispid::hyperlinks::kItem, {index}), dispid::hyperlink::kAddress, GET).text());
    }
    EXPECT_EQ(addresses, c.addresses) << c.start << ".." << c.end;
  }
}

// A page's first paragraph that began on the page before starts before the
// page; an indent put on it reads back, others read the script's value.
TEST_F(WordApplicationTest, ParagraphsOfTheSelection) {
  PageModel model = Pages(3);
  model.pages[1].continues_paragraph = true;
  FakeWordScript script;
  script.model = std::move(model);
  script.paragraph_value = 12.5f;
  Start(std::move(script));
  ASSERT_EQ(Add().hr, S_OK);
  CComPtr<IDispatch> selection = Selection();
  struct Case {
    LONG start, end;
    LONG count, first_start;
  };
  const Case cases[] = {
      {0, 999, 1, 0}, {1000, 1999, 1, 999}, {2000, 2999, 1, 2000}, {0, 3000, 3, 0}, {1500, 1500, 1, 1000},
  };
  for (const Case& c : cases) {
    SetRange(c.start, c.end);
    CComPtr<IDispatch> paragraphs = Get(selection, dispid::selection::kParagraphs);
    EXPECT_EQ(Call(paragraphs, dispid::paragraphs::kCount, GET).i4(), c.count) << c.start << ".." << c.end;
    CComPtr<IDispatch> first = Get(paragraphs, dispid::paragraphs::kFirst);
    EXPECT_EQ(Call(Get(first, dispid::paragraph::kRange), dispid::range::kStart, GET).i4(), c.first_start)
        << c.start << ".." << c.end;
  }
  SetRange(1000, 1999);
  CComPtr<IDispatch> first = Get(Get(selection, dispid::selection::kParagraphs), dispid::paragraphs::kFirst);
  EXPECT_FLOAT_EQ(Call(first, dispid::paragraph::kFirstLineIndent, GET).r4(), 12.5f);
  EXPECT_EQ(Call(first, dispid::paragraph::kFirstLineIndent, PUT, {R4(-3.0f)}).hr, S_OK);
  SetRange(1000, 1999);
  CComPtr<IDispatch> again = Get(Get(selection, dispid::selection::kParagraphs), dispid::paragraphs::kFirst);
  EXPECT_FLOAT_EQ(Call(again, dispid::paragraph::kFirstLineIndent, GET).r4(), -3.0f);

  // A find and replace changes nothing the pictures show: nothing is found.
  CComPtr<IDispatch> find = Get(selection, dispid::selection::kFind);
  EXPECT_EQ(Call(find, dispid::find::kClearFormatting, METHOD).hr, S_OK);
  EXPECT_EQ(Call(find, dispid::find::kExecute, METHOD, {Text("  ")}).value.boolVal, VARIANT_FALSE);
  EXPECT_EQ(Call(find, dispid::find::kExecute, METHOD, std::vector<VARIANT>(16, Missing())).hr,
            DISP_E_BADPARAMCOUNT);
}

// ---------------------------------------------------------------------------
// Deleting pages

// A deletion takes every page the selection covers whole (its last
// position, where the page break stands, may be left out); the first page
// always stays.
TEST_F(WordApplicationTest, DeleteTakesTheWholePagesSelected) {
  struct Case {
    LONG start, end;
    LONG answer;
    std::vector<int> left;  // the pages' marks
  };
  const Case cases[] = {
      {3000, 4000, 1, {1, 2, 3}},      // the last page, to the document's end
      {1000, 1999, 1, {1, 3, 4}},      // a middle page, short of its last position
      {1000, 2999, 1, {1, 4}},         // two pages
      {0, 999, 0, {1, 2, 3, 4}},       // the first page stays
      {0, 4000, 1, {1}},               // all but the first
      {1000, 1500, 0, {1, 2, 3, 4}},   // part of a page
      {1500, 1500, 0, {1, 2, 3, 4}},   // nothing selected
  };
  for (const Case& c : cases) {
    Open(Pages(4));
    SetRange(c.start, c.end);
    EXPECT_EQ(Call(Selection(), dispid::selection::kDelete, METHOD, {Missing(), Missing()}).i4(), c.answer)
        << c.start << ".." << c.end;
    const LONG count = Information(lw::word::kNumberOfPagesInDocument);
    std::vector<int> left;
    for (LONG p = 0; p < count; ++p) {
      SetRange(p * lw::word::kPageSpan, p * lw::word::kPageSpan);
      ASSERT_EQ(Call(Selection(), dispid::selection::kCopy, METHOD).hr, S_OK);
      left.push_back(TakeClipboard().mark);
    }
    EXPECT_EQ(left, c.left) << c.start << ".." << c.end;
    doc_.Release();
    app_.Release();
    word_.reset();
  }
}

TEST_F(WordApplicationTest, DeleteInAHeaderDeletesNoPage) {
  Open(Pages(2));
  SetRange(1000, 2000);
  ASSERT_EQ(Seek(lw::word::kSeekCurrentPageHeader), S_OK);
  ASSERT_EQ(Call(Selection(), dispid::selection::kWholeStory, METHOD).hr, S_OK);
  EXPECT_EQ(Call(Selection(), dispid::selection::kDelete, METHOD, {Missing(), Missing()}).i4(), 0);
  EXPECT_EQ(Information(lw::word::kNumberOfPagesInDocument), 2);
}

// ---------------------------------------------------------------------------
// Quit

TEST_F(WordApplicationTest, QuitClosesTheBackendAndLaterCallsRaise) {
  Open(Pages(2));
  CComPtr<IDispatch> setup = Get(doc_, dispid::document::kPageSetup);
  ASSERT_EQ(Call(app_, dispid::application::kQuit, METHOD, {Bool(false), Missing(), Missing()}).hr, S_OK);
  EXPECT_EQ(word_->record().closes, 1);
  const std::pair<IDispatch*, DISPID> later[] = {
      {doc_, dispid::document::kPageSetup},
      {setup, dispid::page_setup::kPageWidth},
      {app_, dispid::application::kDocuments},
      {app_, dispid::application::kSelection},
  };
  for (const auto& [object, member] : later) {
    const Answer after = Call(object, member, GET);
    EXPECT_EQ(after.hr, DISP_E_EXCEPTION) << "member 0x" << std::hex << member;
    EXPECT_NE(after.description.find("has quit"), std::string::npos) << after.description;
  }
  // The application's last reference going does not close the office again.
  setup.Release();
  doc_.Release();
  app_.Release();
  EXPECT_EQ(word_->record().closes, 1);
}

// Without Quit, the application's last reference going ends the office.
TEST_F(WordApplicationTest, TheLastReferenceGoingClosesTheBackend) {
  Open(Pages(1));
  doc_.Release();
  EXPECT_EQ(word_->record().closes, 0);
  app_.Release();
  EXPECT_EQ(word_->record().closes, 1);
}

}  // namespace
