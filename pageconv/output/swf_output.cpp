// The SWF output controller: device chain, page start and end, zoom, and the
// drawing wrappers the renderer calls.

#include "pageconv/output/swf_output.h"

#include <errno.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "pageconv/document/emf_document.h"
#include "platform/core/machine_profile.h"
#include "platform/gdi/gdi.h"
#include "swfwriter/device/swf_device.h"

gfxdevice* g_current_device = nullptr;
gfxdevice g_swf_device{};
int g_origin_x = 0;
int g_origin_y = 0;
float g_scale_x = 1.0f;
float g_scale_y = 1.0f;
float g_text_scale = 1.0f;

namespace {

SwfDeviceInit g_device_init = &gfxdevice_swf_init;

// Pixels per inch assumed when the display cannot tell.
constexpr int kFallbackDpi = 96;

// The metafile of a document's page 0.
HENHMETAFILE PageZeroMetafile(CEmfDocument* doc) { return doc ? doc->GetPageMetafile(0) : nullptr; }

// Number of characters (UTF-8 sequences) in text.
int CharCount(std::string_view text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// text without its last `count` characters.
CString DropLastChars(const CString& text, int count) {
  std::string_view v = text.view();
  size_t end = v.size();
  while (count > 0 && end > 0) {
    --end;
    if ((static_cast<unsigned char>(v[end]) & 0xC0) != 0x80) --count;
  }
  return CString(v.substr(0, end));
}

// The text FindLink and HasLink search for: longer than 6 characters loses
// its last 2.
CString LinkSearchText(const CString& text) {
  return CharCount(text.view()) > 6 ? DropLastChars(text, 2) : text;
}

}  // namespace

SwfDeviceInit SetSwfDeviceInit(SwfDeviceInit init) {
  SwfDeviceInit previous = g_device_init;
  g_device_init = init ? init : &gfxdevice_swf_init;
  return previous;
}

void ResetSwfOutputForTests() {
  g_current_device = nullptr;
  g_swf_device = gfxdevice{};
  g_origin_x = 0;
  g_origin_y = 0;
  g_scale_x = 1.0f;
  g_scale_y = 1.0f;
  g_text_scale = 1.0f;
  g_device_init = &gfxdevice_swf_init;
  GetSystemFontTable().Clear();
}

// ---------------------------------------------------------------------------

CSwfOutput::CSwfOutput() {
  m_osVersion = GetOsVersion();
  if (!GetSystemFontTable().built) BuildFontTable();
}

CSwfOutput::~CSwfOutput() {
  if (m_hDisplayDC) DeleteDC(m_hDisplayDC);
}

gfxdevice* CSwfOutput::Device() { return g_current_device; }

gfxdevice* CSwfOutput::CreateDevice() {
  // The chain could put a removeclippings and a rescale device over the swf
  // device and send parameters to the outermost one; none of that is used,
  // so the chain is the swf device alone.
  g_device_init(&g_swf_device);
  g_current_device = &g_swf_device;
  m_glyphAngle = 0;  // a new device draws glyphs upright
  m_glyphWidthScale = 1;
  return g_current_device;
}

void CSwfOutput::BeginPage(CEmfDocument* doc, double pageWidth, double pageHeight, double left,
                           double top) {
  m_layerLeft = static_cast<float>(left);
  m_layerTop = static_cast<float>(top);
  g_origin_x = static_cast<int>(left);
  g_origin_y = static_cast<int>(top);

  m_pDocument = doc;
  m_pageMetafile = PageZeroMetafile(doc);

  gfxdevice* dev = CreateDevice();
  // One point of the page is one device pixel (20 twips).
  if (dev->startpage) dev->startpage(dev, static_cast<int>(pageWidth), static_cast<int>(pageHeight));
  if (dev->drawbackground) dev->drawbackground(dev);

  if (m_hDisplayDC) DeleteDC(m_hDisplayDC);
  m_hDisplayDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (m_hDisplayDC) {
    int cw = static_cast<int>(m_contentWidth);
    int ch = static_cast<int>(m_contentHeight);
    SetMapMode(m_hDisplayDC, MM_ANISOTROPIC);
    SetWindowExtEx(m_hDisplayDC, cw, ch, nullptr);
    SetViewportExtEx(m_hDisplayDC, static_cast<int>(cw * GetDeviceCaps(m_hDisplayDC, LOGPIXELSX) / 72.0),
                     static_cast<int>(ch * GetDeviceCaps(m_hDisplayDC, LOGPIXELSY) / 72.0), nullptr);
  }
  SetZoom(1.0);
}

void CSwfOutput::SetZoom(double zoom) {
  m_zoom = static_cast<float>(zoom);
  int dpi = m_hDisplayDC ? GetDeviceCaps(m_hDisplayDC, LOGPIXELSX) : 0;
  if (dpi <= 0) dpi = kFallbackDpi;
  m_twipsScale = static_cast<float>(72.0 / dpi * 20.0);
  // Word before 11.5 on Windows 2000 already applied the zoom to the page.
  if (!(m_wordVersion < 11.5f && m_osVersion == 5.0f)) m_twipsScale = static_cast<float>(m_twipsScale * zoom);
}

float CSwfOutput::GetOsVersion() {
  OSVERSIONINFOEX ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  DWORD major = 0, minor = 0;
  if (GetVersionEx(reinterpret_cast<OSVERSIONINFO*>(&ex))) {
    major = ex.dwMajorVersion;
    minor = ex.dwMinorVersion;
  } else {
    OSVERSIONINFO plain{};
    plain.dwOSVersionInfoSize = sizeof(plain);
    if (!GetVersionEx(&plain)) return -1.0f;
    major = plain.dwMajorVersion;
    minor = plain.dwMinorVersion;
  }
  return static_cast<float>(major + minor * 0.1);
}

void CSwfOutput::FillWhiteRect(float x, float y, float width, float height) {
  float xs[4] = {x, x + width, x + width, x};
  float ys[4] = {y, y, y + height, y + height};
  FillPolygonOpaque(xs, ys, 4, 255, 255, 255);
}

void CSwfOutput::EndPage() {
  gfxdevice* dev = g_current_device;
  if (dev) {
    if (dev->endclip) dev->endclip(dev);
    if (dev->endpage) dev->endpage(dev);
    gfxresult* result = dev->finish ? dev->finish(dev) : nullptr;
    if (result) {
      // A movie that cannot be written is reported to the caller, with its
      // cause (a full disk).
      errno = 0;
      m_saved = result->save && result->save(result, m_outputPath.GetString()) == 0;
      m_saveError = m_saved ? 0 : errno;
      if (result->destroy) result->destroy(result);
    }
    g_current_device = nullptr;
  }
  m_glyphAngle = 0;
  m_glyphWidthScale = 1;
  if (m_hDisplayDC) {
    DeleteDC(m_hDisplayDC);
    m_hDisplayDC = nullptr;
  }
}

int CSwfOutput::LoadFont(CString fontFile, CString* face, int* style, int faceIndex) {
  gfxdevice* dev = Device();
  if (!dev || !dev->loadfont || !face || !style) return -1;
  // A face of a collection other than its first: the device takes it for
  // this load.
  if (faceIndex != 0) {
    if (!dev->setparameter || !dev->setparameter(dev, "faceindex", std::to_string(faceIndex).c_str())) return -1;
  }
  char name[1024] = {};
  bool wasEmpty = face->IsEmpty();
  std::strncpy(name, face->GetString(), sizeof(name) - 1);
  int result = dev->loadfont(dev, fontFile.GetString(), name, style);
  if (wasEmpty) {
    name[sizeof(name) - 1] = '\0';
    *face = name;
    m_currentFace = name;
  }
  return result;
}

void CSwfOutput::DrawGlyph(int unicode, float x, float y, float size, int unused, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (!dev || !dev->drawglyph) return;
  // Symbol-font text arrives in the private-use area at U+F0xx; the font
  // maps those characters at their low byte.
  if (m_currentFace.CompareNoCase("Wingdings") == 0 && unicode > 0xF000) unicode -= 0xF000;
  dev->drawglyph(dev, unicode, x, y, size, unused, r, g, b, m_alpha);
}

void CSwfOutput::DrawFaceGlyph(int glyphIndex, int unicode, float x, float y, float size, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (!dev || !dev->drawglyph || !dev->setparameter) return;
  if (!dev->setparameter(dev, "glyphindex", std::to_string(glyphIndex).c_str())) return;
  dev->drawglyph(dev, unicode, x, y, size, 1, r, g, b, m_alpha);
}

void CSwfOutput::SetGlyphTurn(double angle, double widthScale) {
  if (angle == m_glyphAngle && widthScale == m_glyphWidthScale) return;
  gfxdevice* dev = Device();
  if (!dev || !dev->setparameter) return;
  m_glyphAngle = angle;
  m_glyphWidthScale = widthScale;
  // The glyph's x axis runs along the turned baseline (y down on the page),
  // its y axis across it.
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[4] = {widthScale * c, -widthScale * s, s, c};
  std::string value;
  for (double v : m) {
    char number[32];
    const auto r = std::to_chars(number, number + sizeof(number), std::fabs(v) < 1e-9 ? 0.0 : v);
    if (!value.empty()) value += ' ';
    value.append(number, r.ptr);
  }
  dev->setparameter(dev, "glyphmatrix", value.c_str());
}

void CSwfOutput::DrawLine(float x1, float y1, float x2, float y2, float width, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (dev && dev->drawline) dev->drawline(dev, x1, y1, x2, y2, width, r, g, b, m_alpha);
}

void CSwfOutput::DrawPolyline(float* xs, float* ys, int n, int unused, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (dev && dev->drawpolyline) dev->drawpolyline(dev, xs, ys, n, unused, r, g, b, m_alpha);
}

void CSwfOutput::DrawImage(float x, float y, float width, float height, const char* pngFile) {
  gfxdevice* dev = Device();
  if (dev && dev->drawimage) dev->drawimage(dev, x, y, width, height, pngFile, m_alpha);
}

void CSwfOutput::FillPolygon(float* xs, float* ys, int n, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (dev && dev->fillpolygon) dev->fillpolygon(dev, xs, ys, n, r, g, b, m_alpha);
}

void CSwfOutput::FillPolygonOpaque(float* xs, float* ys, int n, int r, int g, int b) {
  gfxdevice* dev = Device();
  if (dev && dev->fillpolygon) dev->fillpolygon(dev, xs, ys, n, r, g, b, 1.0f);
}

int CSwfOutput::AddLinkRect(float x, float y, float width, float height, const char* url) {
  gfxdevice* dev = Device();
  if (!dev || !dev->linkrect) return 0;
  return dev->linkrect(dev, x, y, width, height, url);
}

int CSwfOutput::FindLink(CString text, CString* link) {
  CString search = LinkSearchText(text);
  for (const CString& address : m_links) {
    if (address.Find(search.GetString()) >= 0) {
      if (link) *link = address;
      return 1;
    }
  }
  if (link) *link = search;
  return 0;
}

int CSwfOutput::HasLink(CString text) {
  CString search = LinkSearchText(text);
  for (const CString& address : m_links)
    if (address.Find(search.GetString()) >= 0) return 1;
  return 0;
}
