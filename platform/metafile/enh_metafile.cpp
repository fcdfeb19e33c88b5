/*
 * Keeps parsed metafiles behind handles in the process-wide object table. Files and memory blocks
 * are both turned into a byte vector, parsed by ParseEmf and entered under a new handle. The query
 * functions look the handle up through GetEmfFile and return 0 or null when that fails.
 */
#include "platform/metafile/enh_metafile.h"

#include <cstring>

#include "platform/core/object_table.h"
#include "platform/core/whole_file.h"
#include "platform/metafile/file_io.h"

namespace lw::metafile {

namespace {

// A metafile handle's entry in the process-wide object table.
struct EnhMetaFileObject {
  // Shared and const: copied handles refer to one parsed file, which lives until the last holder
  // lets go.
  std::shared_ptr<const EmfFile> file;
};

}  // namespace

uint32_t CopyBytesOut(const std::vector<uint8_t>& bytes, uint32_t size, void* buffer) {
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  if (!buffer) return total;
  // A short buffer gets a truncated copy, not an error: size 50 with 200 bytes copies 50 and
  // returns 50.
  const uint32_t n = size < total ? size : total;
  std::memcpy(buffer, bytes.data(), n);
  return n;
}

std::shared_ptr<const EmfFile> GetEmfFile(HENHMETAFILE emf) {
  auto obj = lw::ObjectTable::instance().get<EnhMetaFileObject>(emf, lw::ObjectKind::kEnhMetafile);
  return obj ? obj->file : nullptr;
}

HENHMETAFILE CreateEnhMetaFileHandle(std::shared_ptr<const EmfFile> file) {
  // A refused parse arrives here as null and gives a null handle, so loaders need no check of
  // their own.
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
  // A bad handle also gives kPlainEmf.
  return f ? f->plus_kind : EmfPlusKind::kPlainEmf;
}

XFORM FrameToRectTransform(const ENHMETAHEADER& h, const RECT& rect) {
  // Frame in the reference device's pixels.
  const double px_per_hmm_x = h.szlMillimeters.cx > 0 ? h.szlDevice.cx / (h.szlMillimeters.cx * 100.0) : 1.0;
  const double px_per_hmm_y = h.szlMillimeters.cy > 0 ? h.szlDevice.cy / (h.szlMillimeters.cy * 100.0) : 1.0;
  const double fl = h.rclFrame.left * px_per_hmm_x, fr = h.rclFrame.right * px_per_hmm_x;
  const double ft = h.rclFrame.top * px_per_hmm_y, fb = h.rclFrame.bottom * px_per_hmm_y;
  // Example: 1920 pixels over 480 mm is 0.04 pixels per 0.01 mm, so a frame from 1000 to 11000
  // spans pixels 40 to 440. Onto a rectangle from 100 to 300 the scale is 200 / 400 = 0.5 and eDx
  // is 100 - 40 * 0.5 = 80.
  XFORM x{1, 0, 0, 1, 0, 0};
  const double fw = fr - fl, fh = fb - ft;
  // An empty frame keeps scale 1 instead of dividing by zero.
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
  if (!path || !lw::read_whole_file(path, &bytes, kMaxFileBytes)) return nullptr;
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
  // The file is written first, so a failed write creates no handle.
  if (path && !lw::write_whole_file(path, f->bytes)) return nullptr;
  return CreateEnhMetaFileHandle(f);
}
