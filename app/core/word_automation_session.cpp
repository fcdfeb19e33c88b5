// The word session over "Word.Application": the set-up calls, the page's
// margins and rectangles, the page copy and the header and footer steps in
// the order the converter makes them, through the dispatch wrappers.
#include <cstdlib>
#include <memory>

#include "app/core/clipboard_picture.h"
#include "app/core/page_copy.h"
#include "app/core/word_automation.h"
#include "app/core/word_session.h"
#include "platform/com/clipboard.h"

namespace {

LONG LongValue(const VARIANT& value) {
  COleVariant v(value);
  v.ChangeType(VT_I4);
  return v.lVal;
}

class AutomationWordSession : public WordSession {
 public:
  ~AutomationWordSession() override { Quit(); }

  bool Create() override { return app_.CreateDispatch("Word.Application") != FALSE; }

  WordDocumentInfo Open(const CString& inputFile) override {
    WordDocumentInfo info;
    app_.SetVisible(FALSE);
    info.version = static_cast<float>(std::atof(app_.GetVersion().GetString()));
    documents_.AttachDispatch(app_.GetDocuments());
    {
      // A new document with the input file as its template: the input
      // itself is never written.
      COleVariant templ(inputFile);
      COleVariant newTemplate(static_cast<SHORT>(0), VT_BOOL);
      COleVariant type(static_cast<LONG>(0));
      COleVariant visible;
      LPDISPATCH added = documents_.Add(&templ, &newTemplate, &type, &visible);
      if (added) added->Release();
    }
    document_.AttachDispatch(app_.GetActiveDocument());
    pageSetup_.AttachDispatch(document_.GetPageSetup());
    {
      Word::Window window(document_.GetActiveWindow());
      pane_.AttachDispatch(window.GetActivePane());
    }
    LONG end = 0;
    {
      COleVariant start(DISP_E_PARAMNOTFOUND, VT_ERROR), stop(DISP_E_PARAMNOTFOUND, VT_ERROR);
      Word::Range whole(document_.Range(&start, &stop));
      end = whole.GetEnd();
    }
    selection_.AttachDispatch(app_.GetSelection());
    selection_.SetRange(end, end);
    // The number of pages in the document, not the number the last page
    // shows (which follows the document's own numbering).
    VARIANT pages = selection_.GetInformation(Word::wdNumberOfPagesInDocument);
    info.pageCount = LongValue(pages);
    VariantClear(&pages);
    view_.AttachDispatch(pane_.GetView());
    info.margins = ReadMargins();
    info.setup.width = pageSetup_.GetPageWidth();
    info.setup.height = pageSetup_.GetPageHeight();
    info.setup.differentFirstPage = pageSetup_.GetDifferentFirstPageHeaderFooter();
    info.setup.headerDistance = pageSetup_.GetHeaderDistance();
    info.setup.footerDistance = pageSetup_.GetFooterDistance();
    // The page setup holds the size of the section it is read in; the
    // publication's size comes from every page's.
    for (LONG p = 1; p <= info.pageCount; ++p) info.pageSizes.push_back(ReadPageSize(p));
    return info;
  }

  PageMargins ReadMargins() override {
    PageMargins m;
    m.left = pageSetup_.GetLeftMargin();
    m.top = pageSetup_.GetTopMargin();
    m.bottom = pageSetup_.GetBottomMargin();
    m.right = pageSetup_.GetRightMargin();
    // The page's own size and distances: a section may differ from the
    // document's first.
    m.pageWidth = pageSetup_.GetPageWidth();
    m.pageHeight = pageSetup_.GetPageHeight();
    m.headerDistance = pageSetup_.GetHeaderDistance();
    m.footerDistance = pageSetup_.GetFooterDistance();
    return m;
  }

