// A page of the office's PDF split into the zones the converter draws:
// the body, the header and the footer, each recorded as an enhanced
// metafile framed to its box and carried in a Windows metafile (the EMF in
// its comment records), as the pictures Word puts on the clipboard.
//
// What belongs where: a mark inside one of the page's body floats belongs
// to the body; any other goes by where its middle lies against the header
// and footer zones (above the top margin with a header on, below the bottom
// margin with a footer on). What of the body reaches out of the main text
// column widens the body's box through one more page rectangle. A header's
// or footer's mark that reaches out of its box stays in its picture at its
// place on the page, outside the picture's frame, where the converter draws
// it unclipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/word/page_model.h"
#include "platform/word/pdf_content.h"

namespace lw::word {

// What the office tells about a page beyond its setup.
struct PageZoneInfo {
  bool header_on = false;
  bool footer_on = false;
  std::vector<pdf::Box> floats;  // the body's floats on the page, page units (0.01 mm)
};

// Fills the page's rectangles, its pictures (bytes held in the picture,
// with their extents in 0.01 mm) and its header and footer texts from the
// page's content. The page's setup must be set.
void MakePageZones(const pdf::PageContent& content, const PageZoneInfo& info, WordPage* page);

// An enhanced metafile of the marks, in 0.01 mm with (left, top) of the
// page at its origin and a frame of width by height.
std::vector<uint8_t> RecordMarks(const std::vector<const pdf::Mark*>& marks, double left, double top,
                                 int32_t width, int32_t height);

// A Windows metafile that carries the enhanced metafile in its comment
// records (identifier "WMFC"), pieces of at most `piece` bytes.
std::vector<uint8_t> WrapEmfInWmf(const std::vector<uint8_t>& emf, size_t piece = 32768 - 34);

}  // namespace lw::word
