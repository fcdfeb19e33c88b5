#include "app/core/font_preload.h"

#include <string>

#include "pageconv/output/swf_output.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "swfwriter/tags/font.h"
#include "swfwriter/tags/font_cache.h"

CString StockOutputFontFile() {
  // The page converter plays every page on a display context and selects its
  // current font first; a face the font table does not know becomes Arial.
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return CString();
  LOGFONTA lf{};
  const bool read = GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof(lf), &lf) == static_cast<int>(sizeof(lf));
  DeleteDC(dc);
  if (!read) return CString();
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  if (!GetSystemFontTable().built) BuildFontTable();
  const int bold = lf.lfWeight > 500 ? 1 : 0;
  const int italic = lf.lfItalic != 0 ? 1 : 0;
  CString file = FindFontFile(CString(lf.lfFaceName), bold, italic, nullptr, nullptr);
  if (file.IsEmpty()) file = FindFontFile(CString("Arial"), bold, italic, nullptr, nullptr);
  return file;
}

StockFontPreload::StockFontPreload() {
  const CString file = StockOutputFontFile();
  if (file.IsEmpty()) return;
  m_thread = std::thread([path = std::string(file.GetString())] {
    // Loaded into the cache and given back at once: the cache keeps it.
    swf_FontCacheRelease(swf_LoadTrueTypeFontShared(path.c_str()));
  });
}

StockFontPreload::~StockFontPreload() {
  if (m_thread.joinable()) m_thread.join();
}
