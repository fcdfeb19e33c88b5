/*
 * Turns face names, font files and fonts in memory into families and fonts, with fontconfig
 * listing the installed files and FreeType reading them. A system name goes through
 * ResolveSystemFace, where ResolveName picks a file and TablesOf supplies its metrics; private
 * fonts are scanned by ScanFaces and join a collection through AddFaces. What has been resolved or
 * read is cached for the whole process in Files(). Locks nest in one order: GenericFamily's, then
 * the files' lock, then FreeType's.
 */
#include "platform/core/whole_file.h"
#include "platform/gdiplus/font.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/core/utf.h"
#include "platform/gdi/font.h"
#include "platform/gdiplus/image_io.h"

namespace Gdiplus {
namespace {

// Folds ASCII letters only; accented and non-Latin letters must match exactly. Collections compare
// family names this way, while system names go through NormalName.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

// Face names compare without regard to case, blanks and hyphens, as the
// GDI stand-in compares them.
std::string NormalName(const std::string& s) { return lw::gdi::NormalizeFaceName(s); }

// The FreeType library and the lock under which faces are opened and closed. lib stays null if
// initialisation fails, so code that opens faces tests it first.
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
    // Both accepted encodings hold two-byte text, which the loop below depends on.
    if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_SYMBOL_CS) continue;
    std::u16string text;
    // The text is big-endian UTF-16: bytes 0x00 0x41 give 'A'. An odd last byte is dropped.
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      text.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
    }
    // US English wins at once wherever it stands in the table; otherwise the first non-empty name
    // in another language is used.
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
  // The first family as fontconfig spells it, used when the file's own tables yield no name.
  std::string firstFamily;
  int weight;
  int slant;
  bool scalable;
};

// Lists the installed fonts once per process. The list does not change afterwards, so indexes into
// it can be cached and references to its entries stay valid.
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
      // The defaults are set first because a failed lookup leaves the variable untouched.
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
        // Every family name is kept, not just the first, so a font can be found under each of its
        // localised names as well as its PostScript name.
        e.names.push_back(NormalName(reinterpret_cast<const char*>(s)));
      }
      if (FcPatternGetString(f, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) {
        e.names.push_back(NormalName(reinterpret_cast<const char*>(s)));
      }
      entries.push_back(std::move(e));
    }
    // A fixed order keeps the choice among equal candidates stable.
    std::sort(entries.begin(), entries.end(), [](const SystemEntry& a, const SystemEntry& b) {
      // The index settles the order of faces that share one collection file.
      return a.path != b.path ? a.path < b.path : a.index < b.index;
    });
    // The strings taken from the patterns belong to this set; the entries hold their own copies by
    // now.
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(set);
    FcPatternDestroy(pattern);
  });
  return entries;
}

// What tells one state of a file from another: a font file rewritten in
// place (a document's font copied anew) is another font.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
  }
};

// Fails for anything but a regular file, so directories and pipes are never opened as fonts.
bool StampOf(const std::string& path, FileStamp* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->size = st.st_size;
  // Seconds and nanoseconds are joined in 64 bits: 2 s and 5 ns become 2000000005.
  out->mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out->ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

// The tables of one face that sizing a font from a LOGFONT needs.
struct FaceTables {
  FileStamp stamp;
  // Set only once the face has been opened; an entry without it is read again at the next request.
  bool ok = false;
  bool scalable = false;
  // This and the two heights below are in font design units, so only their ratio matters when a
  // size is worked out.
  int unitsPerEm = 0;
  int winAscent = 0;
  int winDescent = 0;
  std::u16string family;
};

// Registered files and face tables, and what has been read, under one lock.
struct FontFiles {
  std::mutex lock;
  struct Registered {
    FileStamp stamp;
    std::shared_ptr<const detail::RegisteredFontFile> file;
  };
  std::map<std::string, Registered> files;
  std::map<std::pair<std::string, int>, FaceTables> tables;
  // Face names resolved among the system fonts (which stay as they were
  // at start-up): the index into SystemFonts(), -1 for the alias file, -2
  // for none; with the alias file's path.
  std::map<std::pair<std::string, INT>, std::pair<int, std::string>> resolved;
  // Counts real reads: a file loaded for registration or a face opened for its tables. Cache hits
  // leave it alone.
  size_t registrations = 0;
};

FontFiles& Files() {
  static FontFiles files;
  return files;
}

// The scalable faces of a font file in memory; FreeType's lock is taken.
std::vector<detail::RegisteredFontFile::Face> ScanFaces(const std::vector<BYTE>& bytes) {
  std::vector<detail::RegisteredFontFile::Face> found;
  FreeTypeLibrary& ft = FreeType();
  std::lock_guard<std::mutex> guard(ft.lock);
  // FreeType takes the size as a signed number, so larger buffers are turned away before the cast.
  if (!ft.lib || bytes.empty() || bytes.size() > 0x7FFFFFFF) return found;
  // The true count is known only after the first face is open. A collection of three raises it
  // from 1 to 3 and the loop goes on to index 2.
  long faces = 1;
  for (long index = 0; index < faces; ++index) {
    FT_Face face = nullptr;
    // A face that fails to open ends the scan, but the faces found before it are kept.
    if (FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) != 0) break;
    faces = face->num_faces;
    if (FT_IS_SCALABLE(face)) {
      detail::RegisteredFontFile::Face entry;
      entry.index = index;
      entry.family = FamilyNameOf(face);
      entry.style = ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FontStyleBold : 0) |
                    ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? FontStyleItalic : 0);
      // A face without a family name could not be asked for, so it is left out.
      if (!entry.family.empty()) found.push_back(std::move(entry));
    }
    // FreeType reads from the caller's bytes while a face is open, so each face is closed before
    // the function returns.
    FT_Done_Face(face);
  }
  return found;
}

