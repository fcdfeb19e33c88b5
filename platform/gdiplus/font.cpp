#include "platform/gdiplus/font.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/core/utf.h"
#include "platform/gdi/font.h"

namespace Gdiplus {
namespace {

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

// Face names compare without regard to case, blanks and hyphens, as the
// GDI stand-in compares them.
std::string NormalName(const std::string& s) { return lw::gdi::NormalizeFaceName(s); }

struct FreeTypeLibrary {
  FT_Library lib = nullptr;
  std::mutex lock;
  FreeTypeLibrary() { FT_Init_FreeType(&lib); }
  ~FreeTypeLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

FreeTypeLibrary& FreeType() {
  static FreeTypeLibrary ft;
  return ft;
}

// The family name a font gives itself (name 1 in its Microsoft Unicode
// records, else FreeType's family name).
std::u16string FamilyNameOf(FT_Face face) {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  std::u16string fallback;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.name_id != TT_NAME_ID_FONT_FAMILY || name.platform_id != TT_PLATFORM_MICROSOFT) continue;
    if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_SYMBOL_CS) continue;
    std::u16string text;
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      text.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
    }
    if (name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) return text;
    if (fallback.empty()) fallback = text;
  }
  if (!fallback.empty()) return fallback;
  return face->family_name ? lw::utf8_to_utf16(face->family_name) : std::u16string();
}

struct SystemEntry {
  std::string path;
  int index;
  std::vector<std::string> names;  // normalised families and PostScript name
  std::string firstFamily;
  int weight;
  int slant;
  bool scalable;
};

const std::vector<SystemEntry>& SystemFonts() {
  static std::vector<SystemEntry> entries;
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                        FC_SLANT, FC_SCALABLE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, set);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcPattern* f = fonts->fonts[i];
      FcChar8* file = nullptr;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
      SystemEntry e;
      e.path = reinterpret_cast<const char*>(file);
      e.index = 0;
      FcPatternGetInteger(f, FC_INDEX, 0, &e.index);
      e.weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(f, FC_WEIGHT, 0, &e.weight);
      e.slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(f, FC_SLANT, 0, &e.slant);
      FcBool scalable = FcFalse;
      FcPatternGetBool(f, FC_SCALABLE, 0, &scalable);
      e.scalable = scalable == FcTrue;
      FcChar8* s = nullptr;
      for (int k = 0; FcPatternGetString(f, FC_FAMILY, k, &s) == FcResultMatch; ++k) {
        if (k == 0) e.firstFamily = reinterpret_cast<const char*>(s);
        e.names.push_back(NormalName(reinterpret_cast<const char*>(s)));
      }
      if (FcPatternGetString(f, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) {
        e.names.push_back(NormalName(reinterpret_cast<const char*>(s)));
      }
      entries.push_back(std::move(e));
    }
    // A fixed order keeps the choice among equal candidates stable.
    std::sort(entries.begin(), entries.end(), [](const SystemEntry& a, const SystemEntry& b) {
      return a.path != b.path ? a.path < b.path : a.index < b.index;
    });
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(set);
    FcPatternDestroy(pattern);
  });
  return entries;
}

}  // namespace

