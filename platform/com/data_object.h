// Data objects and drop lists: how a file manager hands its selection to a
// menu handler. IDataObject::GetData gives a STGMEDIUM; for CF_HDROP it is
// global memory holding a DROPFILES header and a list of paths, each
// terminated, the list ended by an empty one. DragQueryFileW reads the list
// and checks it against the block's size first: the offset must lie in the
// block and the list must be terminated inside it, or the call fails.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/core/win_types.h"

using CLIPFORMAT = WORD;

struct DVTARGETDEVICE;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;
struct IStream;
struct IStorage;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;  // -1: all of the data
  DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

struct STGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // When set, ReleaseStgMedium releases this instead of freeing the data.
  IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

struct IDataObject : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("0000010E-0000-0000-C000-000000000046");
  // The data in a medium the caller frees with ReleaseStgMedium.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advise) = 0;

 protected:
  ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;
inline constexpr IID IID_IDataObject = IDataObject::kIid;

// Frees a medium: releases pUnkForRelease when set; else frees the global
// memory (TYMED_HGLOBAL), deletes the picture's metafile and frees its
// block (TYMED_MFPICT), deletes the enhanced metafile (TYMED_ENHMF), frees
// the file name (TYMED_FILE), or releases the stream or storage. The
// medium is left TYMED_NULL.
void ReleaseStgMedium(LPSTGMEDIUM medium);

// ---------------------------------------------------------------------------
// Drop lists

struct HDROP__;
using HDROP = HDROP__*;

struct DROPFILES {
  DWORD pFiles;  // offset of the list from the start of the block
  POINT pt;
  BOOL fNC;
  BOOL fWide;  // UTF-16 paths; else program text (UTF-8)
};
using LPDROPFILES = DROPFILES*;
static_assert(sizeof(DROPFILES) == 20);

// index 0xFFFFFFFF: the number of paths. Otherwise the path at index: with
// a null buffer its length in characters (without the terminator); else
// at most size - 1 characters and a terminator copied, and the characters
// copied returned. 0 for a bad handle, an index past the end, or a block
// that fails the checks.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Frees a drop list.
void DragFinish(HDROP drop);

namespace lw::com {

// A drop list of the paths (UTF-16), as a file manager makes one; null
// when memory runs out. The caller owns the block.
HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths);
// A data object that offers one format on global memory (CF_HDROP for a
// drop list): GetData hands out a copy of the block each time. The object
// owns data. Returned with one reference.
IDataObject* CreateGlobalDataObject(CLIPFORMAT format, HGLOBAL data);

}  // namespace lw::com
