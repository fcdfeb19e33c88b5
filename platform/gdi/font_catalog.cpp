// Font mapping: process fonts, the alias table, fontconfig; and the installed
// font list presented as the registry would present it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <fontconfig/fontconfig.h>

#include "platform/core/utf.h"
#include "platform/gdi/font.h"
#include "platform/gdi/font_internal.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps a few blocks of its parsed configuration unreachable at
// exit (a leak of the library, not of ours): tell the leak checker so.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace lw::gdi {

using fontdetail::FaceInfo;
using fontdetail::FontMutex;

// Both sides of a face comparison go through this form, so "DejaVuSans-Oblique" and "DejaVu Sans
// Oblique" meet as "dejavusansoblique". Letters outside A to Z keep their case, since the UTF-8
// bytes of other characters pass through unchanged. The result also keys the catalog maps and the
// resolve cache, so a change here changes every lookup.
std::string NormalizeFaceName(std::string_view face) {
  std::string out;
  out.reserve(face.size());
  for (char c : face) {
    if (c == ' ' || c == '-') continue;
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

const std::vector<FontAlias>& FontAliasTable() {
  // Windows faces that Word documents name, and the metric-compatible free
  // fonts that stand in for them. Symbol is LibreOffice's OpenSymbol, as the
  // office lays it out: the fonts-wine replacement's character map puts
  // other glyphs at the Symbol font's characters (an infinity sign at the
  // bullet). Wingdings and the faces of the stock GUI font come from the
  // fonts-wine package, whose folder fontconfig does not index.
  static const std::vector<FontAlias> table = {
      {"Arial", "Liberation Sans", nullptr},
      {"Helvetica", "Liberation Sans", nullptr},
      {"Times New Roman", "Liberation Serif", nullptr},
      {"Courier New", "Liberation Mono", nullptr},
      {"Calibri", "Carlito", nullptr},
      {"Cambria", "Caladea", nullptr},
      {"Symbol", "OpenSymbol", nullptr},
      {"Wingdings", nullptr, "/usr/share/wine/fonts/wingding.ttf"},
      {"Tahoma", nullptr, "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
      {"MS Shell Dlg 2", nullptr, "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
      // The stock GUI font's face (Microsoft Sans Serif on Windows, whose
      // replacement in the package has no outlines): the nearest in width.
      {"MS Shell Dlg", nullptr, "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
      // The dialog templates' face, so dialog layouts do not depend on
      // fontconfig's fallback.
      {"MS Sans Serif", nullptr, "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
      {"Microsoft Sans Serif", nullptr, "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
  };

  return table;
}

namespace {

// ---------------------------------------------------------------------------
// The fontconfig catalog: every scalable TrueType or OpenType face.

struct Catalog {
  // The three maps hold positions in this vector, not pointers, so the vector can grow while the
  // catalog is built.
  std::vector<FaceInfo> faces;
  std::unordered_map<std::string, std::vector<size_t>> byFamily;  // every family name
  // When several faces share a PostScript name, the first in file and index order keeps it.
  std::unordered_map<std::string, size_t> byPostscript;
  // Leads from a file and index that fontconfig's matcher returns back to the catalog's own face.
  std::map<std::pair<std::string, int>, size_t> byFile;
};

// Gives an empty string when value n of the property is missing or is no string. The text is
// copied because fontconfig keeps ownership of the original, which goes when the pattern or its
// set is destroyed.
std::string PatternString(FcPattern* p, const char* object, int n = 0) {
  FcChar8* v = nullptr;
  if (FcPatternGetString(p, object, n, &v) != FcResultMatch || !v) return {};
  return reinterpret_cast<const char*>(v);
}

// Compares the extension in lower case, so "ARIAL.TTF" passes too. Only the name is tested; the
// catalog also checks the format that fontconfig reports.
bool IsSfntFile(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Built once, on first use, and unchanged for the life of the process, so pointers to its faces
// stay valid. A fontconfig failure leaves it empty for good, and fonts installed later do not
// appear. Faces are collected, sorted by file and index, and only then indexed, because the maps
// store final positions.
const Catalog& GetCatalog() {
  static const Catalog catalog = [] {
    Catalog c;
    // The process's fontconfig configuration, shared with the matching below.
    if (!FcInit()) return c;
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return c;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                       FC_POSTSCRIPT_NAME, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config, pat, os);
    std::vector<std::pair<FaceInfo, std::vector<std::string>>> found;
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* f = set->fonts[i];
        FaceInfo info;
        info.file = PatternString(f, FC_FILE);
        std::string format = PatternString(f, FC_FONTFORMAT);
        if (info.file.empty() || !IsSfntFile(info.file) || (format != "TrueType" && format != "CFF")) continue;
        // These defaults stand when fontconfig has no such value for a face: first face, upright,
        // normal width and regular weight.
        int index = 0, slant = 0, width = 100;
        double weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(f, FC_INDEX, 0, &index);
        FcPatternGetInteger(f, FC_SLANT, 0, &slant);
        FcPatternGetInteger(f, FC_WIDTH, 0, &width);
        FcPatternGetDouble(f, FC_WEIGHT, 0, &weight);
        if (index > 0xFFFF) continue;  // named instances of variable fonts
        info.index = index;
        info.family = PatternString(f, FC_FAMILY);
        info.style = PatternString(f, FC_STYLE);
        info.postscript = PatternString(f, FC_POSTSCRIPT_NAME);
        // fontconfig has its own weight scale, while LOGFONT and BestFace use the OpenType one:
        // FC_WEIGHT_REGULAR (80) becomes 400 and FC_WEIGHT_BOLD (200) becomes 700. Adding 0.5
        // rounds to the nearest integer.
        info.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight) + 0.5);
        // Oblique counts as italic, since a LOGFONT can only ask for italic or not.
        info.italic = slant != FC_SLANT_ROMAN;
        info.width = width;
        std::vector<std::string> families;
        // A face can carry several family names, such as localised ones. The loop stops at the
        // first index without a value, and each name found becomes a key in byFamily.
        for (int n = 0;; ++n) {
          std::string fam = PatternString(f, FC_FAMILY, n);
          if (fam.empty()) break;
          families.push_back(fam);
        }
        if (info.family.empty()) continue;
        found.push_back({std::move(info), std::move(families)});
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // A fixed order whatever the order of fontconfig's cache.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first.file, a.first.index) < std::tie(b.first.file, b.first.index);
    });
    for (auto& [info, families] : found) {
      if (c.byFile.count({info.file, info.index})) continue;
      // The position the face will have after the push_back below. The maps are filled first
      // because info is moved away at the end.
      size_t at = c.faces.size();
      c.byFile[{info.file, info.index}] = at;
      for (const std::string& fam : families) {
        auto& v = c.byFamily[NormalizeFaceName(fam)];
        // Two names of one face can normalise to the same key, as "DejaVu Sans" and "DejaVuSans"
        // would; the face is listed under it once.
        if (std::find(v.begin(), v.end(), at) == v.end()) v.push_back(at);
      }
      if (!info.postscript.empty()) c.byPostscript.emplace(NormalizeFaceName(info.postscript), at);
      c.faces.push_back(std::move(info));
    }
    return c;
  }();
  return catalog;
}

// ---------------------------------------------------------------------------
// Alias targets that are files rather than fontconfig families.

const FaceInfo* AliasFileFace(const char* file) {
  static std::map<std::string, std::optional<FaceInfo>> cache;
  auto it = cache.find(file);
  if (it == cache.end()) {
    FaceInfo info;
    std::optional<FaceInfo> v;
    if (fontdetail::ReadFaceInfo(file, 0, &info)) v = std::move(info);
    it = cache.emplace(file, std::move(v)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// ---------------------------------------------------------------------------
// Process fonts (AddFontResource).

struct ProcessFont {
  // Compared byte for byte when a font is added again or removed, so the same file under another
  // spelling of its path is a separate entry.
  std::string name;  // as given to AddFontResource
  std::vector<FaceInfo> faces;
  // Adding the same name again only raises this count; the faces go when it falls to zero.
  int refs = 1;
};
std::vector<ProcessFont> g_processFonts;
// Goes up with each change to the process fonts, and also when one of several references is
// dropped. Results stored under an older number are stale. It is not set back, not even by the
// test reset, so an old number cannot become current again.
uint64_t g_generation = 0;
std::unordered_map<std::string, ResolvedFont> g_resolveCache;
// The generation that g_resolveCache was filled under; ResolveFont empties the cache when the two
// numbers differ.
uint64_t g_resolveGeneration = 0;

// The face of a set that best fits the weight and slant asked for.
const FaceInfo* BestFace(const std::vector<const FaceInfo*>& faces, int weight, bool italic) {
  const FaceInfo* best = nullptr;
  long bestScore = 0;
  for (const FaceInfo* f : faces) {
    long score = std::labs(f->weight - weight) + (f->italic != italic ? 10000 : 0) + std::labs(f->width - 100) * 20;
    if (!best || score < bestScore) {
      best = f;
      bestScore = score;
    }
  }
  return best;
}

// The pointers lead into the static catalog, so they outlast the call. An unknown family gives an
// empty list.
std::vector<const FaceInfo*> CatalogFamily(const std::string& norm) {
  std::vector<const FaceInfo*> out;
  const Catalog& c = GetCatalog();
  auto it = c.byFamily.find(norm);
  if (it != c.byFamily.end())
    for (size_t i : it->second) out.push_back(&c.faces[i]);
  return out;
}

std::string Utf16Face(const char16_t* face) {
  std::u16string w;
  // The bound matters as well as the terminator: a name that fills all LF_FACESIZE units has no
  // zero at its end.
  for (int i = 0; i < LF_FACESIZE && face[i]; ++i) w.push_back(face[i]);
  return lw::utf16_to_utf8(w);
}

// The kind of face a LOGFONT asks for, from its pitch and family bits:
// fontconfig's generic family for it, or none.
const char* GenericFamily(BYTE pitchAndFamily) {
  // The high four bits hold the family and the low two the pitch. Fixed pitch is tested first, so
  // a fixed-pitch font marked FF_ROMAN still gives monospace.
  const BYTE family = pitchAndFamily & 0xF0;
  if ((pitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) return "monospace";
  if (family == FF_ROMAN) return "serif";
  if (family == FF_SWISS) return "sans-serif";
  return nullptr;
}

// Tries the sources in order and stops at the first that has the face. The caller must hold
// FontMutex, because the process fonts are read through plain pointers; take copies what it needs
// into out, so no pointer survives the call. Fails only when no earlier step matches and the
// catalog is empty.
bool Resolve(const std::string& requested, int weight, bool italic, BYTE pitchAndFamily, ResolvedFont* out) {
  std::string norm = NormalizeFaceName(requested);
  auto take = [&](const FaceInfo* f, std::string faceName, ResolvedFont::Source src) {
    out->file = f->file;
    out->index = f->index;
    out->faceName = std::move(faceName);
    out->source = src;
    return true;
  };
  // 1. Fonts the process added.
  {
    std::vector<const FaceInfo*> family, exact;
    for (const ProcessFont& pf : g_processFonts)
      for (const FaceInfo& f : pf.faces) {
        if (NormalizeFaceName(f.family) == norm) family.push_back(&f);
        if (!f.postscript.empty() && NormalizeFaceName(f.postscript) == norm) exact.push_back(&f);
      }
    // A family match comes before a PostScript match, because a family can offer several weights
    // and slants to choose from.
    if (!family.empty()) {
      const FaceInfo* f = BestFace(family, weight, italic);
      return take(f, f->family, ResolvedFont::kDocument);
    }
    // A PostScript name denotes one particular face, so weight and slant are not weighed here.
    if (!exact.empty()) return take(exact.front(), exact.front()->family, ResolvedFont::kDocument);
  }
  // 2. The alias table.
  for (const FontAlias& a : FontAliasTable()) {
    if (NormalizeFaceName(a.face) != norm) continue;
    if (a.family) {
      std::vector<const FaceInfo*> faces = CatalogFamily(NormalizeFaceName(a.family));
      if (!faces.empty()) return take(BestFace(faces, weight, italic), a.face, ResolvedFont::kAlias);
    } else {
      std::vector<const FaceInfo*> faces;
      for (const char* file : {a.file, a.boldFile})
        if (const FaceInfo* f = file ? AliasFileFace(file) : nullptr) faces.push_back(f);
      if (!faces.empty()) return take(BestFace(faces, weight, italic), a.face, ResolvedFont::kAlias);
    }
  }
  // 3. fontconfig: family or PostScript name.
  const Catalog& c = GetCatalog();
  {
    std::vector<const FaceInfo*> faces = CatalogFamily(norm);
    if (!faces.empty()) {
      const FaceInfo* f = BestFace(faces, weight, italic);
      return take(f, f->family, ResolvedFont::kFontconfig);
    }
    auto it = c.byPostscript.find(norm);
    if (it != c.byPostscript.end()) {
      const FaceInfo& f = c.faces[it->second];
      return take(&f, f.family, ResolvedFont::kFontconfig);
    }
  }
  // 4. fontconfig's own substitution for an unknown face: its aliases for
  // the face first, then a face of the kind the LOGFONT asks for (mono,
  // serif or sans), so a missing face keeps its kind and its metrics.
  if (c.faces.empty()) return false;
  const FaceInfo* chosen = nullptr;
  FcPattern* pat = FcPatternCreate();
  // The name goes in as requested, not normalised, so that fontconfig's own rules can recognise
  // it. The generic family is added after it and so ranks as a second choice.
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(requested.c_str()));
  if (const char* generic = GenericFamily(pitchAndFamily)) {
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    if (std::strcmp(generic, "monospace") == 0) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
  }
  FcPatternAddDouble(pat, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // fontconfig expects the configuration's rules first, then the defaults for whatever is still
  // unset, and the match last.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  if (match) {
    std::string file = PatternString(match, FC_FILE);
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The match is accepted only if the catalog holds it, because fontconfig may return a file of
    // a format the catalog leaves out.
    auto it = c.byFile.find({file, index});
    if (it != c.byFile.end()) chosen = &c.faces[it->second];
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  // Any face is better than none: the fallback is the first in file order, which stays the same
  // from run to run.
  if (!chosen) chosen = &c.faces.front();
  return take(chosen, chosen->family, ResolvedFont::kFontconfig);
}

// Reads the two-line format that CreateScalableFontResourceA writes: the marker line, then the
// font's path. An ordinary font file fails on the marker, which is how AddFontResourceExA tells
// the two apart. fontFile is left untouched on failure.
bool ReadResourceFile(const std::string& path, std::string* fontFile) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic, file;
  if (!std::getline(in, magic) || magic != "LWFONTRES 1") return false;
  if (!std::getline(in, file) || file.empty()) return false;
  *fontFile = file;
  return true;
}

}  // namespace

bool ResolveFont(const LOGFONTW& lf, ResolvedFont* out) {
  // Guards the process fonts, the resolve cache and the alias file cache for the whole lookup.
  std::lock_guard lock(FontMutex());
  std::string face = Utf16Face(lf.lfFaceName);
  if (!face.empty() && face[0] == '@') face.erase(0, 1);  // the vertical form of a face
  if (face.empty()) {
    // No face: the family bits choose one.
    BYTE family = lf.lfPitchAndFamily & 0xF0;
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) {
      face = "Courier New";
    } else if (family == FF_ROMAN) {
      face = "Times New Roman";
    } else {
      face = "Arial";
    }
  }
  // Zero means no preference and becomes 400; values above 1000 are cut to 1000, the top of the
  // OpenType scale.
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
  bool italic = lf.lfItalic != 0;
  if (g_resolveGeneration != g_generation) {
    g_resolveCache.clear();
    g_resolveGeneration = g_generation;
  }
  // Holds everything that Resolve bases its choice on. Times New Roman at weight 400, upright,
  // with pitch and family 18, gives "timesnewroman", a line break and "400r18". Size is left out
  // because it does not affect which file is chosen.
  std::string key = NormalizeFaceName(face) + '\n' + std::to_string(weight) + (italic ? "i" : "r") +
                    std::to_string(lf.lfPitchAndFamily);
  auto it = g_resolveCache.find(key);
  if (it != g_resolveCache.end()) {
    *out = it->second;
    return true;
  }
  ResolvedFont r;
  // A failure is not cached, so the next call searches again.
  if (!Resolve(face, weight, italic, lf.lfPitchAndFamily, &r)) return false;
  g_resolveCache.emplace(key, r);
  *out = std::move(r);
  return true;
}

// Built once from the catalog and the alias table. Fonts added by the process are left out, as
// they are private to it and can change.
const std::vector<SystemFontEntry>& SystemFontList() {
  static const std::vector<SystemFontEntry> list = [] {
    std::lock_guard lock(FontMutex());
    std::vector<SystemFontEntry> entries;
    auto suffix = [](bool bold, bool italic) {
      return std::string(bold ? (italic ? " Bold Italic" : " Bold") : (italic ? " Italic" : ""));
    };
    // Maps fontconfig's style names to the Windows wording: "Book" adds nothing, "Bold Oblique"
    // becomes " Bold Italic", and an unknown style such as "Condensed" is appended as it stands.
    auto styleSuffix = [&](const FaceInfo& f) {
      std::string s = f.style;
      std::string lower = NormalizeFaceName(s);
      if (lower.empty() || lower == "regular" || lower == "normal" || lower == "book" || lower == "roman")
        return std::string();
      if (lower == "bold") return std::string(" Bold");
      if (lower == "italic" || lower == "oblique") return std::string(" Italic");
      if (lower == "bolditalic" || lower == "boldoblique") return std::string(" Bold Italic");
      return " " + s;
    };
    const Catalog& c = GetCatalog();
    for (const FaceInfo& f : c.faces) entries.push_back({f.family + styleSuffix(f) + " (TrueType)", f.file, f.index});
    // The alias faces, as if the Windows fonts were installed.
    for (const FontAlias& a : FontAliasTable()) {
      std::vector<const FaceInfo*> faces;
      if (a.family) {
        faces = CatalogFamily(NormalizeFaceName(a.family));
      } else {
        for (const char* file : {a.file, a.boldFile})
          if (const FaceInfo* f = file ? AliasFileFace(file) : nullptr) faces.push_back(f);
      }
      for (const FaceInfo* f : faces) {
        // Only the four classic styles are offered under a Windows name. A medium face of weight
        // 500 lies in neither band and is skipped, as is any face that is not of normal width.
        bool regular = f->weight >= 350 && f->weight <= 450, bold = f->weight >= 650 && f->weight <= 750;
        if (f->width != 100 || (!regular && !bold)) continue;
        entries.push_back({std::string(a.face) + suffix(bold, f->italic) + " (TrueType)", f->file, f->index});
      }
    }
    auto lower = [](std::string s) {
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const SystemFontEntry& x, const SystemFontEntry& y) {
      std::string lx = lower(x.name), ly = lower(y.name);
      if (lx != ly) return lx < ly;
      // Settles equal names by file and index, which also decides which entry survives the removal
      // of duplicates below.
      return std::tie(x.file, x.index) < std::tie(y.file, y.index);
    });
    // Sorting has put names that differ only in case next to each other, so comparing with the
    // last one kept is enough.
    std::vector<SystemFontEntry> unique;
    for (SystemFontEntry& e : entries)
      if (unique.empty() || lower(unique.back().name) != lower(e.name)) unique.push_back(std::move(e));
    return unique;
  }();
  return list;
}

// Searches the fontconfig catalog only, not the process fonts. index is written only when a face
// is found.
std::string PostscriptFaceFile(std::string_view face, int* index) {
  std::lock_guard lock(FontMutex());
  const Catalog& c = GetCatalog();
  auto it = c.byPostscript.find(NormalizeFaceName(face));
  if (it == c.byPostscript.end()) return std::string();
  if (index) *index = c.faces[it->second].index;
  return c.faces[it->second].file;
}

void ResetFontsForTests() {
  std::lock_guard lock(FontMutex());
  g_processFonts.clear();
  ++g_generation;
  g_resolveCache.clear();
  fontdetail::ForgetRealizations();
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Process-private font resources

using namespace lw::gdi;

// Returns the number of faces, also when the name was already added. In that case only the
// reference count rises, and the generation stays, since the set of fonts is the same.
int AddFontResourceExA(const char* file, DWORD, void*) {
  if (!file || !*file) return 0;
  std::lock_guard lock(FontMutex());
  for (ProcessFont& pf : g_processFonts)
    if (pf.name == file) {
      ++pf.refs;
      return static_cast<int>(pf.faces.size());
    }
  std::string fontFile;
  if (!ReadResourceFile(file, &fontFile)) fontFile = file;
  std::error_code ec;
  // Stored as an absolute path, so a later change of the working directory does not break it.
  std::filesystem::path abs = std::filesystem::absolute(fontFile, ec);
  if (!ec) fontFile = abs.string();
  ProcessFont pf;
  pf.name = file;
  // ReadFaceInfo receives the address of count and can raise it, so the loop goes on through a
  // collection's other faces, up to 256. A face that cannot be read ends the loop, but those
  // before it are kept.
  int count = 1;
  for (int i = 0; i < count && i < 256; ++i) {
    FaceInfo info;
    if (!fontdetail::ReadFaceInfo(fontFile, i, &info, &count)) break;
    pf.faces.push_back(std::move(info));
  }
  if (pf.faces.empty()) return 0;
  int n = static_cast<int>(pf.faces.size());
  g_processFonts.push_back(std::move(pf));
  ++g_generation;
  fontdetail::ForgetRealizations();
  return n;
}

int AddFontResourceA(const char* file) { return AddFontResourceExA(file, 0, nullptr); }

// Drops one reference: a font added twice needs two removals before its faces go. An unknown name
// returns FALSE and leaves the caches alone.
BOOL RemoveFontResourceExA(const char* file, DWORD, void*) {
  if (!file) return FALSE;
  std::lock_guard lock(FontMutex());
  for (auto it = g_processFonts.begin(); it != g_processFonts.end(); ++it) {
    if (it->name != file) continue;
    if (--it->refs == 0) g_processFonts.erase(it);
    ++g_generation;
    fontdetail::ForgetRealizations();
    return TRUE;
  }
  return FALSE;
}

BOOL RemoveFontResourceA(const char* file) { return RemoveFontResourceExA(file, 0, nullptr); }

BOOL CreateScalableFontResourceA(DWORD, const char* resourceFile, const char* fontFile, const char* currentPath) {
  if (!resourceFile || !*resourceFile || !fontFile || !*fontFile) return FALSE;
  std::filesystem::path font(fontFile);
  if (currentPath && *currentPath && font.is_relative()) font = std::filesystem::path(currentPath) / font;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(font, ec);
  if (!ec) font = abs;
  FaceInfo info;
  // The font is checked before the resource file is created, so a bad font leaves nothing behind
  // on disk.
  if (!fontdetail::ReadFaceInfo(font.string(), 0, &info)) return FALSE;
  // O_EXCL makes the check for an existing file and its creation a single step. It also means that
  // the unlink below can only remove a file created by this call.
  int fd = ::open(resourceFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return FALSE;
  std::string body = "LWFONTRES 1\n" + font.string() + "\n";
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  // The close stands first so that it runs even after a failed write; an error from it counts as
  // failure too, because written data may be reported lost only then.
  ok = (::close(fd) == 0) && ok;
  if (!ok) ::unlink(resourceFile);
  return ok ? TRUE : FALSE;
}
