/*
 * Turns typed C++ calls into late-bound IDispatch calls: a member gives InvokeHelper a dispatch
 * ID, a call kind, a result type and, where there are arguments, a byte list of their types. Plain
 * property reads, LONG writes and calls without arguments go through the small helpers at the top;
 * the rest build their own list. Objects come back as raw LPDISPATCH pointers, which the caller
 * attaches to the matching wrapper to go one step further, from application to document to window
 * to pane.
 */
#include "app/core/word_automation.h"

namespace Word {

using namespace lw::word::dispid;

namespace {

// The returned pointer carries a reference that the caller must release, usually by attaching it
// to a wrapper. It stays null when the call succeeds but yields no object, so callers need to test
// for that.
LPDISPATCH GetDispatch(COleDispatchDriver& d, DISPID id) {
  LPDISPATCH result = nullptr;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_DISPATCH, &result, nullptr);
  return result;
}

// VT_I4 and LONG have to match: InvokeHelper writes through an untyped pointer by the type named,
// and a wrong pair would overrun or half fill the variable. The same holds for VT_R4 and float
// below.
LONG GetLong(COleDispatchDriver& d, DISPID id) {
  LONG result = 0;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_I4, &result, nullptr);
  return result;
}

float GetFloat(COleDispatchDriver& d, DISPID id) {
  float result = 0;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_R4, &result, nullptr);
  return result;
}

// For VT_BSTR the driver stores the text in a CString and not as a raw BSTR, so callers have no
// string to free.
CString GetText(COleDispatchDriver& d, DISPID id) {
  CString result;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_BSTR, &result, nullptr);
  return result;
}

void CallMethod(COleDispatchDriver& d, DISPID id) { d.InvokeHelper(id, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }

void PutLong(COleDispatchDriver& d, DISPID id, LONG value) {
  // The list holds one type byte for each argument that follows, then a closing 0. The arguments
  // pass through an ellipsis, so the compiler cannot check them and this list alone says how they
  // are read.
  static const BYTE params[] = {VTS_I4, 0};
  d.InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
}

}  // namespace

// Application

void _Application::SetVisible(BOOL visible) {
  // VTS_BOOL sends a boolean variant; PutLong would send a 32-bit integer.
  static const BYTE params[] = {VTS_BOOL, 0};
  InvokeHelper(application::kVisible, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, visible);
}
CString _Application::GetVersion() { return GetText(*this, application::kVersion); }
LPDISPATCH _Application::GetDocuments() { return GetDispatch(*this, application::kDocuments); }
LPDISPATCH _Application::GetActiveDocument() { return GetDispatch(*this, application::kActiveDocument); }
LPDISPATCH _Application::GetSelection() { return GetDispatch(*this, application::kSelection); }
void _Application::Quit(VARIANT* SaveChanges, VARIANT* OriginalFormat, VARIANT* RouteDocument) {
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(application::kQuit, DISPATCH_METHOD, VT_EMPTY, nullptr, params, SaveChanges, OriginalFormat, RouteDocument);
}

// Documents

LPDISPATCH Documents::Add(VARIANT* Template, VARIANT* NewTemplate, VARIANT* DocumentType, VARIANT* Visible) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(documents::kAdd, DISPATCH_METHOD, VT_DISPATCH, &result, params, Template, NewTemplate, DocumentType, Visible);
  return result;
}

// Document

LPDISPATCH _Document::GetPageSetup() { return GetDispatch(*this, document::kPageSetup); }
LPDISPATCH _Document::GetActiveWindow() { return GetDispatch(*this, document::kActiveWindow); }
LPDISPATCH _Document::Range(VARIANT* Start, VARIANT* End) {
  LPDISPATCH result = nullptr;
  // Both ends are optional to the word processor: a VARIANT of type VT_ERROR holding
  // DISP_E_PARAMNOTFOUND counts as left out, and with both left out the range covers the whole
  // main text.
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(document::kRange, DISPATCH_METHOD, VT_DISPATCH, &result, params, Start, End);
  return result;
}

