// What the page movies of small documents made for the purpose show, through
// the real converter (the conversion driver with LibreOffice behind
// "Word.Application"): glyphs drawn at the document's em in every face,
// weight and slant; Symbol-font bullets of Word documents as the round
// bullet at the size of their text; and pages of another size than the
// publication's shown whole, scaled to fit and centred.
//
// The documents are converted once for the suite. Sizes are read from the
// movies' text records: a text height h (twips) draws an em of h · 1280 /
// 1024 twips (the fonts' outlines hold 1280 twips an em, the movie's em
// square is 1024), and a page movie has one point a pixel (20 twips).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/run_program.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"
#include "viewer/tests/visual/real_converter.h"

namespace {

namespace fs = std::filesystem;
using lw::test::FlatTextDocument;
using lw::test::kSymbolBulletListStyle;
using lw::test::kSymbolFontFace;
using lw::test::NewOfficeProfile;
using lw::test::OnPath;

// The em a text height of the movie draws, in points.
double EmPoints(int height) { return height * 1280.0 / 1024.0 / 20.0; }

// A glyph of a movie: its character, its origin and text height (twips), and
// its font's bold and italic flags.
using MovieGlyph = lwtest::PlacedGlyph;

struct Movie {
  bool read = false;
  std::string error;
  double width = 0, height = 0;  // points
  std::vector<MovieGlyph> glyphs;
};

Movie ReadMovie(const fs::path& swf) {
  Movie m;
  lwtest::SwfMovie movie;
  if (!lwtest::ReadSwfFile(swf, &movie, &m.error)) return m;
  m.width = movie.frame.xmax / 20.0;
  m.height = movie.frame.ymax / 20.0;
  m.glyphs = lwtest::PlacedGlyphs(movie);
  m.read = true;
  return m;
}

// The glyphs of a movie by line: glyphs whose baselines lie within two
// points of each other, top to bottom, each line left to right.
std::vector<std::vector<MovieGlyph>> Lines(const std::vector<MovieGlyph>& glyphs) {
  std::vector<MovieGlyph> sorted = glyphs;
  std::sort(sorted.begin(), sorted.end(), [](const MovieGlyph& a, const MovieGlyph& b) { return a.y < b.y; });
  std::vector<std::vector<MovieGlyph>> lines;
  for (const MovieGlyph& g : sorted) {
    if (lines.empty() || g.y - lines.back().front().y > 40) lines.emplace_back();
    lines.back().push_back(g);
  }
  for (auto& line : lines)
    std::sort(line.begin(), line.end(), [](const MovieGlyph& a, const MovieGlyph& b) { return a.x < b.x; });
  return lines;
}

// The lines as text, for a failure's message: baseline, text height, the
// characters.
std::string Describe(const std::vector<std::vector<MovieGlyph>>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += std::to_string(line.front().y) + " h" + std::to_string(line.front().height) + " x" +
           std::to_string(line.front().x) + ": ";
    for (const MovieGlyph& g : line) out += g.code < 0x80 ? std::string(1, static_cast<char>(g.code)) : "?";
    out += "\n";
  }
  return out;
}

const char* const kFaces[] = {"Liberation Serif", "Liberation Sans", "Liberation Mono"};
struct Style {
  const char* name;
  bool bold, italic;
};
const Style kStyles[] = {{"regular", false, false}, {"bold", true, false}, {"italic", false, true}};
const int kSizes[] = {8, 11, 26};

// One paragraph per face, style and size, in that order.
std::string FacesDocument() {
  std::string decls, styles, body;
  int n = 0;
  for (const char* face : kFaces) {
    decls += std::string("  <style:font-face style:name=\"") + face + "\" svg:font-family=\"'" + face + "'\"/>\n";
    for (const Style& style : kStyles) {
      for (int size : kSizes) {
        const std::string name = "P" + std::to_string(n++);
        styles += "  <style:style style:name=\"" + name + "\" style:family=\"paragraph\">\n"
                  "   <style:text-properties style:font-name=\"" + face + "\" fo:font-size=\"" +
                  std::to_string(size) + "pt\"" + (style.bold ? " fo:font-weight=\"bold\"" : "") +
                  (style.italic ? " fo:font-style=\"italic\"" : "") + "/>\n  </style:style>\n";
        body += "   <text:p text:style-name=\"" + name + "\">Hxgd " + std::to_string(size) + "</text:p>\n";
      }
    }
  }
  return FlatTextDocument(decls, styles, body);
}

