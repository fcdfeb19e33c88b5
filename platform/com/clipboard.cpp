/*
 * Keeps an in-process list of format and handle pairs behind one mutex, together with an open flag
 * and the thread that opened it. Opening records the calling thread; closing, emptying, setting,
 * reading and enumerating then fail with ERROR_ACCESS_DENIED on other threads, while the
 * availability and count queries need only the mutex. Code that discards data takes it out of the
 * list under the lock and frees it once the lock is released.
 */
#include "platform/com/clipboard.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/global_memory.h"
#include "platform/core/kernel.h"
#include "platform/core/object_table.h"

namespace {

// A CF_METAFILEPICT block as the metafile layer lays it out: mapping mode,
// extents, then the metafile's handle.
struct PictureBlock {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
};
// Three 4-byte LONGs take 12 bytes, and 4 bytes of padding put the 8-byte handle at offset 16.
// free_data copies a block by this layout.
static_assert(sizeof(PictureBlock) == 24);

struct Entry {
  UINT format;
  HANDLE data;
};

std::mutex g_mutex;
bool g_open = false;
DWORD g_owner_thread = 0;
std::vector<Entry> g_entries;

// Frees what one format held, as the platform does when the clipboard is
// emptied: a picture's metafile is deleted before its block is freed.
void free_data(UINT format, HANDLE data) {
  if (!data) return;
  auto& table = lw::ObjectTable::instance();
  switch (format) {
    case CF_ENHMETAFILE:
      table.erase(reinterpret_cast<uintptr_t>(data), lw::ObjectKind::kEnhMetafile);
      return;
    case CF_METAFILEPICT: {
      // A block too small to hold a PictureBlock is not read; it is only freed.
      if (GlobalSize(data) >= sizeof(PictureBlock)) {
        if (const void* p = GlobalLock(data)) {
          PictureBlock picture;
          std::memcpy(&picture, p, sizeof picture);
          GlobalUnlock(data);
          table.erase(reinterpret_cast<uintptr_t>(picture.hMF), lw::ObjectKind::kMetafile);
        }
      }
      GlobalFree(data);
      return;
    }
    default:
      GlobalFree(data);
  }
}

// Reads the open state without locking, so the caller must hold g_mutex.
bool held_here() { return g_open && g_owner_thread == GetCurrentThreadId(); }

std::vector<Entry> take_all() {
  std::vector<Entry> doomed;
  doomed.swap(g_entries);
  return doomed;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  std::lock_guard lock(g_mutex);
  // There is no nesting count: the owning thread may open again, and a single CloseClipboard still
  // closes it.
  if (g_open && g_owner_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  g_open = true;
  g_owner_thread = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard lock(g_mutex);
  if (!held_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  g_open = false;
  g_owner_thread = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::vector<Entry> doomed;
  {
    std::lock_guard lock(g_mutex);
    if (!held_here()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    doomed = take_all();
  }
  for (const Entry& e : doomed) free_data(e.format, e.data);
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lock(g_mutex);
  for (const Entry& e : g_entries) {
    if (e.format == format) return TRUE;
  }
  return FALSE;
}

INT CountClipboardFormats() {
  std::lock_guard lock(g_mutex);
  return static_cast<INT>(g_entries.size());
}

UINT EnumClipboardFormats(UINT format) {
  std::lock_guard lock(g_mutex);
  if (!held_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // Tells the 0 that ends the list from the 0 that means access denied.
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return g_entries.empty() ? 0 : g_entries.front().format;
  // With formats 1, 3 and 14 set, passing 3 gives 14; passing 14 or a format not listed gives 0.
  for (size_t i = 0; i + 1 < g_entries.size(); ++i) {
    if (g_entries[i].format == format) return g_entries[i + 1].format;
  }
  return 0;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard lock(g_mutex);
  if (!held_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  for (const Entry& e : g_entries) {
    if (e.format == format) return e.data;
  }
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  HANDLE replaced = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (!held_here()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    bool found = false;
    for (Entry& e : g_entries) {
      if (e.format == format) {
        replaced = e.data;
        // Replacing in place keeps the format's position in the enumeration.
        e.data = data;
        found = true;
      }
    }
    if (!found) g_entries.push_back({format, data});
  }
  // Setting the handle already held must not free it. For a new format replaced is null, which
  // free_data ignores.
  if (replaced != data) free_data(format, replaced);
  return data;
}

namespace lw {

void ResetClipboard() {
  std::vector<Entry> doomed;
  {
    std::lock_guard lock(g_mutex);
    doomed = take_all();
    g_open = false;
    g_owner_thread = 0;
  }
  for (const Entry& e : doomed) free_data(e.format, e.data);
}

}  // namespace lw
