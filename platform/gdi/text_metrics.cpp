// Realising fonts with FreeType under GDI's rules, and measuring text.

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/core/codepage.h"
#include "platform/core/muldiv.h"
#include "platform/core/utf.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/font_internal.h"

namespace lw::gdi {

namespace fontdetail {

// Guards the caches of faces, realisations and advances. It is recursive so that a thread already
// holding it can enter ReadFaceInfo or ForgetRealizations, which lock it again.
std::recursive_mutex& FontMutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {

// Started on first use. A failed start is kept as null, so callers test the result before opening
// a face.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Compared with the generation stored in each font object; a mismatch makes Realize map that font
// again.
uint64_t g_realizationGeneration = 1;

}  // namespace

// Reads the description of one face and closes it again, whether or not the face was accepted. On
// failure neither out nor faceCount is written.
bool ReadFaceInfo(const std::string& file, int index, FaceInfo* out, int* faceCount) {
  std::lock_guard lock(FontMutex());
  FT_Library lib = Library();
  if (!lib) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, file.c_str(), index, &face) != 0) return false;
  bool ok = FT_IS_SFNT(face) && FT_IS_SCALABLE(face) && face->family_name;
  if (ok) {
    out->file = file;
    out->index = index;
    out->family = face->family_name;
    out->style = face->style_name ? face->style_name : "";
    const char* ps = FT_Get_Postscript_Name(face);
    out->postscript = ps ? ps : "";
    out->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // A first guess from the style flags, replaced below when the OS/2 table has a weight class
    // from 1 to 1000.
    out->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    out->width = 100;
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) out->weight = os2->usWeightClass;
      // Indexed by width class, giving a percentage of normal width: class 3 is 75, class 5 is
      // 100. Entry 0 just fills the slot, as the test below starts at 1.
      static const int kWidths[10] = {100, 50, 63, 75, 87, 100, 113, 125, 150, 200};
      if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) out->width = kWidths[os2->usWidthClass];
    }
    if (faceCount) *faceCount = static_cast<int>(face->num_faces);
  }
  FT_Done_Face(face);
  return ok;
}

// Drops no face by itself: font objects notice the new number at their next Realize, resolve their
// font again and go through OpenFontFile, which reuses a face whose file is unchanged.
void ForgetRealizations() {
  std::lock_guard lock(FontMutex());
  ++g_realizationGeneration;
}

}  // namespace fontdetail

namespace {

using fontdetail::FontMutex;

struct FontFile;

// A font file realised at one size: its device metrics and the device
// advances of the characters measured so far.
struct SizedFont {
  RealizedMetrics metrics;
  std::array<std::unique_ptr<int32_t[]>, 256> pages;  // U+0000..U+FFFF, INT32_MIN unknown
  // Works on the unscaled advances cached in f, which must be the file this size belongs to.
  int32_t DeviceAdvance(FontFile* f, char32_t c);
};

// One face of a font file, loaded once, with what measuring needs from its
// tables and a cache of advance widths in font units.
struct FontFile {
  FT_Face face = nullptr;
  std::string path;
  int index = 0;
  int upem = 2048;
  // Both are distances from the baseline, while hheaDescender is signed and normally negative.
  // Formulas that mix the two sets have to allow for that.
  int winAscent = 0, winDescent = 0;
  int hheaAscender = 0, hheaDescender = 0, lineGap = 0;
  int xAvgCharWidth = 0, advanceWidthMax = 0;
  int weightClass = 400;
  bool fixedPitch = false;
  bool symbol = false;
  BYTE family = FF_SWISS;
  // These values stand when the font has no OS/2 table.
  WCHAR firstChar = 0x20, lastChar = 0xFFFC, defaultChar = 0x1F, breakChar = 0x20;
  std::array<std::unique_ptr<int32_t[]>, 256> pages;  // advances of U+0000..U+FFFF, -1 unknown
  // Advances above U+FFFF, kept in a map because the page array covers just the first 65536 code
  // points.
  std::unordered_map<char32_t, int32_t> astral;
  // Keyed by horizontal and vertical pixels per em. Realized holds pointers into these entries,
  // which works because std::map does not move its elements when others are inserted.
  std::map<std::pair<int, int>, SizedFont> realized;
  // The whole file, filled by GetFontData on the first request for table 0.
  std::vector<BYTE> bytes;
  bool bytesRead = false;