namespace detail {

bool ResolveSystemFace(const std::u16string& face, INT style, SystemFace* out) {
  std::string wanted = NormalName(lw::utf16_to_utf8(face));
  if (wanted.empty()) return false;
  // The Windows faces that documents name stand for the free fonts of the
  // GDI stand-in's alias table (a family, or a file of its own).
  std::string aliasFile;
  for (const lw::gdi::FontAlias& a : lw::gdi::FontAliasTable()) {
    if (NormalName(a.face) != wanted) continue;
    if (a.family) wanted = NormalName(a.family);
    else if (a.file) aliasFile = a.file;
    break;
  }
  const int wantWeight = (style & FontStyleBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const bool wantItalic = (style & FontStyleItalic) != 0;
  SystemEntry fromFile;
  const SystemEntry* best = nullptr;
  int bestScore = 0;
  if (!aliasFile.empty()) {
    fromFile.path = aliasFile;
    fromFile.index = 0;
    fromFile.scalable = true;
    best = &fromFile;
  }
  for (const SystemEntry& e : SystemFonts()) {
    if (!aliasFile.empty()) break;
    if (std::find(e.names.begin(), e.names.end(), wanted) == e.names.end()) continue;
    const int score = std::abs(e.weight - wantWeight) + ((e.slant != FC_SLANT_ROMAN) != wantItalic ? 1000 : 0);
    if (!best || score < bestScore) {
      best = &e;
      bestScore = score;
    }
  }
  if (!best) return false;
  out->path = best->path;
  out->index = best->index;
  out->family = lw::utf8_to_utf16(best->firstFamily);
  out->scalable = best->scalable;
  FreeTypeLibrary& ft = FreeType();
  std::lock_guard<std::mutex> guard(ft.lock);
  FT_Face f = nullptr;
  if (!ft.lib || FT_New_Face(ft.lib, best->path.c_str(), best->index, &f) != 0) return false;
  out->scalable = out->scalable && FT_IS_SCALABLE(f);
  out->unitsPerEm = f->units_per_EM;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    out->winAscent = os2->usWinAscent;
    out->winDescent = os2->usWinDescent;
  } else {
    out->winAscent = f->ascender;
    out->winDescent = -f->descender;
  }
  const std::u16string own = FamilyNameOf(f);
  if (!own.empty()) out->family = own;
  FT_Done_Face(f);
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// FontFamily

FontFamily::FontFamily() = default;

FontFamily::FontFamily(const WCHAR* name, const FontCollection* collection) : collection_(collection) {
  if (!Usable()) return;
  if (!name) {
    SetStatus(InvalidParameter);
    return;
  }
  if (collection) {
    if (const std::u16string* found = collection->FindFamily(name)) {
      name_ = *found;
      valid_ = true;
      return;
    }
  } else {
    detail::SystemFace face;
    if (detail::ResolveSystemFace(name, FontStyleRegular, &face) && face.scalable) {
      name_ = face.family;
      path_ = face.path;
      valid_ = true;
      return;
    }
  }
  SetStatus(FontFamilyNotFound);
}

const FontFamily* GenericFamily(const char16_t* name) {
  // Made at the first request, after start-up; lives as long as the process.
  static std::mutex lock;
  static std::vector<std::unique_ptr<FontFamily>> made;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& f : made) {
    if (f->Requested() != name) continue;
    if (!f->IsAvailable()) {
      *f = FontFamily(name);  // asked for before start-up: try again
      f->requested_ = name;
    }
    return f.get();
  }
  made.push_back(std::make_unique<FontFamily>(name));
  made.back()->requested_ = name;
  return made.back().get();
}

const FontFamily* FontFamily::GenericSansSerif() { return GenericFamily(u"Liberation Sans"); }
const FontFamily* FontFamily::GenericSerif() { return GenericFamily(u"Liberation Serif"); }
const FontFamily* FontFamily::GenericMonospace() { return GenericFamily(u"Liberation Mono"); }

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], LANGID) const {
  if (!name) return SetStatus(InvalidParameter);
  const size_t n = std::min<size_t>(name_.size(), LF_FACESIZE - 1);
  std::copy(name_.begin(), name_.begin() + static_cast<ptrdiff_t>(n), name);
  name[n] = 0;
  return valid_ ? Ok : SetStatus(FontFamilyNotFound);
}

// ---------------------------------------------------------------------------
// Collections

FontCollection::~FontCollection() = default;

Status FontCollection::GetFamilies(INT numSought, FontFamily* families, INT* numFound) const {
  if (!families || !numFound || numSought <= 0) return SetStatus(InvalidParameter);
  const INT n = std::min<INT>(numSought, GetFamilyCount());
  for (INT i = 0; i < n; ++i) {
    families[i] = FontFamily(families_[static_cast<size_t>(i)].c_str(), this);
  }
  *numFound = n;
  return Ok;
}

const std::u16string* FontCollection::FindFamily(const std::u16string& name) const {
  const std::u16string wanted = Lower(name);
  for (const std::u16string& f : families_) {
    if (Lower(f) == wanted) return &f;
  }
  return nullptr;
}

Status PrivateFontCollection::AddMemoryFont(const void* memory, INT length) {
  if (!Usable()) return SetStatus(GdiplusNotInitialized);
  if (!memory || length <= 0) return SetStatus(InvalidParameter);
  auto data = std::make_shared<std::vector<BYTE>>(static_cast<const BYTE*>(memory),
                                                  static_cast<const BYTE*>(memory) + length);
  FreeTypeLibrary& ft = FreeType();
  std::lock_guard<std::mutex> guard(ft.lock);
  if (!ft.lib) return SetStatus(GenericError);
  long faces = 1;
  bool any = false;
  for (long index = 0; index < faces; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft.lib, data->data(), static_cast<FT_Long>(data->size()), index, &face) != 0) break;
    faces = face->num_faces;
    if (FT_IS_SCALABLE(face)) {
      Face entry;
      entry.data = data;
      entry.index = index;
      entry.family = FamilyNameOf(face);
      entry.style = ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FontStyleBold : 0) |
                    ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? FontStyleItalic : 0);
      if (!entry.family.empty()) {
        if (!FindFamily(entry.family)) families_.push_back(entry.family);
        faces_.push_back(std::move(entry));
        any = true;
      }
    }
    FT_Done_Face(face);
  }
  return any ? Ok : SetStatus(FileNotFound);
}

