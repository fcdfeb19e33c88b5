// Enhanced-metafile handles: loading (from a file or from bytes), the header
// and the bytes, deletion, and enumeration and playback on a device context.
// A handle holds the validated bytes and the parsed header; it is an entry of
// the GDI object table (OBJ_ENHMETAFILE), so a deleted handle fails cleanly.
#pragma once

#include <memory>

#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"

// ---------------------------------------------------------------------------
// Handles

HENHMETAFILE GetEnhMetaFileA(LPCSTR path);
inline HENHMETAFILE GetEnhMetaFile(LPCSTR path) { return GetEnhMetaFileA(path); }
// A metafile from bytes; null when the header is bad.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// With buffer null: the size in bytes. Otherwise copies at most `size` bytes
// and returns the number copied.
UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, LPBYTE buffer);
// With header null: the header record's size. Otherwise copies at most
// `size` bytes of the 108-byte header (zeros beyond an older, shorter header)
// and returns the number copied; 0 for a bad handle.
UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, LPENHMETAHEADER header);
BOOL DeleteEnhMetaFile(HENHMETAFILE emf);
// A copy in memory (path null) or written to the file at path.
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE emf, LPCSTR path);

// ---------------------------------------------------------------------------
// Enumeration and playback (Windows NT behaviour)
//
// EnumEnhMetaFile calls the callback for every valid record in file order,
// the header and EOF included, with a handle table whose entry 0 is the
// metafile. With a device context, the DC is saved, a base transform maps the
// picture frame onto the rectangle, the metafile's mapping and world records
// act relative to it, and the playback defaults are set; at the end the DC is
// restored and objects left in the table are deleted. A callback result of
// 0 stops the enumeration and makes the result FALSE.

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data, const RECT* rect);
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect);
// Plays one record: object creation, deletion and selection (stock objects
// by the high bit), palettes, SaveDC/RestoreDC, mapping, world-transform and
// mode records, clipping and text justification; comments and unknown
// records are ignored. Inside an enumeration the mapping acts relative to the
// enumeration's base transform. Drawing records change the current position
// where they would.
BOOL PlayEnhMetaFileRecord(HDC dc, LPHANDLETABLE table, const ENHMETARECORD* record, UINT handles);

namespace lw::metafile {

// The parsed metafile behind a handle, or null.
std::shared_ptr<const EmfFile> GetEmfFile(HENHMETAFILE emf);
// A new handle for a parsed metafile.
HENHMETAFILE CreateEnhMetaFileHandle(std::shared_ptr<const EmfFile> file);
// A new handle for metafile bytes (validated); null when refused.
HENHMETAFILE CreateEnhMetaFileFromBytes(std::vector<uint8_t> bytes);
// EMF+ content of a metafile, from its first comment record.
EmfPlusKind GetEnhMetaFilePlusKind(HENHMETAFILE emf);

// The base transform of a playback: picture frame (0.01 mm, converted to
// the reference device's pixels through the header's device and millimetre
// sizes) onto the rectangle, in the target's logical units.
XFORM FrameToRectTransform(const ENHMETAHEADER& header, const RECT& rect);

}  // namespace lw::metafile
