#include "app/core/word_automation.h"

namespace Word {

namespace {

LPDISPATCH GetDispatch(COleDispatchDriver& d, DISPID id) {
  LPDISPATCH result = nullptr;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_DISPATCH, &result, nullptr);
  return result;
}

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

CString GetText(COleDispatchDriver& d, DISPID id) {
  CString result;
  d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_BSTR, &result, nullptr);
  return result;
}

void CallMethod(COleDispatchDriver& d, DISPID id) { d.InvokeHelper(id, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }

void PutLong(COleDispatchDriver& d, DISPID id, LONG value) {
  static const BYTE params[] = {VTS_I4, 0};
  d.InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
}

}  // namespace

// Application

void _Application::SetVisible(BOOL visible) {
  static const BYTE params[] = {VTS_BOOL, 0};
  InvokeHelper(0x17, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, visible);
}
CString _Application::GetVersion() { return GetText(*this, 0x18); }
LPDISPATCH _Application::GetDocuments() { return GetDispatch(*this, 0x06); }
LPDISPATCH _Application::GetActiveDocument() { return GetDispatch(*this, 0x03); }
LPDISPATCH _Application::GetSelection() { return GetDispatch(*this, 0x05); }
void _Application::Quit(VARIANT* SaveChanges, VARIANT* OriginalFormat, VARIANT* RouteDocument) {
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(0x451, DISPATCH_METHOD, VT_EMPTY, nullptr, params, SaveChanges, OriginalFormat, RouteDocument);
}

// Documents

LPDISPATCH Documents::Add(VARIANT* Template, VARIANT* NewTemplate, VARIANT* DocumentType, VARIANT* Visible) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(0x0E, DISPATCH_METHOD, VT_DISPATCH, &result, params, Template, NewTemplate, DocumentType, Visible);
  return result;
}

// Document

LPDISPATCH _Document::GetPageSetup() { return GetDispatch(*this, 0x44D); }
LPDISPATCH _Document::GetActiveWindow() { return GetDispatch(*this, 0x2A); }
LPDISPATCH _Document::Range(VARIANT* Start, VARIANT* End) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(0x7D0, DISPATCH_METHOD, VT_DISPATCH, &result, params, Start, End);
  return result;
}

// Window, pane, view

LPDISPATCH Window::GetActivePane() { return GetDispatch(*this, 0x01); }
LPDISPATCH Pane::GetView() { return GetDispatch(*this, 0x0A); }
LPDISPATCH Pane::GetPages() { return GetDispatch(*this, 0x13); }
LONG View::GetSeekView() { return GetLong(*this, 0x1C); }
void View::SetSeekView(LONG value) { PutLong(*this, 0x1C, value); }

// Page setup

float PageSetup::GetTopMargin() { return GetFloat(*this, 0x64); }
float PageSetup::GetBottomMargin() { return GetFloat(*this, 0x65); }
float PageSetup::GetLeftMargin() { return GetFloat(*this, 0x66); }
float PageSetup::GetRightMargin() { return GetFloat(*this, 0x67); }
float PageSetup::GetPageWidth() { return GetFloat(*this, 0x69); }
float PageSetup::GetPageHeight() { return GetFloat(*this, 0x6A); }
float PageSetup::GetHeaderDistance() { return GetFloat(*this, 0x70); }
float PageSetup::GetFooterDistance() { return GetFloat(*this, 0x71); }
LONG PageSetup::GetDifferentFirstPageHeaderFooter() { return GetLong(*this, 0x74); }
void PageSetup::SetDifferentFirstPageHeaderFooter(LONG value) { PutLong(*this, 0x74, value); }

// Selection

