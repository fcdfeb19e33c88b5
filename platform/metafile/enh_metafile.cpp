#include "platform/metafile/enh_metafile.h"

#include <cstdio>
#include <cstring>

#include "platform/core/object_table.h"
#include "platform/metafile/file_io.h"

namespace lw::metafile {

namespace {

// A metafile handle's entry in the process-wide object table.
struct EnhMetaFileObject {
  std::shared_ptr<const EmfFile> file;
};

// Largest metafile file read into memory.
constexpr long kMaxFileBytes = 512L * 1024 * 1024;

}  // namespace

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(out->data(), 1, out->size(), f) == out->size();
  }
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  if (!path) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

uint32_t CopyBytesOut(const std::vector<uint8_t>& bytes, uint32_t size, void* buffer) {
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  if (!buffer) return total;
  const uint32_t n = size < total ? size : total;
  std::memcpy(buffer, bytes.data(), n);
  return n;
}

std::shared_ptr<const EmfFile> GetEmfFile(HENHMETAFILE emf) {
  auto obj = lw::ObjectTable::instance().get<EnhMetaFileObject>(emf, lw::ObjectKind::kEnhMetafile);
  return obj ? obj->file : nullptr;
}

HENHMETAFILE CreateEnhMetaFileHandle(std::shared_ptr<const EmfFile> file) {
  if (!file) return nullptr;
  auto obj = std::make_shared<EnhMetaFileObject>();
  obj->file = std::move(file);
  return reinterpret_cast<HENHMETAFILE>(lw::ObjectTable::instance().insert(lw::ObjectKind::kEnhMetafile, obj));
}

HENHMETAFILE CreateEnhMetaFileFromBytes(std::vector<uint8_t> bytes) {
  return CreateEnhMetaFileHandle(ParseEmf(std::move(bytes)));
}

EmfPlusKind GetEnhMetaFilePlusKind(HENHMETAFILE emf) {
  auto f = GetEmfFile(emf);
  return f ? f->plus_kind : EmfPlusKind::kPlainEmf;
}

XFORM FrameToRectTransform(const ENHMETAHEADER& h, const RECT& rect) {
  // Frame in the reference device's pixels.
  const double px_per_hmm_x = h.szlMillimeters.cx > 0 ? h.szlDevice.cx / (h.szlMillimeters.cx * 100.0) : 1.0;
  const double px_per_hmm_y = h.szlMillimeters.cy > 0 ? h.szlDevice.cy / (h.szlMillimeters.cy * 100.0) : 1.0;
  const double fl = h.rclFrame.left * px_per_hmm_x, fr = h.rclFrame.right * px_per_hmm_x;
  const double ft = h.rclFrame.top * px_per_hmm_y, fb = h.rclFrame.bottom * px_per_hmm_y;
  XFORM x{1, 0, 0, 1, 0, 0};
  const double fw = fr - fl, fh = fb - ft;
  const double sx = fw != 0 ? (rect.right - rect.left) / fw : 1.0;
  const double sy = fh != 0 ? (rect.bottom - rect.top) / fh : 1.0;
  x.eM11 = static_cast<FLOAT>(sx);
  x.eM22 = static_cast<FLOAT>(sy);
  x.eDx = static_cast<FLOAT>(rect.left - fl * sx);
  x.eDy = static_cast<FLOAT>(rect.top - ft * sy);
  return x;
}

}  // namespace lw::metafile

using namespace lw::metafile;

HENHMETAFILE GetEnhMetaFileA(LPCSTR path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return nullptr;
  return CreateEnhMetaFileFromBytes(std::move(bytes));
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
  if (!data || size == 0) return nullptr;
  return CreateEnhMetaFileFromBytes(std::vector<uint8_t>(data, data + size));
}

UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, LPBYTE buffer) {
  auto f = GetEmfFile(emf);
  return f ? CopyBytesOut(f->bytes, size, buffer) : 0;
}

UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, LPENHMETAHEADER header) {
  auto f = GetEmfFile(emf);
  if (!f) return 0;
  if (!header) return f->header.nSize;
  const UINT n = size < sizeof(ENHMETAHEADER) ? size : static_cast<UINT>(sizeof(ENHMETAHEADER));
  std::memcpy(header, &f->header, n);
  return n;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE emf) {
  return lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(emf), lw::ObjectKind::kEnhMetafile) ? TRUE
                                                                                                           : FALSE;
}

HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE emf, LPCSTR path) {
  auto f = GetEmfFile(emf);
  if (!f) return nullptr;
  if (path && !WriteWholeFile(path, f->bytes)) return nullptr;
  return CreateEnhMetaFileHandle(f);
}
