// Fonts: families, the private collection fed from memory (through FreeType
// memory faces), and Font objects. A font must resolve to a scalable font
// file, either one of the system's (through the same face aliases as the
// GDI stand-in) or one added to a private collection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdiplus/object.h"

namespace Gdiplus {

class FontCollection;

namespace detail {

// A font file as the process knows it: its bytes, read once, and its
// scalable faces.
struct RegisteredFontFile {
  struct Face {
    long index = 0;
    std::u16string family;
    INT style = FontStyleRegular;  // FontStyleBold / FontStyleItalic bits
  };
  std::string path;
  std::shared_ptr<const std::vector<BYTE>> bytes;
  std::vector<Face> faces;
};
}  // namespace detail

class FontFamily : public GdiplusBase {
 public:
  FontFamily();
  // A family of `collection`, or of the system's fonts when it is null.
  explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
  FontFamily(const FontFamily&) = default;
  FontFamily& operator=(const FontFamily&) = default;
  virtual ~FontFamily() = default;
  FontFamily* Clone() const { return new FontFamily(*this); }

  static const FontFamily* GenericSansSerif();
  static const FontFamily* GenericSerif();
  static const FontFamily* GenericMonospace();

  BOOL IsAvailable() const { return valid_ ? TRUE : FALSE; }
  // Copies the name (at most LF_FACESIZE characters with the terminator).
  Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = 0) const;

  const std::u16string& Name() const { return name_; }
  const FontCollection* Collection() const { return collection_; }
  // The font file and face index of the regular style.
  const std::string& FilePath() const { return path_; }
  // The name the family was asked for by.
  const std::u16string& Requested() const { return requested_; }

 private:
  friend class FontCollection;
  friend const FontFamily* GenericFamily(const char16_t* name);
  std::u16string requested_;
  std::u16string name_;
  const FontCollection* collection_ = nullptr;
  std::string path_;
  bool valid_ = false;
};

class FontCollection : public GdiplusBase {
 public:
  FontCollection() = default;
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;
  virtual ~FontCollection();

  INT GetFamilyCount() const { return static_cast<INT>(families_.size()); }
  Status GetFamilies(INT numSought, FontFamily* families, INT* numFound) const;
  // The family of that name (compared without regard to case), or null.
  const std::u16string* FindFamily(const std::u16string& name) const;

 protected:
  struct Face {
    std::shared_ptr<const std::vector<BYTE>> data;  // font file bytes
    long index;
    std::u16string family;
    INT style;  // FontStyleBold / FontStyleItalic bits
  };
  void AddFaces(const std::vector<detail::RegisteredFontFile::Face>& faces,
                const std::shared_ptr<const std::vector<BYTE>>& data);
  std::vector<std::u16string> families_;
  std::vector<Face> faces_;
};

// Fonts added from memory for this process only.
class PrivateFontCollection : public FontCollection {
 public:
  PrivateFontCollection() = default;
  // Adds every face of a TrueType/OpenType file (or collection) held in
  // memory; the bytes are copied. Invalid data gives FileNotFound.
  Status AddMemoryFont(const void* memory, INT length);
  // Adds every face of a font file. The file is read and its faces found
  // once per process (detail::RegisterFontFile); the collection refers to
  // those bytes, and a file it holds already adds nothing.
  Status AddFontFile(const WCHAR* filename);
};

class Font : public GdiplusBase {
 public:
  Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
       const FontCollection* collection = nullptr);
  // From a logical font on a device context: the face must resolve to a
  // scalable font of the system, otherwise the font is not available
  // (NotTrueTypeFont). The size is the em height in the DC's logical units.
  Font(HDC hdc, const LOGFONTA* logfont);
  Font(HDC hdc, const LOGFONTW* logfont);
  Font(HDC hdc, HFONT hfont);
  explicit Font(HDC hdc);
  Font(const Font&) = default;
  Font& operator=(const Font&) = default;
  virtual ~Font() = default;
  Font* Clone() const { return new Font(*this); }

  BOOL IsAvailable() const { return available_ ? TRUE : FALSE; }
  Status GetFamily(FontFamily* family) const;
  REAL GetSize() const { return size_; }
  INT GetStyle() const { return style_; }
  Unit GetUnit() const { return unit_; }

 private:
  void InitFromFamily(const FontFamily& family, REAL emSize, INT style, Unit unit);
  void InitFromLogFont(const std::u16string& face, LONG height, LONG weight, BYTE italic,
                       BYTE underline, BYTE strikeOut);

  FontFamily family_;
  REAL size_ = 0;
  INT style_ = FontStyleRegular;
  Unit unit_ = UnitPoint;
  bool available_ = false;
};

namespace detail {

// A system face: the font file that a face name resolves to without
// substitution, and its family name as the font names it.
struct SystemFace {
  std::string path;
  int index = 0;
  std::u16string family;
  bool scalable = false;
  // From the font's tables, for converting a cell height to an em height.
  int unitsPerEm = 0;
  int winAscent = 0;
  int winDescent = 0;
};
bool ResolveSystemFace(const std::u16string& face, INT style, SystemFace* out);

// The registered file at `path`: read and parsed at the first request, and
// again only when the file is another one since (its device, inode, size or
// change times differ). Null when the file cannot be read or holds no
// scalable face (such a file, too, is read once while it stays the same).
std::shared_ptr<const RegisteredFontFile> RegisterFontFile(const std::string& path);
// How many times a font file has been read and parsed: by RegisterFontFile,
// and for the tables of a system face (once per file and face).
size_t FontFileRegistrations();
// Test hook: forgets every registered file and system face.
void ResetFontFilesForTests();

}  // namespace detail

}  // namespace Gdiplus
