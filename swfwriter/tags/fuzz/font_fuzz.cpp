// libFuzzer target for loading a font file into an SWF font, as a
// document's own fonts are loaded: FreeType opens the face, the loader turns
// every mapped or named glyph into a shape. The font is then used the way
// the swf device uses it: a cached copy is selected, some of its characters
// are drawn and the finished movie carries the reduced DefineFont2 tag.
// Inputs are small (scripts/fuzz.sh bounds their length), so FreeType's own
// parsing is the main cost of a run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/tags/font.h"
#include "swfwriter/tags/font_cache.h"
#include "swfwriter/tags/mem.h"
#include "testsupport/fuzz_scratch.h"

namespace {

void Quiet(int, const char*, void*) {}

// The most characters drawn per input.
constexpr size_t kMaxDrawn = 32;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  swf_SetDiagSink(Quiet, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lwfuzz::Scratch().Write("face.ttf", data, size);
  swf_FontCacheReset();

  SWFFONT* font = swf_LoadTrueTypeFont(path.c_str());
  if (!font) return 0;
  // The loader's tables must agree with each other.
  if (font->numchars < 0 || font->maxascii < 0) __builtin_trap();
  std::vector<int> codes;
  for (int c = 0; c < font->maxascii && codes.size() < kMaxDrawn; c++) {
    const int g = font->ascii2glyph[c];
    if (g < -1 || g >= font->numchars) __builtin_trap();
    if (g >= 0) codes.push_back(c);
  }
  swf_FontFree(font);

  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  dev.startpage(&dev, 600, 400);
  char face[1024] = {};
  int style = 0;
  if (dev.loadfont(&dev, path.c_str(), face, &style) >= 0) {
    float x = 10;
    for (int code : codes) {
      dev.drawglyph(&dev, code, x, 100, 24, 0, 0, 0, 0, 1.0f);
      x += 12;
    }
    dev.drawglyph(&dev, 'A', 10, 200, 1000, 0, 255, 0, 0, 0.5f);
    dev.drawtext(&dev, "Ag", 10, 300, 200, 340);
  }
  dev.endpage(&dev);
  gfxresult* result = dev.finish(&dev);
  if (result) result->destroy(result);
  return 0;
}
