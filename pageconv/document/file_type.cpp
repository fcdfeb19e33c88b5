// File type detection: a page list by its profile content, metafiles and
// gzip-compressed metafiles by their first bytes, images and text by the
// extension.

#include <cstring>
#include <string>

#include "pageconv/document/emf_document.h"
#include "pageconv/document/gzip_file.h"
#include "pageconv/util/file_utils.h"
#include "platform/core/files.h"
#include "platform/core/path.h"
#include "platform/core/profile.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr unsigned kHeadSize = 22;
constexpr unsigned kEmfHeadSize = 108;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The kind that `size` bytes from the start of a file show: placeable
// WMF, EMF, plain WMF, or 0. Each field is looked at only when that many
// bytes are there.
DWORD KindOfHead(const uint8_t* b, size_t size) {
  if (size >= 4 && U32(b) == kPlaceableKey) return EMFDOC_KIND_WMF;
  if (size >= 44 && U32(b) == 1 && U32(b + 40) == kEmfSignature) return EMFDOC_KIND_EMF;
  if (size >= 6) {
    const uint16_t type = U16(b), version = U16(b + 4);
    if ((type == 1 || type == 2) && (version == 0x0100 || version == 0x0300)) return EMFDOC_KIND_WMF;
  }
  return EMFDOC_KIND_UNKNOWN;
}

bool IsGzipMember(const uint8_t* b, size_t size) {
  return size >= 10 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08 && b[3] <= 31;
}

struct ExtensionType {
  const char* ext;
  DWORD code;
};
constexpr ExtensionType kExtensions[] = {
    {".jpg", 0x104},  {".jpeg", 0x104}, {".png", 0x114}, {".bmp", 0x124},  {".gif", 0x134},
    {".tiff", 0x144}, {".tif", 0x144},  {".rtf", 0x215}, {".txt", 0x205},  {".exif", 0x154},
    {".exi", 0x154},
};

DWORD TypeFromExtension(const char* path) {
  CString ext;
  SplitPath(path, nullptr, nullptr, nullptr, &ext);
  for (const ExtensionType& e : kExtensions)
    if (ext.CompareNoCase(e.ext) == 0) return e.code;
  return 0;
}

// A file named without a folder is read from the current folder, as
// every other read of it is (a profile name without a folder would name a
// file in the settings folder).
std::string ProfilePathFor(const char* path) {
  std::string p(path);
  if (lw::last_separator(p) == std::string::npos) p = "./" + p;
  return p;
}

}  // namespace

DWORD DetectFileType(const char* path) {
  if (!path || !*path) return EMFDOC_CANNOT_OPEN;

  // 1. A page list is a profile file whose General section has ID=BGP.
  char id[16] = {};
  GetPrivateProfileStringA("General", "ID", "", id, sizeof(id), ProfilePathFor(path).c_str());
  if (CString(id).CompareNoCase("BGP") == 0) return EMFDOC_KIND_PAGELIST;

  // 2. Open the file for shared reading.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrorMode(oldMode);
    return EMFDOC_CANNOT_OPEN;
  }

  // 3. The content.
  DWORD kind = EMFDOC_KIND_UNKNOWN;
  uint8_t head[kEmfHeadSize] = {};
  DWORD got = 0;
  if (ReadFile(file, head, kHeadSize, &got, nullptr) && got == kHeadSize) {
    if (U32(head) == kPlaceableKey) {
      kind = EMFDOC_KIND_WMF;
    } else if (U32(head) == 1) {
      DWORD more = 0;
      if (ReadFile(file, head + kHeadSize, kEmfHeadSize - kHeadSize, &more, nullptr) &&
          more == kEmfHeadSize - kHeadSize && U32(head + 40) == kEmfSignature)
        kind = EMFDOC_KIND_EMF;
    }
    if (kind == EMFDOC_KIND_UNKNOWN) {
      const uint16_t type = U16(head), version = U16(head + 4);
      if ((type == 1 || type == 2) && (version == 0x0100 || version == 0x0300)) kind = EMFDOC_KIND_WMF;
    }
    if (kind == EMFDOC_KIND_UNKNOWN && IsGzipMember(head, kHeadSize)) {
      uint8_t inflated[kEmfHeadSize] = {};
      const int n = lw::document::ReadGzipHead(path, inflated, kEmfHeadSize);
      if (n > 0) {
        switch (KindOfHead(inflated, static_cast<size_t>(n))) {
          case EMFDOC_KIND_EMF: kind = EMFDOC_KIND_GZ_EMF; break;
          case EMFDOC_KIND_WMF: kind = EMFDOC_KIND_GZ_WMF; break;
          default: break;
        }
      }
    }
  }

  // 4. Close, and fall back on the extension.
  CloseHandle(file);
  SetErrorMode(oldMode);
  if (kind != EMFDOC_KIND_UNKNOWN) return kind;
  return TypeFromExtension(path);
}