// The face's tables, read once per state of its file; the files' lock is
// held.
const FaceTables& TablesOf(FontFiles& files, const std::string& path, int index) {
  FaceTables& t = files.tables[{path, index}];
  FileStamp stamp;
  const bool stamped = StampOf(path, &stamp);
  if (t.ok && stamped && t.stamp == stamp) return t;
  // Cleared before the attempt, so that a failure leaves no old metrics behind.
  t = FaceTables();
  if (!stamped) return t;
  FreeTypeLibrary& ft = FreeType();
  std::lock_guard<std::mutex> guard(ft.lock);
  FT_Face f = nullptr;
  if (!ft.lib || FT_New_Face(ft.lib, path.c_str(), index, &f) != 0) return t;
  ++files.registrations;
  t.stamp = stamp;
  t.ok = true;
  t.scalable = FT_IS_SCALABLE(f);
  t.unitsPerEm = f->units_per_EM;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    t.winAscent = os2->usWinAscent;
    t.winDescent = os2->usWinDescent;
  } else {
    t.winAscent = f->ascender;
    // FreeType's descender is negative below the baseline while usWinDescent is positive, hence
    // the sign change: -434 becomes 434.
    t.winDescent = -f->descender;
  }
  t.family = FamilyNameOf(f);
  FT_Done_Face(f);
  return t;
}

// The system font (or the alias table's file) a normalised face name and
// style resolve to; the files' lock is held.
std::pair<int, std::string> ResolveName(FontFiles& files, std::string wanted, INT style) {
  // Underline and strikeout do not affect which file is chosen, so they are masked out of the key.
  // The key keeps the name as asked for, although an alias may replace `wanted` below.
  auto key = std::make_pair(wanted, style & (FontStyleBold | FontStyleItalic));
  auto it = files.resolved.find(key);
  if (it != files.resolved.end()) return it->second;
  // The Windows faces that documents name stand for the free fonts of the
  // GDI stand-in's alias table (a family, or a file of its own).
  std::string aliasFile;
  for (const lw::gdi::FontAlias& a : lw::gdi::FontAliasTable()) {
    // Only the first matching row counts, and the name it gives is not looked up in the table
    // again.
    if (NormalName(a.face) != wanted) continue;
    if (a.family) wanted = NormalName(a.family);
    else if (a.file) aliasFile = a.file;
    break;
  }
  std::pair<int, std::string> result(-2, std::string());
  if (!aliasFile.empty()) {
    result = {-1, aliasFile};
  } else {
    const int wantWeight = (style & FontStyleBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    const bool wantItalic = (style & FontStyleItalic) != 0;
    const std::vector<SystemEntry>& fonts = SystemFonts();
    int bestScore = 0;
    for (size_t i = 0; i < fonts.size(); ++i) {
      const SystemEntry& e = fonts[i];
      if (std::find(e.names.begin(), e.names.end(), wanted) == e.names.end()) continue;
      // Lower is better. A wrong slant costs 1000, more than any weight difference on fontconfig's
      // scale: for a bold upright request, a regular upright face (80 against 200) scores 120 and
      // beats a bold italic one at 1000.
      const int score = std::abs(e.weight - wantWeight) + ((e.slant != FC_SLANT_ROMAN) != wantItalic ? 1000 : 0);
      // The strict comparison keeps the earlier entry on a tie, which makes the sorted order of
      // SystemFonts count.
      if (result.first < 0 || score < bestScore) {
        result = {static_cast<int>(i), std::string()};
        bestScore = score;
      }
    }
  }
  // Misses are stored as well, so an unknown name is searched for only once.
  files.resolved.emplace(key, result);
  return result;
}

}  // namespace

