// The system font table and font selection: matching order of FindFontFile,
// the loaded-font cache, the refused face and the device's failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pageconv/output/swf_output.h"
#include "pageconv/tests/output_test_device.h"
#include "platform/core/machine_profile.h"
#include "platform/gdi/font.h"
#include "testsupport/swf_reader.h"

using outputtest::Rec;

namespace {

class SwfOutputFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSwfOutputForTests();
    outputtest::ResetRecorder();
    SetSwfDeviceInit(&outputtest::RecordingDeviceInit);
  }
  void TearDown() override { ResetSwfOutputForTests(); }

  // Replaces the process table with these registrations.
  static void Register(const std::vector<std::pair<const char*, const char*>>& entries) {
    SystemFontTable& t = GetSystemFontTable();
    t.Clear();
    for (const auto& [name, file] : entries) t.Add(name, file);
    t.built = true;
  }
  static void RegisterArial() {
    Register({{"Arial (TrueType)", "/f/arial.ttf"},
              {"Arial Black (TrueType)", "/f/ariblk.ttf"},
              {"Arial Bold (TrueType)", "/f/arialbd.ttf"},
              {"Arial Bold Italic (TrueType)", "/f/arialbi.ttf"},
              {"Tahoma (TrueType)", "/f/tahoma.ttf"},
              {"Symbol (OpenType)", "/f/symbol.otf"},
              {"Symbol Sans (TrueType)", "/f/symsans.ttf"}});
  }
};

TEST_F(SwfOutputFontTest, FindFontFileMatchingOrder) {
  RegisterArial();
  struct Case {
    const char* face;
    int bold, italic;
    const char* file;  // empty: no match
    int index;
  } cases[] = {
      // The exact match wins over the later plain "arial black".
      {"Arial", 0, 0, "/f/arial.ttf", 0},
      {"ARIAL", 0, 0, "/f/arial.ttf", 0},
      {"Arial", 1, 0, "/f/arialbd.ttf", 2},
      {"Arial", 1, 1, "/f/arialbi.ttf", 3},
      // Italic alone with no plain italic registered: the first entry that
      // says "italic".
      {"Arial", 0, 1, "/f/arialbi.ttf", 3},
      {"Arial Black", 0, 0, "/f/ariblk.ttf", 1},
      // No bold Arial Black: the exact regular entry.
      {"Arial Black", 1, 0, "/f/ariblk.ttf", 1},
      // No exact match: the last plain entry that contains the face.
      {"ar", 0, 0, "/f/ariblk.ttf", 1},
      // Bold Tahoma with only the regular file registered.
      {"Tahoma", 1, 0, "/f/tahoma.ttf", 4},
      // "symbol (opentype)" keeps its suffix, so it is never the exact
      // match; the later plain entry is taken.
      {"Symbol", 0, 0, "/f/symsans.ttf", 6},
      {"Verdana", 0, 0, "", -1},
      // An empty face matches nothing (so the caller retries with Arial).
      {"", 0, 0, "", -1},
      {"", 1, 0, "", -1},
  };
  for (const Case& c : cases) {
    CString loaded = "untouched";
    int index = -1;
    CString file = FindFontFile(c.face, c.bold, c.italic, &loaded, &index);
    EXPECT_EQ(file, c.file) << c.face << " " << c.bold << c.italic;
    EXPECT_EQ(index, c.index) << c.face;
    // A found entry reports its loaded name (empty until loaded).
    EXPECT_EQ(loaded, c.index < 0 ? "untouched" : "") << c.face;
  }
}