// Window, pane, view

LPDISPATCH Window::GetActivePane() { return GetDispatch(*this, window::kActivePane); }
LPDISPATCH Pane::GetView() { return GetDispatch(*this, pane::kView); }
LPDISPATCH Pane::GetPages() { return GetDispatch(*this, pane::kPages); }
LONG View::GetSeekView() { return GetLong(*this, view::kSeekView); }
void View::SetSeekView(LONG value) { PutLong(*this, view::kSeekView, value); }

// Page setup

float PageSetup::GetTopMargin() { return GetFloat(*this, page_setup::kTopMargin); }
float PageSetup::GetBottomMargin() { return GetFloat(*this, page_setup::kBottomMargin); }
float PageSetup::GetLeftMargin() { return GetFloat(*this, page_setup::kLeftMargin); }
float PageSetup::GetRightMargin() { return GetFloat(*this, page_setup::kRightMargin); }
float PageSetup::GetPageWidth() { return GetFloat(*this, page_setup::kPageWidth); }
float PageSetup::GetPageHeight() { return GetFloat(*this, page_setup::kPageHeight); }
float PageSetup::GetHeaderDistance() { return GetFloat(*this, page_setup::kHeaderDistance); }
float PageSetup::GetFooterDistance() { return GetFloat(*this, page_setup::kFooterDistance); }
// Kept as a LONG and not narrowed to BOOL, since Word uses -1 for true and a further value for
// mixed sections.
LONG PageSetup::GetDifferentFirstPageHeaderFooter() { return GetLong(*this, page_setup::kDifferentFirstPageHeaderFooter); }
void PageSetup::SetDifferentFirstPageHeaderFooter(LONG value) { PutLong(*this, page_setup::kDifferentFirstPageHeaderFooter, value); }

// Selection

void Selection::SetRange(LONG Start, LONG End) {
  // Equal Start and End collapse the selection to an insertion point; with the document's end for
  // both, it sits on the last page.
  static const BYTE params[] = {VTS_I4, VTS_I4, 0};
  InvokeHelper(selection::kSetRange, DISPATCH_METHOD, VT_EMPTY, nullptr, params, Start, End);
}
VARIANT Selection::GetInformation(LONG Type) {
  VARIANT result;
  // A VARIANT must be initialised before it can take a result. The caller owns what comes back and
  // clears it with VariantClear after reading.
  VariantInit(&result);
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(selection::kInformation, DISPATCH_PROPERTYGET, VT_VARIANT, &result, params, Type);
  return result;
}
LPDISPATCH Selection::GoToNext(LONG What) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(selection::kGoToNext, DISPATCH_METHOD, VT_DISPATCH, &result, params, What);
  return result;
}
void Selection::CopyFormat() { CallMethod(*this, selection::kCopyFormat); }
void Selection::TypeParagraph() { CallMethod(*this, selection::kTypeParagraph); }
void Selection::TypeBackspace() { CallMethod(*this, selection::kTypeBackspace); }
void Selection::WholeStory() { CallMethod(*this, selection::kWholeStory); }
// The Word:: prefix is needed: inside this class the plain name finds the member GetText, which
// takes no arguments and hides the helper.
CString Selection::GetText() { return Word::GetText(*this, selection::kText); }
void Selection::Copy() { CallMethod(*this, selection::kCopy); }
LPDISPATCH Selection::GetParagraphs() { return GetDispatch(*this, selection::kParagraphs); }
LPDISPATCH Selection::GetFind() { return GetDispatch(*this, selection::kFind); }
LPDISPATCH Selection::GetRange() { return GetDispatch(*this, selection::kRange); }
LONG Selection::Delete(VARIANT* Unit, VARIANT* Count) {
  LONG result = 0;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(selection::kDelete, DISPATCH_METHOD, VT_I4, &result, params, Unit, Count);
  return result;
}

// Range