  // Asks FreeType for the advance in font units. A character the font lacks has glyph 0 and gets
  // the width of that glyph. In a symbol font a byte value is tried again in the private range, so
  // 0x41 is looked up as U+F041. An error counts as width 0.
  int32_t LoadAdvance(char32_t c) {
    FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0 && symbol && c < 0x100) glyph = FT_Get_Char_Index(face, 0xF000 + c);
    FT_Fixed adv = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &adv) != 0) adv = 0;
    return static_cast<int32_t>(adv);
  }

  // Returns the advance in font units, loading it on first use. Sizes of the same face share this
  // cache, so a new size needs scaling but no further FreeType lookup.
  int32_t Advance(char32_t c) {
    if (c > 0xFFFF) {
      auto it = astral.find(c);
      if (it != astral.end()) return it->second;
      int32_t v = LoadAdvance(c);
      astral.emplace(c, v);
      return v;
    }
    // The high byte picks the page and the low byte the slot: U+20AC is slot 0xAC of page 0x20.
    // Pages are allocated when first touched, so a Latin text costs a few pages, not 65536
    // entries.
    auto& page = pages[c >> 8];
    if (!page) {
      page.reset(new int32_t[256]);
      std::fill_n(page.get(), 256, -1);
    }
    int32_t& v = page[c & 0xFF];
    // The test is for negative values, not zero: a width of 0 is a valid cached result, for
    // combining marks as well as failed lookups.
    if (v < 0) v = LoadAdvance(c);
    return v;
  }
};

// Open faces by path and face index. They are held by unique_ptr, so a FontFile keeps its address
// when its owner moves from here to Retired.
std::map<std::pair<std::string, int>, std::unique_ptr<FontFile>>& Files() {
  static std::map<std::pair<std::string, int>, std::unique_ptr<FontFile>> files;
  return files;
}

// Counts successful FreeType opens, including faces then rejected as not scalable. Cache hits
// leave it unchanged.
size_t g_fontFileLoads = 0;

// What identifies the contents of a file: a document's temporary font copy
// can be replaced by another font under the same name.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
  }
};

// If stat fails, the default stamp comes back. It differs from the stamp of a file seen earlier,
// so a cached face whose file has vanished is not handed out again.
FileStamp StampOf(const std::string& path) {
  struct stat st {};
  FileStamp f;
  if (::stat(path.c_str(), &st) != 0) return f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  // Widened before the multiplication, since seconds times 10^9 needs 64 bits. The nanoseconds
  // help tell apart two files written within the same second.
  f.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return f;
}

// Runs parallel to Files under the same keys; OpenFontFile writes an entry whenever it stores a
// face.
std::map<std::pair<std::string, int>, FileStamp>& Stamps() {
  static std::map<std::pair<std::string, int>, FileStamp> stamps;
  return stamps;
}

// Faces replaced by a newer file of the same name: kept, as font objects
// may still point at them until they map again.
std::vector<std::unique_ptr<FontFile>>& Retired() {
  static std::vector<std::unique_ptr<FontFile>> retired;
  return retired;
}

// Returns the cached face if the file on disk still has the same stamp, otherwise opens it and
// collects the metrics from its tables. The result is owned by the cache; null means the file
// could not be opened or is not scalable. It changes shared maps, so the font lock must be held.
FontFile* OpenFontFile(const std::string& path, int index) {
  auto& files = Files();
  auto key = std::make_pair(path, index);
  // Taken before the file is opened. If the file is replaced in between, the stored stamp is the
  // older one, and the next call sees a difference and opens it again.
  FileStamp stamp = StampOf(path);
  auto it = files.find(key);
  if (it != files.end()) {
    if (Stamps()[key] == stamp) return it->second.get();
    // Ownership moves to the retired list before the entry is erased; erasing first would destroy
    // a FontFile that font objects may still point at.
    Retired().push_back(std::move(it->second));
    files.erase(it);
  }
  FT_Library lib = fontdetail::Library();
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, path.c_str(), index, &face) != 0) return nullptr;
  ++g_fontFileLoads;
  // Scale divides by the em size, so a face reporting 0 cannot be used.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto f = std::make_unique<FontFile>();
  f->face = face;
  f->path = path;
  f->index = index;
  // The Unicode map is preferred. The symbol map is selected if there is none, and the flag then
  // turns on the U+F000 fallback in LoadAdvance.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0)
    f->symbol = true;
  if (face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL) f->symbol = true;
  f->upem = face->units_per_EM;
  // FreeType owns these tables and returns null for one the font lacks, so each is tested before
  // use.
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  if (hhea) {
    f->hheaAscender = hhea->Ascender;
    f->hheaDescender = hhea->Descender;
    f->lineGap = hhea->Line_Gap;
    f->advanceWidthMax = hhea->advance_Width_Max;
  } else {
    f->hheaAscender = face->ascender;
    f->hheaDescender = face->descender;
    f->advanceWidthMax = face->max_advance_width;
  }
  if (os2 && os2->version != 0xFFFF) {
    f->winAscent = os2->usWinAscent;
    f->winDescent = os2->usWinDescent;
    f->xAvgCharWidth = os2->xAvgCharWidth;
    f->weightClass = os2->usWeightClass;
    f->firstChar = static_cast<WCHAR>(os2->usFirstCharIndex);
    f->lastChar = static_cast<WCHAR>(os2->usLastCharIndex);
    // The default and break characters came in with version 2 of the table. A zero in either keeps
    // the preset value.
    if (os2->version >= 2) {
      if (os2->usDefaultChar) f->defaultChar = static_cast<WCHAR>(os2->usDefaultChar);
      if (os2->usBreakChar) f->breakChar = static_cast<WCHAR>(os2->usBreakChar);
    }
    // PANOSE family kind 2 (Latin text): serif styles 11 and above are sans serif.
    if (os2->panose[0] == 2) f->family = (os2->panose[1] >= 2 && os2->panose[1] <= 10) ? FF_ROMAN : FF_SWISS;
  }
  if (f->symbol && f->firstChar >= 0xF000) {
    // Symbol fonts keep their characters at U+F0xx; GDI reports them as bytes.
    f->firstChar = static_cast<WCHAR>(f->firstChar - 0xF000);
    // U+F0FF becomes 0xFF; a range that ends higher, such as U+F1FF, is cut to 0xFF as well.
    f->lastChar = static_cast<WCHAR>(std::min<int>(f->lastChar - 0xF000, 0xFF));
  }
  // Without Windows metrics the cell would have no height, so the hhea values stand in. The
  // descender is negated because winDescent counts downwards as positive.
  if (f->winAscent == 0 && f->winDescent == 0) {
    f->winAscent = f->hheaAscender;
    f->winDescent = -f->hheaDescender;
  }
  // Later code divides by this width, so a missing or negative one becomes half an em, for example
  // 1024 for 2048 units.
  if (f->xAvgCharWidth <= 0) f->xAvgCharWidth = f->upem / 2;
  f->fixedPitch = (post && post->isFixedPitch) || FT_IS_FIXED_WIDTH(face);
  // The order decides: fixed pitch overrides the PANOSE family, and a symbol font overrides both.
  if (f->fixedPitch) f->family = FF_MODERN;
  if (f->symbol) f->family = FF_DECORATIVE;
  // Fetched before the move below empties f.
  FontFile* raw = f.get();
  files.emplace(key, std::move(f));
  Stamps()[key] = stamp;
  return raw;
}

