// Image encoders: the installed list in its fixed order, with the class
// identifiers callers pass to Image::Save.
#pragma once

#include "platform/gdiplus/gdiplus_types.h"
#include "platform/gdiplus/guid.h"

namespace Gdiplus {

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

enum ImageCodecFlags : DWORD {
  ImageCodecFlagsEncoder = 0x00000001,
  ImageCodecFlagsDecoder = 0x00000002,
  ImageCodecFlagsSupportBitmap = 0x00000004,
  ImageCodecFlagsSupportVector = 0x00000008,
  ImageCodecFlagsBuiltin = 0x00010000,
};

struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};

struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// Encoder class identifiers, in list order.
extern const CLSID kBmpEncoderClsid;
extern const CLSID kJpegEncoderClsid;
extern const CLSID kGifEncoderClsid;
extern const CLSID kTiffEncoderClsid;
extern const CLSID kPngEncoderClsid;

// Format identifiers of the encoded files.
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatGIF;
extern const GUID ImageFormatTIFF;
extern const GUID ImageFormatPNG;

// The JPEG quality (0-100) every JPEG is saved with; encoder parameters are
// not read.
inline constexpr int kDefaultJpegQuality = 75;

// Number of encoders and the bytes GetImageEncoders needs for the records
// and the texts they point to.
Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
// Fills `encoders` (size bytes) with the records, the texts after them.
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

}  // namespace Gdiplus
