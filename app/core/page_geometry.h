// Where the parts of one page go: the header, footer and content boxes, the
// page origin and the white strip over the footer, from the page setup Word
// reports (points, as 32-bit floats) and the page's text rectangles.
//
// Word reports 9999999 for a value it cannot give (a page setup that differs
// between sections). Every value above 999999 counts as undefined and is
// corrected before anything is computed from it, so no box, origin or strip
// is built on it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/win_types.h"

// Above this a page-setup value is undefined.
inline constexpr float kUndefinedPageValue = 999999.0f;
// The page size used when Word gives none and the page has no height of its
// own: US Letter, Word's default page.
inline constexpr float kDefaultPageWidth = 612.0f;
inline constexpr float kDefaultPageHeight = 792.0f;

// True when Word gave no usable value (above 999999, or not a number).
bool IsUndefinedPageValue(float value);

// The values read once per document. The page loop may correct the page
// size, and the correction holds for the pages after it.
struct DocumentPageSetup {
  float width = 0;           // W
  float height = 0;          // H
  float headerDistance = 0;  // HD
  float footerDistance = 0;  // FD
  int32_t differentFirstPage = 0;  // DF
};

// The margins, read again for every page, and the page's own size and
// header and footer distances as the page setup gives them for that page (a
// section of its own; a size of 0 and a distance below 0 when not read).
struct PageMargins {
  float left = 0;    // L
  float top = 0;     // T
  float bottom = 0;  // B
  float right = 0;   // R
  float pageWidth = 0;
  float pageHeight = 0;
  float headerDistance = -1;
  float footerDistance = -1;
};

// One rectangle of the page, as Word's Rectangles collection gives it.
struct PageRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What Word said about the page itself: its height (when the page object
// was there) and its rectangles.
struct PageLayoutInfo {
  bool hasPage = false;
  int32_t pageHeight = 0;
  std::vector<PageRectangle> rectangles;
};

struct LayerBox {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

struct PageGeometry {
  // The margins after the undefined values were corrected (used for the
  // layers and the white strip).
  PageMargins read;
  LayerBox header;  // left L, top HD, width cw, height hh
  LayerBox footer;  // left L, top H - B, width cw, height fh
  // The content box the body picture is fitted to.
  float contentWidth = 0;   // cW
  float contentHeight = 0;  // cH
  // The page and the body's place on it (BeginPage): the content box's
  // left top corner.
  float pageWidth = 0;
  float pageHeight = 0;
  float pageLeft = 0;
  float pageTop = 0;
  // The opaque white strip from the footer box's top to the page's bottom
  // edge, in twips.
  float stripX = 0;
  float stripY = 0;
  float stripWidth = 0;
  float stripHeight = 0;
};

// The boxes of a page before its pictures are made, on the page's own size
// and header and footer distances (when the margins carry them, else the
// document's). `setup` is the document's page setup; an undefined page size
// is corrected in it (from the page's height, else the default size), so
// later pages keep the correction. `margins` are the values read for this
// page.
PageGeometry ComputePageGeometry(DocumentPageSetup* setup, const PageMargins& margins, const PageLayoutInfo& page);

// A page's width and height in points.
struct PageSize {
  float width = 0;
  float height = 0;
};

// The publication's page size: the size most of the document's pages have,
// the first page's on a tie. The word processor gives a page's size in
// whole points, so sizes are counted by their whole points; the size is the
// document's page setup's (an exact one) when that has those whole points,
// else the whole points themselves. A page without a usable size is not
// counted; with none counted, the size is the page setup's.
PageSize PublicationPageSize(const std::vector<PageSize>& pages, PageSize documentSetup);

// A page of another size than the publication's (a landscape page in a
// portrait document, an A3 page in an A4 one) is shown whole: every box,
// the body's place and the white strip are scaled to fit the publication's
// page and centred on it, and the page takes the publication's size. A page
// of the publication's size, or a size that is not positive, is left as it
// is; so is a page within a point of it each way (the publication's size
// may be whole points where the page's is exact). The picture boxes asked
// of the word processor are the page's own, so this is applied after the
// pictures are made.
void FitPageToPublication(PageGeometry* geometry, float publicationWidth, float publicationHeight);

// The first page with a different first-page header: the header layer keeps
// the header picture's aspect at the box width, and the page moves down by
// what the header grew. A header picture without a positive extent leaves
// the geometry as it is.
void ApplyFirstPageHeader(PageGeometry* geometry, float headerPictureWidth, float headerPictureHeight);

// The box a picture is asked for: a value cut toward zero, held to the int range.
int32_t TruncPoints(float value);
