// Converting the LibreOffice pages of one corpus Word document into page
// movies, as the driver does for each page: open the page picture, begin the
// page, render it, end it. Reports the time per page (run with
// --benchmark_repetitions for the median; per_page in seconds), the
// process's peak memory after the first pass over the pages and at the end
// (equal when repeating pages costs no memory), and how many font files were
// read in all (the same for any number of passes when each is read once).
//
// The corpus is found through $LW_CORPUS, else ../shared/corpus from the
// current folder; the document through $LW_BENCH_DOCUMENT (default
// sct-first-page-hdrftr, six pages with headers and footers).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "platform/gdi/font.h"
#include "platform/gdiplus/font.h"
#include "platform/gdiplus/startup.h"
#include "platform/metafile/enh_metafile.h"
#include "swfwriter/tags/font_cache.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> DocumentPages() {
  const char* env = std::getenv("LW_CORPUS");
  const fs::path corpus = env && *env ? fs::path(env) : fs::path("../shared/corpus");
  const char* doc = std::getenv("LW_BENCH_DOCUMENT");
  const std::string prefix = std::string(doc && *doc ? doc : "sct-first-page-hdrftr") + "__p";
  std::vector<fs::path> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(corpus / "pages" / "wmf", ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Font files read so far: by the reference device context, the private font
// collection and the swf device.
double FontFilesRead() {
  SWFFONTCACHESTATS swf{};
  swf_FontCacheGetStats(&swf);
  return static_cast<double>(lw::gdi::FontFileLoads() + Gdiplus::detail::FontFileRegistrations() + swf.loads);
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One page as the driver converts it; false when the picture cannot be
// opened. Kept out of line so that a profiler can count one call.
[[gnu::noinline]] bool ConvertPage(const fs::path& page, const fs::path& movie) {
  CEmfDocument doc;
  if ((doc.OpenFile(page.string().c_str()) & 0xF) == 0) return false;
  HENHMETAFILE emf = doc.GetPageMetafile(0);
  if (!emf) return false;
  ENHMETAHEADER header{};
  GetEnhMetaFileHeader(emf, sizeof(header), &header);
  const float w = static_cast<float>(header.rclFrame.right - header.rclFrame.left);
  const float h = static_cast<float>(header.rclFrame.bottom - header.rclFrame.top);
  const double pageWidth = w / 2540.0 * 72.0, pageHeight = h / 2540.0 * 72.0;
  {
    CSwfOutput out;
    out.m_outputPath = movie.string().c_str();
    out.m_contentWidth = static_cast<float>(pageWidth);
    out.m_contentHeight = static_cast<float>(pageHeight);
    out.m_pictureWidth = w;
    out.m_pictureHeight = h;
    out.m_wordVersion = 11.0f;
    out.BeginPage(&doc, pageWidth, pageHeight, 0, 0);
    out.RenderPage();
    out.EndPage();
  }
  return true;
}

void BM_ConvertPage(benchmark::State& state) {
  const std::vector<fs::path> pages = DocumentPages();
  if (pages.empty()) {
    state.SkipWithError("no page pictures: set LW_CORPUS");
    return;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  const fs::path dir = fs::temp_directory_path() / "leafwright-page-bench";
  fs::create_directories(dir);

  // The benchmark runs this function more than once: the first pass of the
  // process is the reference.
  static const double readAtStart = FontFilesRead();
  static double peakFirst = 0;
  const double readBefore = FontFilesRead();
  size_t converted = 0;
  // One iteration converts every page of the document.
  for (auto _ : state) {
    for (size_t i = 0; i < pages.size(); ++i)
      if (ConvertPage(pages[i], dir / (std::to_string(i + 1) + ".swf"))) ++converted;
    if (peakFirst == 0) peakFirst = PeakMiB();
  }
  Gdiplus::GdiplusShutdown(token);

  state.counters["pages"] = static_cast<double>(pages.size());
  // Seconds per page.
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["peak_first_MiB"] = peakFirst;
  state.counters["peak_MiB"] = PeakMiB();
  // In the whole process, and in this run of the function.
  state.counters["font_files_read"] = FontFilesRead() - readAtStart;
  state.counters["font_files_read_here"] = FontFilesRead() - readBefore;
  state.SetItemsProcessed(static_cast<int64_t>(converted));
}
BENCHMARK(BM_ConvertPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