// The registry lists a family's Bold Italic before its Italic: a request for
// one style takes the entry of exactly that style wherever it stands.
TEST_F(SwfOutputFontTest, SingleStylePrefersItsOwnEntry) {
  Register({{"Arial (TrueType)", "/f/arial.ttf"},
            {"Arial Bold Italic (TrueType)", "/f/arialbi.ttf"},
            {"Arial Bold (TrueType)", "/f/arialbd.ttf"},
            {"Arial Italic (TrueType)", "/f/ariali.ttf"}});
  EXPECT_EQ(FindFontFile("Arial", 0, 1, nullptr, nullptr), "/f/ariali.ttf");
  EXPECT_EQ(FindFontFile("Arial", 1, 0, nullptr, nullptr), "/f/arialbd.ttf");
  EXPECT_EQ(FindFontFile("Arial", 1, 1, nullptr, nullptr), "/f/arialbi.ttf");
  EXPECT_EQ(FindFontFile("Arial", 0, 0, nullptr, nullptr), "/f/arial.ttf");
}

TEST_F(SwfOutputFontTest, SelectFontLoadsOnceThenServesFromTheCache) {
  RegisterArial();
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  Rec().loadfontFamily = "Arial";

  EXPECT_EQ(out.SelectFont("Arial", 1, 0), 1);
  // A never-loaded entry passes an empty name; the device reports the family.
  const outputtest::Call* first = Rec().Last("loadfont");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "/f/arialbd.ttf|");
  EXPECT_EQ(first->args[0], 1);
  const SystemFontTable& t = GetSystemFontTable();
  EXPECT_EQ(t.loadedNames[2], "Arial");
  EXPECT_EQ(t.loadedStyles[2], 1);
  EXPECT_EQ(t.loadedStyles[0], 0xFFFF);
  EXPECT_EQ(out.m_currentFace, "Arial");

  // Second selection: the cached entry's file with the face as given, and
  // the current face stays as it was.
  out.m_currentFace = "Previous";
  EXPECT_EQ(out.SelectFont("arial", 1, 0), 1);
  EXPECT_EQ(Rec().Last("loadfont")->text, "/f/arialbd.ttf|arial");
  EXPECT_EQ(out.m_currentFace, "Previous");

  // Another style of the same face is not in the cache.
  EXPECT_EQ(out.SelectFont("Arial", 0, 0), 1);
  EXPECT_EQ(Rec().Last("loadfont")->text, "/f/arial.ttf|");
  EXPECT_EQ(t.loadedStyles[0], 0);
  out.EndPage();
}

TEST_F(SwfOutputFontTest, SelectFontRefusalsAndFailures) {
  RegisterArial();
  // The refused face is registered, so only the refusal keeps it out.
  GetSystemFontTable().Add("\xE5\xAE\x8B\xE4\xBD\x93 (TrueType)", "/f/simsun.ttc");
  GetSystemFontTable().Add("\xCB\xCE\xCC\xE5 (TrueType)", "/f/simsun936.ttc");
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  Rec().calls.clear();

  EXPECT_EQ(out.SelectFont("\xCB\xCE\xCC\xE5", 0, 0), 0);            // code page 936 bytes
  EXPECT_EQ(out.SelectFont("\xE5\xAE\x8B\xE4\xBD\x93", 0, 0), 0);    // UTF-8
  EXPECT_EQ(out.SelectFont("Verdana", 0, 0), 0);
  EXPECT_EQ(out.SelectFont("", 0, 0), 0);
  EXPECT_TRUE(Rec().calls.empty());

  // A file the device cannot load: still 1, and the entry stays unloaded,
  // so the next selection searches and tries the file again.
  Rec().loadfontResult = -1;
  EXPECT_EQ(out.SelectFont("Tahoma", 0, 0), 1);
  const SystemFontTable& t = GetSystemFontTable();
  EXPECT_TRUE(t.loadedNames[4].IsEmpty());
  EXPECT_EQ(t.loadedStyles[4], 0xFFFF);
  EXPECT_TRUE(out.m_currentFace.IsEmpty());
  EXPECT_EQ(out.SelectFont("Tahoma", 0, 0), 1);
  EXPECT_EQ(Rec().Count("loadfont"), 2);
  EXPECT_EQ(Rec().Last("loadfont")->text, "/f/tahoma.ttf|");

  // "Already loaded" (0) does not fill the entry either.
  Rec().loadfontResult = 0;
  EXPECT_EQ(out.SelectFont("Tahoma", 0, 0), 1);
  EXPECT_EQ(t.loadedStyles[4], 0xFFFF);
  out.EndPage();
}

