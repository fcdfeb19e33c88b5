/*
 * Finds where a page lies in a Word document, then copies from it or deletes it, and selects
 * header or footer text. All of this works through the application's one selection, which each of
 * these functions moves and leaves moved, so callers cannot count on its old place. Positions are
 * character offsets, and they hold only while the text before them keeps its length.
 */
#include "app/core/page_copy.h"

namespace {

LONG LongValue(const VARIANT& value) {
  COleVariant v(value);
  v.ChangeType(VT_I4);
  return v.lVal;
}

}  // namespace

WordPageRange GetPageRange(Word::_Document& doc, Word::Selection& selection, int page) {
  // An error variant with this code stands for an omitted argument; with both omitted, Range
  // covers the whole main text.
  COleVariant missing(DISP_E_PARAMNOTFOUND, VT_ERROR);
  COleVariant missing2(DISP_E_PARAMNOTFOUND, VT_ERROR);
  LONG end = 0;
  {
    Word::Range whole(doc.Range(&missing, &missing2));
    end = whole.GetEnd();
  }
  // With the selection collapsed at the very end, the page number of its active end is the number
  // of pages.
  selection.SetRange(end, end);
  VARIANT info = selection.GetInformation(Word::wdActiveEndPageNumber);
  const LONG count = LongValue(info);
  VariantClear(&info);

  selection.SetRange(0, 0);
  WordPageRange range;
  // Each GoToNext goes on from where the last one left the selection, so page 3 takes two steps
  // from position 0.
  for (int i = 1; i < page; ++i) {
    Word::Range next(selection.GoToNext(Word::wdGoToPage));
    range.start = next.GetStart();
    range.stop = range.start - 1;
  }
  // The last page has no next page to measure against, so it runs to the document's end.
  // Otherwise, if the next page starts at 500, stop is 499.
  if (page != count) {
    Word::Range next(selection.GoToNext(Word::wdGoToPage));
    range.stop = next.GetStart() - 1;
  } else {
    range.stop = end;
  }
  return range;
}

void CopyPageAndLinks(Word::_Application& app, Word::_Document& doc, int page, LONG df, CStringArray& links) {
  Word::PageSetup setup(doc.GetPageSetup());
  // The setting is on while the page is measured; for pages after the first it is turned off again
  // before the copy.
  if (df != 0) setup.SetDifferentFirstPageHeaderFooter(-1);

  Word::Selection selection(app.GetSelection());
  const WordPageRange range = GetPageRange(doc, selection, page);
  selection.SetRange(range.start, range.stop);
  selection.CopyFormat();

  // A paragraph that began on an earlier page has its first-line indent set
  // to 0 for the copy only.
  Word::Paragraph first;
  bool changed = false;
  float kept = 0.0f;
  {
    Word::Paragraphs paragraphs(selection.GetParagraphs());
    if (paragraphs.m_lpDispatch && paragraphs.GetCount() > 0) {
      first.AttachDispatch(paragraphs.GetFirst());
      if (first.m_lpDispatch) {
        Word::Range start(first.GetRange());
        // On a page starting at 120, a paragraph starting at 80 loses its indent, but one starting
        // at 120 keeps it.
        if (start.m_lpDispatch && start.GetStart() < range.start) {
          kept = first.GetFirstLineIndent();
          first.SetFirstLineIndent(0.0f);
          changed = true;
        }
      }
    }
  }

  // Every double blank of the page becomes one blank in the working copy.
  {
    Word::Find find(selection.GetFind());
    find.ClearFormatting();
    COleVariant text("  "), replacement(" ");
    COleVariant no(static_cast<SHORT>(0)), forward(static_cast<SHORT>(1)), stop_at_end(static_cast<SHORT>(0)),
        format(static_cast<SHORT>(0)), replace_all(static_cast<SHORT>(2));
    COleVariant match_case(no), whole_word(no), wildcards(no), sounds_like(no), word_forms(no), kashida(no),
        diacritics(no), alef_hamza(no), control(no);
    // The arguments go by position. Stopping at the end keeps the replacement within the selected
    // page, and the shorter text leaves range.start valid because nothing before it changes.
    find.Execute(&text, &match_case, &whole_word, &wildcards, &sounds_like, &word_forms, &forward, &stop_at_end,
                 &format, &replacement, &replace_all, &kashida, &diacritics, &alef_hamza, &control);
  }

  Word::Range copy(selection.GetRange());
  if (df != 0 && page > 1) setup.SetDifferentFirstPageHeaderFooter(0);
  copy.WholeStory();
  // WholeStory has widened the range to the whole story and only its start is moved here, so the
  // copy runs to the story's end, not to range.stop.
  copy.SetStart(range.start);
  copy.Copy();
  // The indent can come back only after Copy has taken the text with the indent at 0.
  if (changed) first.SetFirstLineIndent(kept);

  Word::Hyperlinks hyperlinks(copy.GetHyperlinks());
  if (!hyperlinks.m_lpDispatch) return;
  const LONG count = hyperlinks.GetCount();
  // Word's collections count from 1. Addresses are appended to links, and repeated ones are kept.
  for (LONG k = 1; k <= count; ++k) {
    COleVariant index(static_cast<SHORT>(k));
    Word::Hyperlink link(hyperlinks.Item(&index));
    if (link.m_lpDispatch) links.Add(link.GetAddress());
  }
}

void DeletePageContent(Word::_Application& app, Word::_Document& doc, int page) {
  Word::Selection selection(app.GetSelection());
  const WordPageRange range = GetPageRange(doc, selection, page);
  // When another page follows, GetPageRange has left the selection at its start. The backspace
  // takes out the character before it and the new paragraph puts one in, so the offsets in range
  // still fit.
  selection.TypeBackspace();
  selection.TypeParagraph();
  selection.SetRange(range.start, range.stop);
  COleVariant unit(static_cast<SHORT>(1)), count(static_cast<SHORT>(1));
  selection.Delete(&unit, &count);
}

CString SelectHeaderFooter(Word::View& view, Word::Selection& selection, LONG seek) {
  // Going through the main text first gives each switch the same starting point. The view stays in
  // the sought part on return.
  view.SetSeekView(Word::wdSeekMainDocument);
  view.SetSeekView(seek);
  // Reads the view back, and asks once more if the first switch did not take.
  if (view.GetSeekView() != seek) view.SetSeekView(seek);
  selection.WholeStory();
  return selection.GetText();
}
