// The exports of libLoomwork.so.
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/core/whole_file.h"
#include "siblings/loomwork/publication_settings.h"
#include "siblings/loomwork/reader_movie.h"
#include "siblings/sibling_api.h"

namespace {

std::mutex g_mutex;
std::string g_powered_by;

// The folder of a path: up to and including its last '/' or '\'.
std::string FolderOf(const std::string& path) {
  size_t k = path.find_last_of("/\\");
  return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

int Work(const char* moviePath, int pageWidth, int pageHeight, uint32_t background,
         loomwork::ReadingStyle style) {
  try {
    if (!moviePath || pageWidth <= 0 || pageHeight <= 0) return -1;
    // The converter names the movie after the document (folder + base name +
    // ".swf"), but the viewer and the finish page open main.swf in that
    // folder: the movie is written there as main.swf, and the document's
    // name serves only to tell the folder. Nothing is written under it.
    std::string folder = FolderOf(moviePath);
    loomwork::ReaderOptions options;
    options.style = style;
    options.pageWidth = pageWidth;
    options.pageHeight = pageHeight;
    options.background = background;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      options.poweredBy = g_powered_by;
    }
    options.settings.pageWidth = pageWidth;
    options.settings.pageHeight = pageHeight;
    loomwork::LoadPublicationSettings(folder.empty() ? "./" : folder, &options.settings);
    if (options.settings.pageCount <= 0) {
      // Without a page count, the pages that are there: 1.swf, 2.swf, ...
      int n = 0;
      while (n < 100000 &&
             ::access((folder + options.settings.pageDir + "/" + std::to_string(n + 1) + ".swf").c_str(), F_OK) == 0)
        ++n;
      options.settings.pageCount = n;
    }
    std::string error;
    std::vector<uint8_t> movie = loomwork::BuildReaderMovie(options, &error);
    if (movie.empty()) return -1;
    // Written beside the target and renamed over it, so a reader never sees
    // a half-written movie.
    return lw::write_whole_file(folder + "main.swf", movie, lw::WholeFileWrite::kReplace) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" {

int setPoweredbyString(const char* text) {
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_powered_by = text ? text : "";
  } catch (...) {
  }
  return 0;
}

int work(const char* moviePath, int pageWidth, int pageHeight, uint32_t background) {
  return Work(moviePath, pageWidth, pageHeight, background, loomwork::ReadingStyle::kFlipping);
}

int work2(const char* moviePath, int pageWidth, int pageHeight, uint32_t background) {
  return Work(moviePath, pageWidth, pageHeight, background, loomwork::ReadingStyle::kScrolling);
}

}  // extern "C"
