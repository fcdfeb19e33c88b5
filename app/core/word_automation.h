// The word processor's objects as the converter calls them: one thin
// dispatch-driver wrapper per object, each member one call by dispatch ID
// with the argument kinds the word processor's type library gives. A
// failing call raises the dispatch driver's exception (COleDispatchException
// or COleException, thrown as pointers); nothing here catches it.
//
// Members the converter calls only by number are named after their
// dispatch IDs.
#pragma once

#include "platform/com/dispatch_driver.h"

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
  void Method1FD();
  void Method200();
  void Method201();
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
  float GetProperty6C();
  void SetProperty6C(float value);
};

class Find : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void Method1F();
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
inline constexpr LONG wdSeekMainDocument = 0;
inline constexpr LONG wdSeekCurrentPageHeader = 9;
inline constexpr LONG wdSeekCurrentPageFooter = 10;
inline constexpr LONG wdActiveEndAdjustedPageNumber = 1;
inline constexpr LONG wdActiveEndPageNumber = 3;
inline constexpr LONG wdNumberOfPagesInDocument = 4;
inline constexpr LONG wdGoToPage = 1;

}  // namespace Word
