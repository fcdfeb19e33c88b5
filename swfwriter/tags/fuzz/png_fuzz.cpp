// libFuzzer target for the PNG reader: the file is decoded, every pixel is
// read, and the picture is drawn by the swf device twice, at its own size
// when that is small and shrunk into a small box, so the bitmap tag writers
// (lossless, palette, alpha, scaling) see whatever the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tags/png_reader.h"
#include "testsupport/fuzz_scratch.h"

namespace {

void Quiet(int, const char*, void*) {}

// Pictures up to this many pixels are also drawn at their own size.
constexpr int64_t kOwnSizePixels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  swf_SetDiagSink(Quiet, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lwfuzz::Scratch().Write("picture.png", data, size);

  int width = 0, height = 0;
  unsigned char* pixels = nullptr;
  if (!pngread_load(path.c_str(), &width, &height, &pixels)) {
    if (pixels || width || height) __builtin_trap();  // a failure returns nothing
    return 0;
  }
  if (width < 1 || height < 1 || uint64_t(width) * uint64_t(height) > PNGREAD_MAX_PIXELS) __builtin_trap();
  unsigned sum = 0;
  for (size_t i = 0, n = size_t(width) * size_t(height) * 4; i < n; i++) sum += pixels[i];
  mem_free(pixels);
  if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads

  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  dev.startpage(&dev, 400, 300);
  if (int64_t(width) * height <= kOwnSizePixels)
    dev.drawimage(&dev, 0, 0, float(width), float(height), path.c_str(), 1.0f);
  dev.drawimage(&dev, 10, 20, 40, 30, path.c_str(), 0.5f);
  dev.endpage(&dev);
  gfxresult* result = dev.finish(&dev);
  if (result) result->destroy(result);
  return 0;
}
