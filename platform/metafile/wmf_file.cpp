/*
 * Splits metafile bytes into headers and a list of record positions. ParseWmf stores offsets
 * rather than copies, and readers fetch parameters through word, which depends on the size checks
 * made during the walk.
 */
#include "platform/metafile/wmf_file.h"

#include <cstring>

#include "platform/core/muldiv.h"

namespace lw::metafile {

uint16_t WmfFile::word(const WmfRecordRef& r, size_t i) const {
  if (i >= param_words(r)) return 0;
  uint16_t v;
  std::memcpy(&v, bytes.data() + r.offset + 6 + i * 2, 2);
  return v;
}

std::optional<METAFILEPICT> PictureFromPlaceable(const METAPLACEABLEHEADER& h) {
  if (h.inch == 0) return std::nullopt;
  METAFILEPICT p{};
  p.mm = MM_ANISOTROPIC;
  // Example: a box 720 units wide at 1440 units per inch gives 720 * 2540 / 1440 = 1270, half an
  // inch.
  p.xExt = MulDiv(h.right - h.left, 2540, h.inch);
  p.yExt = MulDiv(h.bottom - h.top, 2540, h.inch);
  p.hMF = nullptr;
  return p;
}

std::shared_ptr<const WmfFile> ParseWmf(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  auto file = std::make_shared<WmfFile>();
  uint32_t key = 0;
  if (size >= 4) std::memcpy(&key, data, 4);
  if (key == META_PLACEABLE_KEY) {
    if (size < kPlaceableHeaderSize + kMetaHeaderSize) return nullptr;
    METAPLACEABLEHEADER ph;
    std::memcpy(&ph, data, sizeof ph);
    file->placeable = ph;
    data += kPlaceableHeaderSize;
    size -= kPlaceableHeaderSize;
  }
  if (size < kMetaHeaderSize) return nullptr;
  std::memcpy(&file->header, data, sizeof(METAHEADER));
  const METAHEADER& h = file->header;
  if ((h.mtType != 1 && h.mtType != 2) || h.mtHeaderSize != 9 ||
      (h.mtVersion != 0x0100 && h.mtVersion != 0x0300))
    return nullptr;
  file->bytes.assign(data, data + size);
  size_t off = kMetaHeaderSize;
  while (off + 6 <= size) {
    uint32_t words;
    uint16_t func;
    std::memcpy(&words, data + off, 4);
    std::memcpy(&func, data + off + 4, 2);
    if (func == META_EOF) break;
    // Fewer than 3 words is less than the frame itself, and 0 would loop forever. Halving the
    // remaining bytes, not doubling words, avoids 32-bit overflow. Records already listed are
    // kept.
    if (words < 3 || words > (size - off) / 2) break;
    file->records.push_back({static_cast<uint32_t>(off), words * 2, func});
    off += size_t{words} * 2;
  }
  return file;
}

}  // namespace lw::metafile
