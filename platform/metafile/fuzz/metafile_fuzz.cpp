// libFuzzer target for the metafile readers: the EMF parser and validator,
// enumeration and playback on a device context, and the Windows-metafile
// reader with its conversion to EMF and its playback (into a recording
// context and onto a plain one). Whatever the conversion or the recorder
// writes must itself read back as a metafile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/recorder.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_to_emf.h"

namespace {

int CountProc(HDC, HANDLETABLE*, const ENHMETARECORD* rec, int, LPARAM data) {
  *reinterpret_cast<size_t*>(data) += rec->nSize;
  return 1;
}

void Play(HENHMETAFILE emf) {
  size_t seen = 0;
  EnumEnhMetaFile(nullptr, emf, CountProc, &seen, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  const RECT box{0, 0, 640, 480};
  PlayEnhMetaFile(dc, emf, &box);
  DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(size), data)) {
    Play(emf);
    DeleteEnhMetaFile(emf);
  }
  const std::vector<uint8_t> converted = lw::metafile::ConvertWmfToEmf(data, size, nullptr);
  if (!converted.empty()) {
    auto file = lw::metafile::ParseEmf(converted.data(), converted.size());
    if (!file) __builtin_trap();
    HENHMETAFILE emf = lw::metafile::CreateEnhMetaFileHandle(file);
    Play(emf);
    DeleteEnhMetaFile(emf);
  }
  if (HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(size), data)) {
    HDC rec = CreateMetaFileA(nullptr);
    PlayMetaFile(rec, mf);
    HMETAFILE copy = CloseMetaFile(rec);
    if (!copy) __builtin_trap();
    DeleteMetaFile(copy);
    HDC dc = CreateCompatibleDC(nullptr);
    PlayMetaFile(dc, mf);
    DeleteDC(dc);
    DeleteMetaFile(mf);
  }
  return 0;
}
