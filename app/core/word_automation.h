// The word processor's objects as the converter calls them: one thin
// dispatch-driver wrapper per object, each member one call by dispatch ID
// with the argument kinds the word processor's type library gives. A
// failing call raises the dispatch driver's exception (COleDispatchException
// or COleException, thrown as pointers); nothing here catches it.
// The dispatch IDs and the names they go by are those of
// platform/word/word_dispids.h, which the stand-in answers by too.
#pragma once

#include "platform/com/dispatch_driver.h"
#include "platform/word/word_dispids.h"

namespace Word {

class _Application : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetVisible(BOOL visible);
  CString GetVersion();
  LPDISPATCH GetDocuments();
  LPDISPATCH GetActiveDocument();
  LPDISPATCH GetSelection();
  void Quit(VARIANT* SaveChanges, VARIANT* OriginalFormat, VARIANT* RouteDocument);
};

class Documents : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH Add(VARIANT* Template, VARIANT* NewTemplate, VARIANT* DocumentType, VARIANT* Visible);
};

class _Document : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH GetPageSetup();
  LPDISPATCH GetActiveWindow();
  LPDISPATCH Range(VARIANT* Start, VARIANT* End);
};

class Window : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH GetActivePane();
};

class Pane : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH GetView();
  LPDISPATCH GetPages();
};

class View : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetSeekView();
  void SetSeekView(LONG value);
};

class PageSetup : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  float GetTopMargin();
  float GetBottomMargin();
  float GetLeftMargin();
  float GetRightMargin();
  float GetPageWidth();
  float GetPageHeight();
  float GetHeaderDistance();
  float GetFooterDistance();
  LONG GetDifferentFirstPageHeaderFooter();
  void SetDifferentFirstPageHeaderFooter(LONG value);
};

class Selection : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetRange(LONG Start, LONG End);
  VARIANT GetInformation(LONG Type);
  LPDISPATCH GoToNext(LONG What);
  // Takes the selection's character formatting as the one to paste.
  void CopyFormat();
  // Types a paragraph mark, or deletes the character before the insertion
  // point, as the keys do.
  void TypeParagraph();
  void TypeBackspace();
  void WholeStory();
  CString GetText();
  void Copy();
  LPDISPATCH GetParagraphs();
  LPDISPATCH GetFind();
  LPDISPATCH GetRange();
  LONG Delete(VARIANT* Unit, VARIANT* Count);
};

class Range : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetStart();
  void SetStart(LONG value);
  LONG GetEnd();
  void WholeStory();
  void Copy();
  LPDISPATCH GetHyperlinks();
};

class Paragraphs : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetCount();
  LPDISPATCH GetFirst();
};

class Paragraph : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH GetRange();
  // Points, as the page setup's lengths.
  float GetFirstLineIndent();
  void SetFirstLineIndent(float value);
};

class Find : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  // Clears the text and paragraph formatting searched for.
  void ClearFormatting();
  BOOL Execute(VARIANT* FindText, VARIANT* MatchCase, VARIANT* MatchWholeWord, VARIANT* MatchWildcards,
               VARIANT* MatchSoundsLike, VARIANT* MatchAllWordForms, VARIANT* Forward, VARIANT* Wrap,
               VARIANT* Format, VARIANT* ReplaceWith, VARIANT* Replace, VARIANT* MatchKashida,
               VARIANT* MatchDiacritics, VARIANT* MatchAlefHamza, VARIANT* MatchControl);
};

class Pages : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LPDISPATCH Item(LONG Index);
};

class Page : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetHeight();
  LPDISPATCH GetRectangles();
};

class Rectangles : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetCount();
  LPDISPATCH Item(LONG Index);
};

class Rectangle : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetLeft();
  LONG GetTop();
  LONG GetWidth();
  LONG GetHeight();
};

class Hyperlinks : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetCount();
  LPDISPATCH Item(VARIANT* Index);
};

class Hyperlink : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  CString GetAddress();
};

// Constants the converter passes.
inline constexpr LONG wdSeekMainDocument = lw::word::kSeekMainDocument;
inline constexpr LONG wdSeekCurrentPageHeader = lw::word::kSeekCurrentPageHeader;
inline constexpr LONG wdSeekCurrentPageFooter = lw::word::kSeekCurrentPageFooter;
inline constexpr LONG wdActiveEndAdjustedPageNumber = lw::word::kActiveEndAdjustedPageNumber;
inline constexpr LONG wdActiveEndPageNumber = lw::word::kActiveEndPageNumber;
inline constexpr LONG wdNumberOfPagesInDocument = lw::word::kNumberOfPagesInDocument;
inline constexpr LONG wdGoToPage = lw::word::kGoToPage;

}  // namespace Word
