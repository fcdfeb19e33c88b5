// A page's metafile, loaded on first access: EMF files, Windows metafiles
// (plain or placeable) converted to EMF, raster images recorded into an EMF,
// and gzip-compressed EMF and Windows metafiles.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/document/gzip_file.h"
#include "pageconv/util/printer.h"
#include "platform/core/message_box.h"
#include "platform/core/muldiv.h"
#include "platform/gdi/dc.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/metafile.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/win_metafile.h"

namespace {

// Compared with the first four bytes read lowest byte first, so a placeable file begins with the
// bytes D7 CD C6 9A.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kWmfHeaderSize = 18;

// Joins two bytes, low one first, and reads the result as signed: FE FF gives -2, where U16 gives
// 65534. Picture edges may be negative, so they need S16.
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A whole regular file, at most `limit` bytes.
bool ReadRegularFile(const char* path, size_t limit, std::vector<uint8_t>* out) {
  out->clear();
  const int fd = lw::document::OpenRegularFileForReading(path);
  if (fd < 0) return false;
  uint8_t block[32768];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, block, sizeof(block));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // Checked before the block is added, so the vector never holds more than limit bytes; a file
    // of exactly limit bytes is still accepted.
    if (out->size() + static_cast<size_t>(n) > limit) {
      ok = false;
      break;
    }
    out->insert(out->end(), block, block + n);
  }
  close(fd);
  if (!ok) out->clear();
  return ok;
}

// Windows-metafile bytes to an EMF. A placeable header gives the picture
// size; data too short for a placeable header and a metafile header is
// refused.
HENHMETAFILE WinMetafileToEmf(const std::vector<uint8_t>& data) {
  const uint8_t* bits = data.data();
  size_t size = data.size();
  METAFILEPICT pict{};
  const METAFILEPICT* pictPtr = nullptr;
  if (size >= 4 && (static_cast<uint32_t>(bits[0]) | (static_cast<uint32_t>(bits[1]) << 8) |
                    (static_cast<uint32_t>(bits[2]) << 16) | (static_cast<uint32_t>(bits[3]) << 24)) == kPlaceableKey) {
    if (size < kPlaceableHeaderSize + kWmfHeaderSize) return nullptr;
    // Key, handle, left, top, right, bottom, units per inch, reserved, checksum.
    const int left = S16(bits + 6), top = S16(bits + 8), right = S16(bits + 10), bottom = S16(bits + 12);
    const int inch = U16(bits + 14);
    // Zero units per inch give no physical size, so pictPtr stays null and the conversion runs
    // without a picture size.
    if (inch != 0) {
      pict.mm = MM_ANISOTROPIC;
      // The extents are in hundredths of a millimetre, 2540 to the inch: a picture 2880 units wide
      // at 1440 units per inch becomes 2880 * 2540 / 1440 = 5080, or 50.8 mm.
      pict.xExt = MulDiv(right - left, 2540, inch);
      pict.yExt = MulDiv(bottom - top, 2540, inch);
      pict.hMF = nullptr;
      pictPtr = &pict;
    }
    // SetWinMetaFileBits expects the data to begin at the metafile header, so the placeable one is
    // stepped over, even when its size was not used.
    bits += kPlaceableHeaderSize;
    size -= kPlaceableHeaderSize;
  }
  if (size < kWmfHeaderSize || size > UINT32_MAX) return nullptr;
  // The screen is the reference device.
  return SetWinMetaFileBits(static_cast<UINT>(size), bits, nullptr, pictPtr);
}

// A raster image recorded into an EMF-only metafile at its own size.
HENHMETAFILE ImageToEmf(const CString& path) {
  const std::u16string wide = path.ToUtf16();
  Gdiplus::Bitmap image(reinterpret_cast<const WCHAR*>(wide.c_str()));
  if (image.GetLastStatus() != Gdiplus::Ok || image.GetWidth() == 0 || image.GetHeight() == 0) return nullptr;

  HDC printer = GetDefaultPrinterDC(nullptr);
  HDC reference = printer ? printer : GetDC(nullptr);
  HENHMETAFILE emf = nullptr;
  {
    Gdiplus::Metafile metafile(reference, Gdiplus::EmfTypeEmfOnly);
    if (metafile.GetLastStatus() == Gdiplus::Ok) {
      bool drawn = false;
      {
        // The Graphics object ends with this inner block, which finishes the recording before the
        // handle is taken from the metafile.
        Gdiplus::Graphics graphics(&metafile);
        drawn = graphics.GetLastStatus() == Gdiplus::Ok && graphics.DrawImage(&image, 0, 0) == Gdiplus::Ok;
      }
      // GetHENHMETAFILE passes the handle to the caller, so the Metafile destructor will not
      // delete it; a recording whose drawing failed has to be deleted here.
      HENHMETAFILE recorded = metafile.GetHENHMETAFILE();
      if (drawn) {
        emf = recorded;
      } else if (recorded) {
        DeleteEnhMetaFile(recorded);
      }
    }
  }
  if (printer) {
    DeleteDC(printer);
  } else {
    ReleaseDC(nullptr, reference);
  }
  return emf;
}

