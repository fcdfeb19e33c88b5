#include "app/core/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool IsUndefinedPageValue(float value) { return !(value <= kUndefinedPageValue); }

int32_t TruncPoints(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

namespace {

float DefinedOr(float value, float fallback) { return IsUndefinedPageValue(value) ? fallback : value; }

}  // namespace

PageGeometry ComputePageGeometry(DocumentPageSetup* setup, const PageMargins& margins, const PageLayoutInfo& page) {
  // Undefined values first. The page height comes from the page itself
  // when Word gives it; a margin without a value is no margin; a top margin
  // without a value is half the left margin.
  if (IsUndefinedPageValue(setup->width)) setup->width = kDefaultPageWidth;
  if (IsUndefinedPageValue(setup->height)) {
    const float own = static_cast<float>(page.pageHeight);
    setup->height = page.hasPage && own > 0.0f && !IsUndefinedPageValue(own) ? own : kDefaultPageHeight;
  }
  if (IsUndefinedPageValue(setup->headerDistance)) setup->headerDistance = 0.0f;
  if (IsUndefinedPageValue(setup->footerDistance)) setup->footerDistance = 0.0f;
  // The page's own size, when the page setup gave one for this page.
  auto own = [](float value, float document) { return value > 0.0f && !IsUndefinedPageValue(value) ? value : document; };
  const float W = own(margins.pageWidth, setup->width);
  const float H = own(margins.pageHeight, setup->height);
  auto distance = [](float value, float document) {
    return value >= 0.0f && !IsUndefinedPageValue(value) ? value : document;
  };
  const float HD = distance(margins.headerDistance, setup->headerDistance);
  const float FD = distance(margins.footerDistance, setup->footerDistance);

  float L = DefinedOr(margins.left, 0.0f);
  float T = margins.top;
  if (IsUndefinedPageValue(T)) T = L / 2.0;
  float B = DefinedOr(margins.bottom, 0.0f);
  float R = DefinedOr(margins.right, 0.0f);

  PageGeometry g;
  g.read = {L, T, B, R};
  const float hh = T - HD;
  const float fh = B - FD;
  const float cw = W - L - R;
  g.header = {L, HD, cw, hh};
  g.footer = {L, H - B, cw, fh};

  // Margins outside the page count as none.
  if (R < 0 || R > W) R = 0;
  if (B < 0 || B > H) B = 0;

  // Widen the text area by every rectangle that reaches into a margin; the
  // main text column itself is left out.
  float left = L;
  float right = W - R;
  float bottom = H - B;
  float top = T;
  for (const PageRectangle& rc : page.rectangles) {
    const float rl = static_cast<float>(rc.left);
    const float rw = static_cast<float>(rc.width);
    if (rl == L && rw + L + R == W) continue;
    const float rt = static_cast<float>(rc.top);
    const float rr = static_cast<float>(static_cast<int64_t>(rc.left) + rc.width);
    const float rb = static_cast<float>(static_cast<int64_t>(rc.top) + rc.height);
    if (rl < left && rl != 0) left = rl;
    if (rt < top && rt != 0) top = rt;
    if (rr > right && rr != W) right = rr;
    if (rb > bottom && rb != H) bottom = rb;
  }
  if (left < L) L = left;
  if (top < T) T = top;
  if (H - bottom < B) B = H - bottom;
  if (W - right < R) R = W - right;

  g.contentHeight = H - T - B;
  g.contentWidth = W - L - R;
  // The body picture is framed to the widened content box, so the body is
  // placed at the box's top: content that reaches above the top margin
  // lands where the word processor put it.

  g.pageWidth = W;
  g.pageHeight = H;
  g.pageLeft = L;
  g.pageTop = T;
  g.stripX = 0;
  g.stripY = (H - g.read.bottom) * 20;
  g.stripWidth = W * 20;
  g.stripHeight = g.read.bottom * 20;
  return g;
}

void ApplyFirstPageHeader(PageGeometry* g, float headerPictureWidth, float headerPictureHeight) {
  if (!(headerPictureWidth > 0) || !(headerPictureHeight > 0) || std::isinf(headerPictureWidth) ||
      std::isinf(headerPictureHeight))
    return;
  const float r = headerPictureWidth / headerPictureHeight;
  const float newH = g->header.width / r;
  if (!std::isfinite(newH)) return;
  g->pageTop = g->pageTop + (newH - g->header.height);
  g->header.height = newH;
}

void FitPageToPublication(PageGeometry* g, float publicationWidth, float publicationHeight) {
  const float w = g->pageWidth, h = g->pageHeight;
  if (!(w > 0) || !(h > 0) || !(publicationWidth > 0) || !(publicationHeight > 0) || std::isinf(w) ||
      std::isinf(h) || std::isinf(publicationWidth) || std::isinf(publicationHeight))
    return;
  if (std::fabs(w - publicationWidth) < 1 && std::fabs(h - publicationHeight) < 1) return;
  const float f = std::min(publicationWidth / w, publicationHeight / h);
  const float ox = (publicationWidth - f * w) / 2;
  const float oy = (publicationHeight - f * h) / 2;
  auto box = [&](LayerBox* b) {
    b->left = ox + f * b->left;
    b->top = oy + f * b->top;
    b->width = f * b->width;
    b->height = f * b->height;
  };
  box(&g->header);
  box(&g->footer);
  g->contentWidth = f * g->contentWidth;
  g->contentHeight = f * g->contentHeight;
  g->pageLeft = ox + f * g->pageLeft;
  g->pageTop = oy + f * g->pageTop;
  g->stripX = ox * 20 + f * g->stripX;
  g->stripY = oy * 20 + f * g->stripY;
  g->stripWidth = f * g->stripWidth;
  g->stripHeight = f * g->stripHeight;
  g->pageWidth = publicationWidth;
  g->pageHeight = publicationHeight;
}

PageSize PublicationPageSize(const std::vector<PageSize>& pages, PageSize documentSetup) {
  auto usable = [](const PageSize& s) {
    return s.width > 0 && s.height > 0 && !IsUndefinedPageValue(s.width) && !IsUndefinedPageValue(s.height);
  };
  auto points = [](const PageSize& s) { return std::pair{std::lround(s.width), std::lround(s.height)}; };
  // Sizes in the order of their first page, with their counts.
  std::vector<std::pair<std::pair<long, long>, int>> counted;
  for (const PageSize& page : pages) {
    if (!usable(page)) continue;
    const auto key = points(page);
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == key; });
    if (it == counted.end()) {
      counted.push_back({key, 1});
    } else {
      ++it->second;
    }
  }
  if (counted.empty()) return documentSetup;
  auto most = counted.begin();
  for (auto it = counted.begin(); it != counted.end(); ++it)
    if (it->second > most->second) most = it;
  if (usable(documentSetup) && points(documentSetup) == most->first) return documentSetup;
  return {static_cast<float>(most->first.first), static_cast<float>(most->first.second)};
}
