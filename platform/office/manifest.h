// The page manifest the office's helper writes (pages.txt beside the PDF)
// and its reader. The manifest comes from a separate process that read an
// outside document, so it is checked as outside input: every line, number,
// count and file name, the names confined to the folder.
//
// Text, one record a line, fields separated by tabs; "\\", "\t", "\n" and
// "\r" escaped in texts:
//   leafwright-word-pages <version 1>
//   pages <count>
//   pdf <file name>                 (optional: the laid-out document, whose
//                                    pages the backend reads into pictures)
//   marker <link> <original>        (any number: the link a body float was
//                                    given to be found in the PDF, and the
//                                    link it had, empty when none)
//   then per page of the layout:
//   page <physical number> <adjusted number>
//   setup <width> <height> <top> <bottom> <left> <right> <header distance>
//         <footer distance> <different first page 0|1>      (points)
//   continues <0|1>
//   rect <left> <top> <width> <height>                       (whole points)
//   picture <body|header|footer> <file name> <width> <height> (0.01 mm)
//   text <header|footer> <text>
//   link <address>            (with a PDF: the text's own links, for
//                              a PDF without link annotations)
//   layers <header on 0|1> <footer on 0|1>
//   blank                     (a blank page the layout inserted, which the
//                              PDF leaves out)
//   end
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lw::office {

inline constexpr const char* kManifestName = "pages.txt";

// A page's setup in points, in Word's terms: the top margin is the distance
// from the page's edge to the body text, the header distance the distance
// to the header (likewise at the bottom).
struct PageSetup {
  float width = 0;
  float height = 0;
  float top = 0;
  float bottom = 0;
  float left = 0;
  float right = 0;
  float header_distance = 0;
  float footer_distance = 0;
  int32_t different_first = 0;  // different first-page header and footer
};

// One of a page's rectangles, in whole points from the page's top left.
struct PageRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum class Story { kBody = 0, kHeader = 1, kFooter = 2 };
inline constexpr int kStoryCount = 3;

// A picture file of one story of a page, with its extents in 0.01 mm.
struct PictureFile {
  std::string path;
  int32_t width = 0;
  int32_t height = 0;
};

struct LaidOutPage {
  int32_t number = 0;  // adjusted page number (follows the document's numbering)
  PageSetup setup;
  bool continues_paragraph = false;  // its first paragraph began on an earlier page
  std::vector<PageRect> rects;
  std::array<PictureFile, kStoryCount> pictures;
  // Header and footer text (UTF-8, paragraphs ended by '\r').
  std::array<std::string, kStoryCount> texts;
  std::vector<std::string> links;  // hyperlink addresses of the main text, in order
  bool header_on = false;
  bool footer_on = false;
  bool blank = false;  // inserted by the layout, left out of the PDF
};

// A body float's link in the PDF and the link it had (empty when none).
struct FloatMarker {
  std::string link;
  std::string original;
};

struct Layout {
  std::string pdf;  // the laid-out document, a path in the folder; empty when none
  std::vector<FloatMarker> markers;
  std::vector<LaidOutPage> pages;
};

// Reads a manifest from a byte buffer; file names become paths in the
// folder (which ends with '/', or is empty). False, with a reason, when the
// manifest is malformed; the layout is then left empty.
bool ReadManifest(const uint8_t* data, size_t size, const std::string& folder, Layout* layout,
                  std::string* error);

// A text escaped as the manifest's texts are (and the helper's job file).
std::string EscapeText(std::string_view text);

}  // namespace lw::office