// Converts font units to device pixels: 1024 units at 16 pixels per em, with 2048 units to the em,
// make 8. The product is formed in double, so large values do not overflow an integer.
LONG Scale(int64_t units, int ppem, int upem) {
  double v = double(units) * ppem / upem;
  return RoundCoord(v);
}


// Like FontFile::Advance, but in device pixels for this size. Above U+FFFF the scaling is repeated
// per call, while the unscaled width still comes from the file's cache.
int32_t SizedFont::DeviceAdvance(FontFile* f, char32_t c) {
  if (c > 0xFFFF) return Scale(f->Advance(c), metrics.ppemX, f->upem);
  auto& page = pages[c >> 8];
  if (!page) {
    page.reset(new int32_t[256]);
    std::fill_n(page.get(), 256, INT32_MIN);
  }
  int32_t& v = page[c & 0xFF];
  // INT32_MIN marks an unknown entry. Each character is rounded to a whole pixel here, so the
  // width of a text is a sum of rounded advances and not one rounded sum.
  if (v == INT32_MIN) v = Scale(f->Advance(c), metrics.ppemX, f->upem);
  return v;
}

// Finds or builds the metrics of a face at one pixel size. Vertical values scale with ppemY and
// widths with ppemX, so a font can be stretched one way. The reference stays good when further
// sizes are added.
SizedFont& Realization(FontFile* f, int ppemX, int ppemY) {
  auto key = std::make_pair(ppemX, ppemY);
  auto it = f->realized.find(key);
  if (it != f->realized.end()) return it->second;
  RealizedMetrics m;
  m.ppemX = ppemX;
  m.ppemY = ppemY;
  m.unitsPerEm = f->upem;
  TEXTMETRICW& tm = m.tm;
  tm.tmAscent = Scale(f->winAscent, ppemY, f->upem);
  tm.tmDescent = Scale(f->winDescent, ppemY, f->upem);
  // Added after rounding, so the height equals ascent plus descent exactly. With 1792 and 512
  // units of 2048 at 16 pixels, that is 14 + 4 = 18, leaving an internal leading of 2.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - ppemY);
  // The line gap less whatever the Windows cell already adds over the hhea one. With a gap of 200,
  // a cell of 2000 + 500 and hhea values of 1900 and -500, 200 - (2500 - 2400) leaves 100. A
  // negative result becomes 0 below.
  int64_t ext = int64_t(f->lineGap) - ((int64_t(f->winAscent) + f->winDescent) - (int64_t(f->hheaAscender) - f->hheaDescender));
  tm.tmExternalLeading = std::max<LONG>(0, Scale(ext, ppemY, f->upem));
  tm.tmAveCharWidth = Scale(f->xAvgCharWidth, ppemX, f->upem);
  tm.tmMaxCharWidth = Scale(f->advanceWidthMax, ppemX, f->upem);
  tm.tmWeight = f->weightClass;
  tm.tmFirstChar = f->firstChar;
  tm.tmLastChar = f->lastChar;
  tm.tmDefaultChar = f->defaultChar;
  tm.tmBreakChar = f->breakChar;
  // Despite its name, TMPF_FIXED_PITCH is set in Win32 for fonts of variable pitch, hence the
  // reversed test.
  tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE | (f->fixedPitch ? 0 : TMPF_FIXED_PITCH) | f->family);
  SizedFont& sized = f->realized[key];
  sized.metrics = m;
  return sized;
}