// A bulleted list whose bullet is the Symbol font's bullet (U+F0B7), as
// Word documents have it, at 12 points and at 20.
std::string BulletDocument() {
  const std::string faces = std::string(kSymbolFontFace) +
                            R"(  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/>
)";
  const std::string styles = R"(  <style:style style:name="P12" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="P20" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="20pt"/>
  </style:style>
)" + std::string(kSymbolBulletListStyle);
  const std::string text = R"(   <text:list text:style-name="L1">
    <text:list-item><text:p text:style-name="P12">Apples</text:p></text:list-item>
    <text:list-item><text:p text:style-name="P12">Pears</text:p></text:list-item>
    <text:list-item><text:p text:style-name="P20">Figs</text:p></text:list-item>
   </text:list>
)";
  return FlatTextDocument(faces, styles, text);
}

// Four pages, 2 cm margins: A4 portrait, A4 landscape, A3 portrait and A4
// portrait again (the last page gives the publication its size). Each page
// has a line at its left margin and one set flush right.
constexpr const char* kSizesDocument =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\n"
    "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n"
    "\\sectd\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134\n"
    "\\pard\\f0\\fs24 Left portrait\\par\\pard\\qr Right portrait\\par\n"
    "\\sect\\sectd\\lndscpsxn\\pgwsxn16838\\pghsxn11906\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134\n"
    "\\pard\\f0\\fs24 Left landscape\\par\\pard\\qr Right landscape\\par\n"
    "\\sect\\sectd\\pgwsxn16838\\pghsxn23811\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134\n"
    "\\pard\\f0\\fs24 Left A3\\par\\pard\\qr Right A3\\par\n"
    "\\sect\\sectd\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134\n"
    "\\pard\\f0\\fs24 Left last\\par\\pard\\qr Right last\\par\n"
    "}\n";

class PageTextSlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"soffice"})
      if (!OnPath(program)) return;
    char dir[] = "/tmp/leafwright-page-text-XXXXXX";
    if (!mkdtemp(dir)) return;
    work_ = new fs::path(dir);
    const fs::path& w = *work_;
    std::ofstream(w / "faces.fodt") << FacesDocument();
    std::ofstream(w / "bullets.fodt") << BulletDocument();
    std::ofstream(w / "sizes.rtf") << kSizesDocument;
    // The bullet list as Word documents, written by LibreOffice.
    for (const char* format : {"doc", "docx"})
      lw::run_program({{"soffice", NewOfficeProfile(w / "profile"), "--headless", "--norestore", "--convert-to",
                        format, "--outdir", (w / "word").string(), (w / "bullets.fodt").string()},
                       (w / "soffice.log").string(),
                       ""},
                      std::chrono::seconds(300));
    lwvisual::RealConverter converter;
    if (!converter.Ready()) return;
    converted_ = new std::map<std::string, std::string>;
    for (const fs::path& document : {w / "faces.fodt", w / "word" / "bullets.doc", w / "word" / "bullets.docx",
                                    w / "sizes.rtf"}) {
      ConversionOptions options;
      options.thumbnails = FALSE;
      options.packageExe = FALSE;
      std::string messages;
      const std::string key = document.filename().string();
      const fs::path folder = w / "publication" / key;
      if (!fs::exists(document)) {
        (*converted_)[key] = "LibreOffice did not write it";
      } else if (!converter.Convert(document, folder, options, &messages)) {
        (*converted_)[key] = "the converter failed: " + messages;
      } else {
        (*converted_)[key] = "";
        // The movies stay in the test output, for the independent parser.
        const fs::path out = lwtest::TestOutputDir("viewer/page-text/" + key);
        for (const auto& e : fs::directory_iterator(folder / "Files"))
          if (e.path().extension() == ".swf")
            fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing);
      }
    }
  }
  static void TearDownTestSuite() {
    if (work_) {
      std::error_code ec;
      fs::remove_all(*work_, ec);
    }
    delete work_;
    delete converted_;
    work_ = nullptr;
    converted_ = nullptr;
  }
  void SetUp() override {
    if (!OnPath("soffice")) GTEST_SKIP() << "soffice is not installed";
    ASSERT_NE(converted_, nullptr) << "the word processor cannot be driven";
  }

  // Page n of a converted document; fails the test when there is none.
  static Movie Page(const std::string& key, int n) {
    Movie m;
    auto it = converted_->find(key);
    if (it == converted_->end() || !it->second.empty()) {
      m.error = key + ": " + (it == converted_->end() ? "not converted" : it->second);
      return m;
    }
    return ReadMovie(*work_ / "publication" / key / "Files" / (std::to_string(n) + ".swf"));
  }

  static fs::path* work_;
  static std::map<std::string, std::string>* converted_;
};

