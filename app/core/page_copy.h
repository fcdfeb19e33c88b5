// The word-processor procedures of the page loop: the range of a page,
// copying a page (its body from the page's start to the document's end,
// which is the page itself once the pages after it are gone) with its
// hyperlink addresses, selecting a page's header or footer, and deleting a
// page from the working copy. Each raises the dispatch driver's exception
// when a call fails.
#pragma once

#include "app/core/word_automation.h"
#include "platform/core/cstring.h"

// A page's first and last character position in the working copy.
struct WordPageRange {
  LONG start = 0;
  LONG stop = 0;
};

// Moves the selection to compute the range of page p (from 1). The page
// count it compares p with is the physical page number of the document's
// end, which does not follow the document's own page numbering.
WordPageRange GetPageRange(Word::_Document& doc, Word::Selection& selection, int page);

// Puts page p on the clipboard and appends the addresses of its
// hyperlinks to links. df: the document has a different first-page header.
void CopyPageAndLinks(Word::_Application& app, Word::_Document& doc, int page, LONG df, CStringArray& links);

// Deletes page p from the working copy.
void DeletePageContent(Word::_Application& app, Word::_Document& doc, int page);

// Puts the view into the current page's header (Word::wdSeekCurrentPageHeader)
// or footer, setting it once more when it did not take, selects the whole
// story and returns its text (which ends with its paragraph mark).
CString SelectHeaderFooter(Word::View& view, Word::Selection& selection, LONG seek);