// A font realised for a device context: the file, its device metrics and
// the scales between logical units and device pixels.
struct Realized {
  // The pointers are borrowed from the caches and the font object, so a Realized is meant to be
  // used while the font lock is held.
  FontFile* file = nullptr;
  const RealizedMetrics* metrics = nullptr;
  SizedFont* sized = nullptr;
  const FontObject* font = nullptr;
  // Device pixels per logical unit: multiply to reach the device, divide to come back.
  double sx = 1.0, sy = 1.0;
};

const FontObject* SelectedFont(const DcObject& d) {
  if (auto* f = d.state.font.as<FontObject>()) return f;
  // Used when the context has no font object selected. The static reference keeps the stock font
  // alive for the raw pointer returned here.
  static std::shared_ptr<GdiObject> stock = GdiTable::Find(GdiTable::Stock(SYSTEM_FONT));
  return static_cast<const FontObject*>(stock.get());
}

// The em height in device pixels, before it is rounded to whole pixels:
// a negative height is the em, a positive one the cell (ascent and descent
// of the Windows metrics), 0 the default size of 12 points.
double EmPixels(const DcObject& d, const FontFile& f, const LOGFONTW& lf, double sy) {
  if (lf.lfHeight < 0) return -double(lf.lfHeight) * sy;
  if (lf.lfHeight > 0) {
    // The cell is larger or smaller than the em by the ratio of these units. With 2560 units of
    // cell and 2048 to the em, a height of 20 at scale 1 gives an em of 16.
    const double cell = double(f.winAscent) + f.winDescent;
    return double(lf.lfHeight) * sy * f.upem / (cell > 0 ? cell : f.upem);
  }
  // Already in device pixels, so sy is not applied: 96 dots per inch give 16.
  return MulDiv(12, d.caps.logPixelsY, 72);
}

// Maps and realises the selected font; the caller holds the font lock.
bool Realize(const DcObject& d, Realized* r) {
  const FontObject* font = SelectedFont(d);
  if (!font) return false;
  // A mapping is reused until the generation changes. The stamp check in OpenFontFile therefore
  // runs when a font maps afresh, not on each measurement.
  if (font->cacheGeneration != fontdetail::g_realizationGeneration || !font->cacheFile) {
    ResolvedFont rf;
    if (!ResolveFont(font->logfont, &rf)) return false;
    FontFile* file = OpenFontFile(rf.file, rf.index);
    if (!file) return false;
    // The cache fields are set after both steps have succeeded. A failure leaves the old
    // generation in place, so the next call tries again.
    font->cacheFile = file;
    font->cacheFace = rf.faceName;
    font->cacheGeneration = fontdetail::g_realizationGeneration;
  }
  FontFile* f = static_cast<FontFile*>(font->cacheFile);
  double sx, sy;
  d.UnitScales(&sx, &sy);
  // Written as a negated comparison so that NaN is caught along with zero and negative scales.
  // Both scales are divided by later.
  if (!(sx > 0.0) || !std::isfinite(sx)) sx = 1.0;
  if (!(sy > 0.0) || !std::isfinite(sy)) sy = 1.0;
  const LOGFONTW& lf = font->logfont;
  const double emY = EmPixels(d, *f, lf, sy);
  // Without a requested width the em keeps its logical proportions, so unequal axis scales stretch
  // the glyphs.
  double emX = emY * sx / sy;
  // A requested width sets the average character, whatever its sign. For width 8, scale 1 and an
  // average of 1024 units in 2048, the horizontal em is 16.
  if (lf.lfWidth != 0 && f->xAvgCharWidth > 0) emX = std::fabs(double(lf.lfWidth)) * sx * f->upem / f->xAvgCharWidth;
  // Rounds halves up and clamps before the cast, so an oversized value cannot overflow int and a
  // tiny font still has one pixel: 15.5 becomes 16, 0.2 becomes 1.
  auto clampPpem = [](double v) { return static_cast<int>(std::clamp<double>(std::floor(v + 0.5), 1.0, 100000.0)); };
  r->file = f;
  r->sized = &Realization(f, clampPpem(emX), clampPpem(emY));
  r->metrics = &r->sized->metrics;
  r->font = font;
  r->sx = sx;
  r->sy = sy;
  return true;
}