fs::path* PageTextSlow::work_ = nullptr;
std::map<std::string, std::string>* PageTextSlow::converted_ = nullptr;

// Every line's glyphs have the em of the line's size (within 2 %), and the
// font's weight and slant.
TEST_F(PageTextSlow, EveryFaceWeightAndSizeIsDrawnAtTheDocumentsEm) {
  const Movie movie = Page("faces.fodt", 1);
  ASSERT_TRUE(movie.read) << movie.error;
  const auto lines = Lines(movie.glyphs);
  ASSERT_EQ(lines.size(), std::size(kFaces) * std::size(kStyles) * std::size(kSizes)) << Describe(lines);
  size_t k = 0;
  for (const char* face : kFaces) {
    for (const Style& style : kStyles) {
      for (int size : kSizes) {
        SCOPED_TRACE(std::string(face) + " " + style.name + " " + std::to_string(size));
        const std::vector<MovieGlyph>& line = lines[k++];
        for (const MovieGlyph& g : line) {
          EXPECT_NEAR(EmPoints(g.height), size, size * 0.02) << "character " << g.code;
          EXPECT_EQ(g.bold, style.bold) << "character " << g.code;
          EXPECT_EQ(g.italic, style.italic) << "character " << g.code;
        }
      }
    }
  }
}

// The bullets of a Symbol-font list, in .doc and .docx: each the round
// bullet U+2022 before its item, at the em of the item's text.
TEST_F(PageTextSlow, SymbolBulletsAreRoundBulletsAtTheSizeOfTheirText) {
  for (const char* key : {"bullets.doc", "bullets.docx"}) {
    SCOPED_TRACE(key);
    const Movie movie = Page(key, 1);
    ASSERT_TRUE(movie.read) << movie.error;
    const auto lines = Lines(movie.glyphs);
    ASSERT_EQ(lines.size(), 3u) << Describe(lines);
    const int sizes[] = {12, 12, 20};
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_GE(lines[i].size(), 2u);
      const MovieGlyph& bullet = lines[i].front();
      EXPECT_EQ(bullet.code, 0x2022u) << "the round bullet first";
      // The bullet's em is its text's (Word gives the bullet the item's
      // size), the text's the document's.
      EXPECT_NEAR(EmPoints(lines[i][1].height), sizes[i], sizes[i] * 0.02);
      EXPECT_NEAR(EmPoints(bullet.height), sizes[i], sizes[i] * 0.05);
    }
  }
}

// Every page has the publication's size (the last page's, A4 portrait).
// The landscape and the A3 page are scaled to fit it whole and centred: the
// left line starts at the fitted left margin, the right line ends inside
// the page at the fitted right margin, and the text is scaled with them;
// the A4 pages are as they are.
TEST_F(PageTextSlow, PagesOfAnotherSizeAreFittedWhole) {
  const double mm = 72 / 25.4, margin = 20 * mm;
  const double W = 210 * mm, H = 297 * mm;
  struct Case {
    int page;
    double width, height;  // the page's own size, points
  } cases[] = {{1, W, H}, {2, H, W}, {3, 297 * mm, 420 * mm}, {4, W, H}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const Movie movie = Page("sizes.rtf", c.page);
    ASSERT_TRUE(movie.read) << movie.error;
    EXPECT_NEAR(movie.width, W, 1.0);
    EXPECT_NEAR(movie.height, H, 1.0);
    const double f = std::min(W / c.width, H / c.height);
    const double ox = (W - f * c.width) / 2, oy = (H - f * c.height) / 2;
    const auto lines = Lines(movie.glyphs);
    ASSERT_EQ(lines.size(), 2u) << Describe(lines);
    for (const auto& line : lines)
      for (const MovieGlyph& g : line) {
        EXPECT_NEAR(EmPoints(g.height), 12 * f, 12 * f * 0.03);
        EXPECT_GE(g.x / 20.0, ox + f * margin - 2);
        EXPECT_LE(g.x / 20.0, ox + f * (c.width - margin)) << "inside the right margin";
        EXPECT_GE(g.y / 20.0, oy + f * margin);
        EXPECT_LE(g.y / 20.0, oy + f * (c.height - margin));
      }
    // The left line at the left margin, the right line ending near the right.
    EXPECT_NEAR(lines[0].front().x / 20.0, ox + f * margin, 2.0) << Describe(lines);
    EXPECT_GT(lines[1].back().x / 20.0, ox + f * (c.width - margin) - 2 * 12 * f);
  }
}

}  // namespace
