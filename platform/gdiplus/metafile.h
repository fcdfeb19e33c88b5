// Metafile: an enhanced metafile as a GDI+ image (its header type: plain EMF,
// EMF+ only or dual), and the recording of a new EMF-only metafile against a
// reference device context, into which Graphics::DrawImage records bitmaps.
//
// Rasterising (Image::Save, and Bitmap made from a metafile file) plays the
// picture's records straight onto cairo over white. Pixel size rule: the
// picture frame (rclFrame, 0.01 mm) at 96 dpi, rounded; when the frame is
// empty, the bounds (rclBounds, device pixels); an edge above 8192 pixels
// scales the picture down to fit, keeping its proportions.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdiplus/image.h"
#include "platform/metafile/emf_records.h"

namespace Gdiplus {

class Graphics;

class MetafileHeader {
 public:
  MetafileType Type = MetafileTypeInvalid;
  UINT Size = 0;     // bytes of the metafile
  UINT Version = 0;
  UINT EmfPlusFlags = 0;
  REAL DpiX = 0;
  REAL DpiY = 0;
  INT X = 0;         // the frame in the reference device's pixels
  INT Y = 0;
  INT Width = 0;
  INT Height = 0;
  ENHMETAHEADER EmfHeader{};
  INT EmfPlusHeaderSize = 0;
  INT LogicalDpiX = 0;
  INT LogicalDpiY = 0;

  MetafileType GetType() const { return Type; }
  UINT GetMetafileSize() const { return Size; }
  UINT GetVersion() const { return Version; }
  REAL GetDpiX() const { return DpiX; }
  REAL GetDpiY() const { return DpiY; }
  void GetBounds(Rect* rect) const { *rect = Rect(X, Y, Width, Height); }
  BOOL IsWmf() const { return Type == MetafileTypeWmf || Type == MetafileTypeWmfPlaceable; }
  BOOL IsWmfPlaceable() const { return Type == MetafileTypeWmfPlaceable; }
  BOOL IsEmf() const { return Type == MetafileTypeEmf; }
  BOOL IsEmfOrEmfPlus() const { return Type >= MetafileTypeEmf; }
  BOOL IsEmfPlus() const { return Type >= MetafileTypeEmfPlusOnly; }
  BOOL IsEmfPlusDual() const { return Type == MetafileTypeEmfPlusDual; }
  BOOL IsEmfPlusOnly() const { return Type == MetafileTypeEmfPlusOnly; }
  const ENHMETAHEADER* GetEmfHeader() const { return IsEmfOrEmfPlus() ? &EmfHeader : nullptr; }
};

class Metafile : public Image {
 public:
  // Over an existing handle; with deleteEmf the handle is deleted with the object.
  Metafile(HENHMETAFILE hEmf, BOOL deleteEmf = FALSE);
  // An EMF or WMF file (placeable or not; a WMF is converted to EMF).
  explicit Metafile(const WCHAR* filename);
  // Records a new metafile against a reference device. Only EmfTypeEmfOnly
  // can be recorded (others give NotImplemented). Without a frame, the frame
  // is the bounds of what was drawn.
  Metafile(HDC referenceHdc, EmfType type = EmfTypeEmfPlusDual, const WCHAR* description = nullptr);
  Metafile(HDC referenceHdc, const RectF& frameRect, MetafileFrameUnit frameUnit = MetafileFrameUnitGdi,
           EmfType type = EmfTypeEmfPlusDual, const WCHAR* description = nullptr);
  Metafile(const Metafile&) = delete;
  Metafile& operator=(const Metafile&) = delete;
  ~Metafile() override;
  Image* Clone() const override;

  UINT GetWidth() const override;
  UINT GetHeight() const override;
  PixelFormat GetPixelFormat() const override { return PixelFormat32bppRGB; }

  Status GetMetafileHeader(MetafileHeader* header) const;
  static Status GetMetafileHeader(HENHMETAFILE hEmf, MetafileHeader* header);
  static Status GetMetafileHeader(const WCHAR* filename, MetafileHeader* header);

  // The EMF handle, which the caller then owns; the Metafile object is no
  // longer usable. A recording must have ended (its Graphics deleted).
  HENHMETAFILE GetHENHMETAFILE();

  bool ToPixels(detail::Pixels* out) const override;

  // Used by Graphics while recording.
  bool BeginRecordingSurface(Graphics* g);
  HDC RecordingDC() const { return nullptr; }
  REAL ReferenceDpiX() const { return static_cast<REAL>(refDpiX_); }
  REAL ReferenceDpiY() const { return static_cast<REAL>(refDpiY_); }
  Status RecordImage(const Image& image, const RectF& deviceRect, const RectF& srcRect);
  void EndRecording();

 private:
  enum class Mode { Empty, Playback, Recording, Recorded };
  void InitRecording(HDC referenceHdc, EmfType type, const WCHAR* description);

  Mode mode_ = Mode::Empty;
  HENHMETAFILE emf_ = nullptr;
  bool ownsEmf_ = false;
  MetafileType fileType_ = MetafileTypeInvalid;  // WMF kinds for converted files
  UINT fileSize_ = 0;

  // Recording state.
  Graphics* surface_ = nullptr;
  std::vector<std::vector<uint8_t>> records_;
  RECTL bounds_{0, 0, -1, -1};
  bool haveFrame_ = false;
  RECTL frame_{0, 0, -1, -1};
  int refWidth_ = 1920, refHeight_ = 1080, refMmX_ = 508, refMmY_ = 286;
  int refDpiX_ = 96, refDpiY_ = 96;
  std::u16string description_;
};

namespace detail {
// The resolution of a device context (96 dpi when it cannot be read).
void DeviceResolution(HDC hdc, REAL* dpiX, REAL* dpiY);
}  // namespace detail

}  // namespace Gdiplus
