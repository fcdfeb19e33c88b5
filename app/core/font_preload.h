// The font every page's playback selects first, loaded ahead of time.
#pragma once

#include <thread>

#include "platform/core/cstring.h"

// The file of the font that the page converter selects for the display
// context's own font, which every page's playback starts with; empty when
// none matches.
CString StockOutputFontFile();

// Loads that font file into the process's font cache on a thread of its own,
// so that it is read while the word processor lays the document out rather
// than when the first page is played. Only the font cache, which has its own
// lock, sees the thread; a page that needs the font before it is cached loads
// it itself. Joined when the preload is destroyed.
class StockFontPreload {
 public:
  StockFontPreload();
  ~StockFontPreload();
  StockFontPreload(const StockFontPreload&) = delete;
  StockFontPreload& operator=(const StockFontPreload&) = delete;

 private:
  std::thread m_thread;
};