namespace detail {

// Finds the file for a face name and style and fills in its metrics. `out` may be partly written
// when the result is false, so read it only after true.
bool ResolveSystemFace(const std::u16string& face, INT style, SystemFace* out) {
  const std::string wanted = NormalName(lw::utf16_to_utf8(face));
  if (wanted.empty()) return false;
  FontFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  const std::pair<int, std::string> found = ResolveName(files, wanted, style);
  if (found.first == -2) return false;
  if (found.first == -1) {
    out->path = found.second;
    out->index = 0;
    // fontconfig's entry is not used for an alias file, so the family can only come from the
    // file's tables below.
    out->family.clear();
    out->scalable = true;
  } else {
    const SystemEntry& e = SystemFonts()[static_cast<size_t>(found.first)];
    out->path = e.path;
    out->index = e.index;
    out->family = lw::utf8_to_utf16(e.firstFamily);
    out->scalable = e.scalable;
  }
  const FaceTables& t = TablesOf(files, out->path, out->index);
  if (!t.ok) return false;
  // Both fontconfig and FreeType must call the face scalable.
  out->scalable = out->scalable && t.scalable;
  out->unitsPerEm = t.unitsPerEm;
  out->winAscent = t.winAscent;
  out->winDescent = t.winDescent;
  // The name in the file wins over fontconfig's, so a request by alias reports the family actually
  // used.
  if (!t.family.empty()) out->family = t.family;
  return true;
}

// Returns the shared contents of a font file, reading it again only when its stamp has changed.
// Null means that it could not be read or holds no usable face.
std::shared_ptr<const RegisteredFontFile> RegisterFontFile(const std::string& path) {
  FontFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  FileStamp stamp;
  if (!StampOf(path, &stamp)) return nullptr;
  auto it = files.files.find(path);
  // The cached pointer may be null: a file known to have no usable face is not read again until it
  // changes.
  if (it != files.files.end() && it->second.stamp == stamp) return it->second.file;
  auto bytes = std::make_shared<std::vector<BYTE>>();
  if (!lw::read_whole_file(path, bytes.get())) return nullptr;
  ++files.registrations;
  std::shared_ptr<RegisteredFontFile> file;
  if (!bytes->empty() && bytes->size() <= 0x7FFFFFFF) {
    file = std::make_shared<RegisteredFontFile>();
    file->path = path;
    file->faces = ScanFaces(*bytes);
    file->bytes = std::move(bytes);
    // Such a file is reported as null but still goes into the cache below.
    if (file->faces.empty()) file.reset();
  }
  // Kept (a file without a face as such) only when the file stayed the same
  // while it was read; collections that hold an older state keep that one.
  FileStamp after;
  if (StampOf(path, &after) && after == stamp) files.files[path] = FontFiles::Registered{stamp, file};
  return file;
}

size_t FontFileRegistrations() {
  FontFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  return files.registrations;
}

// Empties the caches and the counter. The system font list and the generic families already made
// are kept.
void ResetFontFilesForTests() {
  FontFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  files.files.clear();
  files.tables.clear();
  files.resolved.clear();
  files.registrations = 0;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// FontFamily

FontFamily::FontFamily() = default;

// With a collection, only that collection is searched and the system fonts are not consulted.
// Without one, the name is resolved in regular style and must lead to a scalable face.
FontFamily::FontFamily(const WCHAR* name, const FontCollection* collection) : collection_(collection) {
  if (!Usable()) return;
  if (!name) {
    SetStatus(InvalidParameter);
    return;
  }
  if (collection) {
    if (const std::u16string* found = collection->FindFamily(name)) {
      // Takes the collection's spelling, which may differ in case from the one asked for.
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

// Returns one shared family per name. The vector holds pointers, so the families stay where they
// are when it grows, and a retry assigns into the same object, so pointers handed out earlier see
// the result.
const FontFamily* GenericFamily(const char16_t* name) {
  // Made at the first request, after start-up; lives as long as the process.
  static std::mutex lock;
  static std::vector<std::unique_ptr<FontFamily>> made;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& f : made) {
    if (f->Requested() != name) continue;
    if (!f->IsAvailable()) {
      *f = FontFamily(name);  // asked for before start-up: try again
      // The assignment replaced the whole object, so the name that the search compares is set
      // again.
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
  // Leaves room for the terminator: with 32 elements, a 40-character name is cut to 31.
  const size_t n = std::min<size_t>(name_.size(), LF_FACESIZE - 1);
  std::copy(name_.begin(), name_.begin() + static_cast<ptrdiff_t>(n), name);
  name[n] = 0;
  // The buffer has been terminated by now even when the family is not available.
  return valid_ ? Ok : SetStatus(FontFamilyNotFound);
}

// ---------------------------------------------------------------------------
// Collections

FontCollection::~FontCollection() = default;

Status FontCollection::GetFamilies(INT numSought, FontFamily* families, INT* numFound) const {
  if (!families || !numFound || numSought <= 0) return SetStatus(InvalidParameter);
  const INT n = std::min<INT>(numSought, GetFamilyCount());
  for (INT i = 0; i < n; ++i) {
    // Each family is looked up again by name in this collection, in the order in which the
    // families were added.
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

// Copies the bytes, so the caller may free the memory after the call; the copy lives as long as a
// face shares it.
Status PrivateFontCollection::AddMemoryFont(const void* memory, INT length) {
  if (!Usable()) return SetStatus(GdiplusNotInitialized);
  if (!memory || length <= 0) return SetStatus(InvalidParameter);
  auto data = std::make_shared<std::vector<BYTE>>(static_cast<const BYTE*>(memory),
                                                  static_cast<const BYTE*>(memory) + length);
  if (!FreeType().lib) return SetStatus(GenericError);
  const std::vector<detail::RegisteredFontFile::Face> faces = ScanFaces(*data);
  if (faces.empty()) return SetStatus(FileNotFound);
  AddFaces(faces, data);
  return Ok;
}

Status PrivateFontCollection::AddFontFile(const WCHAR* filename) {
  if (!Usable()) return SetStatus(GdiplusNotInitialized);
  if (!filename) return SetStatus(InvalidParameter);
  std::shared_ptr<const detail::RegisteredFontFile> file = detail::RegisterFontFile(lw::utf16_to_utf8(filename));
  if (!file) return SetStatus(FileNotFound);
  for (const Face& f : faces_)
    if (f.data == file->bytes) return Ok;
  AddFaces(file->faces, file->bytes);
  return Ok;
}

void FontCollection::AddFaces(const std::vector<detail::RegisteredFontFile::Face>& faces,
                              const std::shared_ptr<const std::vector<BYTE>>& data) {
  for (const detail::RegisteredFontFile::Face& face : faces) {
    // Each family is listed once, while every face is kept: a regular and a bold file of one
    // family give one family and two faces.
    if (!FindFamily(face.family)) families_.push_back(face.family);
    faces_.push_back(Face{data, face.index, face.family, face.style});
  }
}

// ---------------------------------------------------------------------------
// Font

void Font::InitFromFamily(const FontFamily& family, REAL emSize, INT style, Unit unit) {
  if (!family.IsAvailable()) {
    SetStatus(FontFamilyNotFound);
    return;
  }
  // The negated comparison also refuses NaN. Nothing has been stored yet, so a refused font stays
  // unavailable.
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
    // The fallback applies to a name missing from a given collection too, and is itself a system
    // font.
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
  // Weights from FW_SEMIBOLD (600) up count as bold; 500 does not.
  INT style = (weight >= FW_SEMIBOLD ? FontStyleBold : 0) | (italic ? FontStyleItalic : 0) |
              (underline ? FontStyleUnderline : 0) | (strikeOut ? FontStyleStrikeout : 0);
  detail::SystemFace sys;
  // Resolved with bold and italic, since the cell height below depends on the metrics of the face
  // chosen.
  if (!detail::ResolveSystemFace(face, style, &sys) || !sys.scalable) {
    SetStatus(NotTrueTypeFont);
    return;
  }
  // A negative height is the em height, a positive one the cell height.
  REAL em;
  if (height < 0) {
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    em = static_cast<REAL>(-static_cast<int64_t>(height));
  } else if (height > 0 && sys.unitsPerEm > 0 && sys.winAscent + sys.winDescent > 0) {
    // Scales the cell height down to the em: height 20 with 2048 units per em, ascent 1854 and
    // descent 434 gives 20 * 2048 / 2288, about 17.9.
    em = static_cast<REAL>(static_cast<double>(height) * sys.unitsPerEm / (sys.winAscent + sys.winDescent));
  } else {
    em = 16.0f;  // GDI's default 12 points at 96 dpi
  }
  family_ = FontFamily();
  // Built from the resolved family name, not from the one in the LOGFONT, and it must itself be
  // found among the system fonts.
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
  // A face name that fills the whole array has no terminator, so the length is bounded.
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
  // Counted by hand with the same bound, as this name may lack a terminator too.
  size_t n = 0;
  while (n < LF_FACESIZE && logfont->lfFaceName[n]) ++n;
  InitFromLogFont(std::u16string(logfont->lfFaceName, n), logfont->lfHeight, logfont->lfWeight,
                  logfont->lfItalic, logfont->lfUnderline, logfont->lfStrikeOut);
}

Status Font::GetFamily(FontFamily* family) const {
  if (!family) return SetStatus(InvalidParameter);
  *family = family_;
  // The family is copied out even for a font that could not be made; the status tells the two
  // cases apart.
  return available_ ? Ok : SetStatus(FontFamilyNotFound);
}

}  // namespace Gdiplus