  PageSize ReadPageSize(LONG page) {
    Word::Pages pages(pane_.GetPages());
    if (!pages.m_lpDispatch) return {};
    Word::Page item(pages.Item(page));
    if (!item.m_lpDispatch) return {};
    return {static_cast<float>(item.GetWidth()), static_cast<float>(item.GetHeight())};
  }

  PageLayoutInfo ReadPageLayout(int32_t page) override {
    PageLayoutInfo layout;
    Word::Pages pages(pane_.GetPages());
    if (!pages.m_lpDispatch) return layout;
    Word::Page item(pages.Item(page));
    if (!item.m_lpDispatch) return layout;
    layout.hasPage = true;
    layout.pageHeight = item.GetHeight();
    Word::Rectangles rectangles(item.GetRectangles());
    if (!rectangles.m_lpDispatch) return layout;
    const LONG count = rectangles.GetCount();
    for (LONG k = 1; k <= count; ++k) {
      Word::Rectangle rectangle(rectangles.Item(k));
      if (!rectangle.m_lpDispatch) continue;
      layout.rectangles.push_back(
          {rectangle.GetLeft(), rectangle.GetTop(), rectangle.GetWidth(), rectangle.GetHeight()});
    }
    return layout;
  }

  SavedPicture CopyBody(int32_t page, int32_t differentFirstPage, CStringArray* links, const CString& path,
                        int32_t boxWidth, int32_t boxHeight) override {
    view_.SetSeekView(Word::wdSeekMainDocument);
    CopyPageAndLinks(app_, document_, page, differentFirstPage, *links);
    if (!IsClipboardFormatAvailable(CF_METAFILEPICT)) {
      SavedPicture nothing;
      nothing.empty = true;
      return nothing;
    }
    return Save(path, boxWidth, boxHeight);
  }

  SavedPicture CopyFooter(const CString& path, int32_t boxWidth, int32_t boxHeight) override {
    SelectHeaderFooter(view_, selection_, Word::wdSeekCurrentPageFooter);
    selection_.Copy();
    return Save(path, boxWidth, boxHeight);
  }

  SavedPicture CopyHeader(const CString& path, int32_t boxWidth, int32_t boxHeight, bool* hasHeader) override {
    // An empty header is one paragraph mark.
    const CString text = SelectHeaderFooter(view_, selection_, Word::wdSeekCurrentPageHeader);
    *hasHeader = text.GetLength() > 1;
    if (!*hasHeader) return {};
    selection_.Copy();
    return Save(path, boxWidth, boxHeight);
  }

  void FinishPage(int32_t page, bool deletePage) override {
    view_.SetSeekView(Word::wdSeekMainDocument);
    if (deletePage) DeletePageContent(app_, document_, page);
  }

  void Quit() override {
    if (!app_.m_lpDispatch) return;
    view_.ReleaseDispatch();
    pane_.ReleaseDispatch();
    pageSetup_.ReleaseDispatch();
    selection_.ReleaseDispatch();
    document_.ReleaseDispatch();
    documents_.ReleaseDispatch();
    try {
      COleVariant save(static_cast<SHORT>(0), VT_BOOL), format, route;
      app_.Quit(&save, &format, &route);
    } catch (CException* e) {
      // The office may have gone already; the application is released all the same.
      e->Delete();
    } catch (...) {
    }
    app_.ReleaseDispatch();
  }

 private:
  static SavedPicture Save(const CString& path, int32_t boxWidth, int32_t boxHeight) {
    SavedPicture picture;
    picture.saved = SaveClipboardPicture(path.GetString(), boxWidth, boxHeight, &picture.width, &picture.height);
    return picture;
  }

  Word::_Application app_;
  Word::Documents documents_;
  Word::_Document document_;
  Word::PageSetup pageSetup_;
  Word::Pane pane_;
  Word::Selection selection_;
  Word::View view_;
};

}  // namespace

std::unique_ptr<WordSession> MakeAutomationWordSession() { return std::make_unique<AutomationWordSession>(); }