void Selection::SetRange(LONG Start, LONG End) {
  static const BYTE params[] = {VTS_I4, VTS_I4, 0};
  InvokeHelper(0x64, DISPATCH_METHOD, VT_EMPTY, nullptr, params, Start, End);
}
VARIANT Selection::GetInformation(LONG Type) {
  VARIANT result;
  VariantInit(&result);
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(0x191, DISPATCH_PROPERTYGET, VT_VARIANT, &result, params, Type);
  return result;
}
LPDISPATCH Selection::GoToNext(LONG What) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(0xAE, DISPATCH_METHOD, VT_DISPATCH, &result, params, What);
  return result;
}
void Selection::Method1FD() { CallMethod(*this, 0x1FD); }
void Selection::Method200() { CallMethod(*this, 0x200); }
void Selection::Method201() { CallMethod(*this, 0x201); }
void Selection::WholeStory() { CallMethod(*this, 0x20C); }
CString Selection::GetText() { return Word::GetText(*this, 0x00); }
void Selection::Copy() { CallMethod(*this, 0x78); }
LPDISPATCH Selection::GetParagraphs() { return GetDispatch(*this, 0x3B); }
LPDISPATCH Selection::GetFind() { return GetDispatch(*this, 0x106); }
LPDISPATCH Selection::GetRange() { return GetDispatch(*this, 0x190); }
LONG Selection::Delete(VARIANT* Unit, VARIANT* Count) {
  LONG result = 0;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(0x7F, DISPATCH_METHOD, VT_I4, &result, params, Unit, Count);
  return result;
}

// Range

LONG Range::GetStart() { return GetLong(*this, 0x03); }
void Range::SetStart(LONG value) { PutLong(*this, 0x03, value); }
LONG Range::GetEnd() { return GetLong(*this, 0x04); }
void Range::WholeStory() { CallMethod(*this, 0x80); }
void Range::Copy() { CallMethod(*this, 0x78); }
LPDISPATCH Range::GetHyperlinks() { return GetDispatch(*this, 0x9C); }

// Paragraphs

LONG Paragraphs::GetCount() { return GetLong(*this, 0x02); }
LPDISPATCH Paragraphs::GetFirst() { return GetDispatch(*this, 0x03); }
LPDISPATCH Paragraph::GetRange() { return GetDispatch(*this, 0x00); }
float Paragraph::GetProperty6C() { return GetFloat(*this, 0x6C); }
void Paragraph::SetProperty6C(float value) {
  static const BYTE params[] = {VTS_R4, 0};
  InvokeHelper(0x6C, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
}

// Find

void Find::Method1F() { CallMethod(*this, 0x1F); }
BOOL Find::Execute(VARIANT* FindText, VARIANT* MatchCase, VARIANT* MatchWholeWord, VARIANT* MatchWildcards,
                   VARIANT* MatchSoundsLike, VARIANT* MatchAllWordForms, VARIANT* Forward, VARIANT* Wrap,
                   VARIANT* Format, VARIANT* ReplaceWith, VARIANT* Replace, VARIANT* MatchKashida,
                   VARIANT* MatchDiacritics, VARIANT* MatchAlefHamza, VARIANT* MatchControl) {
  BOOL result = FALSE;
  static const BYTE params[] = {VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT,
                                VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT,
                                VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, VTS_PVARIANT, 0};
  InvokeHelper(0x1BC, DISPATCH_METHOD, VT_BOOL, &result, params, FindText, MatchCase, MatchWholeWord,
               MatchWildcards, MatchSoundsLike, MatchAllWordForms, Forward, Wrap, Format, ReplaceWith, Replace,
               MatchKashida, MatchDiacritics, MatchAlefHamza, MatchControl);
  return result;
}

// Pages and rectangles

LPDISPATCH Pages::Item(LONG Index) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(0x00, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
LONG Page::GetHeight() { return GetLong(*this, 0x05); }
LPDISPATCH Page::GetRectangles() { return GetDispatch(*this, 0x06); }
LONG Rectangles::GetCount() { return GetLong(*this, 0x02); }
LPDISPATCH Rectangles::Item(LONG Index) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_I4, 0};
  InvokeHelper(0x00, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
LONG Rectangle::GetLeft() { return GetLong(*this, 0x03); }
LONG Rectangle::GetTop() { return GetLong(*this, 0x04); }
LONG Rectangle::GetWidth() { return GetLong(*this, 0x05); }
LONG Rectangle::GetHeight() { return GetLong(*this, 0x06); }

// Hyperlinks

LONG Hyperlinks::GetCount() { return GetLong(*this, 0x01); }
LPDISPATCH Hyperlinks::Item(VARIANT* Index) {
  LPDISPATCH result = nullptr;
  static const BYTE params[] = {VTS_PVARIANT, 0};
  InvokeHelper(0x00, DISPATCH_METHOD, VT_DISPATCH, &result, params, Index);
  return result;
}
CString Hyperlink::GetAddress() { return GetText(*this, 0x44C); }

}  // namespace Word
