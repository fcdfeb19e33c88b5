// Loading a font file, reducing it to the glyphs of a page and writing its
// DefineFont2 tag.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "swfwriter/tags/font.h"
#include "swfwriter/tags/font_cache.h"

namespace {

// Times three spans of font work: loading alone, loading with reduction and tag writing, and
// reduction with writing alone. Benchmark arguments index kFonts, so the order of that table
// decides which font a run measures. A font whose file is missing ends its benchmark with an error
// instead of a time. The two benchmarks that time loading reset the font cache before each load
// with the timer paused.
struct FontFile {
  const char* label;
  const char* path;
};

const FontFile kFonts[] = {
    {"Wingdings", "/usr/share/wine/fonts/wingding.ttf"},
    {"Tahoma", "/usr/share/wine/fonts/tahoma.ttf"},
    {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"Carlito", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"FreeSansCFF", "/usr/share/fonts/opentype/freefont/FreeSans.otf"},
};

// The characters of a typical page of running text.
const char kPage[] =
    "The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. "
    "0123456789 (a, b; c: d) \"quotes\" 'single' - / ? ! & % $ # @ * + = < > [ ] { } ~ ^ _ |";

void BM_LoadFont(benchmark::State& state) {
  const FontFile& f = kFonts[state.range(0)];
  if (!std::filesystem::exists(f.path)) {
    state.SkipWithError("font not installed");
    return;
  }
  int glyphs = 0;
  for (auto _ : state) {
    // Each round loads from the file, not from the font cache.
    state.PauseTiming();
    swf_FontCacheReset();
    state.ResumeTiming();
    SWFFONT* font = swf_LoadTrueTypeFont(f.path);
    // The glyph count is taken before the font is freed; it feeds both counters after the loop.
    glyphs = font->numchars;
    swf_FontFree(font);
  }
  state.SetLabel(f.label);
  state.counters["glyphs"] = glyphs;
  // Time per loaded glyph: flat across fonts when loading is linear.
  state.counters["per_glyph"] =
      benchmark::Counter(double(glyphs), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}
// The range covers the six entries of kFonts; a font added to the table needs a larger upper bound
// here.
BENCHMARK(BM_LoadFont)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_LoadReduceWriteFont(benchmark::State& state) {
  const FontFile& f = kFonts[state.range(0)];
  if (!std::filesystem::exists(f.path)) {
    state.SkipWithError("font not installed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    swf_FontCacheReset();
    state.ResumeTiming();
    SWFFONT* font = swf_LoadTrueTypeFont(f.path);
    swf_FontInitUsage(font);
    for (const char* p = kPage; *p; p++) {
      int code = (unsigned char)*p;
      // The code is checked against maxascii before it indexes the table, and a negative entry
      // means the font has no glyph for it, so such characters are skipped.
      if (code < font->maxascii && font->ascii2glyph[code] >= 0)
        swf_FontUseGlyph(font, font->ascii2glyph[code]);
    }
    swf_FontReduce(font);
    TAG* tag = InsertTag(nullptr, ST_DEFINEFONT2);
    swf_WriteDefineFont2(tag, font);
    bytes = tag->len;
    DeleteTag(nullptr, tag);
    swf_FontFree(font);
  }
  state.SetLabel(f.label);
  state.counters["tag_bytes"] = double(bytes);
}
// The arguments pick LiberationSans, DejaVuSans and FreeSansCFF from kFonts.
BENCHMARK(BM_LoadReduceWriteFont)->Arg(2)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

// Reduction and writing alone, on a font loaded once.
void BM_ReduceWriteFont(benchmark::State& state) {
  const FontFile& f = kFonts[4];
  if (!std::filesystem::exists(f.path)) {
    state.SkipWithError("font not installed");
    return;
  }
  SWFFONT* original = swf_LoadTrueTypeFont(f.path);
  // The glyph numbers are looked up once, outside the timing. They stay valid for the fonts loaded
  // in the loop because these come from the same file.
  std::vector<int> used;
  for (const char* p = kPage; *p; p++) {
    int code = (unsigned char)*p;
    if (code < original->maxascii && original->ascii2glyph[code] >= 0)
      used.push_back(original->ascii2glyph[code]);
  }
  swf_FontFree(original);
  for (auto _ : state) {
    state.PauseTiming();
    // Reduction changes the font, so each round needs a fresh one; the timer is paused while it
    // loads.
    SWFFONT* font = swf_LoadTrueTypeFont(f.path);
    state.ResumeTiming();
    for (int g : used) swf_FontUseGlyph(font, g);
    swf_FontReduce(font);
    TAG* tag = InsertTag(nullptr, ST_DEFINEFONT2);
    swf_WriteDefineFont2(tag, font);
    DeleteTag(nullptr, tag);
    state.PauseTiming();
    swf_FontFree(font);
    state.ResumeTiming();
  }
  state.SetLabel(f.label);
}
BENCHMARK(BM_ReduceWriteFont)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
