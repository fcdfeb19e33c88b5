/*
 * Checks how the GDI layer picks font files, measures text, hands out raw font data and lists the
 * system's fonts. Expected numbers are recomputed rather than stored: Resolve gives the file
 * chosen for a face, FontTables reads that file with FreeType, and Ppem and Scaled turn its font
 * units into pixels to compare with what a DC from DcWithFont reports. Registered document fonts
 * are process-wide state, so the font resource test removes what it adds before it ends. The
 * expected file names need the Liberation, DejaVu, Carlito and Caladea fonts installed.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

using namespace lw::gdi;
namespace fs = std::filesystem;

namespace {

// Whether the fonts-wine replacements of the alias table are installed.
bool HaveAliasFile(const char* face) {
  // The face is compared exactly, case included, so callers must spell it as the table does. The
  // first entry with that face decides, and an entry with a null file counts as not installed.
  for (const FontAlias& a : FontAliasTable())
    if (std::string(a.face) == face) return a.file && fs::exists(a.file);
  return false;
}

// The font file's own tables, read with FreeType independently of the code
// under test.
class FontTables {
 public:
  // Opens face 0 of the file. If that fails, ok() is false and the metric fields keep their zeros,
  // so tests check ok() before dividing by upem or calling Advance.
  explicit FontTables(const std::string& file) {
    FT_Init_FreeType(&lib_);
    if (FT_New_Face(lib_, file.c_str(), 0, &face_) != 0) {
      // A null face_ is the failure mark that ok() reports and that keeps the destructor from
      // releasing a face that was never opened.
      face_ = nullptr;
      return;
    }
    // A font without a Unicode charmap is read through its symbol charmap instead, and symbol_
    // lets Advance retry in the 0xF000 range.
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) {
      FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL);
      symbol_ = true;
    }
    // The table pointers belong to the face, so the values are copied into plain fields instead of
    // keeping the pointers.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    upem = face_->units_per_EM;
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
    xAvg = os2->xAvgCharWidth;
    ascender = hhea->Ascender;
    descender = hhea->Descender;
    lineGap = hhea->Line_Gap;
    advanceMax = hhea->advance_Width_Max;
  }
  ~FontTables() {
    // The face goes before its library, because FT_Done_FreeType also destroys the faces that are
    // still open in it.
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }
  // Advance in font units; symbol fonts take 0xF000 + c for c below 0x100.
  long Advance(char32_t c) const {
    // Glyph index 0 means the charmap lacks the character. In a symbol font 'A' is tried as 0x41
    // and then as 0xF041; if both fail, the advance is that of glyph 0, the missing-glyph shape.
    FT_UInt g = FT_Get_Char_Index(face_, c);
    if (!g && symbol_ && c < 0x100) g = FT_Get_Char_Index(face_, 0xF000 + c);
    FT_Fixed a = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units. Without it FreeType would want a size set
    // on the face and would return scaled pixels.
    FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE, &a);
    return static_cast<long>(a);
  }
  // The signs differ by table: winDescent counts downwards as a positive number, while the hhea
  // descender is normally negative. The cell is therefore winAscent + winDescent, but the hhea
  // line height is ascender - descender.
  int upem = 0, winAscent = 0, winDescent = 0, xAvg = 0, ascender = 0, descender = 0, lineGap = 0, advanceMax = 0;

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  bool symbol_ = false;
};

// GDI's rules with the same expressions as the code: the em height in
// device pixels (negative height: the em; positive: the cell), rounded.
int Ppem(const FontTables& t, LONG height, double scale) {
  // Height -12 at scale 1 is an em of 12 pixels. Height 20 in a font with 1000 units to the em and
  // a cell of 1250 units is 20 * 1000 / 1250 = 16. Height 0 takes the positive branch and gives 0.
  double em = height < 0 ? -double(height) * scale
                         : double(height) * scale * t.upem / (double(t.winAscent) + t.winDescent);
  // Halves go up: an em of 16.5 becomes 17.
  return static_cast<int>(std::floor(em + 0.5));
}
// The division is done in double so that nothing is cut off before RoundCoord: 1000 units at 16
// pixels with 2048 units to the em are 7.8125 pixels going in.
LONG Scaled(long units, int ppem, int upem) { return RoundCoord(double(units) * ppem / upem); }

// Maps a face the way a LOGFONTW would and returns the file path. On failure the result is empty
// and faceName and source are left as they were, so a caller must not read them then.
std::string Resolve(const char* face, LONG weight = FW_NORMAL, bool italic = false, std::string* faceName = nullptr,
                    ResolvedFont::Source* source = nullptr) {
  LOGFONTW lf{};
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  // Stops one short of LF_FACESIZE, so the last element keeps the zero from lf{} and the name
  // stays terminated. Each char is widened by itself, which suits ASCII names.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<char16_t>(face[i]);
  ResolvedFont r;
  if (!ResolveFont(lf, &r)) return {};
  if (faceName) *faceName = r.faceName;
  if (source) *source = r.source;
  return r.file;
}

// Lets unique_ptr own a DC handle. HDC is a pointer to HDC__, so the handle itself is the stored
// pointer and DeleteDC takes the place of delete.
struct DcDeleter {
  void operator()(HDC__* dc) const { DeleteDC(dc); }
};
using DcPtr = std::unique_ptr<HDC__, DcDeleter>;

// A display DC with a font of the given face and height selected; the font
// is deleted with the DC's selection.
DcPtr DcWithFont(const char* face, LONG height, LONG weight = FW_NORMAL) {
  DcPtr dc(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  HFONT f = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  // The font must be selected before it is deleted: the selection keeps it alive, and the caller
  // has just the DC to release.
  SelectObject(dc.get(), f);
  DeleteObject(f);  // goes when deselected
  return dc;
}

// Contains a non-ASCII letter but no surrogate pairs, so one UTF-16 unit is one character and the
// loops below can pass each unit straight to FontTables::Advance.
const std::u16string kSample = u"The quick brown fox, \u00C4pfel & 123 jumps.";

}  // namespace

// Runs through the ways a request finds its file in turn: by known face name, by an unknown name,
// by pitch and family bits without a name, by those bits with an unknown name, and by PostScript
// name.
TEST(FontMapping, AliasTableResolvesTheCommonWordFaces) {
  struct Case {
    const char* face;
    LONG weight;
    bool italic;
    const char* file;  // file name expected
    const char* reported;
  };
  // FW_MEDIUM (500) stays regular and FW_SEMIBOLD (600) goes bold, which brackets the switch. The
  // reported name is the table's spelling, so "arial" comes back as "Arial", yet an alias such as
  // Helvetica keeps its own name although the file is Liberation Sans. "LiberationSans-Bold" gives
  // the bold file even at FW_NORMAL, and a leading @ is dropped.
  const Case cases[] = {
      {"Arial", FW_NORMAL, false, "LiberationSans-Regular.ttf", "Arial"},
      {"Arial", FW_SEMIBOLD, false, "LiberationSans-Bold.ttf", "Arial"},
      {"Arial", FW_MEDIUM, false, "LiberationSans-Regular.ttf", "Arial"},
      {"arial", FW_BOLD, true, "LiberationSans-BoldItalic.ttf", "Arial"},
      {"Helvetica", FW_NORMAL, false, "LiberationSans-Regular.ttf", "Helvetica"},
      {"Times New Roman", FW_NORMAL, true, "LiberationSerif-Italic.ttf", "Times New Roman"},
      {"TimesNewRoman", FW_BOLD, false, "LiberationSerif-Bold.ttf", "Times New Roman"},
      {"Courier New", FW_NORMAL, false, "LiberationMono-Regular.ttf", "Courier New"},
      {"Calibri", FW_NORMAL, false, "Carlito-Regular.ttf", "Calibri"},
      {"Cambria", FW_BOLD, false, "Caladea-Bold.ttf", "Cambria"},
      {"Symbol", FW_NORMAL, false, "opens___.ttf", "Symbol"},
      {"Wingdings", FW_NORMAL, false, "wingding.ttf", "Wingdings"},
      {"Tahoma", FW_BOLD, false, "tahomabd.ttf", "Tahoma"},
      {"MS Shell Dlg", FW_NORMAL, false, "tahoma.ttf", "MS Shell Dlg"},
      // fontconfig: family and PostScript-style names, any case, blanks and hyphens.
      {"DejaVuSans", FW_NORMAL, false, "DejaVuSans.ttf", "DejaVu Sans"},
      {"DEJAVU-SANS", FW_BOLD, false, "DejaVuSans-Bold.ttf", "DejaVu Sans"},
      {"LiberationSans-Bold", FW_NORMAL, false, "LiberationSans-Bold.ttf", "Liberation Sans"},
      {"Liberation Serif", FW_NORMAL, false, "LiberationSerif-Regular.ttf", "Liberation Serif"},
      {"@Arial", FW_NORMAL, false, "LiberationSans-Regular.ttf", "Arial"},
  };
  for (const Case& c : cases) {
    std::string reported;
    std::string file = Resolve(c.face, c.weight, c.italic, &reported);
    // The skip tells optional files by their names: an expected file with no hyphen, such as
    // tahoma.ttf, may be absent, while Carlito-Regular.ttf must be there. DejaVuSans.ttf and
    // opens___.ttf have no hyphen either but are required, hence the two exceptions. A new
    // optional file with a hyphen in its name would need its own condition.
    if (std::string(c.file).find('-') == std::string::npos && std::string(c.file) != "DejaVuSans.ttf" &&
        std::string(c.file) != "opens___.ttf" &&
        !HaveAliasFile(c.face))
      continue;  // a fonts-wine replacement that is not installed
    EXPECT_EQ(fs::path(file).filename().string(), c.file) << c.face;
    EXPECT_EQ(reported, c.reported) << c.face;
  }
  // An unknown face falls to fontconfig's choice and reports that family.
  std::string reported;
  ResolvedFont::Source source;
  // A substitute must be found, and the reported name must be the substitute's, so that a caller
  // can tell that it did not get the face it asked for.
  EXPECT_FALSE(Resolve("No Such Face 12", FW_NORMAL, false, &reported, &source).empty());
  EXPECT_EQ(source, ResolvedFont::kFontconfig);
  EXPECT_NE(reported, "No Such Face 12");

  // No face: the family bits choose.
  struct Family {
    BYTE bits;
    const char* file;
  };
  // The pitch sits in the low two bits and the family in the high four, so FIXED_PITCH alone must
  // already choose the mono face. With no bits set the choice is sans.
  for (Family f : {Family{FF_ROMAN, "LiberationSerif-Regular.ttf"}, Family{FF_MODERN, "LiberationMono-Regular.ttf"},
                   Family{FIXED_PITCH, "LiberationMono-Regular.ttf"}, Family{FF_SWISS, "LiberationSans-Regular.ttf"},
                   Family{0, "LiberationSans-Regular.ttf"}}) {
    LOGFONTW lf{};
    lf.lfPitchAndFamily = f.bits;
    ResolvedFont r;
    ASSERT_TRUE(ResolveFont(lf, &r));
    EXPECT_EQ(fs::path(r.file).filename().string(), f.file) << int(f.bits);
  }

  // A face that is truly missing keeps the kind its pitch and family bits
  // ask for: mono for mono, serif for serif.
  struct Kind {
    BYTE bits;
    bool fixed;
    const char* inFamily;  // a word of the chosen family's name, or null
  };
  for (Kind k : {Kind{FIXED_PITCH | FF_MODERN, true, "Mono"}, Kind{FIXED_PITCH, true, "Mono"},
                 Kind{VARIABLE_PITCH | FF_ROMAN, false, "Serif"}, Kind{VARIABLE_PITCH | FF_SWISS, false, nullptr}}) {
    SCOPED_TRACE(int(k.bits));
    LOGFONTW lf{};
    lf.lfPitchAndFamily = k.bits;
    const std::u16string missing = u"No Such Face 12";
    // The 15 characters leave the rest of lfFaceName zero, which terminates the name.
    std::copy(missing.begin(), missing.end(), lf.lfFaceName);
    ResolvedFont r;
    ASSERT_TRUE(ResolveFont(lf, &r));
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face f = nullptr;
    // Opened at r.index, not at 0, because a fallback file may be a collection holding several
    // faces.
    ASSERT_EQ(FT_New_Face(lib, r.file.c_str(), r.index, &f), 0);
    // Fixed width is read from the font's own flag, so the check does not lean on the family name.
    EXPECT_EQ(FT_IS_FIXED_WIDTH(f) != 0, k.fixed) << r.file;
    FT_Done_Face(f);
    FT_Done_FreeType(lib);
    if (k.inFamily) {
      EXPECT_NE(r.faceName.find(k.inFamily), std::string::npos) << r.faceName;
    } else {
      // No particular sans family is asked for, since the fallback depends on the machine; the
      // name just must not contain "Serif".
      EXPECT_EQ(r.faceName.find("Serif"), std::string::npos) << r.faceName;
    }
  }

  // PostScript-flavoured OpenType faces are found by family and by their
  // PostScript names, weight and slant kept.
  if (fs::exists("/usr/share/fonts/opentype/freefont/FreeMono.otf")) {
    EXPECT_EQ(fs::path(Resolve("FreeMono")).filename(), "FreeMono.otf");
    EXPECT_EQ(fs::path(Resolve("FreeMono", FW_BOLD, true)).filename(), "FreeMonoBoldOblique.otf");
    // Resolve passes FW_NORMAL and no italic here, so the bold italic must come from the name
    // alone.
    EXPECT_EQ(fs::path(Resolve("FreeSerif-BoldItalic")).filename(), "FreeSerifBoldItalic.otf");
  }

  DcPtr dc = DcWithFont("Arial", -12);
  char face[LF_FACESIZE];
  // The count includes the terminating zero: five letters and a zero make 6. With room for 3, two
  // letters and the zero fit, and the cut name is still terminated.
  EXPECT_EQ(GetTextFaceA(dc.get(), sizeof face, face), 6);
  EXPECT_STREQ(face, "Arial");
  EXPECT_EQ(GetTextFaceA(dc.get(), 3, face), 3);
  EXPECT_STREQ(face, "Ar");
}

// For each face and height, works out the pixel em from the font tables, derives the expected
// metrics from it, then checks the running text extents with the same em.
TEST(TextMetrics, FromTheFontTablesAtSeveralHeights) {
  struct Case {
    const char* face;
    LONG height;
  };
  for (Case c : {Case{"Liberation Sans", -12}, Case{"Liberation Sans", -16}, Case{"Arial", -37},
                 Case{"Liberation Sans", 20}, Case{"Liberation Sans", 100}, Case{"DejaVu Sans", -13},
                 Case{"DejaVu Sans", 27}}) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    FontTables t(Resolve(c.face));
    ASSERT_TRUE(t.ok());
    DcPtr dc = DcWithFont(c.face, c.height);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc.get(), &tm));
    // A fresh DC maps one logical unit to one pixel, hence scale 1.
    int ppem = Ppem(t, c.height, 1.0);
    // Ascent and descent are rounded apart and then added. Rounding their sum can differ: 10.4 and
    // 2.4 give 10 + 2 = 12, but 12.8 rounds to 13.
    LONG ascent = Scaled(t.winAscent, ppem, t.upem), descent = Scaled(t.winDescent, ppem, t.upem);
    EXPECT_EQ(tm.tmAscent, ascent);
    EXPECT_EQ(tm.tmDescent, descent);
    EXPECT_EQ(tm.tmHeight, ascent + descent);
    EXPECT_EQ(tm.tmInternalLeading, ascent + descent - ppem);
    // The line gap less what the Windows cell already adds over the hhea line height. With a gap
    // of 67, a cell of 2300 and an hhea height of 2280, 47 units remain. A cell that eats up the
    // whole gap makes this negative, so the expectation stops at 0.
    long ext = t.lineGap - ((t.winAscent + t.winDescent) - (t.ascender - t.descender));
    EXPECT_EQ(tm.tmExternalLeading, std::max<LONG>(0, Scaled(ext, ppem, t.upem)));
    EXPECT_EQ(tm.tmAveCharWidth, Scaled(t.xAvg, ppem, t.upem));
    EXPECT_EQ(tm.tmMaxCharWidth, Scaled(t.advanceMax, ppem, t.upem));
    // TMPF_FIXED_PITCH means the opposite of its name: when set, the font has variable pitch, as
    // the fonts listed here do.
    EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR | TMPF_FIXED_PITCH),
              TMPF_TRUETYPE | TMPF_VECTOR | TMPF_FIXED_PITCH);
    if (c.height > 0) {
      // A requested cell height is not met exactly, because the em is rounded to whole pixels
      // first and ascent and descent are rounded again after it.
      EXPECT_NEAR(tm.tmHeight, c.height, 1);
    }

    // Cumulative extents: each advance scaled and rounded on its own.
    std::vector<int> dx(kSample.size());
    SIZE size{};
    // A null fit pointer means no limit, so the maximum extent of 0 does not cut the text.
    ASSERT_TRUE(GetTextExtentExPointW(dc.get(), kSample.data(), static_cast<int>(kSample.size()), 0, nullptr,
                                      dx.data(), &size));
    LONG cum = 0;
    for (size_t i = 0; i < kSample.size(); ++i) {
      cum += Scaled(t.Advance(kSample[i]), ppem, t.upem);
      // An assertion rather than an expectation: the values are running sums, so after one wrong
      // advance the later ones would fail as well.
      ASSERT_EQ(dx[i], cum) << "character " << i;
    }
    EXPECT_EQ(size.cx, cum);
    EXPECT_EQ(size.cy, tm.tmHeight);
    SIZE total{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc.get(), kSample.data(), static_cast<int>(kSample.size()), &total));
    EXPECT_EQ(total.cx, cum);
  }
}

// The em height of the selected font, unrounded, in logical units: the
// negative height itself; the positive (cell) height over the cell's share
// of the em; to the pixel rounding, the cell height less the internal
// leading. Under a mapping of 15 logical units a pixel it keeps what the
// whole pixels of the metrics lose.
TEST(TextMetrics, EmHeightOfTheSelectedFont) {
  struct Case {
    const char* face;
    LONG height;
    int unitsPerPixel;
  };
  // The last three cases use 15 units a pixel. A cell of 253 units is 253 / 15 = 16.87 pixels
  // there, so an implementation that worked from whole pixels would be visibly off.
  for (Case c : {Case{"Liberation Sans", -12, 1}, Case{"Liberation Serif", 20, 1}, Case{"Liberation Mono", 100, 1},
                 Case{"DejaVu Sans", 27, 1}, Case{"Carlito", -275, 15}, Case{"Liberation Sans", 253, 15},
                 Case{"Liberation Serif", 563, 15}}) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    FontTables t(Resolve(c.face));
    ASSERT_TRUE(t.ok());
    DcPtr dc = DcWithFont(c.face, c.height);
    // The mode comes first, because the extents are ignored while the DC is in MM_TEXT.
    SetMapMode(dc.get(), MM_ANISOTROPIC);
    SetWindowExtEx(dc.get(), c.unitsPerPixel, c.unitsPerPixel, nullptr);
    SetViewportExtEx(dc.get(), 1, 1, nullptr);
    double em = 0;
    ASSERT_TRUE(GetTextEmHeight(dc.get(), &em));
    const double expected = c.height < 0 ? -double(c.height)
                                         : double(c.height) * t.upem / (double(t.winAscent) + t.winDescent);
    // The tolerance is relative and far below a pixel, so an em rounded anywhere on the way fails
    // here.
    EXPECT_NEAR(em, expected, 1e-9 * std::fabs(expected));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc.get(), &tm));
    // Rounding the em to a pixel loses up to half a pixel, 7.5 logical units at 15 units a pixel.
    // The extra 1 covers rounding the two metrics back to logical units.
    EXPECT_NEAR(em, tm.tmHeight - tm.tmInternalLeading, c.unitsPerPixel * 0.5 + 1.0);
  }
  double em = 0;
  EXPECT_FALSE(GetTextEmHeight(nullptr, &em));
}

// Checks that glyphs are sized and rounded in device pixels, separately along x and y, and that
// the sums are converted back to logical units only at the end.
TEST(TextMetrics, ExtentsUnderMappingAndWorldTransforms) {
  FontTables t(Resolve("Liberation Sans"));
  ASSERT_TRUE(t.ok());
  struct Case {
    const char* what;
    LONG height;
    SIZE wext, vext;  // anisotropic page
    XFORM world;
  };
  const double a = 30.0 * 3.14159265358979 / 180.0;
  // The em sizes in pixels come out as follows: -240 at 96/1440 gives 16; -10 under a world scale
  // of 2 gives 20; the rotation keeps 16, its offsets 3 and 4 having no effect on lengths; the
  // wide page gives 20 vertically and 40 horizontally. The flipped page has a y scale of -1, whose
  // length is 1.
  const Case cases[] = {
      {"twips-like page", -240, {1440, 1440}, {96, 96}, {1, 0, 0, 1, 0, 0}},
      {"world scale 2", -10, {1, 1}, {1, 1}, {2, 0, 0, 2, 0, 0}},
      {"rotation", -16, {1, 1}, {1, 1}, {float(std::cos(a)), float(std::sin(a)), float(-std::sin(a)), float(std::cos(a)), 3, 4}},
      {"wide page", -20, {100, 100}, {200, 100}, {1, 0, 0, 1, 0, 0}},
      {"y flipped", 30, {10, -10}, {10, 10}, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DcPtr dc = DcWithFont("Liberation Sans", c.height);
    HDC h = dc.get();
    SetMapMode(h, MM_ANISOTROPIC);
    SetWindowExtEx(h, c.wext.cx, c.wext.cy, nullptr);
    SetViewportExtEx(h, c.vext.cx, c.vext.cy, nullptr);
    // SetWorldTransform fails unless the DC is already in GM_ADVANCED.
    SetGraphicsMode(h, GM_ADVANCED);
    SetWorldTransform(h, &c.world);
    // Logical-to-device lengths of the unit vectors, as the code takes them.
    double px = double(c.vext.cx) / c.wext.cx, py = double(c.vext.cy) / c.wext.cy;
    // The length of the transformed unit vector, with the world transform applied before the page
    // scale. Taking hypot removes rotation and sign: cos and sin of 30 degrees give 1.
    double sx = std::hypot(c.world.eM11 * px, c.world.eM12 * py);
    double sy = std::hypot(c.world.eM21 * px, c.world.eM22 * py);
    int ppemY = Ppem(t, c.height, sy);
    double emY = c.height < 0 ? -double(c.height) * sy
                              : double(c.height) * sy * t.upem / (double(t.winAscent) + t.winDescent);
    // Starts from the unrounded emY so that the em is rounded once. On the wide page this is 20 *
    // 2 / 1 = 40.
    int ppemX = static_cast<int>(std::floor(emY * sx / sy + 0.5));
    std::vector<int> dx(kSample.size());
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(h, kSample.data(), static_cast<int>(kSample.size()), 0, nullptr, dx.data(), &size));
    int64_t cum = 0;
    for (size_t i = 0; i < kSample.size(); ++i) {
      cum += Scaled(t.Advance(kSample[i]), ppemX, t.upem);
      // The sum is kept in whole device pixels and divided by sx for each entry. At 15 units a
      // pixel, a sum of 9 pixels reads 135. Converting each advance first would add up rounding
      // errors.
      ASSERT_EQ(dx[i], RoundCoord(double(cum) / sx)) << "character " << i;
    }
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(h, &tm));
    LONG devHeight = Scaled(t.winAscent, ppemY, t.upem) + Scaled(t.winDescent, ppemY, t.upem);
    EXPECT_EQ(tm.tmHeight, RoundCoord(devHeight / sy));
    EXPECT_EQ(size.cy, tm.tmHeight);
  }
}

// Measures one string plainly, then changes one setting at a time and compares with that baseline.
// Each setting is put back to 0 before the next one, since they would add up.
TEST(TextMetrics, CharacterExtraJustificationAndSurrogates) {
  FontTables t(Resolve("Liberation Sans"));
  DcPtr dc = DcWithFont("Liberation Sans", -16);
  HDC h = dc.get();
  const std::u16string text = u"a b c d";
  const int n = static_cast<int>(text.size());
  std::vector<int> plain(n), dx(n);
  GetTextExtentExPointW(h, text.data(), n, 0, nullptr, plain.data(), nullptr);

  SetTextCharacterExtra(h, 3);
  GetTextExtentExPointW(h, text.data(), n, 0, nullptr, dx.data(), nullptr);
  // The extra follows each character, the last one included, so seven characters gain 21 in all.
  for (int i = 0; i < n; ++i) EXPECT_EQ(dx[i], plain[i] + 3 * (i + 1));
  SetTextCharacterExtra(h, 0);

  // 10 extra units over 3 breaks: 4 to the first, 3 to each other.
  SetTextJustification(h, 10, 3);
  GetTextExtentExPointW(h, text.data(), n, 0, nullptr, dx.data(), nullptr);
  // The blanks are at indexes 1, 3 and 5, so the running extra is 4 from the first, 7 from the
  // second and 10 from the third.
  const int extraAfter[7] = {0, 4, 4, 7, 7, 10, 10};
  for (int i = 0; i < n; ++i) EXPECT_EQ(dx[i], plain[i] + extraAfter[i]) << i;
  SetTextJustification(h, 0, 0);

  // Fit: characters within the maximum extent.
  int fit = 0;
  // The limit is exactly the extent of four characters, which shows that a character ending right
  // on the limit still fits.
  GetTextExtentExPointW(h, text.data(), n, plain[3], &fit, dx.data(), nullptr);
  EXPECT_EQ(fit, 4);

  // A surrogate pair: the whole advance on the first unit.
  const std::u16string pair = u"x\U0001D400y";
  std::vector<int> pdx(pair.size());
  GetTextExtentExPointW(h, pair.data(), static_cast<int>(pair.size()), 0, nullptr, pdx.data(), nullptr);
  int ppem = Ppem(t, -16, 1.0);
  // If the font has no glyph for this character, FontTables::Advance gives the width of glyph 0.
  EXPECT_EQ(pdx[1] - pdx[0], Scaled(t.Advance(0x1D400), ppem, t.upem));
  // The low surrogate adds nothing, so its running extent repeats that of the high one.
  EXPECT_EQ(pdx[2], pdx[1]);

  // Narrow text is program text (UTF-8).
  SIZE wide{}, narrow{};
  GetTextExtentPoint32W(h, u"\u00C4b", 2, &wide);
  // The literal is split because a hex escape takes as many hex digits as follow: "\x84b" would be
  // read as one escape.
  GetTextExtentPoint32A(h, "\xC3\x84" "b", 3, &narrow);
  EXPECT_EQ(narrow.cx, wide.cx);
  EXPECT_FALSE(GetTextExtentPoint32W(h, text.data(), -1, &wide));
  // Per byte, a two-byte character's extent goes to its second byte.
  int wdx[2], ndx[3];
  GetTextExtentExPointW(h, u"\u00C4b", 2, 0, nullptr, wdx, nullptr);
  GetTextExtentExPointA(h, "\xC3\x84" "b", 3, 0, nullptr, ndx, nullptr);
  // The first byte alone is not yet a character, so the extent there is still 0.
  EXPECT_EQ(ndx[0], 0);
  EXPECT_EQ(ndx[1], wdx[0]);
  EXPECT_EQ(ndx[2], wdx[1]);
}

TEST(TextMetrics, MeasuringNeverReloadsTheFontFile) {
  std::u16string line;
  while (line.size() < 100) line += kSample;
  // The sample has 39 characters, so the loop stops at 117 and this trims the line to exactly 100,
  // the length passed below.
  line.resize(100);
  { DcPtr warm = DcWithFont("Arial", -16); SIZE s; GetTextExtentPoint32W(warm.get(), line.data(), 100, &s); }
  // Read after the warm-up, because the first use of Arial may well load its file.
  size_t loads = FontFileLoads();
  // The heights cycle through -16, -17 and -18. The last two were not used in the warm-up, so a
  // new size must also be served from the file already loaded.
  for (int i = 0; i < 20; ++i) {
    // New contexts and new font objects of the same face and size, and other sizes.
    DcPtr dc = DcWithFont("Arial", -16 - (i % 3));
    std::vector<int> dx(100);
    SIZE s;
    ASSERT_TRUE(GetTextExtentExPointW(dc.get(), line.data(), 100, 0, nullptr, dx.data(), &s));
  }
  EXPECT_EQ(FontFileLoads(), loads);
}

TEST(TextMetrics, SymbolFontsMapCharactersIntoTheirPrivateArea) {
  std::string file = Resolve("Wingdings");
  // Without the replacement another face would be measured and the symbol mapping would go
  // untested, so the test is skipped rather than failed.
  if (fs::path(file).filename() != "wingding.ttf") GTEST_SKIP() << "the Wingdings replacement is not installed";
  FontTables t(file);
  DcPtr dc = DcWithFont("Wingdings", -32);
  SIZE s{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc.get(), u"A", 1, &s));
  EXPECT_GT(s.cx, 0);
  // Height -32 on an unscaled DC is an em of 32 pixels, so Ppem is not needed.
  EXPECT_EQ(s.cx, Scaled(t.Advance(U'A'), 32, t.upem));
  EXPECT_EQ(GetTextCharset(dc.get()), SYMBOL_CHARSET);
}

TEST(FontData, WholeFileAndTables) {
  std::string file = Resolve("Liberation Sans");
  DcPtr dc = DcWithFont("Liberation Sans", -12);
  std::ifstream in(file, std::ios::binary);
  // The parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Table 0 stands for the whole file, and a null buffer asks for the size.
  DWORD size = GetFontData(dc.get(), 0, 0, nullptr, 0);
  ASSERT_EQ(size, bytes.size());
  std::vector<char> got(size);
  ASSERT_EQ(GetFontData(dc.get(), 0, 0, got.data(), size), size);
  EXPECT_EQ(got, bytes);
  // A request reaching past the end is cut to the 4 bytes that are left, whereas an offset beyond
  // the end is an error.
  EXPECT_EQ(GetFontData(dc.get(), 0, size - 4, got.data(), 100), 4u);
  EXPECT_EQ(GetFontData(dc.get(), 0, size + 1, got.data(), 4), GDI_ERROR);
  // 'head' with its first letter in the low byte; its magic number at 12.
  const DWORD head = 'h' | ('e' << 8) | ('a' << 16) | (DWORD('d') << 24);
  DWORD headSize = GetFontData(dc.get(), head, 0, nullptr, 0);
  // The 'head' table has a fixed length of 54 bytes in the format.
  ASSERT_EQ(headSize, 54u);
  unsigned char magic[4];
  ASSERT_EQ(GetFontData(dc.get(), head, 12, magic, 4), 4u);
  // Font files are big-endian, so the bytes are joined by hand with the first one highest. The
  // offset 12 counts from the start of the table, not of the file.
  EXPECT_EQ((magic[0] << 24) | (magic[1] << 16) | (magic[2] << 8) | magic[3], 0x5F0F3CF5);
  const DWORD missing = 'z' | ('z' << 8) | ('z' << 16) | (DWORD('z') << 24);
  EXPECT_EQ(GetFontData(dc.get(), missing, 0, nullptr, 0), GDI_ERROR);
}

TEST(FontResources, ProcessFontsComeFirst) {
  // The folder is cleared first, because a doc.ttf or doc.efr left from an earlier run would make
  // the copy and the resource creation fail.
  fs::path dir = fs::path(LW_TEST_OUTPUT_DIR) / "gdi_font_resources";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string system = Resolve("DejaVu Sans");
  ASSERT_FALSE(system.empty());
  // The copy carries the same family name as the installed font, so only the returned path tells
  // which of the two was chosen.
  fs::copy_file(system, dir / "doc.ttf");
  std::string copy = (dir / "doc.ttf").string();

  DcPtr dc = DcWithFont("DejaVu Sans", -12);
  DWORD before = GetFontData(dc.get(), 0, 0, nullptr, 0);
  ASSERT_EQ(AddFontResourceExA(copy.c_str(), FR_PRIVATE, nullptr), 1);
  ResolvedFont::Source source;
  EXPECT_EQ(Resolve("DejaVu Sans", FW_BOLD, false, nullptr, &source), copy);  // the document's, even for bold
  EXPECT_EQ(source, ResolvedFont::kDocument);
  // The DC's font was selected before the file was added. The copy has the same bytes as the
  // original, so the size must not change whichever of them it maps to.
  EXPECT_EQ(GetFontData(dc.get(), 0, 0, nullptr, 0), before);  // a selected font maps again
  EXPECT_TRUE(RemoveFontResourceExA(copy.c_str(), FR_PRIVATE, nullptr));
  // The first removal took the registration away, so there is nothing left to remove.
  EXPECT_FALSE(RemoveFontResourceA(copy.c_str()));
  EXPECT_EQ(Resolve("DejaVu Sans"), system);

  // Through a resource file that names the font.
  std::string res = (dir / "doc.efr").string();
  ASSERT_TRUE(CreateScalableFontResourceA(1, res.c_str(), "doc.ttf", dir.string().c_str()));
  EXPECT_FALSE(CreateScalableFontResourceA(1, res.c_str(), "doc.ttf", dir.string().c_str()));  // exists
  EXPECT_EQ(AddFontResourceA(res.c_str()), 1);
  // The resource file leads to the font it names, so the path is that of doc.ttf and not of
  // doc.efr.
  EXPECT_EQ(Resolve("DejaVuSans"), copy);
  EXPECT_TRUE(RemoveFontResourceA(res.c_str()));
  // Another font copied under the same name later is that font, not the first.
  fs::copy_file(Resolve("Liberation Serif"), dir / "doc.ttf", fs::copy_options::overwrite_existing);
  ASSERT_EQ(AddFontResourceA(copy.c_str()), 1);
  DcPtr serif = DcWithFont("Liberation Serif", -12);
  // The path is the one used before with other contents. Data cached by path alone would still
  // give the size of the DejaVu file.
  EXPECT_EQ(GetFontData(serif.get(), 0, 0, nullptr, 0), fs::file_size(dir / "doc.ttf"));
  EXPECT_TRUE(RemoveFontResourceA(copy.c_str()));
  std::ofstream(dir / "readme.txt") << "not a font";
  EXPECT_FALSE(CreateScalableFontResourceA(1, (dir / "bad.efr").string().c_str(), "readme.txt", dir.string().c_str()));
  EXPECT_EQ(AddFontResourceA((dir / "readme.txt").string().c_str()), 0);
  EXPECT_EQ(AddFontResourceA((dir / "missing.ttf").string().c_str()), 0);
}

TEST(SystemFonts, RegistryStyleListWithAliases) {
  const auto& list = SystemFontList();
  ASSERT_FALSE(list.empty());
  // Returns the bare file name of the first entry with that display name. A missing entry gives an
  // empty string, so it shows up as a plain mismatch.
  auto find = [&](const std::string& name) -> std::string {
    for (const auto& e : list)
      if (e.name == name) return fs::path(e.file).filename().string();
    return {};
  };
  EXPECT_EQ(find("Arial (TrueType)"), "LiberationSans-Regular.ttf");
  EXPECT_EQ(find("Arial Bold (TrueType)"), "LiberationSans-Bold.ttf");
  EXPECT_EQ(find("Arial Italic (TrueType)"), "LiberationSans-Italic.ttf");
  EXPECT_EQ(find("Arial Bold Italic (TrueType)"), "LiberationSans-BoldItalic.ttf");
  EXPECT_EQ(find("Times New Roman (TrueType)"), "LiberationSerif-Regular.ttf");
  EXPECT_EQ(find("Courier New Bold (TrueType)"), "LiberationMono-Bold.ttf");
  EXPECT_EQ(find("Calibri (TrueType)"), "Carlito-Regular.ttf");
  EXPECT_EQ(find("Cambria Italic (TrueType)"), "Caladea-Italic.ttf");
  EXPECT_EQ(find("DejaVu Sans (TrueType)"), "DejaVuSans.ttf");
  EXPECT_EQ(find("DejaVu Sans Bold (TrueType)"), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(find("Liberation Sans (TrueType)"), "LiberationSans-Regular.ttf");
  // One installed face stands for the whole optional set, Tahoma included.
  if (HaveAliasFile("Wingdings")) {
    EXPECT_EQ(find("Wingdings (TrueType)"), "wingding.ttf");
    EXPECT_EQ(find("Tahoma Bold (TrueType)"), "tahomabd.ttf");
  }
  // A fixed order: by display name.
  for (size_t i = 1; i < list.size(); ++i) {
    std::string a = list[i - 1].name, b = list[i].name;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    // Strictly less, so two names that differ only in case would fail as duplicates.
    EXPECT_LT(a, b);
  }
  for (const auto& e : list) EXPECT_TRUE(fs::exists(e.file)) << e.name;
}

TEST(SystemFonts, PostscriptNameNamesOneFile) {
  // An empty result stays empty through filename(), so "" below means that no file was found.
  const auto file = [](const char* face) { return fs::path(PostscriptFaceFile(face)).filename().string(); };
  EXPECT_EQ(file("DejaVuSans-Oblique"), "DejaVuSans-Oblique.ttf");
  EXPECT_EQ(file("dejavusans oblique"), "DejaVuSans-Oblique.ttf");
  EXPECT_EQ(file("LiberationSerif-BoldItalic"), "LiberationSerif-BoldItalic.ttf");
  // A family name without a style gives the regular file.
  EXPECT_EQ(file("Liberation Serif"), "LiberationSerif-Regular.ttf");
  EXPECT_EQ(file("NoSuchFace-Bold"), "");
  EXPECT_EQ(file(""), "");
}