// Device advances of UTF-16 text, character extra and justification
// included; a surrogate pair's advance goes to its first unit.
void DeviceAdvances(const DcObject& d, const Realized& r, const char16_t* text, int count, std::vector<int64_t>* out) {
  out->assign(static_cast<size_t>(count), 0);
  // Scaled and rounded once, then added per UTF-16 unit, so both halves of a surrogate pair
  // receive it.
  const int64_t extra = RoundCoord(d.state.charExtra * r.sx);
  int64_t breakTotal = 0, breaks = d.state.breakCount, breakRem = 0, breakEach = 0;
  if (breaks > 0) {
    breakTotal = RoundCoord(d.state.breakExtra * r.sx);
    // Spreads the total in whole pixels, handing the remainder out one pixel at a time from the
    // first break: 7 over 3 breaks becomes 3, 2, 2. Division truncates towards zero, so -7 gives
    // -3, -2, -2.
    breakEach = breakTotal / breaks;
    breakRem = breakTotal % breaks;
  }
  int64_t breaksSeen = 0;
  const WCHAR breakChar = r.metrics->tm.tmBreakChar;
  for (int i = 0; i < count; ++i) {
    char32_t c = text[i];
    int64_t adv;
    // The next unit is read only if it lies inside the text. An unpaired surrogate falls through
    // and is measured as a character of its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      char32_t full = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      adv = r.sized->DeviceAdvance(r.file, full) + extra;
      (*out)[static_cast<size_t>(i)] = adv;
      (*out)[static_cast<size_t>(++i)] = extra;
      continue;
    }
    adv = r.sized->DeviceAdvance(r.file, c) + extra;
    if (breaks > 0 && c == breakChar) {
      adv += breakEach + (breaksSeen < std::llabs(breakRem) ? (breakRem > 0 ? 1 : -1) : 0);
      ++breaksSeen;
    }
    (*out)[static_cast<size_t>(i)] = adv;
  }
}

// Logical metrics from device metrics.
TEXTMETRICW LogicalMetrics(const DcObject& d, const Realized& r) {
  // Works on a copy, as the cached device metrics are shared by contexts with other scales.
  TEXTMETRICW tm = r.metrics->tm;
  const LOGFONTW& lf = r.font->logfont;
  auto y = [&](LONG v) { return RoundCoord(v / r.sy); };
  auto x = [&](LONG v) { return RoundCoord(v / r.sx); };
  // Each value is converted and rounded separately, so at a fractional scale the logical height
  // may differ from ascent plus descent.
  tm.tmHeight = y(tm.tmHeight);
  tm.tmAscent = y(tm.tmAscent);
  tm.tmDescent = y(tm.tmDescent);
  tm.tmInternalLeading = y(tm.tmInternalLeading);
  tm.tmExternalLeading = y(tm.tmExternalLeading);
  tm.tmAveCharWidth = x(tm.tmAveCharWidth);
  tm.tmMaxCharWidth = x(tm.tmMaxCharWidth);
  // A weight of 0 in the request keeps the weight of the face itself.
  if (lf.lfWeight > 0) tm.tmWeight = lf.lfWeight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = d.caps.logPixelsX;
  tm.tmDigitizedAspectY = d.caps.logPixelsY;
  // Style flags follow what was asked for, not the style of the face found.
  tm.tmItalic = lf.lfItalic ? 0xFF : 0;
  tm.tmUnderlined = lf.lfUnderline ? 0xFF : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 0xFF : 0;
  // A symbol face reports its own set whatever was requested; NarrowToWide relies on that to treat
  // bytes as character codes.
  if (r.file->symbol) {
    tm.tmCharSet = SYMBOL_CHARSET;
  } else {
    tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  }
  return tm;
}

// Narrow program text in the code page of the font's character set (UTF-8
// for the ANSI and default sets, as for all program strings).
std::u16string NarrowToWide(HDC dc, const char* text, int count) {
  std::u16string out;
  if (!text || count <= 0) return out;
  UINT cp = CP_UTF8;
  // This call takes the font lock by itself and realises the font. If that fails it answers
  // DEFAULT_CHARSET, and the text is read as UTF-8.
  int charset = GetTextCharset(dc);
  if (charset != ANSI_CHARSET && charset != DEFAULT_CHARSET && charset != SYMBOL_CHARSET && charset >= 0)
    cp = CodePageFromCharset(static_cast<BYTE>(charset));
  std::string_view bytes(text, static_cast<size_t>(count));
  if (charset == SYMBOL_CHARSET) {
    // One unit per byte, unchanged; LoadAdvance then moves codes below 0x100 to U+F0xx if needed.
    for (unsigned char ch : bytes) out.push_back(ch);
    return out;
  }
  // Text the code page decoder refuses is read as UTF-8 instead.
  if (cp == CP_UTF8 || !decode_code_page(cp, bytes, out)) out = lw::utf8_to_utf16(bytes);
  return out;
}

}  // namespace