TEST_F(SwfOutputFontTest, TableIsBuiltOnceFromThePlatformFontList) {
  ASSERT_FALSE(GetSystemFontTable().built);
  CSwfOutput first;
  const auto& list = lw::gdi::SystemFontList();
  SystemFontTable& t = GetSystemFontTable();
  ASSERT_TRUE(t.built);
  ASSERT_EQ(t.Size(), static_cast<int>(list.size()));
  for (int i = 0; i < t.Size(); ++i) {
    EXPECT_EQ(t.displayNames[i], list[i].name.c_str());
    EXPECT_EQ(t.filePaths[i], list[i].file.c_str());
    EXPECT_EQ(t.loadedStyles[i], 0xFFFF);
  }
  // A later controller keeps the table and what was loaded into it.
  t.loadedNames[0] = "kept";
  CSwfOutput second;
  EXPECT_EQ(GetSystemFontTable().loadedNames[0], "kept");
}

// Windows faces reach the free fonts through the platform's alias table.
// A family whose name starts like the face asked for is another font (its
// glyphs sit at other characters): the face's own family is taken whatever
// the order of the entries, and only a face that is no family's falls back
// to the entries that contain it.
TEST_F(SwfOutputFontTest, FamiliesThatStartAlikeAreOtherFonts) {
  Register({{"Noto Sans (TrueType)", "/f/NotoSans-Regular.ttf"},
            {"Noto Sans Adlam (TrueType)", "/f/NotoSansAdlam-Regular.ttf"},
            {"Noto Sans Adlam Bold (TrueType)", "/f/NotoSansAdlam-Bold.ttf"},
            {"Noto Sans Arabic Bold Italic (TrueType)", "/f/NotoSansArabic-BoldItalic.ttf"},
            {"Noto Sans Bold (TrueType)", "/f/NotoSans-Bold.ttf"},
            {"Noto Sans Display Italic (TrueType)", "/f/NotoSansDisplay-Italic.ttf"},
            {"Noto Sans Hebrew Bold (TrueType)", "/f/NotoSansHebrew-Bold.ttf"},
            {"Noto Sans Italic (TrueType)", "/f/NotoSans-Italic.ttf"}});
  struct Case {
    const char* face;
    int bold, italic;
    const char* file;
  } cases[] = {
      {"Noto Sans", 0, 0, "/f/NotoSans-Regular.ttf"},
      {"Noto Sans", 1, 0, "/f/NotoSans-Bold.ttf"},
      {"NotoSans", 0, 1, "/f/NotoSans-Italic.ttf"},
      // No bold italic of its own: the family's regular entry, not a
      // sibling's bold italic.
      {"Noto Sans", 1, 1, "/f/NotoSans-Regular.ttf"},
      {"Noto Sans Hebrew", 1, 0, "/f/NotoSansHebrew-Bold.ttf"},
      // No regular Noto Sans Hebrew: the family's only entry.
      {"Noto Sans Hebrew", 0, 0, "/f/NotoSansHebrew-Bold.ttf"},
      // No family of that name: the entries that contain it, as before.
      {"Noto Sans Ad", 1, 0, "/f/NotoSansAdlam-Bold.ttf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFontFile(c.face, c.bold, c.italic, nullptr, nullptr), c.file)
        << c.face << " bold " << c.bold << " italic " << c.italic;

  // The installed faces the word processor falls back to, among the sibling
  // families of fonts-noto-core.
  ASSERT_EQ(BuildFontTable(), 1);
  const Case installed[] = {
      {"Noto Sans", 1, 0, "NotoSans-Bold.ttf"},
      {"Noto Sans", 0, 0, "NotoSans-Regular.ttf"},
      {"Noto Sans", 1, 1, "NotoSans-BoldItalic.ttf"},
      {"Noto Serif", 1, 0, "NotoSerif-Bold.ttf"},
      {"DejaVu Sans", 1, 0, "DejaVuSans-Bold.ttf"},
      {"Liberation Sans", 1, 0, "LiberationSans-Bold.ttf"},
  };
  for (const Case& c : installed) {
    const CString file = FindFontFile(c.face, c.bold, c.italic, nullptr, nullptr);
    EXPECT_EQ(std::filesystem::path(file.str()).filename().string(), c.file)
        << c.face << " bold " << c.bold << " italic " << c.italic;
  }
}

TEST_F(SwfOutputFontTest, WindowsFacesFindTheirStandIns) {
  ASSERT_EQ(BuildFontTable(), 1);
  struct Case {
    const char* face;
    int bold, italic;
    const char* file;  // the file name expected
  } cases[] = {
      {"Arial", 0, 0, "LiberationSans-Regular.ttf"},
      {"Arial", 1, 0, "LiberationSans-Bold.ttf"},
      {"arial", 1, 1, "LiberationSans-BoldItalic.ttf"},
      // Italic alone takes the family's italic, not the bold italic that
      // sorts before it.
      {"Times New Roman", 0, 1, "LiberationSerif-Italic.ttf"},
      {"Arial", 0, 1, "LiberationSans-Italic.ttf"},
      {"Courier New", 1, 0, "LiberationMono-Bold.ttf"},
      {"Calibri", 0, 0, "Carlito-Regular.ttf"},
      {"Wingdings", 0, 0, "wingding.ttf"},
  };
  for (const Case& c : cases) {
    CString loaded;
    int index = -1;
    CString file = FindFontFile(c.face, c.bold, c.italic, &loaded, &index);
    EXPECT_EQ(std::filesystem::path(file.str()).filename().string(), c.file) << c.face;
  }
}

// Metafiles written by other programs name faces in PostScript form, without
// blanks ("LiberationSerif", "LiberationSans-Bold"): they find the family's
// files as the display name does, never another family's.
TEST_F(SwfOutputFontTest, PostscriptStyleFacesFindTheirFamily) {
  ASSERT_EQ(BuildFontTable(), 1);
  struct Case {
    const char* face;
    int bold, italic;
    const char* file;  // the file name expected; empty: no match
  } cases[] = {
      {"LiberationSerif", 0, 0, "LiberationSerif-Regular.ttf"},
      {"Liberation Serif", 0, 0, "LiberationSerif-Regular.ttf"},
      {"liberationserif", 1, 0, "LiberationSerif-Bold.ttf"},
      {"LiberationSerif", 0, 1, "LiberationSerif-Italic.ttf"},
      {"LiberationSans-Bold", 1, 0, "LiberationSans-Bold.ttf"},
      // The style in the name alone, the weight not asked for.
      {"LiberationSans-Bold", 0, 0, "LiberationSans-Bold.ttf"},
      {"Liberation-Mono", 0, 0, "LiberationMono-Regular.ttf"},
      // A PostScript name that no display name contains: its own file.
      {"DejaVuSans-Oblique", 0, 1, "DejaVuSans-Oblique.ttf"},
      {"DejaVuSans", 0, 0, "DejaVuSans.ttf"},
      {"NoSuchFaceAnywhere", 0, 0, ""},
      {"NoSuch-Face", 1, 1, ""},
  };
  for (const Case& c : cases) {
    int index = -1;
    const CString file = FindFontFile(c.face, c.bold, c.italic, nullptr, &index);
    EXPECT_EQ(std::filesystem::path(file.str()).filename().string(), c.file)
        << c.face << " bold " << c.bold << " italic " << c.italic;
    EXPECT_EQ(index < 0, *c.file == '\0') << c.face;
  }
}

// A face loaded under its family name is found again under its PostScript
// form: the second selection loads no other file.
TEST_F(SwfOutputFontTest, PostscriptFormReusesTheLoadedFamily) {
  Register({{"Liberation Serif (TrueType)", "/f/serif.ttf"}, {"Liberation Sans (TrueType)", "/f/sans.ttf"}});
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  Rec().loadfontFamily = "Liberation Serif";
  ASSERT_EQ(out.SelectFont("Liberation Serif", 0, 0), 1);
  EXPECT_EQ(Rec().Last("loadfont")->text, "/f/serif.ttf|");
  ASSERT_EQ(out.SelectFont("LiberationSerif", 0, 0), 1);
  EXPECT_EQ(Rec().Last("loadfont")->text, "/f/serif.ttf|LiberationSerif");
  out.EndPage();
}

// Through the real swf device: the second selection loads nothing, and a
// Wingdings selection makes the glyph rule apply.
TEST_F(SwfOutputFontTest, SecondSelectionLoadsNothingInTheSwfDevice) {
  SetSwfDeviceInit(&outputtest::LoggingSwfDeviceInit);
  std::filesystem::path file = lwtest::TestOutputDir("output_fonts_test") / "fonts_page.swf";
  CSwfOutput out;
  out.m_outputPath = file.string().c_str();
  out.m_contentWidth = 200;
  out.m_contentHeight = 100;
  out.BeginPage(nullptr, 200, 100, 0, 0);

  ASSERT_EQ(out.SelectFont("Arial", 0, 0), 1);
  ASSERT_EQ(Rec().calls.size(), 1u);
  EXPECT_EQ(Rec().calls[0].args[1], 1);  // loaded
  out.DrawGlyph('a', 100, 500, 240, 0, 0, 0, 0);
  ASSERT_EQ(out.SelectFont("Arial", 0, 0), 1);
  ASSERT_EQ(Rec().calls.size(), 2u);
  EXPECT_EQ(Rec().calls[1].args[1], 0);  // already loaded

  ASSERT_EQ(out.SelectFont("Wingdings", 0, 0), 1);
  EXPECT_EQ(Rec().calls.back().args[1], 1);
  EXPECT_EQ(out.m_currentFace.CompareNoCase("Wingdings"), 0);
  out.DrawGlyph(0xF04A, 400, 500, 240, 0, 0, 0, 0);
  out.EndPage();
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace

namespace {

// A face of a font collection is loaded as that face, not as the
// collection's first: Noto Sans CJK SC is face 2 of NotoSansCJK-Regular.ttc,
// whose face 0 is the Japanese design, and the device embeds the SC face.
TEST_F(SwfOutputFontTest, AFaceOfACollectionIsThatFace) {
  ASSERT_EQ(BuildFontTable(), 1);
  int index = -1;
  const CString file = FindFontFile("Noto Sans CJK SC", 0, 0, nullptr, &index);
  if (file.IsEmpty()) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  EXPECT_EQ(std::filesystem::path(file.str()).filename().string(), "NotoSansCJK-Regular.ttc");
  ASSERT_GE(index, 0);
  EXPECT_EQ(GetSystemFontTable().faceIndexes[index], 2);
  // The PostScript name finds the same face.
  int byPostscript = -1;
  EXPECT_EQ(FindFontFile("NotoSansCJKsc-Regular", 0, 0, nullptr, &byPostscript), file);
  EXPECT_EQ(byPostscript, index);

  SetSwfDeviceInit(&outputtest::LoggingSwfDeviceInit);
  CSwfOutput out;
  out.m_outputPath = (lwtest::TestOutputDir("output_fonts_test") / "collection_face.swf").string().c_str();
  out.m_contentWidth = 200;
  out.m_contentHeight = 100;
  out.BeginPage(nullptr, 200, 100, 0, 0);
  ASSERT_EQ(out.SelectFont("Noto Sans CJK SC", 0, 0), 1);
  EXPECT_EQ(out.m_currentFace, "Noto Sans CJK SC");
  ASSERT_EQ(out.SelectFont("Noto Sans CJK JP", 0, 0), 1);
  EXPECT_EQ(out.m_currentFace, "Noto Sans CJK JP");
  EXPECT_EQ(Rec().calls.back().args[1], 1) << "another face of the same file is another font";
  ASSERT_EQ(out.SelectFont("Noto Sans CJK SC", 0, 0), 1);
  EXPECT_EQ(Rec().calls.back().args[1], 0) << "the SC face, loaded already";
  out.EndPage();
}

}  // namespace
