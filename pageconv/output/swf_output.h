// The SWF output controller: turns one page of a document into one SWF movie.
//
// The conversion driver creates one CSwfOutput per page, sets its fields,
// then calls BeginPage, RenderPage, FillWhiteRect / RenderLayer and EndPage.
// In between, the controller owns the drawing device (the swf device), a
// display device context used as the reference device for metafile playback,
// the page's metafile and the geometry that maps metafile coordinates to
// twips. The renderer draws only through the wrapper operations below.
//
// The device chain, the page geometry values and the system font table are
// process-wide: only one controller may be between BeginPage and EndPage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"
#include "swfwriter/gfx/gfx_device.h"

class CEmfDocument;

// Rendering settings copied whole into the renderer for every playback.
struct RenderSettings {
  int textRenderingHint = 4;       // GDI+ text rendering hint (anti-alias, grid-fit)
  int textContrast = 2;            // GDI+ text contrast
  int smoothingMode = 2;           // GDI+ smoothing mode (high quality)
  int interpolationMode = 7;       // GDI+ interpolation mode (high-quality bicubic)
  int pixelOffsetMode = 2;         // GDI+ pixel offset mode (high quality)
  COLORREF paperColor = 0xFFFFFF;  // paper colour
  // Without reverse video, low four bits equal to 2 paint the paper colour
  // under the page when it is not white; with reverse video, any nonzero
  // high four bits do.
  int transparencyMode = 2;
  int reverseVideo = 0;    // nonzero inverts text and background colours
  int usePageScale = 0;    // nonzero: page unit pixels, page scale below
  float pageScale = 1.0f;  // GDI+ page scale
  int fillBackground = 0;  // nonzero fills the clip box with the background first
};
static_assert(sizeof(RenderSettings) == 11 * 4);

// ---------------------------------------------------------------------------
// Process-wide device pointers and page geometry

// Outermost device of the chain; set by BeginPage, cleared by EndPage.
extern gfxdevice* g_current_device;
// The swf device record, filled again for every page.
extern gfxdevice g_swf_device;
// Origin of the layer being played, in the renderer's logical units.
extern int g_origin_x;
extern int g_origin_y;
// Factors applied to metafile x and y coordinates.
extern float g_scale_x;
extern float g_scale_y;
// Text size factor used by the text-run code.
extern float g_text_scale;

// Fills a device record as the page's drawing device. The default is
// gfxdevice_swf_init; tests put a recording device in its place.
using SwfDeviceInit = void (*)(gfxdevice* dev);
// Sets the device init function (null restores the swf device); returns the
// previous one.
SwfDeviceInit SetSwfDeviceInit(SwfDeviceInit init);

// The file a controller saves to when the driver set no path. The name is
// kept as the system has always written it; on a POSIX system it is a
// relative name, so the file lands in the current folder.
inline constexpr const char* kDefaultSwfOutputPath = "c:\\test.swf";

// ---------------------------------------------------------------------------
// System font table: the registered fonts as four parallel columns, built
// once per process from the platform's font list, in its order.

struct SystemFontTable {
  std::vector<CString> displayNames;  // "Arial Bold (TrueType)"
  std::vector<CString> filePaths;     // the font file
  std::vector<int> faceIndexes;       // the face in the file (0 unless a collection)
  std::vector<CString> loadedNames;   // empty until loaded into the device
  std::vector<uint16_t> loadedStyles; // 0xFFFF until loaded; bold 1 + italic 2
  // The display names as faces compare (lower case, without blanks and
  // hyphens), made once rather than at every selection.
  std::vector<CString> matchNames;
  bool built = false;                 // BuildFontTable succeeded

  int Size() const { return static_cast<int>(displayNames.size()); }
  // Appends one entry, not loaded yet.
  void Add(const CString& displayName, const CString& filePath, int faceIndex = 0);
  void Clear();
};

// The process's table.
SystemFontTable& GetSystemFontTable();
// Fills the table from the platform's font list: 1 built, 0 failed (no font
// registered; the table stays empty and the next controller tries again).
int BuildFontTable();
// The file of the entry that best matches face, bold and italic; empty when
// nothing matches. loadedName and index are set only when an entry matched.
CString FindFontFile(CString face, int bold, int italic, CString* loadedName, int* index);

// Brings back the process-wide state of this module: globals, the device init
// function and an empty, unbuilt font table.
void ResetSwfOutputForTests();

