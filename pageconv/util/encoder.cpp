/*
 * Asks GDI+ for the size of its encoder list, fetches the list into one block and searches that
 * for an exact MIME type.
 */
#include "pageconv/util/encoder.h"

#include <cstdlib>
#include <string_view>

int GetEncoderClsid(const WCHAR* mimeType, CLSID* clsid) {
  if (!mimeType || !clsid) return -1;
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return -1;
  // The strings the entries point to lie in this same block, so the class identifier is copied out
  // before it is freed.
  auto* list = static_cast<Gdiplus::ImageCodecInfo*>(std::malloc(size));
  if (!list) return -1;
  int found = -1;
  if (Gdiplus::GetImageEncoders(count, size, list) == Gdiplus::Ok) {
    for (UINT i = 0; i < count; ++i) {
      if (list[i].MimeType && std::u16string_view(list[i].MimeType) == std::u16string_view(mimeType)) {
        *clsid = list[i].Clsid;
        found = static_cast<int>(i);
        break;
      }
    }
  }
  std::free(list);
  return found;
}
