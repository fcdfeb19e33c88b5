// Fonts and text measurement. A logical font is mapped to a font file in this
// order: fonts the process added (AddFontResource, a document's own fonts),
// then the alias table of Windows faces to metric-compatible free fonts, then
// the fonts fontconfig knows. Faces match family names and PostScript-style
// names without regard to case, blanks and hyphens. The font is realised with
// FreeType under GDI's rules (negative lfHeight the em height, positive the
// cell height; metrics from the OS/2 Windows values; advances from the
// horizontal metrics scaled and rounded per glyph), and realisations are
// cached per file and size, so measuring never reloads a font file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/object_table.h"

namespace lw::gdi {

class FontObject : public GdiObject {
 public:
  explicit FontObject(const LOGFONTW& lf) : logfont(lf) {}
  DWORD Type() const override { return OBJ_FONT; }
  int Describe(void* buf, int cb, bool wide) const override;
  LOGFONTW logfont;
  // The face it maps to, kept until the process fonts change.
  mutable uint64_t cacheGeneration = ~uint64_t{0};
  mutable void* cacheFile = nullptr;
  mutable std::string cacheFace;
};

// Face names compare in this form: lower case, without blanks and hyphens.
std::string NormalizeFaceName(std::string_view face);

// One row of the alias table: a Windows face and the free family that stands
// in for it, or files outside fontconfig's folders that do.
struct FontAlias {
  const char* face;
  const char* family;              // fontconfig family, or null
  const char* file;                // font file (the regular face), or null
  const char* boldFile = nullptr;  // its bold face, when there is one
};
const std::vector<FontAlias>& FontAliasTable();

// The font file a logical font maps to.
struct ResolvedFont {
  std::string file;
  int index = 0;         // face index in a collection
  std::string faceName;  // what GetTextFace reports
  enum Source { kDocument, kAlias, kFontconfig } source = kFontconfig;
};
bool ResolveFont(const LOGFONTW& lf, ResolvedFont* out);

// The installed-font list as the registry would present it: "Family Style
// (TrueType)" display names and font files, in a fixed order (sorted by
// display name), the alias faces included ("Arial Bold (TrueType)").
struct SystemFontEntry {
  std::string name;
  std::string file;
  int index = 0;  // the face in the file (a collection holds several)
};
const std::vector<SystemFontEntry>& SystemFontList();
// The file of the installed face whose PostScript name is this face
// ("DejaVuSans-Oblique", compared as faces are), and the face's index in it;
// empty when there is none.
std::string PostscriptFaceFile(std::string_view face, int* index = nullptr);

// Device-unit metrics of a realised font (pixels of the device).
struct RealizedMetrics {
  int ppemX = 0, ppemY = 0;
  int unitsPerEm = 0;
  TEXTMETRICW tm{};
};

// The em height of the font selected into dc, in logical units, as the font
// is realised before its size is rounded to whole device pixels: |lfHeight|
// for a negative height, the cell height less the internal leading for a
// positive one. What a glyph drawn as an outline at the selected size
// measures from its em's top to its bottom. False without a font.
bool GetTextEmHeight(HDC dc, double* em);
// How much wider than the face's own the selected font draws its glyphs (a
// nonzero lfWidth: its average character width against the face's); 1 when
// the font gives no width. False without a font.
bool GetTextWidthScale(HDC dc, double* scale);

// Test hook: forgets the fonts the process added and every cache.
void ResetFontsForTests();
// How many times a font file has been opened and parsed (each file and face
// once per process).
size_t FontFileLoads();

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 font and text calls

using LOGFONT = LOGFONTA;
using TEXTMETRIC = TEXTMETRICA;

HFONT CreateFontIndirectA(const LOGFONTA* lf);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
inline HFONT CreateFontIndirect(const LOGFONTA* lf) { return CreateFontIndirectA(lf); }
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char16_t* face);

// Metrics of the selected font in logical units.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
inline BOOL GetTextMetrics(HDC dc, TEXTMETRICA* tm) { return GetTextMetricsA(dc, tm); }
// Face of the selected font; returns the characters copied, terminator
// included (with buf null, the length needed).
int GetTextFaceA(HDC dc, int count, char* buf);
int GetTextFaceW(HDC dc, int count, char16_t* buf);
inline int GetTextFace(HDC dc, int count, char* buf) { return GetTextFaceA(dc, count, buf); }
int GetTextCharset(HDC dc);

// Extents in logical units under the current mapping and world transform,
// with character extra and text justification included. Narrow text is
// program text (UTF-8) for fonts of the ANSI and default character sets, and
// in the code page of the font's character set otherwise.
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
inline BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size) {
  return GetTextExtentPoint32A(dc, text, count, size);
}
// Cumulative extents of the first 1, 2, ... count characters in dx (when not
// null); with fit not null, the number of characters within maxExtent.
BOOL GetTextExtentExPointW(HDC dc, const char16_t* text, int count, int maxExtent, int* fit, int* dx,
                           SIZE* size);
BOOL GetTextExtentExPointA(HDC dc, const char* text, int count, int maxExtent, int* fit, int* dx,
                           SIZE* size);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths);

// Bytes of a table of the selected font's file (table 0: the whole file),
// from offset; with buf null the size available. GDI_ERROR on failure.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buf, DWORD size);

// The font file, and the face in it, that the font selected in `dc` maps
// to: where the bytes of GetFontData (table 0) come from. False when the
// font maps to no file.
namespace lw::gdi {
bool GetSelectedFontFile(HDC dc, std::string* path, int* index);
}  // namespace lw::gdi

// Process-private font resources: a font file, or a resource file written by
// CreateScalableFontResource that names one. The result is the number of
// faces added; 0 on failure.
int AddFontResourceA(const char* file);
int AddFontResourceExA(const char* file, DWORD flags, void* reserved);
inline int AddFontResource(const char* file) { return AddFontResourceA(file); }
BOOL RemoveFontResourceA(const char* file);
BOOL RemoveFontResourceExA(const char* file, DWORD flags, void* reserved);
inline BOOL RemoveFontResource(const char* file) { return RemoveFontResourceA(file); }
// Writes a resource file that names fontFile (joined to currentPath when that
// is given and fontFile is relative); fails when the resource file exists or
// fontFile is not a font.
BOOL CreateScalableFontResourceA(DWORD hidden, const char* resourceFile, const char* fontFile,
                                 const char* currentPath);
inline BOOL CreateScalableFontResource(DWORD hidden, const char* resourceFile, const char* fontFile,
                                       const char* currentPath) {
  return CreateScalableFontResourceA(hidden, resourceFile, fontFile, currentPath);
}
