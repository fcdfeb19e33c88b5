// Making a bitmap tag from a 1000 x 1000 picture: both candidates (JPEG and
// lossless) are built and the smaller kept.
#include <benchmark/benchmark.h>

#include <vector>

#include "swfwriter/tags/bitmap.h"

namespace {

// Times swf_MakeBitmapTag and swf_ScaleImage on generated 1000 x 1000 pictures. The benchmark
// argument is cast to Kind and also picks the label, so the enum, kLabels and the argument ranges
// must keep the same order. Each round copies the source picture into a working buffer with the
// timer paused, which leaves the library call and the release of its result as the timed part.
enum Kind { kPhoto, kPhotoAlpha, kTwoColours, kFewColours };

std::vector<RGBA> Picture(Kind kind, int w, int h) {
  std::vector<RGBA> img(size_t(w) * h);
  uint32_t s = 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The seed is fixed and the unsigned arithmetic wraps, so a picture has the same noise in
      // every run.
      s = s * 1103515245u + 12345u;
      RGBA& p = img[size_t(y) * w + x];
      switch (kind) {
        case kPhoto:
        case kPhotoAlpha:
          // The last component is a 0 to 63 pattern plus 0 to 15 of noise, at most 78.
          p = RGBA{255, uint8_t(x * 255 / w), uint8_t(y * 255 / h),
                   uint8_t(((x ^ y) & 63) + ((s >> 16) & 15))};
          if (kind == kPhotoAlpha) p.a = uint8_t(64 + (x + y) % 160);
          break;
        case kTwoColours:
          p = ((x / 7 + y / 11) & 1) ? RGBA{255, 0, 0, 0} : RGBA{255, 255, 255, 255};
          break;
        case kFewColours:
          // x / 100 and y / 100 each run from 0 to 9, which gives 10 x 10 = 100 colours in flat
          // squares.
          p = RGBA{255, uint8_t((x / 100) * 25), uint8_t((y / 100) * 25), 128};
          break;
      }
    }
  return img;
}

const char* const kLabels[] = {"photo", "photo with alpha", "two colours", "100 colours"};

void BM_MakeBitmapTag(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  const int w = 1000, h = 1000;
  const std::vector<RGBA> source = Picture(kind, w, h);
  std::vector<RGBA> pixels;
  size_t bytes = 0;
  int id = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = source;  // premultiplied in place when there is alpha
    state.ResumeTiming();
    TAG* tag = swf_MakeBitmapTag(nullptr, 1, pixels.data(), w, h, 85);
    // Length and ID are read before DeleteTag releases the tag.
    bytes = tag->len;
    id = tag->id;
    DeleteTag(nullptr, tag);
  }
  state.SetLabel(kLabels[kind]);
  state.counters["tag_bytes"] = double(bytes);
  state.counters["tag_id"] = id;
}
BENCHMARK(BM_MakeBitmapTag)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ScaleImage(benchmark::State& state) {
  const std::vector<RGBA> source = Picture(Kind(state.range(0)), 1000, 1000);
  std::vector<RGBA> pixels;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = source;
    state.ResumeTiming();
    RGBA* out = swf_ScaleImage(pixels.data(), 1000, 1000, 150, 150);
    mem_free(out);
  }
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ScaleImage)->Arg(kPhoto)->Arg(kTwoColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
