/*
 * Builds, hands out, reads and frees data passed between programs in global memory. MakeDropFiles
 * lays out a drop list, CreateGlobalDataObject takes ownership of such a block, and GetData gives
 * each caller a separate copy in a STGMEDIUM. The receiver reads the copy through DragQueryFileW
 * or DragQueryFileA and ends with ReleaseStgMedium. The query functions keep no state between
 * calls: each one parses and checks the whole list again.
 */
#include "platform/com/data_object.h"

#include <cstring>
#include <optional>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/com/object.h"
#include "platform/core/kernel.h"
#include "platform/core/object_table.h"
#include "platform/core/utf.h"

void ReleaseStgMedium(LPSTGMEDIUM medium) {
  if (!medium) return;
  // With pUnkForRelease set, the data belongs to that object, so the handle must not be freed here
  // as well.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    auto& table = lw::ObjectTable::instance();
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        GlobalFree(medium->hGlobal);
        break;
      case TYMED_MFPICT:
        // The block holds a METAFILEPICT whose metafile goes first.
        if (GlobalSize(medium->hMetaFilePict) >= 24) {
          if (const void* p = GlobalLock(medium->hMetaFilePict)) {
            HMETAFILE mf = nullptr;
            // With 8-byte handles this reads bytes 16 to 23, which the check for 24 bytes
            // guarantees are inside the block.
            std::memcpy(&mf, static_cast<const uint8_t*>(p) + 16, sizeof mf);
            GlobalUnlock(medium->hMetaFilePict);
            table.erase(reinterpret_cast<uintptr_t>(mf), lw::ObjectKind::kMetafile);
          }
        }
        GlobalFree(medium->hMetaFilePict);
        break;
      case TYMED_ENHMF:
        table.erase(reinterpret_cast<uintptr_t>(medium->hEnhMetaFile), lw::ObjectKind::kEnhMetafile);
        break;
      case TYMED_FILE:
        CoTaskMemFree(medium->lpszFileName);
        break;
      case TYMED_ISTREAM:
      case TYMED_ISTORAGE:
        // pstm and pstg share the union's storage, so releasing through pstm serves both the
        // stream and the storage case.
        if (medium->pstm) reinterpret_cast<IUnknown*>(medium->pstm)->Release();
        break;
      default:
        break;
    }
  }
  // Clearing the medium makes a second call harmless: it finds no pUnkForRelease and a type that
  // frees nothing.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

namespace {

// The paths of a drop list, checked against the block: the header fits,
// the list starts inside the block after the header, and it ends (with an
// empty path) inside the block. Nothing when any check fails.
std::optional<std::vector<std::u16string>> read_drop_list(HDROP drop) {
  const HGLOBAL memory = reinterpret_cast<HGLOBAL>(drop);
  const SIZE_T size = GlobalSize(memory);
  if (size < sizeof(DROPFILES)) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (!bytes) return std::nullopt;
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  std::optional<std::vector<std::u16string>> result;
  // An offset equal to size passes this test, but then neither loop reads anything, ended stays
  // false and the list is rejected.
  if (header.pFiles >= sizeof(DROPFILES) && header.pFiles <= size) {
    std::vector<std::u16string> paths;
    size_t at = header.pFiles;
    bool ended = false;
    if (header.fWide) {
      std::u16string current;
      // Needs a whole unit inside the block, so a single odd byte at the end is never read.
      while (at + sizeof(char16_t) <= size) {
        char16_t c;
        std::memcpy(&c, bytes + at, sizeof c);  // the list may start at an odd offset
        at += sizeof c;
        if (c != u'\0') {
          current += c;
          continue;
        }
        // A terminator with nothing collected before it is the empty path that ends the list. If
        // it comes first, the result is a valid list of no paths, which differs from nullopt.
        if (current.empty()) {
          ended = true;
          break;
        }
        paths.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next path is
        // collected.
        current.clear();
      }
    } else {
      std::string current;
      while (at < size) {
        const char c = static_cast<char>(bytes[at++]);
        if (c != '\0') {
          current += c;
          continue;
        }
        if (current.empty()) {
          ended = true;
          break;
        }
        paths.push_back(lw::utf8_to_utf16(current));
        current.clear();
      }
    }
    // Running off the block without the closing empty path discards the paths already collected.
    if (ended) result = std::move(paths);
  }
  GlobalUnlock(memory);
  return result;
}

// Copies at most size - 1 units and a terminator; returns the units copied.
template <typename Char>
UINT copy_bounded(const std::basic_string<Char>& text, Char* buffer, UINT size) {
  if (!buffer) return static_cast<UINT>(text.size());
  // Must precede the next line, where size - 1 would wrap to a huge count for 0. With size 4,
  // "abcdef" copies "abc" and a terminator and returns 3.
  if (size == 0) return 0;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(Char));
  buffer[n] = Char{};
  return static_cast<UINT>(n);
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
  const auto paths = read_drop_list(drop);
  if (!paths) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A failed check sets the last error, while an index past the end returns 0 without touching it.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths->size());
  if (index >= paths->size()) return 0;
  return copy_bounded((*paths)[index], buffer, size);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  const auto paths = read_drop_list(drop);
  if (!paths) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths->size());
  if (index >= paths->size()) return 0;
  // Converting first makes lengths and size count UTF-8 bytes: a path of one "é" has length 2 here
  // and 1 in DragQueryFileW.
  return copy_bounded(lw::utf16_to_utf8((*paths)[index]), buffer, size);
}