// ---------------------------------------------------------------------------

class CSwfOutput {
 public:
  CSwfOutput();
  virtual ~CSwfOutput();
  CSwfOutput(const CSwfOutput&) = delete;
  CSwfOutput& operator=(const CSwfOutput&) = delete;

  // Builds the device chain (the swf device alone), sets g_current_device
  // and returns it.
  gfxdevice* CreateDevice();
  // Starts the page's movie and the display DC. Sizes and offsets in points.
  void BeginPage(CEmfDocument* doc, double pageWidth, double pageHeight, double left, double top);
  // Plays the document's page 0 into the content box.
  void RenderPage();
  // Plays doc's page 0 as a half-transparent layer into the box (points).
  void RenderLayer(CEmfDocument* doc, double x, double y, double width, double height);
  // One playback through the metafile player; always 1.
  int PlayPage(HDC referenceDC, HENHMETAFILE metafile, const RECT* destination);
  // Opaque white rectangle, in twips.
  void FillWhiteRect(float x, float y, float width, float height);
  // Finishes and saves the movie; nothing when no page was begun.
  void EndPage();
  // Computes m_twipsScale from the display's resolution and the zoom.
  void SetZoom(double zoom);
  // Windows version as major + minor * 0.1; -1.0 when unknown.
  static float GetOsVersion();

  // The device's loadfont: -1 failed, 0 already loaded, 1 loaded. face and
  // style are in/out; an empty face takes the family name of the font.
  // faceIndex picks a face of a font collection.
  int LoadFont(CString fontFile, CString* face, int* style, int faceIndex = 0);
  // Selects the font for a face; 1 a font file was found, 0 none.
  int SelectFont(CString face, int bold, int italic);

  // Drawing wrappers: arguments pass through unchanged with m_alpha (twips
  // for glyphs, lines, polylines and polygons; pixels for images and links).
  void DrawGlyph(int unicode, float x, float y, float size, int unused, int r, int g, int b);
  // A glyph of the current font's face by its index there (one no character
  // names); unicode is the character it stands for in the movie's text, 0
  // for none.
  void DrawFaceGlyph(int glyphIndex, int unicode, float x, float y, float size, int r, int g, int b);
  // How the glyphs drawn from now on are turned (counter-clockwise on the
  // page, radians) and stretched along their baseline (1 as designed).
  void SetGlyphTurn(double angle, double widthScale);
  void DrawLine(float x1, float y1, float x2, float y2, float width, int r, int g, int b);
  void DrawPolyline(float* xs, float* ys, int n, int unused, int r, int g, int b);
  void DrawImage(float x, float y, float width, float height, const char* pngFile);
  void FillPolygon(float* xs, float* ys, int n, int r, int g, int b);
  void FillPolygonOpaque(float* xs, float* ys, int n, int r, int g, int b);
  int AddLinkRect(float x, float y, float width, float height, const char* url);

  // The page's link address that contains text (shortened by 2 characters
  // when longer than 6): 1 and the address, or 0 and the shortened text.
  int FindLink(CString text, CString* link);
  int HasLink(CString text);

  float m_layerLeft = 0.0f;
  float m_layerTop = 0.0f;
  CString m_outputPath = kDefaultSwfOutputPath;
  float m_contentWidth = 0.0f;
  float m_contentHeight = 0.0f;
  float m_pictureWidth = 0.0f;
  float m_pictureHeight = 0.0f;
  // After EndPage: whether the movie was written whole to m_outputPath and,
  // when not, the cause (an errno value, 0 when none is known).
  bool m_saved = false;
  int m_saveError = 0;
  RenderSettings m_renderSettings;
  HDC m_hDisplayDC = nullptr;
  CEmfDocument* m_pDocument = nullptr;
  HENHMETAFILE m_pageMetafile = nullptr;
  int m_refDpiX = 81;
  float m_zoom = 1.0f;
  CString m_currentFace;
  float m_alpha = 1.0f;
  double m_glyphAngle = 0, m_glyphWidthScale = 1;
  int m_inLinkRun = 0;
  CStringArray m_links;
  float m_wordVersion = 0.0f;
  float m_twipsScale = 1.0f;
  float m_osVersion = 0.0f;

 private:
  // The device the wrappers call, or null outside a page.
  static gfxdevice* Device();
};