// The EMF's type after loading: 1, 0x11 for EMF+ only, 0x21 for dual.
DWORD LoadedEmfType(HENHMETAFILE emf) {
  Gdiplus::MetafileHeader header;
  if (Gdiplus::Metafile::GetMetafileHeader(emf, &header) != Gdiplus::Ok) return EMFDOC_KIND_EMF;
  switch (header.GetType()) {
    case Gdiplus::MetafileTypeEmfPlusOnly: return EMFDOC_KIND_EMF | EMFDOC_SUB_EMF_PLUS_ONLY;
    case Gdiplus::MetafileTypeEmfPlusDual: return EMFDOC_KIND_EMF | EMFDOC_SUB_EMF_PLUS_DUAL;
    default: return EMFDOC_KIND_EMF;
  }
}

constexpr size_t kMaxFileBytes = size_t{512} << 20;

}  // namespace

CEmfPage::CEmfPage(CEmfDocument* document, DWORD type, const char* path)
    : m_document(document), m_type(type), m_path(path) {}

CEmfPage::~CEmfPage() {
  if (m_metafile) DeleteEnhMetaFile(m_metafile);
}

// Takes ownership of the handle and deletes the one held before. Setting the same handle again
// must not delete it, hence the comparison.
void CEmfPage::SetMetafile(HENHMETAFILE metafile) {
  if (m_metafile && m_metafile != metafile) DeleteEnhMetaFile(m_metafile);
  m_metafile = metafile;
}

// Keeps the kind and replaces the flags by the failure one, so GetMetafile returns null at once
// from then on.
void CEmfPage::MarkFailed() { m_type = (m_type & ~EMFDOC_FLAG_MASK) | EMFDOC_LOAD_FAILED; }

// Returns the cached handle, or detects the file type if that is still open and then loads. The
// page keeps ownership: its destructor deletes the handle, so callers must not.
HENHMETAFILE CEmfPage::GetMetafile() {
  if (m_metafile) return m_metafile;
  const DWORD flags = m_type & EMFDOC_FLAG_MASK;
  if (flags & (EMFDOC_CANNOT_OPEN | EMFDOC_LOAD_FAILED)) return nullptr;
  if (flags & EMFDOC_NOT_DETECTED) {
    const DWORD detected = DetectFileType(m_path);
    // Stored before the checks because MarkFailed builds on m_type and Load chooses its reader by
    // it.
    m_type = detected;
    if (detected & EMFDOC_CANNOT_OPEN) {
      MarkFailed();
      return nullptr;
    }
    if (EmfDocKind(detected) == EMFDOC_KIND_UNKNOWN) {
      CString text;
      text.Format("File type not supported:\n%s", m_path);
      AfxMessageBox(text, MB_OK);
      MarkFailed();
      return nullptr;
    }
  }
  m_metafile = Load();
  return m_metafile;
}

HENHMETAFILE CEmfPage::Load() {
  switch (EmfDocKind(m_type)) {
    case EMFDOC_KIND_EMF: {
      HENHMETAFILE emf = GetEnhMetaFileA(m_path);
      // Adds the EMF+ subtype, which is read from the loaded metafile; if its header cannot be
      // read, the page counts as plain EMF.
      if (emf) m_type = LoadedEmfType(emf);
      return emf;
    }
    case EMFDOC_KIND_WMF: {
      // Growing the buffer can throw when memory runs out; the page then simply has no metafile
      // instead of the exception reaching the caller of GetMetafile.
      try {
        std::vector<uint8_t> data;
        if (!ReadRegularFile(m_path, kMaxFileBytes, &data)) return nullptr;
        return WinMetafileToEmf(data);
      } catch (const std::exception&) {
        return nullptr;
      }
    }
    case EMFDOC_KIND_IMAGE:
      return ImageToEmf(m_path);
    case EMFDOC_KIND_GZ_EMF:
    case EMFDOC_KIND_GZ_WMF: {
      try {
        std::vector<uint8_t> data;
        if (!lw::document::ReadGzipFile(m_path, lw::document::kMaxDecompressedBytes, &data)) return nullptr;
        if (EmfDocKind(m_type) == EMFDOC_KIND_GZ_WMF) return WinMetafileToEmf(data);
        if (data.empty() || data.size() > UINT32_MAX) return nullptr;
        return SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
      } catch (const std::exception&) {
        return nullptr;
      }
    }
    default:
      return nullptr;
  }
}