size_t FontFileLoads() {
  std::lock_guard lock(FontMutex());
  return g_fontFileLoads;
}

int FontObject::Describe(void* buf, int cb, bool wide) const {
  if (wide) return CopyDescription(&logfont, sizeof logfont, buf, cb);
  LOGFONTA a{};
  // The narrow and wide structures have the same layout up to the face name, so that part is
  // copied as a block.
  std::memcpy(&a, &logfont, offsetof(LOGFONTA, lfFaceName));
  std::u16string face;
  for (int i = 0; i < LF_FACESIZE && logfont.lfFaceName[i]; ++i) face.push_back(logfont.lfFaceName[i]);
  std::string narrow = lw::utf16_to_utf8(face);
  // Truncate to 31 bytes without splitting a UTF-8 sequence.
  size_t n = std::min<size_t>(narrow.size(), LF_FACESIZE - 1);
  while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80) --n;
  // At most 31 bytes go into a zeroed array, so the name stays terminated.
  std::memcpy(a.lfFaceName, narrow.data(), n);
  return CopyDescription(&a, sizeof a, buf, cb);
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 calls

using namespace lw::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  LOGFONTW copy = *lf;
  // The caller's array may be full without a terminator, and later readers need one.
  copy.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(GdiTable::Insert(std::make_shared<FontObject>(copy)));
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) return nullptr;
  LOGFONTW w{};
  std::memcpy(&w, lf, offsetof(LOGFONTA, lfFaceName));
  // Bounded, because a name that fills the array has no terminating zero.
  size_t len = strnlen(lf->lfFaceName, LF_FACESIZE);
  std::u16string face = lw::utf8_to_utf16(std::string_view(lf->lfFaceName, len));
  for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) w.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // A null face leaves the name empty. Stopping at 31 units keeps the final zero of the cleared
  // structure.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char* face) {
  std::u16string w = lw::utf8_to_utf16(face ? face : "");
  return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                     outPrecision, clipPrecision, quality, pitchAndFamily, w.c_str());
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  auto d = FindDc(dc);
  if (!d || !tm) return FALSE;
  // Held until the metrics are copied out, since r points into the shared caches.
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return FALSE;
  *tm = LogicalMetrics(*d, r);
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  TEXTMETRICW w;
  if (!tm || !GetTextMetricsW(dc, &w)) return FALSE;
  // The two structures agree up to tmFirstChar. From there on characters are one byte instead of
  // two, so the rest is moved field by field.
  std::memcpy(tm, &w, offsetof(TEXTMETRICA, tmFirstChar));
  // Characters above one byte are capped, not truncated: U+FFFC becomes 0xFF rather than 0xFC.
  auto narrow = [](WCHAR c) { return static_cast<BYTE>(c > 0xFF ? 0xFF : c); };
  tm->tmFirstChar = narrow(w.tmFirstChar);
  tm->tmLastChar = narrow(w.tmLastChar);
  tm->tmDefaultChar = narrow(w.tmDefaultChar);
  tm->tmBreakChar = narrow(w.tmBreakChar);
  tm->tmItalic = w.tmItalic;
  tm->tmUnderlined = w.tmUnderlined;
  tm->tmStruckOut = w.tmStruckOut;
  tm->tmPitchAndFamily = w.tmPitchAndFamily;
  tm->tmCharSet = w.tmCharSet;
  return TRUE;
}

namespace lw::gdi {

// Gives the em in logical units without rounding to whole pixels. A negative height is returned
// directly, which spares it a trip through the device scale.
bool GetTextEmHeight(HDC dc, double* em) {
  auto d = FindDc(dc);
  if (!d || !em) return false;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return false;
  const LOGFONTW& lf = r.font->logfont;
  *em = lf.lfHeight < 0 ? -double(lf.lfHeight) : EmPixels(*d, *r.file, lf, r.sy) / r.sy;
  return true;
}


bool GetTextWidthScale(HDC dc, double* scale) {
  auto d = FindDc(dc);
  if (!d || !scale) return false;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return false;
  const LOGFONTW& lf = r.font->logfont;
  *scale = 1;
  if (lf.lfWidth == 0 || r.file->xAvgCharWidth <= 0) return true;
  // The width the font asks for against the face's own at its height: its
  // average character width against the face's average one.
  const double emY = EmPixels(*d, *r.file, lf, r.sy);
  // Also rejects NaN, and keeps the division below from seeing zero; the scale then stays 1.
  if (!(emY > 0)) return true;
  // The width is brought to pixels with sy to match emY. Width 4 at an em of 16, with an average
  // of 1024 units in 2048, gives 4 * 2048 / (1024 * 16) = 0.5.
  const double v = std::fabs(double(lf.lfWidth)) * r.sy * r.file->upem / (double(r.file->xAvgCharWidth) * emY);
  if (std::isfinite(v) && v > 0) *scale = v;
  return true;
}

}  // namespace lw::gdi