Status PrivateFontCollection::AddFontFile(const WCHAR* filename) {
  if (!filename) return SetStatus(InvalidParameter);
  const std::string path = lw::utf16_to_utf8(filename);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return SetStatus(FileNotFound);
  std::vector<BYTE> bytes;
  BYTE buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return SetStatus(FileNotFound);
  return AddMemoryFont(bytes.data(), static_cast<INT>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Font

void Font::InitFromFamily(const FontFamily& family, REAL emSize, INT style, Unit unit) {
  if (!family.IsAvailable()) {
    SetStatus(FontFamilyNotFound);
    return;
  }
  if (!(emSize > 0) || unit == UnitDisplay) {
    SetStatus(InvalidParameter);
    return;
  }
  family_ = family;
  size_ = emSize;
  style_ = style;
  unit_ = unit;
  available_ = true;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) {
  if (!Usable()) return;
  if (!family) {
    SetStatus(InvalidParameter);
    return;
  }
  InitFromFamily(*family, emSize, style, unit);
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const FontCollection* collection) {
  if (!Usable()) return;
  if (!familyName) {
    SetStatus(InvalidParameter);
    return;
  }
  FontFamily family(familyName, collection);
  if (!family.IsAvailable()) {
    // GDI+ falls back to the generic sans-serif family for a missing name.
    const FontFamily* generic = FontFamily::GenericSansSerif();
    if (!generic->IsAvailable()) {
      SetStatus(FontFamilyNotFound);
      return;
    }
    InitFromFamily(*generic, emSize, style, unit);
    return;
  }
  InitFromFamily(family, emSize, style, unit);
}

void Font::InitFromLogFont(const std::u16string& face, LONG height, LONG weight, BYTE italic,
                           BYTE underline, BYTE strikeOut) {
  INT style = (weight >= FW_SEMIBOLD ? FontStyleBold : 0) | (italic ? FontStyleItalic : 0) |
              (underline ? FontStyleUnderline : 0) | (strikeOut ? FontStyleStrikeout : 0);
  detail::SystemFace sys;
  if (!detail::ResolveSystemFace(face, style, &sys) || !sys.scalable) {
    SetStatus(NotTrueTypeFont);
    return;
  }
  // A negative height is the em height, a positive one the cell height.
  REAL em;
  if (height < 0) {
    em = static_cast<REAL>(-static_cast<int64_t>(height));
  } else if (height > 0 && sys.unitsPerEm > 0 && sys.winAscent + sys.winDescent > 0) {
    em = static_cast<REAL>(static_cast<double>(height) * sys.unitsPerEm / (sys.winAscent + sys.winDescent));
  } else {
    em = 16.0f;  // GDI's default 12 points at 96 dpi
  }
  family_ = FontFamily();
  FontFamily family(sys.family.c_str());
  if (!family.IsAvailable()) {
    SetStatus(NotTrueTypeFont);
    return;
  }
  family_ = family;
  size_ = em;
  style_ = style;
  unit_ = UnitWorld;
  available_ = true;
}

Font::Font(HDC, const LOGFONTA* logfont) {
  if (!Usable()) return;
  if (!logfont) {
    SetStatus(InvalidParameter);
    return;
  }
  const size_t n = strnlen(logfont->lfFaceName, LF_FACESIZE);
  InitFromLogFont(lw::utf8_to_utf16(std::string_view(logfont->lfFaceName, n)), logfont->lfHeight,
                  logfont->lfWeight, logfont->lfItalic, logfont->lfUnderline, logfont->lfStrikeOut);
}

Font::Font(HDC, const LOGFONTW* logfont) {
  if (!Usable()) return;
  if (!logfont) {
    SetStatus(InvalidParameter);
    return;
  }
  size_t n = 0;
  while (n < LF_FACESIZE && logfont->lfFaceName[n]) ++n;
  InitFromLogFont(std::u16string(logfont->lfFaceName, n), logfont->lfHeight, logfont->lfWeight,
                  logfont->lfItalic, logfont->lfUnderline, logfont->lfStrikeOut);
}

Status Font::GetFamily(FontFamily* family) const {
  if (!family) return SetStatus(InvalidParameter);
  *family = family_;
  return available_ ? Ok : SetStatus(FontFamilyNotFound);
}

}  // namespace Gdiplus
