// The word processor as the conversion driver uses it: one working copy of
// the input document, opened through automation ("Word.Application"), from
// which each page's body, footer and header are copied as pictures into
// files. The driver makes a session on its worker thread and uses it there
// only. Automation failures raise the class library's exceptions; the
// driver catches them at its top level.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/core/page_geometry.h"
#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// What the driver reads once, after the working copy is open.
struct WordDocumentInfo {
  float version = 0;  // the application's version, as a number
  int32_t pageCount = 0;
  DocumentPageSetup setup;
  PageMargins margins;
  // Every page's size as the page itself gives it (whole points), from the
  // first page; a page the word processor gave no size for has none.
  std::vector<PageSize> pageSizes;
};

// One picture saved from the clipboard.
struct SavedPicture {
  BOOL saved = FALSE;
  float width = 0;   // extents, 0.01 mm
  float height = 0;
  // The copy put nothing on the clipboard: the story shows nothing (a blank
  // page's body), which is no failure.
  bool empty = false;
};

class WordSession {
 public:
  virtual ~WordSession() = default;

  // Creates the automation object; false when there is none.
  virtual bool Create() = 0;
  // Makes it invisible, opens a new document with the input file as its
  // template and reads the version, the page count, the page setup and
  // every page's size.
  virtual WordDocumentInfo Open(const CString& inputFile) = 0;
  // The margins again, for a page.
  virtual PageMargins ReadMargins() = 0;
  // Page p's height and text rectangles.
  virtual PageLayoutInfo ReadPageLayout(int32_t page) = 0;
  // Page p (and its hyperlink addresses, appended to links) into the body
  // picture file, fitted to the box.
  virtual SavedPicture CopyBody(int32_t page, int32_t differentFirstPage, CStringArray* links, const CString& path,
                                int32_t boxWidth, int32_t boxHeight) = 0;
  // The current page's footer into its file.
  virtual SavedPicture CopyFooter(const CString& path, int32_t boxWidth, int32_t boxHeight) = 0;
  // The current page's header into its file when it holds more than one
  // character; *hasHeader says whether it did.
  virtual SavedPicture CopyHeader(const CString& path, int32_t boxWidth, int32_t boxHeight, bool* hasHeader) = 0;
  // Back to the main document; page p deleted from the working copy when asked.
  virtual void FinishPage(int32_t page, bool deletePage) = 0;
  // Releases the document's objects and quits without saving. Never throws;
  // safe to call more than once and after a failure.
  virtual void Quit() = 0;
};

using WordSessionFactory = std::function<std::unique_ptr<WordSession>()>;

// The session the driver uses: over "Word.Application" unless a test set
// another factory. Returns the previous factory (empty: the default).
WordSessionFactory SetWordSessionFactory(WordSessionFactory factory);
std::unique_ptr<WordSession> MakeWordSession();
// The session over "Word.Application" through automation.
std::unique_ptr<WordSession> MakeAutomationWordSession();

// The start of the work before Convert: once the person has named the
// document (Next on the input page), the word processor lays it out in the
// background, and the conversion of the same, unchanged document finds the
// layout done. Nothing is written into the output folder. Another document
// or a changed one is laid out anew; Discard (Cancel, the wizard closing)
// ends the background layout and whatever it still runs.
void StartBackgroundLayout(const CString& inputFile);
void DiscardBackgroundLayout();
