// Text measuring throughput: a 100-character string measured on the display
// context with a realised font, as the text records of a page are measured.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gdi/gdi.h"

namespace {

// 100 UTF-16 code units.
const std::u16string& Line() {
  static const std::u16string line =
      u"Leafwright measures every text run of a page: \u00C4pfel, na\u00EFve caf\u00E9s and 1234567890 digits!! Fin, Ende.";
  return line;
}

struct Context {
  HDC dc;
  HFONT font;
  Context(const char* face, int height) {
    dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    SelectObject(dc, font);
  }
  ~Context() {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    DeleteDC(dc);
  }
};

void BM_MeasureCumulative(benchmark::State& state) {
  Context c("Arial", -16);
  const std::u16string& s = Line();
  std::vector<int> dx(s.size());
  SIZE size;
  for (auto _ : state) {
    GetTextExtentExPointW(c.dc, s.data(), static_cast<int>(s.size()), 0, nullptr, dx.data(), &size);
    benchmark::DoNotOptimize(dx.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_MeasureCumulative);

void BM_MeasureUnderMapping(benchmark::State& state) {
  Context c("Times New Roman", -240);
  SetMapMode(c.dc, MM_TWIPS);
  const std::u16string& s = Line();
  SIZE size;
  for (auto _ : state) {
    GetTextExtentPoint32W(c.dc, s.data(), static_cast<int>(s.size()), &size);
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_MeasureUnderMapping);

// A font created, selected and measured once per iteration, as a metafile
// creates its fonts: the mapping and the realisation come from the caches.
void BM_CreateSelectMeasure(benchmark::State& state) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  const std::u16string& s = Line();
  SIZE size;
  for (auto _ : state) {
    HFONT f = CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Calibri");
    HGDIOBJ old = SelectObject(dc, f);
    GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
    SelectObject(dc, old);
    DeleteObject(f);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
  DeleteDC(dc);
}
BENCHMARK(BM_CreateSelectMeasure);

}  // namespace

BENCHMARK_MAIN();