LONG Range::GetStart() { return GetLong(*this, range::kStart); }
void Range::SetStart(LONG value) { PutLong(*this, range::kStart, value); }
LONG Range::GetEnd() { return GetLong(*this, range::kEnd); }
void Range::WholeStory() { CallMethod(*this, range::kWholeStory); }
void Range::Copy() { CallMethod(*this, range::kCopy); }
LPDISPATCH Range::GetHyperlinks() { return GetDispatch(*this, range::kHyperlinks); }

// Paragraphs

LONG Paragraphs::GetCount() { return GetLong(*this, paragraphs::kCount); }
LPDISPATCH Paragraphs::GetFirst() { return GetDispatch(*this, paragraphs::kFirst); }
LPDISPATCH Paragraph::GetRange() { return GetDispatch(*this, paragraph::kRange); }
float Paragraph::GetFirstLineIndent() { return GetFloat(*this, paragraph::kFirstLineIndent); }
void Paragraph::SetFirstLineIndent(float value) {
  static const BYTE params[] = {VTS_R4, 0};
  // The float widens to double on its way through the ellipsis; VTS_R4 has the driver read a
  // double and send a float.
  InvokeHelper(paragraph::kFirstLineIndent, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
}

// Find

void Find::ClearFormatting() { CallMethod(*this, find::kClearFormatting); }
BOOL Find::Execute(VARIANT* FindText, VARIANT* MatchCase, VARIANT* MatchWholeWord, VARIANT* MatchWildcards,
                   VARIANT* MatchSoundsLike, VARIANT* MatchAllWordForms, VARIANT* Forward, VARIANT* Wrap,
                   VARIANT* Format, VARIANT* ReplaceWith, VARIANT* Replace, VARIANT* MatchKashida,
                   VARIANT* MatchDiacritics, VARIANT* MatchAlefHamza, VARIANT* MatchControl) {
  BOOL result = FALSE;
  // Fifteen type bytes stand for the fifteen arguments, in the order of the signature. One too
  // many would make the driver read an argument that was never passed; one too few would drop
  // MatchControl.
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT,
                                VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT,
                                VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(find::kExecute, DISPATCH_METHOD, VT_BOOL, &result, params, FindText, MatchCase, MatchWholeWord,
               MatchWildcards, MatchSoundsLike, MatchAllWordForms, Forward, Wrap, Format, ReplaceWith, Replace,
               MatchKashida, MatchDiacritics, MatchAlefHamza, MatchControl);
  return result;
}

// Pages and rectangles

LPDISPATCH Pages::Item(LONG Index) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(pages::kItem, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
LONG Page::GetHeight() { return GetLong(*this, page::kHeight); }
LPDISPATCH Page::GetRectangles() { return GetDispatch(*this, page::kRectangles); }
LONG Rectangles::GetCount() { return GetLong(*this, rectangles::kCount); }
LPDISPATCH Rectangles::Item(LONG Index) {
  LPDISPATCH result = nullptr;
  // Index counts from 1: when GetCount returns 3, the calls run from Item(1) to Item(3).
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(rectangles::kItem, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
LONG Rectangle::GetLeft() { return GetLong(*this, rectangle::kLeft); }
LONG Rectangle::GetTop() { return GetLong(*this, rectangle::kTop); }
LONG Rectangle::GetWidth() { return GetLong(*this, rectangle::kWidth); }
LONG Rectangle::GetHeight() { return GetLong(*this, rectangle::kHeight); }

// Hyperlinks

LONG Hyperlinks::GetCount() { return GetLong(*this, hyperlinks::kCount); }
LPDISPATCH Hyperlinks::Item(VARIANT* Index) {
  LPDISPATCH result = nullptr;
  // Unlike the page and rectangle collections, this one takes its index as a VARIANT, so a number
  // has to be wrapped first.
  static const BYTE params[] = {VTS_PVARIANT, 0};
  InvokeHelper(hyperlinks::kItem, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
CString Hyperlink::GetAddress() { return GetText(*this, hyperlink::kAddress); }

}  // namespace Word
