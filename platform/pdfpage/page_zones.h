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

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdfpage/pdf_content.h"

namespace lw::pdf {

// The page's frame in points, in a word processor's terms: the top margin
// is the distance from the page's edge to the body text, the header
// distance the distance to the header (likewise at the bottom).
struct PageFrame {
  float width = 0;
  float height = 0;
  float top = 0;
  float bottom = 0;
  float left = 0;
  float right = 0;
  float header_distance = 0;
  float footer_distance = 0;
};

// What the office tells about a page beyond its frame.
struct PageZoneInfo {
  bool header_on = false;
  bool footer_on = false;
  std::vector<Box> floats;  // the body's floats on the page, page units (0.01 mm)
};

// One of a page's rectangles, in whole points from the page's top left.
struct ZoneRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum class Zone { kBody = 0, kHeader = 1, kFooter = 2 };
inline constexpr int kZoneCount = 3;

// A zone's picture: a Windows metafile whose frame is the zone's box, with
// its extents in 0.01 mm; empty when the zone shows nothing.
struct ZonePicture {
  std::vector<uint8_t> data;
  int32_t width = 0;
  int32_t height = 0;
};

struct PageZones {
  // The main text column, and one more rectangle around what of the body
  // reaches out of it.
  std::vector<ZoneRect> rects;
  std::array<ZonePicture, kZoneCount> pictures;
  // The header's and footer's text (UTF-8, lines ended by '\r'; a zone of
  // pictures only holds one picture's character); the body's is not kept.
  std::array<std::string, kZoneCount> texts;
};

// The page's zones from its content and its frame.
void MakePageZones(const PageContent& content, const PageFrame& frame, const PageZoneInfo& info, PageZones* zones);

// An enhanced metafile of the marks, in 0.01 mm with (left, top) of the
// page at its origin and a frame of width by height.
std::vector<uint8_t> RecordMarks(const std::vector<const Mark*>& marks, double left, double top,
                                 int32_t width, int32_t height);

// A Windows metafile that carries the enhanced metafile in its comment
// records (identifier "WMFC"), pieces of at most `piece` bytes.
std::vector<uint8_t> WrapEmfInWmf(const std::vector<uint8_t>& emf, size_t piece = 32768 - 34);

}  // namespace lw::pdf
