/*
 * Lists the built-in image encoders from a constant table, in the two steps GDI+ callers use: ask
 * for the count and byte size, allocate one block, then have it filled. Both steps compute the
 * size with TotalSize, so the block is exactly as large as the records and their texts. The
 * returned pointers lead into that same block and are valid only as long as it is. Both calls need
 * GDI+ to be running.
 */
#include "platform/gdiplus/codecs.h"
#include "platform/gdiplus/startup.h"

#include <cstring>
#include <string>

namespace Gdiplus {

const CLSID kBmpEncoderClsid = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID kJpegEncoderClsid = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID kGifEncoderClsid = {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID kTiffEncoderClsid = {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID kPngEncoderClsid = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

const GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatGIF = {0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatTIFF = {0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

namespace {

// One row of the list; clsid and format point to the identifiers defined above, and their values
// are copied out when a record is filled.
struct EncoderEntry {
  const CLSID* clsid;
  const GUID* format;
  const char16_t* name;
  const char16_t* description;
  const char16_t* extensions;
  const char16_t* mime;
};

// The order is part of the contract: callers take the index of the first match.
const EncoderEntry kEncoders[] = {
    {&kBmpEncoderClsid, &ImageFormatBMP, u"BMP encoder", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {&kJpegEncoderClsid, &ImageFormatJPEG, u"JPEG encoder", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg"},
    {&kGifEncoderClsid, &ImageFormatGIF, u"GIF encoder", u"GIF", u"*.GIF", u"image/gif"},
    {&kTiffEncoderClsid, &ImageFormatTIFF, u"TIFF encoder", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff"},
    {&kPngEncoderClsid, &ImageFormatPNG, u"PNG encoder", u"PNG", u"*.PNG", u"image/png"},
};
constexpr UINT kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

// Bytes of a text with its terminator: "BMP" takes (3 + 1) * 2 = 8.
size_t TextBytes(const char16_t* s) { return (std::char_traits<char16_t>::length(s) + 1) * sizeof(char16_t); }

// Must count the same five texts that GetImageEncoders places for an entry; a text added in one
// place only would make the writes and the size disagree.
size_t EntryTextBytes(const EncoderEntry& e) {
  return TextBytes(e.name) + TextBytes(u"") + TextBytes(e.description) + TextBytes(e.extensions) +
         TextBytes(e.mime);
}

UINT TotalSize() {
  size_t size = kEncoderCount * sizeof(ImageCodecInfo);
  for (const EncoderEntry& e : kEncoders) size += EntryTextBytes(e);
  return static_cast<UINT>(size);
}

}  // namespace

Status GetImageEncodersSize(UINT* numEncoders, UINT* size) {
  if (!numEncoders || !size) return InvalidParameter;
  if (!GdiplusIsRunning()) return GdiplusNotInitialized;
  *numEncoders = kEncoderCount;
  *size = TotalSize();
  return Ok;
}

Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  if (!encoders) return InvalidParameter;
  if (!GdiplusIsRunning()) return GdiplusNotInitialized;
  // Both numbers must be exactly those from GetImageEncodersSize; a larger block is refused too,
  // and nothing has been written by then.
  if (numEncoders != kEncoderCount || size != TotalSize()) return GenericError;
  // The texts follow the records in the same block, as callers free one block.
  auto* text = reinterpret_cast<BYTE*>(encoders) + kEncoderCount * sizeof(ImageCodecInfo);
  // Copies one text to the cursor, moves the cursor past its terminator and returns where the copy
  // starts.
  auto place = [&text](const char16_t* s) {
    const size_t n = TextBytes(s);
    std::memcpy(text, s, n);
    const WCHAR* at = reinterpret_cast<const WCHAR*>(text);
    text += n;
    return at;
  };
  // Record i describes table row i, so BMP is at index 0 and PNG at index 4.
  for (UINT i = 0; i < kEncoderCount; ++i) {
    const EncoderEntry& e = kEncoders[i];
    ImageCodecInfo& info = encoders[i];
    info.Clsid = *e.clsid;
    info.FormatID = *e.format;
    info.CodecName = place(e.name);
    info.DllName = place(u"");
    info.FormatDescription = place(e.description);
    info.FilenameExtension = place(e.extensions);
    info.MimeType = place(e.mime);
    info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap |
                 ImageCodecFlagsBuiltin;
    info.Version = 1;
    // No signature patterns are offered, so the counts are zero and the pointers null.
    info.SigCount = 0;
    info.SigSize = 0;
    info.SigPattern = nullptr;
    info.SigMask = nullptr;
  }
  return Ok;
}

}  // namespace Gdiplus
