// The word processor's automation members that the converter calls, by the
// dispatch IDs of the word processor's published type library, and the
// constants it passes them. The converter's wrappers call by these names and
// the stand-in ("Word.Application", word_application.h) answers by them, so
// the two agree by name rather than by number.
#pragma once

#include "platform/com/automation.h"

namespace lw::word {

namespace dispid {

namespace application {
inline constexpr DISPID kVisible = 0x17;  // get / put BOOL
inline constexpr DISPID kVersion = 0x18;
inline constexpr DISPID kDocuments = 0x06;
inline constexpr DISPID kActiveDocument = 0x03;
inline constexpr DISPID kSelection = 0x05;
inline constexpr DISPID kQuit = 0x451;  // SaveChanges, OriginalFormat, RouteDocument
}  // namespace application

namespace documents {
inline constexpr DISPID kAdd = 0x0E;  // Template, NewTemplate, DocumentType, Visible
}  // namespace documents

namespace document {
inline constexpr DISPID kPageSetup = 0x44D;
inline constexpr DISPID kActiveWindow = 0x2A;
inline constexpr DISPID kRange = 0x7D0;  // Start, End
}  // namespace document

namespace window {
inline constexpr DISPID kActivePane = 0x01;
}  // namespace window

namespace pane {
inline constexpr DISPID kView = 0x0A;
inline constexpr DISPID kPages = 0x13;
}  // namespace pane

namespace view {
inline constexpr DISPID kSeekView = 0x1C;  // get / put
}  // namespace view

namespace page_setup {
inline constexpr DISPID kTopMargin = 0x64;
inline constexpr DISPID kBottomMargin = 0x65;
inline constexpr DISPID kLeftMargin = 0x66;
inline constexpr DISPID kRightMargin = 0x67;
inline constexpr DISPID kPageWidth = 0x69;
inline constexpr DISPID kPageHeight = 0x6A;
inline constexpr DISPID kHeaderDistance = 0x70;
inline constexpr DISPID kFooterDistance = 0x71;
inline constexpr DISPID kDifferentFirstPageHeaderFooter = 0x74;  // get / put
}  // namespace page_setup

namespace selection {
inline constexpr DISPID kText = 0x00;
inline constexpr DISPID kParagraphs = 0x3B;
inline constexpr DISPID kSetRange = 0x64;  // Start, End
inline constexpr DISPID kCopy = 0x78;
inline constexpr DISPID kDelete = 0x7F;  // Unit, Count
inline constexpr DISPID kGoToNext = 0xAE;  // What
inline constexpr DISPID kFind = 0x106;
inline constexpr DISPID kRange = 0x190;
inline constexpr DISPID kInformation = 0x191;  // Type
inline constexpr DISPID kCopyFormat = 0x1FD;
inline constexpr DISPID kTypeParagraph = 0x200;
inline constexpr DISPID kTypeBackspace = 0x201;
inline constexpr DISPID kWholeStory = 0x20C;
}  // namespace selection

namespace range {
inline constexpr DISPID kStart = 0x03;  // get / put
inline constexpr DISPID kEnd = 0x04;
inline constexpr DISPID kCopy = 0x78;
inline constexpr DISPID kWholeStory = 0x80;
inline constexpr DISPID kHyperlinks = 0x9C;
}  // namespace range

namespace paragraphs {
inline constexpr DISPID kCount = 0x02;
inline constexpr DISPID kFirst = 0x03;
}  // namespace paragraphs

namespace paragraph {
inline constexpr DISPID kRange = 0x00;
inline constexpr DISPID kFirstLineIndent = 0x6C;  // get / put, points
}  // namespace paragraph

namespace find {
inline constexpr DISPID kClearFormatting = 0x1F;
inline constexpr DISPID kExecute = 0x1BC;  // FindText ... MatchControl (15)
}  // namespace find

namespace pages {
inline constexpr DISPID kItem = 0x00;  // Index, from 1
}  // namespace pages

namespace page {
inline constexpr DISPID kHeight = 0x05;
inline constexpr DISPID kRectangles = 0x06;
}  // namespace page

namespace rectangles {
inline constexpr DISPID kItem = 0x00;  // Index, from 1
inline constexpr DISPID kCount = 0x02;
}  // namespace rectangles

namespace rectangle {
inline constexpr DISPID kLeft = 0x03;
inline constexpr DISPID kTop = 0x04;
inline constexpr DISPID kWidth = 0x05;
inline constexpr DISPID kHeight = 0x06;
}  // namespace rectangle

namespace hyperlinks {
inline constexpr DISPID kItem = 0x00;  // Index (a short), from 1
inline constexpr DISPID kCount = 0x01;
}  // namespace hyperlinks

namespace hyperlink {
inline constexpr DISPID kAddress = 0x44C;
}  // namespace hyperlink

}  // namespace dispid

// View.SeekView: the story the selection is in.
inline constexpr LONG kSeekMainDocument = 0;
inline constexpr LONG kSeekCurrentPageHeader = 9;
inline constexpr LONG kSeekCurrentPageFooter = 10;
// Selection.Information: what to tell of the selection's end.
inline constexpr LONG kActiveEndAdjustedPageNumber = 1;
inline constexpr LONG kActiveEndPageNumber = 3;
inline constexpr LONG kNumberOfPagesInDocument = 4;
// Selection.GoToNext: what to go to.
inline constexpr LONG kGoToPage = 1;

}  // namespace lw::word
