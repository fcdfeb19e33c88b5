// Playing a page and its layers: the page body into the content box, a
// header or footer as a half-transparent layer into its box, both through
// one playback of the metafile player bound to this controller. These are
// the output controller's operations that use the player, so they live
// with the player, above the controller and the renderer.

#include <cstddef>
#include <cstdint>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/player/emf_player.h"
#include "pageconv/render/render_internal.h"
#include "pageconv/render/render_objects.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"

namespace {

// pixels · perInch / length, rounded as MulDiv rounds; both sizes are above
// zero. Worked in 64 bits: a damaged header's sizes need not fit an int. -1
// when the result does not fit one.
int PixelsPerInch(LONG pixels, int64_t length, int64_t perInch) {
  const int64_t product = int64_t{pixels} * perInch;
  int64_t q = product / length;
  if (2 * (product % length) >= length) ++q;
  return q > INT32_MAX ? -1 : static_cast<int>(q);
}

// Pixels per inch of the device a metafile was recorded on, from its
// header. False when the header cannot be read or its device sizes are not
// above zero: the picture then has no known resolution. The micrometres,
// where the header has them, measure the device without the millimetres'
// rounding: a reference device as small as the picture itself (627 pixels
// over 165.92 mm) is 96 pixels an inch, where its 165 whole millimetres
// would make it 97 and draw the page a hundredth too small.
bool ReferenceResolution(HENHMETAFILE metafile, int* dpiX, int* dpiY) {
  if (!metafile) return false;
  ENHMETAHEADER header{};
  const UINT size = GetEnhMetaFileHeader(metafile, sizeof(header), &header);
  if (size == 0) return false;
  if (header.szlDevice.cx <= 0 || header.szlDevice.cy <= 0 || header.szlMillimeters.cx <= 0 ||
      header.szlMillimeters.cy <= 0)
    return false;
  constexpr size_t kMicrometresEnd = offsetof(ENHMETAHEADER, szlMicrometers) + sizeof(SIZEL);
  if (header.nSize >= kMicrometresEnd && size >= kMicrometresEnd && header.szlMicrometers.cx > 0 &&
      header.szlMicrometers.cy > 0) {
    *dpiX = PixelsPerInch(header.szlDevice.cx, header.szlMicrometers.cx, 25400);
    *dpiY = PixelsPerInch(header.szlDevice.cy, header.szlMicrometers.cy, 25400);
  } else {
    *dpiX = PixelsPerInch(header.szlDevice.cx, int64_t{header.szlMillimeters.cx} * 10, 254);
    *dpiY = PixelsPerInch(header.szlDevice.cy, int64_t{header.szlMillimeters.cy} * 10, 254);
  }
  return *dpiX > 0 && *dpiY > 0;
}

// LOGPIXELSX of the display context, as SetZoom reads it.
int DisplayDpi(HDC dc) {
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  return dpi > 0 ? dpi : 96;
}

}  // namespace

using renderinternal::TruncToInt;

void CSwfOutput::RenderPage() {
  m_alpha = 1.0f;
  int dpiX = 0, dpiY = 0;
  // A page without a readable picture, or with no picture extent, has
  // nothing to scale to; it keeps its background.
  if (!ReferenceResolution(m_pageMetafile, &dpiX, &dpiY)) return;
  if (!(m_pictureWidth > 0.0f) || !(m_pictureHeight > 0.0f) || !(m_contentWidth > 0.0f) ||
      !(m_contentHeight > 0.0f))
    return;
  m_refDpiX = dpiX;
  // 0.01 mm to pixels of the reference device.
  m_pictureWidth = dpiX * m_pictureWidth / 2540;
  m_pictureHeight = dpiY * m_pictureHeight / 2540;
  if (!(m_pictureWidth > 0.0f) || !(m_pictureHeight > 0.0f)) return;

  const float boxAspect = m_contentWidth / m_contentHeight;
  const float pictureAspect = m_pictureWidth / m_pictureHeight;
  const double fit = boxAspect > pictureAspect ? m_contentHeight / m_pictureHeight : m_contentWidth / m_pictureWidth;
  const double zoom = DisplayDpi(m_hDisplayDC) / 72.0 * fit;
  m_contentHeight = m_contentWidth / pictureAspect;

  SetZoom(zoom);
  const float k = 20 / m_twipsScale;
  g_origin_x = TruncToInt(g_origin_x * k);
  g_origin_y = TruncToInt(g_origin_y * k);
  g_text_scale = 1.0f;
  g_scale_x = 1.0f;
  g_scale_y = 1.0f;

  const RECT destination{0, 0, TruncToInt(m_contentWidth), TruncToInt(m_contentHeight)};
  PlayPage(m_hDisplayDC, m_pageMetafile, &destination);
}

void CSwfOutput::RenderLayer(CEmfDocument* doc, double x, double y, double width, double height) {
  const float requested = static_cast<float>(height);
  m_pDocument = doc;
  m_pageMetafile = doc ? doc->GetPageMetafile(0) : nullptr;
  m_alpha = 0.5f;

  int dpiX = 0, dpiY = 0;
  if (!ReferenceResolution(m_pageMetafile, &dpiX, &dpiY)) return;
  if (!(m_pictureWidth > 0.0f) || !(m_pictureHeight > 0.0f)) return;
  m_refDpiX = dpiX;
  m_pictureWidth = dpiX * m_pictureWidth / 2540;
  m_pictureHeight = dpiY * m_pictureHeight / 2540;
  if (!(m_pictureWidth > 0.0f) || !(m_pictureHeight > 0.0f)) return;

  // The layer is always fitted to the box width.
  const double zoom = DisplayDpi(m_hDisplayDC) / 72.0 * width / m_pictureWidth;
  const double fitted = width / (m_pictureWidth / m_pictureHeight);

  // The origin is placed with the scale the previous playback left.
  const float k = 20 / m_twipsScale;
  m_layerLeft = static_cast<float>(x);
  m_layerTop = static_cast<float>(y);
  g_origin_x = TruncToInt(k * x);
  g_origin_y = TruncToInt(k * y);

  SetZoom(zoom);
  g_text_scale = 1.0f;
  g_scale_x = 1.0f;
  // The layer is squeezed or stretched vertically into the requested height.
  g_scale_y = static_cast<float>(requested / fitted);

  const RECT destination{0, 0, TruncToInt(width), TruncToInt(fitted)};
  PlayPage(m_hDisplayDC, m_pageMetafile, &destination);
}

int CSwfOutput::PlayPage(HDC referenceDC, HENHMETAFILE metafile, const RECT* destination) {
  {
    CEmfPlayer player;
    CEmfRenderer& renderer = player.Renderer();
    renderer.m_pOutput = this;
    renderer.m_bOutputMode = TRUE;
    renderer.m_twipsScale = m_twipsScale;
    m_renderSettings.usePageScale = 0;
    renderer.m_settings = m_renderSettings;
    // A page that cannot be played keeps the background and whatever was
    // drawn.
    player.Play(referenceDC, metafile, 0, destination);
  }
  // The fonts this playback copied into the process-wide private collection
  // go with it, so every picture is played with its own fonts only.
  ReleaseSharedFontCollection();
  return 1;
}
