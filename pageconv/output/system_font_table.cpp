// The system font table and font selection: a face name plus bold and italic
// becomes a font file that the swf device loads.

#include "platform/gdi/font.h"
#include "pageconv/output/swf_output.h"

namespace {

constexpr uint16_t kNotLoaded = 0xFFFF;

// The Chinese name of the SimSun face, as code page 936 stores it and as
// UTF-8 program text spells it.
constexpr const char* kSimSunCp936 = "\xCB\xCE\xCC\xE5";
constexpr const char* kSimSunUtf8 = "\xE5\xAE\x8B\xE4\xBD\x93";

// A face or display name as faces compare: lower case, without blanks and
// hyphens, so that a PostScript-style name ("LiberationSerif",
// "LiberationSans-Bold") finds the family's entries as its family name does.
CString FaceKey(const CString& name) { return CString(lw::gdi::NormalizeFaceName(name.str())); }

}  // namespace

void SystemFontTable::Add(const CString& displayName, const CString& filePath, int faceIndex) {
  displayNames.push_back(displayName);
  matchNames.push_back(FaceKey(displayName));
  filePaths.push_back(filePath);
  faceIndexes.push_back(faceIndex);
  loadedNames.emplace_back();
  loadedStyles.push_back(kNotLoaded);
}

void SystemFontTable::Clear() {
  displayNames.clear();
  matchNames.clear();
  filePaths.clear();
  faceIndexes.clear();
  loadedNames.clear();
  loadedStyles.clear();
  built = false;
}

SystemFontTable& GetSystemFontTable() {
  static SystemFontTable table;
  return table;
}

int BuildFontTable() {
  SystemFontTable& table = GetSystemFontTable();
  table.Clear();
  // The platform's list already carries full file paths, in its fixed order.
  for (const lw::gdi::SystemFontEntry& e : lw::gdi::SystemFontList())
    table.Add(CString(e.name), CString(e.file), e.index);
  // No registered font at all means the list could not be read; a later
  // controller tries again.
  table.built = table.Size() > 0;
  return table.built ? 1 : 0;
}

namespace {

// The family part of a display name as faces compare: the name without its
// "(truetype)" suffix and without the style words bold and italic
// ("notosansadlambold(truetype)" -> "notosansadlam").
CString FamilyKey(CString name) {
  const int tt = name.Find("(truetype)");
  if (tt >= 0) name = name.Left(tt);
  name.Replace("bold", "");
  name.Replace("italic", "");
  return name;
}

// The entry that matches the style among the entries `take` admits, in table
// order: a bold or italic request takes the first entry whose style is
// exactly the one asked for; only when there is none does the first entry
// that merely contains the style serve (so italic text does not turn bold
// when the family has an italic of its own); else the exact name, else the
// last entry without a style. -1 when `take` admits none.
template <typename Admit>
int MatchStyle(const SystemFontTable& table, const CString& face, int bold, int italic, Admit take) {
  int exact = -1, plain = -1, result = -1, styled = -1;
  for (int i = 0; i < table.Size() && result < 0; ++i) {
    if (!take(i)) continue;
    CString name = table.matchNames[i];
    int tt = name.Find("(truetype)");
    if (tt >= 0) name = name.Left(tt);
    bool hasBold = name.Find("bold") >= 0;
    bool hasItalic = name.Find("italic") >= 0;
    if (!hasBold && !hasItalic) plain = i;
    if (name == face) exact = i;
    if (bold && italic) {
      if (hasBold && hasItalic) result = i;
    } else if (bold) {
      if (hasBold && !hasItalic) result = i;
      else if (hasBold && styled < 0) styled = i;
    } else if (italic) {
      if (hasItalic && !hasBold) result = i;
      else if (hasItalic && styled < 0) styled = i;
    }
  }
  if (result < 0) result = styled;
  if (result < 0) result = exact >= 0 ? exact : plain;
  return result;
}

}  // namespace

CString FindFontFile(CString face, int bold, int italic, CString* loadedName, int* index) {
  const SystemFontTable& table = GetSystemFontTable();
  const CString asked = face;
  face = FaceKey(face);
  // Every name contains the empty face; matching nothing lets the caller
  // fall back to its default face.
  if (face.IsEmpty()) return CString();
  // The face's own family first: a family whose name merely starts alike
  // ("Noto Sans Adlam Bold" for a bold "Noto Sans") is another font, whose
  // glyphs sit at other characters.
  int family = -1;
  int result = MatchStyle(table, face, bold, italic, [&](int i) {
    if (FamilyKey(table.matchNames[i]) != face) return false;
    if (family < 0) family = i;
    return true;
  });
  // A family with no entry of that style or a plain one (only its bold is
  // installed) is still the face's own font.
  if (result < 0) result = family;
  // A PostScript name ("DejaVuSans-Oblique", whose entry says "Italic";
  // "NotoSans-Regular") names one installed face: the first entry of its
  // file and face.
  if (result < 0) {
    int faceIndex = 0;
    const std::string file = lw::gdi::PostscriptFaceFile(asked.str(), &faceIndex);
    for (int i = 0; i < table.Size() && result < 0 && !file.empty(); ++i)
      if (table.filePaths[i].str() == file && table.faceIndexes[i] == faceIndex) result = i;
  }
  // Otherwise any entry whose name contains the face.
  if (result < 0)
    result = MatchStyle(table, face, bold, italic, [&](int i) { return table.matchNames[i].Find(face.GetString()) >= 0; });
  if (result < 0) return CString();
  if (loadedName) *loadedName = table.loadedNames[result];
  if (index) *index = result;
  return table.filePaths[result];
}

int CSwfOutput::SelectFont(CString face, int bold, int italic) {
  if (face == kSimSunCp936 || face == kSimSunUtf8) return 0;
  int style = (bold ? 1 : 0) + (italic ? 2 : 0);

  SystemFontTable& table = GetSystemFontTable();
  const CString key = FaceKey(face);
  // A font loaded before: the device finds it by name and style, or loads
  // the file again for a new page.
  for (int i = 0; i < table.Size(); ++i) {
    if (table.loadedStyles[i] == style && !table.loadedNames[i].IsEmpty() && FaceKey(table.loadedNames[i]) == key) {
      LoadFont(table.filePaths[i], &face, &style, table.faceIndexes[i]);
      return 1;
    }
  }

  CString loadedName;
  int index = -1;
  CString path = FindFontFile(face, bold, italic, &loadedName, &index);
  if (path.IsEmpty()) return 0;
  // A never-loaded entry passes an empty name, so the device reports the
  // font's family name into it.
  if (LoadFont(path, &loadedName, &style, index >= 0 ? table.faceIndexes[index] : 0) == 1 && index >= 0) {
    table.loadedNames[index] = loadedName;
    table.loadedStyles[index] = static_cast<uint16_t>(style);
  }
  return 1;
}
