/*
 * Checks how fonts are found and sized: from memory, from files, from a LOGFONT and from the font
 * selected in a device context. Expected sizes are worked out independently with FreeType, and
 * caching is observed through a registration counter that is compared with a baseline. The tests
 * depend on installed fonts; those that read DejaVu Sans themselves skip when it is absent.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <vector>

#include "platform/core/whole_file.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"
#include "platform/gdiplus/font.h"
#include "platform/gdiplus/image_io.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

namespace {
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the face name
// stays terminated even when it is cut short.
LOGFONTA LogFont(const char* face, LONG height, LONG weight = FW_NORMAL) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}
}  // namespace

class FontTest : public GdiplusTest {};

TEST_F(FontTest, PrivateCollectionFromMemory) {
  std::vector<uint8_t> bytes;
  if (!lw::read_whole_file(kDejaVu, &bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  PrivateFontCollection fonts;
  EXPECT_EQ(fonts.GetFamilyCount(), 0);
  ASSERT_EQ(fonts.AddMemoryFont(bytes.data(), static_cast<INT>(bytes.size())), Ok);
  ASSERT_EQ(fonts.AddMemoryFont(bytes.data(), static_cast<INT>(bytes.size())), Ok);  // same family once
  ASSERT_EQ(fonts.GetFamilyCount(), 1);
  // There is room for two families, so a duplicate left by the second AddMemoryFont could show up
  // in found.
  FontFamily families[2];
  INT found = 0;
  ASSERT_EQ(fonts.GetFamilies(2, families, &found), Ok);
  ASSERT_EQ(found, 1);
  WCHAR name[LF_FACESIZE];
  families[0].GetFamilyName(name);
  EXPECT_EQ(std::u16string(name), u"DejaVu Sans");

  FontFamily byName(u"dejavu sans", &fonts);  // without regard to case
  EXPECT_TRUE(byName.IsAvailable());
  Font font(&byName, 12.5f, FontStyleBold, UnitPixel);
  EXPECT_TRUE(font.IsAvailable());
  EXPECT_EQ(font.GetSize(), 12.5f);
  EXPECT_EQ(font.GetStyle(), FontStyleBold);

  FontFamily missing(u"Not Here", &fonts);
  EXPECT_FALSE(missing.IsAvailable());
  EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);

  const char junk[64] = "definitely not a font";
  // Refused memory data reports FileNotFound although no file is involved, and the family added
  // before must still be there.
  EXPECT_EQ(fonts.AddMemoryFont(junk, sizeof(junk)), FileNotFound);
  EXPECT_EQ(fonts.GetFamilyCount(), 1);
}

// A font from a LOGFONT must resolve to a scalable font; a negative height
// is the em height, a positive one the cell height.
TEST_F(FontTest, FromLogFont) {
  HDC dc = GetDC(nullptr);
  const LOGFONTA arial = LogFont("Arial", -16);
  Font a(dc, &arial);
  ASSERT_TRUE(a.IsAvailable());
  EXPECT_EQ(a.GetSize(), 16.0f);
  EXPECT_EQ(a.GetUnit(), UnitWorld);
  FontFamily family;
  a.GetFamily(&family);
  // Arial is served by a substitute, and the family reports the name of the face really used, not
  // the one asked for.
  EXPECT_EQ(family.Name(), u"Liberation Sans");

  const LOGFONTA cell = LogFont("Liberation Sans", 20, FW_BOLD);
  Font c(dc, &cell);
  ASSERT_TRUE(c.IsAvailable());
  EXPECT_TRUE(c.GetStyle() & FontStyleBold);
  detail::SystemFace face;
  ASSERT_TRUE(detail::ResolveSystemFace(u"Liberation Sans", FontStyleBold, &face));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face ft;
  ASSERT_EQ(FT_New_Face(lib, face.path.c_str(), face.index, &ft), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  ASSERT_TRUE(os2);
  // The height of 20 covers the whole cell, which is usWinAscent + usWinDescent in font units, so
  // the em size is smaller by units_per_EM over that sum. For example, 2048 units per em and a
  // cell of 2560 units would give 20 * 2048 / 2560 = 16.
  const REAL expected = static_cast<REAL>(20.0 * ft->units_per_EM / (os2->usWinAscent + os2->usWinDescent));
  // The os2 table belongs to the face, so the expected size has to be computed before this call;
  // the face in turn goes before its library.
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  EXPECT_FLOAT_EQ(c.GetSize(), expected);

  const LOGFONTA unknown = LogFont("No Such Face 123", -12);
  Font u(dc, &unknown);
  EXPECT_FALSE(u.IsAvailable());
  EXPECT_EQ(u.GetLastStatus(), NotTrueTypeFont);

  // From the font selected in a device context.
  const LOGFONTA courier = LogFont("Courier New", -12);
  HFONT hfont = CreateFontIndirectA(&courier);
  HGDIOBJ old = SelectObject(dc, hfont);
  Font selected(dc);
  EXPECT_TRUE(selected.IsAvailable());
  selected.GetFamily(&family);
  EXPECT_EQ(family.Name(), u"Liberation Mono");
  // The earlier font is selected back first, because a GDI font should not be deleted while a
  // device context still has it selected.
  SelectObject(dc, old);
  DeleteObject(hfont);
  ReleaseDC(nullptr, dc);
}

// A font file is read and its faces found once per process: collections
// refer to those bytes, a file a collection holds adds nothing, and only a
// file changed since is read again. Sizing fonts from LOGFONTs reads each
// system face's tables once too.
TEST_F(FontTest, FontFilesAreRegisteredOnce) {
  std::vector<uint8_t> bytes;
  if (!lw::read_whole_file(kDejaVu, &bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  const std::string path = OutputPath("registered.ttf");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::u16string wide(path.begin(), path.end());
  // Clears what earlier tests registered. The counter is then read as a baseline, so the checks
  // below count only this test's registrations.
  detail::ResetFontFilesForTests();
  const size_t start = detail::FontFileRegistrations();
  {
    PrivateFontCollection first, second;
    ASSERT_EQ(first.AddFontFile(wide.c_str()), Ok);
    ASSERT_EQ(first.AddFontFile(wide.c_str()), Ok);
    ASSERT_EQ(second.AddFontFile(wide.c_str()), Ok);
    // Three adds across two collections cost one registration: the repeat in first and the add in
    // second both reuse it.
    EXPECT_EQ(detail::FontFileRegistrations(), start + 1);
    EXPECT_EQ(first.GetFamilyCount(), 1);
    FontFamily family(u"DejaVu Sans", &second);
    EXPECT_TRUE(family.IsAvailable());
    // Registering an unchanged file directly gives equal results both times and does not move the
    // counter.
    EXPECT_EQ(detail::RegisterFontFile(path), detail::RegisterFontFile(path));
    EXPECT_EQ(detail::FontFileRegistrations(), start + 1);
  }
  // Another file under the same name: read anew.
  {
    // Writing half the bytes under the same path changes the size as well as the content, so the
    // earlier registration no longer describes the file.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
    std::fclose(f);
  }
  PrivateFontCollection third;
  EXPECT_EQ(third.AddFontFile(wide.c_str()), FileNotFound);  // half a font has no face
  EXPECT_EQ(third.AddFontFile(wide.c_str()), FileNotFound);
  // One registration for the whole file and one for the half file. The second failed add did not
  // count again, so a file without a face is remembered too.
  EXPECT_EQ(detail::FontFileRegistrations(), start + 2);
  EXPECT_EQ(third.AddFontFile(u"/nonexistent/font.ttf"), FileNotFound);
  // A path that cannot be opened fails without counting as a registration.
  EXPECT_EQ(detail::FontFileRegistrations(), start + 2);
  std::remove(path.c_str());

  HDC dc = GetDC(nullptr);
  const LOGFONTA arial = LogFont("Arial", -16);
  Font a(dc, &arial);
  ASSERT_TRUE(a.IsAvailable());
  // Read after the first Arial font, since making that one may itself register files; only the
  // repeats must leave the counter still.
  const size_t afterFirst = detail::FontFileRegistrations();
  for (int i = 0; i < 3; ++i) {
    Font again(dc, &arial);
    EXPECT_TRUE(again.IsAvailable());
    EXPECT_EQ(again.GetSize(), a.GetSize());
  }
  EXPECT_EQ(detail::FontFileRegistrations(), afterFirst);
  ReleaseDC(nullptr, dc);
}
