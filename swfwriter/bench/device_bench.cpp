// The swf device on a text page: 3000 glyphs in two fonts, 200 filled
// polygons and 100 lines, then endpage, finish and save. The page's own time
// is measured with the fonts already loaded (loading a font file is paid once
// per font and page, outside the device's drawing work); a second benchmark
// includes the loading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "swfwriter/device/swf_device.h"

namespace {

const char *kFonts[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"};

std::string OutputFile() {
  return (std::filesystem::temp_directory_path() / "leafwright_device_bench.swf").string();
}

void LoadFont(gfxdevice *dev, int k) {
  char face[1024] = "";
  int style = 0;
  dev->loadfont(dev, kFonts[k], face, &style);
}

// Draws the page; the fonts must be loaded (current: the last loaded).
void DrawPage(gfxdevice *dev) {
  // 200 fills: small rectangles of changing colours in a grid.
  for (int k = 0; k < 200; k++) {
    float x = (float)(k % 20) * 600, y = (float)(k / 20) * 1500;
    float xs[4] = {x, x + 500, x + 500, x}, ys[4] = {y, y, y + 300, y + 300};
    dev->fillpolygon(dev, xs, ys, 4, k & 255, (k * 7) & 255, 90, 1.0f);
  }
  // 100 lines (rules and underlines).
  for (int k = 0; k < 100; k++)
    dev->drawline(dev, 500, 400.0f + 150 * k, 11500, 400.0f + 150 * k, 10, 0, 0, 0, 1.0f);
  // 3000 glyphs: 60 lines of 50 characters, the fonts alternating by line.
  const char *text = "The quick brown fox jumps over the lazy dog 0123456789";
  int n = 0;
  for (int line = 0; line < 60 && n < 3000; line++) {
    LoadFont(dev, line % 2);  // already loaded: only switches
    for (int c = 0; c < 50; c++, n++)
      dev->drawglyph(dev, text[c], 600.0f + 220 * c, 500.0f + 250 * line, 240, 0, 0, 0, 0, 1.0f);
  }
}

void FinishAndSave(gfxdevice *dev, const std::string &file) {
  dev->endclip(dev);
  dev->endpage(dev);
  gfxresult *result = dev->finish(dev);
  result->save(result, file.c_str());
  result->destroy(result);
}

void BM_TextPageFontsLoaded(benchmark::State &state) {
  std::string file = OutputFile();
  for (auto _ : state) {
    state.PauseTiming();
    // Every page is a new file, as in a conversion (rewriting one file over
    // and over would time the file system's truncation instead).
    std::remove(file.c_str());
    gfxdevice dev;
    gfxdevice_swf_init(&dev);
    dev.startpage(&dev, 612, 792);
    LoadFont(&dev, 0);
    LoadFont(&dev, 1);
    state.ResumeTiming();
    dev.drawbackground(&dev);
    DrawPage(&dev);
    FinishAndSave(&dev, file);
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_TextPageFontsLoaded)->Unit(benchmark::kMillisecond);

void BM_TextPageWithFontLoading(benchmark::State &state) {
  std::string file = OutputFile();
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(file.c_str());
    state.ResumeTiming();
    gfxdevice dev;
    gfxdevice_swf_init(&dev);
    dev.startpage(&dev, 612, 792);
    dev.drawbackground(&dev);
    LoadFont(&dev, 0);
    LoadFont(&dev, 1);
    DrawPage(&dev);
    FinishAndSave(&dev, file);
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_TextPageWithFontLoading)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
