// Windows-metafile (WMF) handles and the conversion to an enhanced metafile.
// A handle holds the metafile's bytes (without a placeable header); it is an
// entry of the process-wide object table, so a deleted handle fails cleanly.
#pragma once

#include <memory>

#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_records.h"

HMETAFILE GetMetaFileA(LPCSTR path);
inline HMETAFILE GetMetaFile(LPCSTR path) { return GetMetaFileA(path); }
// A metafile from bytes (a placeable header is skipped); null when refused.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
// With buffer null: the size in bytes. Otherwise copies at most `size`
// bytes and returns the number copied.
UINT GetMetaFileBitsEx(HMETAFILE mf, UINT size, LPVOID buffer);
BOOL DeleteMetaFile(HMETAFILE mf);
// A copy in memory (path null) or written to the file at path.
HMETAFILE CopyMetaFileA(HMETAFILE mf, LPCSTR path);

// Converts a Windows metafile into an enhanced metafile with the reference
// device of `ref` (the screen when null). `pict` gives the picture's mapping
// mode and size (0.01 mm in MM_ISOTROPIC and MM_ANISOTROPIC) or is null.
// See wmf_to_emf.h for the records written.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC ref, const METAFILEPICT* pict);

namespace lw::metafile {

// The parsed metafile behind a handle, or null.
std::shared_ptr<const WmfFile> GetWmfFile(HMETAFILE mf);
// A new handle for parsed metafile data.
HMETAFILE CreateMetaFileHandle(std::shared_ptr<const WmfFile> file);

}  // namespace lw::metafile
