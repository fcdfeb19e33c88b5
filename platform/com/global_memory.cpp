/*
 * Hands out zero-filled heap blocks through handles of the shared object table. Lookups go through
 * block_of, which sets the error for a bad handle and returns a shared pointer that keeps the
 * record alive during the call. The lock count changes under the block's own mutex; the size is
 * fixed before the handle exists, so GlobalSize reads it without that mutex.
 */
#include "platform/com/global_memory.h"

#include <memory>
#include <mutex>
#include <new>

#include "platform/core/kernel.h"
#include "platform/core/object_table.h"

namespace {

struct GlobalBlock {
  std::unique_ptr<uint8_t[]> bytes;
  SIZE_T size = 0;
  std::mutex mutex;
  UINT locks = 0;
};

std::shared_ptr<GlobalBlock> block_of(HGLOBAL memory) {
  auto block = lw::ObjectTable::instance().get<GlobalBlock>(memory, lw::ObjectKind::kGlobalMemory);
  if (!block) SetLastError(ERROR_INVALID_HANDLE);
  return block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T size) {
  auto block = std::make_shared<GlobalBlock>();
  // A block of no bytes still has an address, one byte long.
  block->bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]());
  if (!block->bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Keeps the size asked for, so a request for 0 bytes reports 0 although one byte was allocated.
  block->size = size;
  return reinterpret_cast<HGLOBAL>(lw::ObjectTable::instance().insert(lw::ObjectKind::kGlobalMemory, block));
}

LPVOID GlobalLock(HGLOBAL memory) {
  const auto block = block_of(memory);
  if (!block) return nullptr;
  std::lock_guard lock(block->mutex);
  ++block->locks;
  return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  const auto block = block_of(memory);
  if (!block) return FALSE;
  std::lock_guard lock(block->mutex);
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // With two locks held, the first call leaves 1 and returns TRUE, the second leaves 0 and returns
  // FALSE.
  if (--block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  const auto block = block_of(memory);
  return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (!lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(memory), lw::ObjectKind::kGlobalMemory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

UINT GlobalFlags(HGLOBAL memory) {
  const auto block = block_of(memory);
  if (!block) return GMEM_INVALID_HANDLE;
  std::lock_guard lock(block->mutex);
  // Only the low eight bits are kept, so 257 locks read as 1.
  return block->locks & 0xFF;
}