int GetTextFaceA(HDC dc, int count, char* buf) {
  auto d = FindDc(dc);
  if (!d) return 0;
  std::string face;
  {
    // The name is copied under the lock; the rest works on the copy.
    std::lock_guard lock(FontMutex());
    Realized r;
    if (!Realize(*d, &r)) return 0;
    face = r.font->cacheFace;
  }
  // A null buffer asks for the size needed, terminator included, whatever count says.
  if (!buf) return static_cast<int>(face.size()) + 1;
  if (count <= 0) return 0;
  // One place is reserved for the terminator. The loop below then steps back to the start of a cut
  // UTF-8 sequence: with "é" and a count of 2, n drops from 1 to 0.
  size_t n = std::min<size_t>(face.size(), static_cast<size_t>(count - 1));
  while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, face.data(), n);
  buf[n] = 0;
  return static_cast<int>(n) + 1;
}

int GetTextFaceW(HDC dc, int count, char16_t* buf) {
  auto d = FindDc(dc);
  if (!d) return 0;
  std::u16string face;
  {
    std::lock_guard lock(FontMutex());
    Realized r;
    if (!Realize(*d, &r)) return 0;
    face = lw::utf8_to_utf16(r.font->cacheFace);
  }
  if (!buf) return static_cast<int>(face.size()) + 1;
  if (count <= 0) return 0;
  // Count and result are in UTF-16 units here, with the terminator included in both.
  size_t n = std::min<size_t>(face.size(), static_cast<size_t>(count - 1));
  std::copy_n(face.begin(), n, buf);
  buf[n] = 0;
  return static_cast<int>(n) + 1;
}

int GetTextCharset(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return DEFAULT_CHARSET;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return DEFAULT_CHARSET;
  return LogicalMetrics(*d, r).tmCharSet;
}

BOOL GetTextExtentExPointW(HDC dc, const char16_t* text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
  auto d = FindDc(dc);
  if (!d || count < 0 || (count > 0 && !text)) return FALSE;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return FALSE;
  std::vector<int64_t> adv;
  DeviceAdvances(*d, r, text, count, &adv);
  // At scale 1 the total is merely clamped to the LONG range, with no detour through floating
  // point.
  auto logical = [&](int64_t dev) {
    return r.sx == 1.0 ? static_cast<LONG>(std::clamp<int64_t>(dev, INT32_MIN, INT32_MAX))
                       : RoundCoord(double(dev) / r.sx);
  };
  int64_t cum = 0;
  int fitted = 0;
  for (int i = 0; i < count; ++i) {
    // The running total is kept in device pixels and converted afresh for each position, so
    // rounding errors do not pile up along the text.
    cum += adv[static_cast<size_t>(i)];
    if (!dx && !fit) continue;
    LONG ext = logical(cum);
    if (dx) dx[i] = ext;
    // The comparison with i ends the fit at the first character that does not fit. Negative
    // character extra can make a later total smaller again, and that must not extend the fit.
    if (fit && ext <= maxExtent && fitted == i) fitted = i + 1;
  }
  LONG last = logical(cum);
  if (fit) *fit = fitted;
  if (size) *size = SIZE{last, RoundCoord(r.metrics->tm.tmHeight / r.sy)};
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  if (!size) return FALSE;
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  std::u16string w = NarrowToWide(dc, text, count);
  return GetTextExtentPoint32W(dc, w.data(), static_cast<int>(w.size()), size);
}

