// Pages for the scripted word processor: a page model of n pages with
// small builder-made pictures, and opening the fake's application and
// document through the dispatch wrappers as the converter does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/word_automation.h"
#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"
#include "platform/metafile/win_metafile.h"
#include "platform/gdi/gdi_types.h"
#include "testsupport/fake_word.h"
#include "testsupport/wmf_builder.h"

namespace wordtest {

// A picture of w by h (0.01 mm) holding one rectangle in anisotropic units.
inline lw::word::PagePicture Picture(int32_t w, int32_t h, int16_t mark = 1) {
  testsupport::WmfBuilder b;
  b.set_map_mode(MM_ANISOTROPIC).set_window_org(0, 0).set_window_ext(1000, 1000).rectangle(mark, mark, 500, 500);
  lw::word::PagePicture p;
  p.data = b.build();
  p.width = w;
  p.height = h;
  return p;
}

// Pages 1..n, numbered from `first_number`, each with a body, a footer and
// (when header_text is not empty) a header.
inline lw::word::PageModel Pages(int n, int first_number = 1, const std::string& header_text = "Header") {
  lw::word::PageModel model;
  for (int i = 0; i < n; ++i) {
    lw::word::WordPage page;
    page.number = first_number + i;
    page.setup = {595.0f, 842.0f, 90.0f, 70.0f, 56.0f, 57.0f, 36.0f, 35.0f, 0};
    page.rects = {{56, 90, 482, 682}};
    page.pictures[0] = Picture(17000, 24000, static_cast<int16_t>(i + 1));
    if (!header_text.empty()) {
      page.pictures[1] = Picture(17000, 2000, static_cast<int16_t>(100 + i));
      page.texts[1] = header_text + " " + std::to_string(i + 1);
    }
    page.pictures[2] = Picture(17000, 1200, static_cast<int16_t>(200 + i));
    page.texts[2] = "Footer";
    model.pages.push_back(std::move(page));
  }
  return model;
}

// The application and its working copy of a document, set up as the
// converter does before its page loop.
struct OpenDocument {
  Word::_Application app;
  Word::_Document doc;
  bool Open(const char* path = "/docs/input.docx") {
    if (!app.CreateDispatch("Word.Application")) return false;
    Word::Documents docs(app.GetDocuments());
    COleVariant tmpl(path), new_template(static_cast<SHORT>(0), VT_BOOL), type(static_cast<LONG>(0)), visible;
    docs.Add(&tmpl, &new_template, &type, &visible)->Release();
    doc.AttachDispatch(app.GetActiveDocument());
    return doc.m_lpDispatch != nullptr;
  }
};

// The metafile on the clipboard (a copy of its bytes) and its extents;
// empty when there is none.
struct ClipboardPicture {
  std::vector<uint8_t> bytes;
  LONG mm = 0, x = 0, y = 0;
};
inline ClipboardPicture TakeClipboard() {
  ClipboardPicture out;
  if (!OpenClipboard(nullptr)) return out;
  HANDLE h = GetClipboardData(CF_METAFILEPICT);
  const auto* pict = h ? static_cast<const METAFILEPICT*>(GlobalLock(h)) : nullptr;
  if (pict) {
    out.mm = pict->mm;
    out.x = pict->xExt;
    out.y = pict->yExt;
    const UINT size = GetMetaFileBitsEx(pict->hMF, 0, nullptr);
    out.bytes.resize(size);
    GetMetaFileBitsEx(pict->hMF, size, out.bytes.data());
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

class WordFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    lw::ResetClipboard();
    lw::com::ResetComState();
  }
};

}  // namespace wordtest
