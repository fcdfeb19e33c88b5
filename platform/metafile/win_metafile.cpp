/*
 * Turns metafile bytes into handles and handles back into bytes. Input from a file or from memory
 * goes through ParseWmf, CreateMetaFileHandle wraps the parsed result in a table entry, and later
 * calls reach it again through GetWmfFile. SetWinMetaFileBits takes raw bytes instead of a handle
 * and passes the converted records on to the enhanced-metafile side.
 */
#include "platform/metafile/win_metafile.h"

#include "platform/core/object_table.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/dc.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/file_io.h"
#include "platform/metafile/wmf_to_emf.h"

namespace lw::metafile {

namespace {
struct MetaFileObject {
  std::shared_ptr<const WmfFile> file;
};
}  // namespace

std::shared_ptr<const WmfFile> GetWmfFile(HMETAFILE mf) {
  auto obj = lw::ObjectTable::instance().get<MetaFileObject>(mf, lw::ObjectKind::kMetafile);
  return obj ? obj->file : nullptr;
}

HMETAFILE CreateMetaFileHandle(std::shared_ptr<const WmfFile> file) {
  // Callers hand over ParseWmf's result unchecked; refused data arrives here as null and becomes a
  // null handle.
  if (!file) return nullptr;
  auto obj = std::make_shared<MetaFileObject>();
  obj->file = std::move(file);
  return reinterpret_cast<HMETAFILE>(lw::ObjectTable::instance().insert(lw::ObjectKind::kMetafile, obj));
}

}  // namespace lw::metafile

using namespace lw::metafile;

HMETAFILE GetMetaFileA(LPCSTR path) {
  std::vector<uint8_t> bytes;
  if (!path || !lw::read_whole_file(path, &bytes, kMaxFileBytes)) return nullptr;
  return CreateMetaFileHandle(ParseWmf(bytes.data(), bytes.size()));
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data) {
  if (!data || size == 0) return nullptr;
  return CreateMetaFileHandle(ParseWmf(data, size));
}

UINT GetMetaFileBitsEx(HMETAFILE mf, UINT size, LPVOID buffer) {
  auto f = GetWmfFile(mf);
  return f ? CopyBytesOut(f->bytes, size, buffer) : 0;
}

BOOL DeleteMetaFile(HMETAFILE mf) {
  return lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(mf), lw::ObjectKind::kMetafile) ? TRUE
                                                                                                       : FALSE;
}

HMETAFILE CopyMetaFileA(HMETAFILE mf, LPCSTR path) {
  auto f = GetWmfFile(mf);
  if (!f) return nullptr;
  if (path && !lw::write_whole_file(path, f->bytes)) return nullptr;
  // The copy is a second handle on the same const data, so deleting one handle leaves the other
  // usable.
  return CreateMetaFileHandle(f);
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC ref, const METAFILEPICT* pict) {
  if (!data || size == 0) return nullptr;
  ReferenceDevice dev;
  std::shared_ptr<lw::gdi::DcObject> dc = ref ? lw::gdi::FindDc(ref) : nullptr;
  const lw::gdi::DeviceCaps caps = dc ? dc->caps : lw::gdi::DisplayCaps();
  // The conversion divides by these sizes, so unless all four are positive, dev keeps the values
  // ReferenceDevice starts with.
  if (caps.horzRes > 0 && caps.vertRes > 0 && caps.horzSize > 0 && caps.vertSize > 0) {
    dev.px_x = caps.horzRes;
    dev.px_y = caps.vertRes;
    dev.mm_x = caps.horzSize;
    dev.mm_y = caps.vertSize;
  }
  std::vector<uint8_t> emf = ConvertWmfToEmf(data, size, pict, dev);
  if (emf.empty()) return nullptr;
  return CreateEnhMetaFileFromBytes(std::move(emf));
}