void DragFinish(HDROP drop) { GlobalFree(reinterpret_cast<HGLOBAL>(drop)); }

namespace lw::com {

// Paths "a" and "bc" need 1 + 2 + 3 = 6 units, so the block is 20 + 12 = 32 bytes. No path may be
// empty, because a reader would take it as the end of the list.
HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths) {
  size_t units = 1;  // the empty path that ends the list
  for (const std::u16string& p : paths) units += p.size() + 1;
  const SIZE_T size = sizeof(DROPFILES) + units * sizeof(char16_t);
  // GHND zero-fills the block, and the closing empty path relies on that, as the loop below writes
  // only the paths and their own terminators.
  HGLOBAL memory = GlobalAlloc(GHND, size);
  if (!memory) return nullptr;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(memory));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  size_t at = sizeof(DROPFILES);
  for (const std::u16string& p : paths) {
    std::memcpy(bytes + at, p.c_str(), (p.size() + 1) * sizeof(char16_t));
    at += (p.size() + 1) * sizeof(char16_t);
  }
  GlobalUnlock(memory);
  return memory;
}

namespace {

// Serves one format from one block, which it frees when destroyed. Both fields are filled in by
// CreateGlobalDataObject after construction, and the block is only read from then on.
class GlobalDataObject : public ComClass<GlobalDataObject, IDataObject> {
 public:
  ~GlobalDataObject() { GlobalFree(data_); }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    // QueryGetData decides which requests are accepted, so both calls give the same error for the
    // same format.
    const HRESULT hr = QueryGetData(format);
    if (FAILED(hr)) return hr;
    const SIZE_T size = GlobalSize(data_);
    HGLOBAL copy = GlobalAlloc(GHND, size);
    if (!copy) return E_OUTOFMEMORY;
    const void* from = GlobalLock(data_);
    void* to = GlobalLock(copy);
    if (from && to && size) std::memcpy(to, from, size);
    GlobalUnlock(copy);
    GlobalUnlock(data_);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    // Left null so that ReleaseStgMedium frees the copy with GlobalFree; data_ remains with this
    // object.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (format->cfFormat != format_) return DV_E_FORMATETC;
    // tymed is a set of flags, so a request for TYMED_HGLOBAL or TYMED_ISTREAM (1 | 4 = 5) passes
    // and is answered with global memory.
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->lindex != -1) return DV_E_LINDEX;
    return S_OK;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
    // The output is cleared even though the call fails, so the caller is not left with a stale
    // pointer.
    if (formats) *formats = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA** advise) override {
    if (advise) *advise = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

  CLIPFORMAT format_ = 0;
  HGLOBAL data_ = nullptr;
};

}  // namespace

IDataObject* CreateGlobalDataObject(CLIPFORMAT format, HGLOBAL data) {
  auto* object = ComObject<GlobalDataObject>::Create();
  if (!object) {
    // Ownership of data passes in on failure too, so the caller must not free it after a null
    // return.
    GlobalFree(data);
    return nullptr;
  }
  object->format_ = format;
  object->data_ = data;
  // This is the reference the caller receives and must release; the last Release destroys the
  // object and its block.
  object->AddRef();
  return object;
}

}  // namespace lw::com
