// libFuzzer target for the page manifest the office helper writes: the
// helper read an outside document, so its manifest is outside input too. A
// refused manifest leaves no pages and says why; an accepted one has pages
// with a size, and every picture is a plain file name inside the folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/office/manifest.h"

namespace {

const std::string kFolder = "/work/pages/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::office::Layout layout;
  layout.pages.resize(2);  // whatever was there before goes
  std::string error;
  if (!lw::office::ReadManifest(data, size, kFolder, &layout, &error)) {
    if (!layout.pages.empty() || error.empty()) __builtin_trap();
    return 0;
  }
  if (layout.pages.empty()) __builtin_trap();
  for (const lw::office::LaidOutPage& page : layout.pages) {
    if (!(page.setup.width > 0) || !(page.setup.height > 0)) __builtin_trap();
    for (const lw::office::PictureFile& picture : page.pictures) {
      if (picture.path.empty()) continue;
      if (picture.path.compare(0, kFolder.size(), kFolder) != 0) __builtin_trap();
      const std::string name = picture.path.substr(kFolder.size());
      if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) __builtin_trap();
      if (picture.width < 1 || picture.height < 1) __builtin_trap();
    }
    for (const lw::office::PageRect& r : page.rects)
      if (r.width < 0 || r.height < 0) __builtin_trap();
  }
  return 0;
}
