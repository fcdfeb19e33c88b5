// libFuzzer target for drop lists: the bytes are a global-memory block as
// a file manager hands it over (a DROPFILES header and the paths), read
// with DragQueryFileW and DragQueryFileA as the menu handler reads them.
// The count, every length and every copy must stay inside the block and
// the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"

namespace {

// Paths read per input.
constexpr UINT kMaxPaths = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return 0;
  if (size) {
    void* p = GlobalLock(block);
    std::memcpy(p, data, size);
    GlobalUnlock(block);
  }
  HDROP drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count != DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0)) __builtin_trap();
  if (count > size) __builtin_trap();  // each path takes at least its terminator
  for (UINT i = 0; i < count && i < kMaxPaths; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::vector<char16_t> wide(length + 1, u'\xFFFF');
    if (DragQueryFileW(drop, i, wide.data(), length + 1) != length || wide[length] != 0) __builtin_trap();
    char16_t shortBuffer[3] = {u'\xFFFF', u'\xFFFF', u'\xFFFF'};
    const UINT cut = DragQueryFileW(drop, i, shortBuffer, 2);
    if (cut > 1 || shortBuffer[cut] != 0 || shortBuffer[2] != u'\xFFFF') __builtin_trap();
    const UINT narrowLength = DragQueryFileA(drop, i, nullptr, 0);
    std::vector<char> narrow(narrowLength + 1, '\x7F');
    if (DragQueryFileA(drop, i, narrow.data(), narrowLength + 1) != narrowLength || narrow[narrowLength] != 0)
      __builtin_trap();
  }
  if (DragQueryFileW(drop, count, nullptr, 0) != 0) __builtin_trap();
  GlobalFree(block);
  return 0;
}
