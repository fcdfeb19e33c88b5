/*
 * Holds an enhanced metafile handle that was either loaded for playback or built by recording
 * images. mode_ says which operations apply: the handle and file constructors lead to Playback,
 * while the device constructors go through InitRecording to Recording. While recording, one
 * Graphics is attached with BeginRecordingSurface, RecordImage collects finished records and grows
 * bounds_, and EndRecording turns them into a handle. Until then emf_ is null, so size, header and
 * pixel requests have nothing to work from. Those requests read the EMF bytes back out of the
 * handle each time.
 */
#include "platform/core/whole_file.h"
#include "platform/gdiplus/metafile.h"

#include <algorithm>
#include <cmath>

#include "platform/core/utf.h"
#include "platform/gdi/dc.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/metafile_raster.h"
#include "platform/metafile/emf_writer.h"
#include "platform/metafile/enh_metafile.h"

namespace Gdiplus {
namespace {

constexpr DWORD kSrcCopy = 0x00CC0020;

// Asks for the size first, then copies. A null handle or a short copy gives an empty vector, which
// callers can take as failure.
std::vector<uint8_t> EmfBytes(HENHMETAFILE h) {
  std::vector<uint8_t> bytes;
  const UINT size = h ? GetEnhMetaFileBits(h, 0, nullptr) : 0;
  if (size == 0) return bytes;
  bytes.resize(size);
  if (GetEnhMetaFileBits(h, size, bytes.data()) != size) bytes.clear();
  return bytes;
}

MetafileType TypeOf(HENHMETAFILE h) {
  switch (lw::metafile::GetEnhMetaFilePlusKind(h)) {
    case lw::metafile::EmfPlusKind::kEmfPlusOnly: return MetafileTypeEmfPlusOnly;
    case lw::metafile::EmfPlusKind::kEmfPlusDual: return MetafileTypeEmfPlusDual;
    default: return MetafileTypeEmf;
  }
}

// The caller passes the type because a handle converted from a WMF can't tell where it came from.
// A fileSize of 0 means the size in the EMF header is used.
Status FillHeader(HENHMETAFILE h, MetafileType type, UINT fileSize, MetafileHeader* out) {
  ENHMETAHEADER eh{};
  if (!h || GetEnhMetaFileHeader(h, sizeof(eh), &eh) == 0) return InvalidParameter;
  *out = MetafileHeader();
  out->Type = type;
  out->Size = fileSize ? fileSize : eh.nBytes;
  out->Version = eh.nVersion;
  out->EmfHeader = eh;
  // Resolution comes from the recorded device: 1920 pixels over 508 mm is 1920 * 25.4 / 508 = 96
  // dpi. A missing physical size falls back to 96 and avoids dividing by zero.
  const double dpiX = eh.szlMillimeters.cx > 0 ? eh.szlDevice.cx * 25.4 / eh.szlMillimeters.cx : 96.0;
  const double dpiY = eh.szlMillimeters.cy > 0 ? eh.szlDevice.cy * 25.4 / eh.szlMillimeters.cy : 96.0;
  out->DpiX = static_cast<REAL>(dpiX);
  out->DpiY = static_cast<REAL>(dpiY);
  // The frame is in 0.01 mm, 2540 to the inch, so at 96 dpi a left edge of 2540 becomes pixel 96.
  out->X = static_cast<INT>(std::lround(eh.rclFrame.left * dpiX / 2540.0));
  out->Y = static_cast<INT>(std::lround(eh.rclFrame.top * dpiY / 2540.0));
  out->Width = static_cast<INT>(std::lround((static_cast<double>(eh.rclFrame.right) - eh.rclFrame.left) * dpiX / 2540.0));
  out->Height = static_cast<INT>(std::lround((static_cast<double>(eh.rclFrame.bottom) - eh.rclFrame.top) * dpiY / 2540.0));
  out->LogicalDpiX = 96;
  out->LogicalDpiY = 96;
  return Ok;
}

// The 0.01 mm per frame unit, for a reference device of `dpi`.
double FrameUnitScale(MetafileFrameUnit unit, double dpi) {
  // A pixel depends on the device, 2540 / 96 or about 26.46 units at 96 dpi; the other units have
  // fixed sizes.
  switch (unit) {
    case MetafileFrameUnitPixel: return 2540.0 / dpi;
    case MetafileFrameUnitPoint: return 2540.0 / 72.0;
    case MetafileFrameUnitInch: return 2540.0;
    case MetafileFrameUnitDocument: return 2540.0 / 300.0;
    case MetafileFrameUnitMillimeter: return 100.0;
    default: return 1.0;  // already 0.01 mm
  }
}

}  // namespace

namespace detail {
// Falls back to 96 dpi for each axis when there is no device or it reports no positive value, so
// callers can divide by the result.
void DeviceResolution(HDC hdc, REAL* dpiX, REAL* dpiY) {
  const int x = hdc ? GetDeviceCaps(hdc, LOGPIXELSX) : 0;
  const int y = hdc ? GetDeviceCaps(hdc, LOGPIXELSY) : 0;
  *dpiX = x > 0 ? static_cast<REAL>(x) : 96.0f;
  *dpiY = y > 0 ? static_cast<REAL>(y) : 96.0f;
}
}  // namespace detail

Metafile::Metafile(HENHMETAFILE hEmf, BOOL deleteEmf) : Image(ImageTypeMetafile) {
  if (!Usable()) return;
  ENHMETAHEADER eh{};
  if (!hEmf || GetEnhMetaFileHeader(hEmf, sizeof(eh), &eh) == 0) {
    SetStatus(InvalidParameter);
    return;
  }
  emf_ = hEmf;
  // With deleteEmf false the handle stays the caller's and must outlive this object's use of it;
  // the destructor then leaves it alone.
  ownsEmf_ = deleteEmf != FALSE;
  fileType_ = TypeOf(hEmf);
  mode_ = Mode::Playback;
}

Metafile::Metafile(const WCHAR* filename) : Image(ImageTypeMetafile) {
  if (!Usable()) return;
  std::vector<uint8_t> file;
  if (!filename || !lw::read_whole_file(lw::utf16_to_utf8(filename), &file)) {
    SetStatus(filename ? FileNotFound : InvalidParameter);
    return;
  }
  // The kind is sniffed before conversion so that a failure can be told apart: unrecognised bytes
  // give UnknownImageFormat, a known kind that won't convert gives GenericError.
  const detail::FileKind kind = detail::SniffKind(file.data(), file.size());
  std::vector<uint8_t> emf;
  if (!detail::MetafileFileToEmf(file, &emf)) {
    SetStatus(kind == detail::FileKind::Unknown ? UnknownImageFormat : GenericError);
    return;
  }
  emf_ = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  if (!emf_) {
    SetStatus(GenericError);
    return;
  }
  ownsEmf_ = true;
  mode_ = Mode::Playback;
  if (kind == detail::FileKind::Wmf) {
    // The size test must come first, as it guards the four byte reads.
    const bool placeable = file.size() >= 4 && file[0] == 0xD7 && file[1] == 0xCD && file[2] == 0xC6 && file[3] == 0x9A;
    fileType_ = placeable ? MetafileTypeWmfPlaceable : MetafileTypeWmf;
    // Keeps the size of the WMF itself, since the header of the converted EMF gives the size of
    // the conversion.
    fileSize_ = static_cast<UINT>(file.size());
  } else {
    fileType_ = TypeOf(emf_);
  }
}

Metafile::Metafile(HDC referenceHdc, EmfType type, const WCHAR* description) : Image(ImageTypeMetafile) {
  if (!Usable()) return;
  InitRecording(referenceHdc, type, description);
}

Metafile::Metafile(HDC referenceHdc, const RectF& frameRect, MetafileFrameUnit frameUnit, EmfType type,
                   const WCHAR* description)
    : Image(ImageTypeMetafile) {
  if (!Usable()) return;
  InitRecording(referenceHdc, type, description);
  // InitRecording reports failure through the status and leaves mode_ unchanged; the reference
  // resolution needed below is set only when it succeeds.
  if (mode_ != Mode::Recording) return;
  // An empty or negative frame is ignored, and EndRecording then derives one from what was drawn.
  if (frameRect.Width > 0 && frameRect.Height > 0) {
    const double sx = FrameUnitScale(frameUnit, refDpiX_), sy = FrameUnitScale(frameUnit, refDpiY_);
    frame_ = RECTL{static_cast<LONG>(std::lround(frameRect.X * sx)), static_cast<LONG>(std::lround(frameRect.Y * sy)),
                   static_cast<LONG>(std::lround((frameRect.X + frameRect.Width) * sx)),
                   static_cast<LONG>(std::lround((frameRect.Y + frameRect.Height) * sy))};
    haveFrame_ = true;
  }
}

// Checks everything before storing anything, and sets Recording last. The device's measurements
// are copied, so the recording steps here don't need referenceHdc again.
void Metafile::InitRecording(HDC referenceHdc, EmfType type, const WCHAR* description) {
  if (!referenceHdc) {
    SetStatus(InvalidParameter);
    return;
  }
  if (type != EmfTypeEmfOnly) {
    SetStatus(NotImplemented);
    return;
  }
  const int w = GetDeviceCaps(referenceHdc, HORZRES), h = GetDeviceCaps(referenceHdc, VERTRES);
  const int mmx = GetDeviceCaps(referenceHdc, HORZSIZE), mmy = GetDeviceCaps(referenceHdc, VERTSIZE);
  // Zero sizes are refused because EndRecording divides by refWidth_ and refHeight_.
  if (w <= 0 || h <= 0 || mmx <= 0 || mmy <= 0) {
    SetStatus(InvalidParameter);
    return;
  }
  refWidth_ = w, refHeight_ = h, refMmX_ = mmx, refMmY_ = mmy;
  REAL dx, dy;
  detail::DeviceResolution(referenceHdc, &dx, &dy);
  refDpiX_ = static_cast<int>(dx);
  refDpiY_ = static_cast<int>(dy);
  if (description) description_ = description;
  fileType_ = MetafileTypeEmf;
  mode_ = Mode::Recording;
}

Metafile::~Metafile() {
  if (ownsEmf_ && emf_) DeleteEnhMetaFile(emf_);
}

Image* Metafile::Clone() const {
  // The cast picks the handle constructor, as a bare nullptr would also fit the filename one. The
  // result is an object whose status is InvalidParameter, not a null pointer.
  if (!emf_) return new Metafile(static_cast<HENHMETAFILE>(nullptr));
  std::vector<uint8_t> bytes = EmfBytes(emf_);
  HENHMETAFILE copy = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  auto* m = new Metafile(copy, TRUE);
  // The constructor works out the type from the copied EMF, which would lose a WMF origin, so type
  // and file size are carried over.
  m->fileType_ = fileType_;
  m->fileSize_ = fileSize_;
  return m;
}

UINT Metafile::GetWidth() const {
  UINT w = 0, h = 0;
  return detail::MetafilePixelSize(EmfBytes(emf_), &w, &h) ? w : 0;
}

UINT Metafile::GetHeight() const {
  UINT w = 0, h = 0;
  return detail::MetafilePixelSize(EmfBytes(emf_), &w, &h) ? h : 0;
}

Status Metafile::GetMetafileHeader(MetafileHeader* header) const {
  if (!header || !emf_) return SetStatus(InvalidParameter);
  return SetStatus(FillHeader(emf_, fileType_, fileSize_, header));
}

// Being without an object, this returns its status directly instead of storing it.
Status Metafile::GetMetafileHeader(HENHMETAFILE hEmf, MetafileHeader* header) {
  if (!GdiplusIsRunning()) return GdiplusNotInitialized;
  if (!header || !hEmf) return InvalidParameter;
  return FillHeader(hEmf, TypeOf(hEmf), 0, header);
}

Status Metafile::GetMetafileHeader(const WCHAR* filename, MetafileHeader* header) {
  if (!header || !filename) return InvalidParameter;
  // The temporary Metafile owns the loaded handle and frees it on return; the header is filled by
  // value and stays valid.
  Metafile m(filename);
  const Status s = m.GetLastStatus();
  if (s != Ok) return s;
  return m.GetMetafileHeader(header);
}

// Hands the handle over: the object becomes Empty and its destructor no longer deletes it. A
// second call finds emf_ null and gives WrongState, as does a call before EndRecording.
HENHMETAFILE Metafile::GetHENHMETAFILE() {
  if (mode_ == Mode::Recording || !emf_) {
    SetStatus(WrongState);
    return nullptr;
  }
  HENHMETAFILE h = emf_;
  emf_ = nullptr;
  ownsEmf_ = false;
  mode_ = Mode::Empty;
  return h;
}

bool Metafile::ToPixels(detail::Pixels* out) const {
  const std::vector<uint8_t> bytes = EmfBytes(emf_);
  UINT w, h;
  return !bytes.empty() && detail::MetafilePixelSize(bytes, &w, &h) && detail::RasterizeEmf(bytes, w, h, out);
}

// One surface at a time: a second attach fails until EndRecording, which also ends the recording.
bool Metafile::BeginRecordingSurface(Graphics* g) {
  if (mode_ != Mode::Recording || surface_) return false;
  surface_ = g;
  return true;
}

// Turns the image into one stretch-blit record in device coordinates. Pixels are copied into the
// record, so the image may go away afterwards.
Status Metafile::RecordImage(const Image& image, const RectF& device, const RectF& src) {
  if (mode_ != Mode::Recording) return WrongState;
  detail::Pixels pixels;
  if (!image.ToPixels(&pixels)) return InvalidParameter;
  // The source rectangle in whole pixels, within the image.
  const LONG sx0 = std::clamp<LONG>(static_cast<LONG>(std::lround(src.X)), 0, static_cast<LONG>(pixels.width));
  // Clamping each edge to the image keeps the pixel indexing below within the buffer.
  const LONG sy0 = std::clamp<LONG>(static_cast<LONG>(std::lround(src.Y)), 0, static_cast<LONG>(pixels.height));
  const LONG sx1 = std::clamp<LONG>(static_cast<LONG>(std::lround(src.X + src.Width)), 0, static_cast<LONG>(pixels.width));
  const LONG sy1 = std::clamp<LONG>(static_cast<LONG>(std::lround(src.Y + src.Height)), 0, static_cast<LONG>(pixels.height));
  const LONG sw = sx1 - sx0, sh = sy1 - sy0;
  const LONG dx = static_cast<LONG>(std::lround(device.X)), dy = static_cast<LONG>(std::lround(device.Y));
  const LONG dw = static_cast<LONG>(std::lround(device.Width)), dh = static_cast<LONG>(std::lround(device.Height));
  // Negative destination sizes pass, since a stretch blit uses them for mirroring; only zero means
  // there is nothing to show.
  if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0) return Ok;  // nothing to draw