BOOL GetTextExtentExPointA(HDC dc, const char* text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  std::u16string w = NarrowToWide(dc, text, count);
  // The wide call fills one extent per UTF-16 unit; the rest of the function maps these back to
  // bytes.
  std::vector<int> wdx(w.size());
  int wfit = 0;
  if (!GetTextExtentExPointW(dc, w.data(), static_cast<int>(w.size()), maxExtent, fit ? &wfit : nullptr,
                             wdx.data(), size))
    return FALSE;
  if (!dx && !fit) return TRUE;
  // UTF-16 units produced by the complete characters up to each byte: the
  // extent of a multi-byte character goes to its last byte.
  std::vector<size_t> units(static_cast<size_t>(count), 0);
  std::string_view bytes(text, static_cast<size_t>(count));
  int charset = GetTextCharset(dc);
  UINT cp = (charset == ANSI_CHARSET || charset == DEFAULT_CHARSET || charset == SYMBOL_CHARSET)
                ? CP_UTF8
                : CodePageFromCharset(static_cast<BYTE>(charset));
  if (cp == CP_UTF8 && charset != SYMBOL_CHARSET) {
    size_t i = 0, made = 0;
    while (i < bytes.size()) {
      // utf8_next moves i past the character, so i - 1 is its last byte. For "aé" the entries
      // become 1, 0, 2; the zero is filled in by the final loop.
      char32_t c = lw::utf8_next(bytes, i);
      made += c > 0xFFFF ? 2 : 1;
      units[i - 1] = made;
    }
  } else if (cp == 932 || cp == 936 || cp == 949 || cp == 950) {
    // A lead byte cannot be judged alone, so each prefix is decoded and accepted if it matches the
    // start of the full text. Otherwise the byte repeats the previous count. The work grows with
    // the square of the length.
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::u16string prefix = NarrowToWide(dc, text, static_cast<int>(i + 1));
      bool whole = prefix.size() <= w.size() && std::equal(prefix.begin(), prefix.end(), w.begin());
      units[i] = whole ? prefix.size() : (i ? units[i - 1] : 0);
    }
  } else {
    // Here one byte stands for one unit; the cap keeps the index inside w if the conversion came
    // out shorter.
    for (size_t i = 0; i < bytes.size(); ++i) units[i] = std::min(i + 1, w.size());
  }
  int fittedBytes = 0;
  for (int i = 0; i < count; ++i) {
    size_t u = std::min(units[static_cast<size_t>(i)], w.size());
    // Carries the last count over the bytes inside a character, so 1, 0, 2 becomes 1, 1, 2 and the
    // extents do not fall back to 0.
    if (i > 0 && u < units[static_cast<size_t>(i - 1)]) u = units[static_cast<size_t>(i - 1)];
    units[static_cast<size_t>(i)] = u;
    if (dx) dx[i] = u ? wdx[u - 1] : 0;
    if (fit && static_cast<int>(u) <= wfit) fittedBytes = i + 1;
  }
  if (fit) *fit = fittedBytes;
  return TRUE;
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths) {
  auto d = FindDc(dc);
  // The limit on last also lets the loop end, as c can then pass it without wrapping. The widths
  // array needs last - first + 1 entries.
  if (!d || !widths || last < first || last > 0xFFFF) return FALSE;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return FALSE;
  for (UINT c = first; c <= last; ++c) {
    char16_t ch = static_cast<char16_t>(c);
    std::vector<int64_t> adv;
    // Measured as a text of one unit, so character extra and break spacing are part of the width.
    DeviceAdvances(*d, r, &ch, 1, &adv);
    widths[c - first] = RoundCoord(double(adv[0]) / r.sx);
  }
  return TRUE;
}

namespace lw::gdi {

bool GetSelectedFontFile(HDC dc, std::string* path, int* index) {
  auto d = FindDc(dc);
  if (!d || !path) return false;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return false;
  *path = r.file->path;
  if (index) *index = r.file->index;
  return true;
}

}  // namespace lw::gdi

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buf, DWORD size) {
  auto d = FindDc(dc);
  if (!d) return GDI_ERROR;
  std::lock_guard lock(FontMutex());
  Realized r;
  if (!Realize(*d, &r)) return GDI_ERROR;
  FontFile* f = r.file;
  if (table == 0) {
    // Read once and kept with the face. A file that cannot be read is remembered as empty and
    // reported as GDI_ERROR from then on.
    if (!f->bytesRead) {
      std::ifstream in(f->path, std::ios::binary);
      f->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      f->bytesRead = true;
    }
    if (f->bytes.empty() || offset > f->bytes.size()) return GDI_ERROR;
    DWORD avail = static_cast<DWORD>(f->bytes.size() - offset);
    // A null buffer asks how many bytes remain after the offset; an offset at the very end gives
    // 0, not an error.
    if (!buf) return avail;
    DWORD n = std::min(avail, size);
    std::memcpy(buf, f->bytes.data() + offset, n);
    return n;
  }
  // The tag is given with its first letter in the low byte.
  FT_ULong tag = ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) | (table >> 24);
  // A length of 0 with no buffer makes FreeType report the table's size. The tag was reversed
  // above for this call: 0x64616568 becomes 0x68656164, "head".
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(f->face, tag, 0, nullptr, &length) != 0) return GDI_ERROR;
  if (offset > length) return GDI_ERROR;
  DWORD avail = static_cast<DWORD>(length - offset);
  if (!buf) return avail;
  FT_ULong n = std::min<FT_ULong>(avail, size);
  // Must return before the load: FreeType takes a length of 0 as a question about the size and
  // would put the full table length in n.
  if (n == 0) return 0;
  if (FT_Load_Sfnt_Table(f->face, tag, static_cast<FT_Long>(offset), static_cast<FT_Byte*>(buf), &n) != 0)
    return GDI_ERROR;
  return static_cast<DWORD>(n);
}