  // A 24-bit bottom-up DIB of the source pixels.
  const size_t stride = (static_cast<size_t>(sw) * 3 + 3) & ~static_cast<size_t>(3);
  // Rows are padded to four bytes as DIBs require: 5 pixels take 15 bytes, rounded up to a stride
  // of 16. Zero filling gives the padding a fixed value.
  std::vector<uint8_t> bits(stride * static_cast<size_t>(sh), 0);
  for (LONG y = 0; y < sh; ++y) {
    // A positive biHeight means bottom-up rows, so source row 0 goes to the last row of the
    // buffer.
    uint8_t* row = &bits[static_cast<size_t>(sh - 1 - y) * stride];
    for (LONG x = 0; x < sw; ++x) {
      const ARGB c = pixels.argb[static_cast<size_t>(sy0 + y) * pixels.width + static_cast<size_t>(sx0 + x)];
      // DIB order is blue, green, red; alpha is dropped without blending.
      row[x * 3] = static_cast<uint8_t>(c);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = sw;
  bih.biHeight = sh;
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = static_cast<DWORD>(bits.size());

  // Record bounds are inclusive and ordered even for mirrored output: dx = 10 with dw = -4 gives
  // left 6 and right 9.
  const RECTL bounds{std::min(dx, dx + dw), std::min(dy, dy + dh), std::max(dx, dx + dw) - 1, std::max(dy, dy + dh) - 1};
  lw::metafile::EmfRecordBuilder rec(EMR_STRETCHDIBITS);
  rec.rect(bounds);
  rec.i32(dx).i32(dy).i32(0).i32(0).i32(sw).i32(sh);
  // Offsets count from the start of the record, including its type and size fields. The fixed part
  // is 80 bytes and the bitmap header 40, so the bits start at 120; the fields and raw blocks must
  // be written in exactly this order.
  const uint32_t offBmi = sizeof(EMRSTRETCHDIBITS);
  const uint32_t offBits = offBmi + sizeof(BITMAPINFOHEADER);
  rec.u32(offBmi).u32(sizeof(BITMAPINFOHEADER)).u32(offBits).u32(static_cast<uint32_t>(bits.size()));
  rec.u32(DIB_RGB_COLORS).u32(kSrcCopy).i32(dw).i32(dh);
  rec.raw(&bih, sizeof(bih));
  rec.raw(bits.data(), bits.size());
  records_.push_back(rec.take());

  // right below left marks bounds that are still empty, so the first record replaces them instead
  // of being merged with them.
  if (bounds_.right < bounds_.left) {
    bounds_ = bounds;
  } else {
    bounds_.left = std::min(bounds_.left, bounds.left);
    bounds_.top = std::min(bounds_.top, bounds.top);
    bounds_.right = std::max(bounds_.right, bounds.right);
    bounds_.bottom = std::max(bounds_.bottom, bounds.bottom);
  }
  return Ok;
}

void Metafile::EndRecording() {
  if (mode_ != Mode::Recording) return;
  surface_ = nullptr;
  lw::metafile::EmfWriter writer;
  // Records are moved out in drawing order, which playback depends on, as later images cover
  // earlier ones.
  for (auto& r : records_) writer.Append(std::move(r));
  records_.clear();
  lw::metafile::EmfHeaderInfo info;
  info.bounds = bounds_;
  if (haveFrame_) {
    info.frame = frame_;
  } else if (bounds_.right >= bounds_.left) {
    // The drawn area in 0.01 mm of the reference device.
    const double sx = refMmX_ * 100.0 / refWidth_, sy = refMmY_ * 100.0 / refHeight_;
    // Adding 1 turns the inclusive pixel edge into an outer edge before scaling, and subtracting 1
    // makes it inclusive again. At 1920 pixels over 508 mm, pixels 0 to 95 give 0 to 96 * 26.458 -
    // 1 = 2539.
    info.frame = RECTL{static_cast<LONG>(std::lround(bounds_.left * sx)), static_cast<LONG>(std::lround(bounds_.top * sy)),
                       static_cast<LONG>(std::lround((bounds_.right + 1) * sx)) - 1,
                       static_cast<LONG>(std::lround((bounds_.bottom + 1) * sy)) - 1};
  }
  // Device size in pixels and millimetres goes into the header so that FillHeader can recover the
  // resolution later.
  info.device = SIZEL{refWidth_, refHeight_};
  info.millimeters = SIZEL{refMmX_, refMmY_};
  info.description = description_;
  emf_ = lw::metafile::CreateEnhMetaFileFromBytes(writer.Finish(info));
  ownsEmf_ = true;
  // Recording is over even if the handle could not be made; the object is then Empty with
  // GenericError, and the collected records are gone.
  mode_ = emf_ ? Mode::Recorded : Mode::Empty;
  if (!emf_) SetStatus(GenericError);
}

}  // namespace Gdiplus
