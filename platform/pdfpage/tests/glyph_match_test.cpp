// Glyphs no character names, on small TrueType faces made here: an
// "installed" face with a square at A, a triangle at B, a diamond at no
// character (a joined form) and a box at .notdef, and the office's subset
// of it with its glyphs renumbered. Each code's glyph is held against the
// installed face's glyph of its character; where they differ the installed
// glyph of the same outline is found by its index. Then a page picture
// that draws such glyphs by index with their characters beside them, and
// damaged programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

#include "platform/metafile/emf_records.h"
#include "platform/pdfpage/fonts.h"
#include "platform/pdfpage/glyph_match.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"
#include "platform/pdfpage/tests/zone_records.h"
#include "testsupport/swf_reader.h"

// After the reader's own headers, which set up qpdf's pointers.
#include <qpdf/QPDF.hh>

namespace {

using lw::pdf::GlyphSource;
using lw::pdf::Mark;
using Contour = std::vector<std::pair<int, int>>;  // points on the curve, font units
using Glyph = std::vector<Contour>;

void Put16(std::string* s, uint32_t v) {
  s->push_back(char(v >> 8));
  s->push_back(char(v));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// A TrueType face of straight-edged glyphs (1000 units an em) with a
// Unicode map of `cmap` (character -> glyph).
std::string TinyFace(const std::vector<Glyph>& glyphs, const std::map<uint16_t, uint16_t>& cmap) {
  const uint16_t n = uint16_t(glyphs.size());
  std::string glyf, loca;
  int max_points = 0, max_contours = 0;
  for (const Glyph& g : glyphs) {
    Put32(&loca, uint32_t(glyf.size()));
    if (g.empty()) continue;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30), points = 0;
    for (const Contour& c : g)
      for (auto [x, y] : c) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ++points;
      }
    max_points = std::max(max_points, points);
    max_contours = std::max(max_contours, int(g.size()));
    Put16(&glyf, uint16_t(g.size()));
    for (int v : {x0, y0, x1, y1}) Put16(&glyf, uint16_t(int16_t(v)));
    int end = -1;
    for (const Contour& c : g) Put16(&glyf, uint16_t(end += int(c.size())));
    Put16(&glyf, 0);  // no instructions
    for (int i = 0; i < points; ++i) glyf.push_back(1);  // on the curve, 16-bit deltas
    int px = 0, py = 0;
    for (const Contour& c : g)
      for (auto [x, y] : c) Put16(&glyf, uint16_t(int16_t(x - px))), px = x;
    for (const Contour& c : g)
      for (auto [x, y] : c) Put16(&glyf, uint16_t(int16_t(y - py))), py = y;
    while (glyf.size() % 4) glyf.push_back(0);
  }
  Put32(&loca, uint32_t(glyf.size()));

  std::string head;
  Put32(&head, 0x00010000), Put32(&head, 0x00010000), Put32(&head, 0), Put32(&head, 0x5F0F3CF5);
  Put16(&head, 0), Put16(&head, 1000);
  for (int i = 0; i < 4; ++i) Put32(&head, 0);  // created, modified
  for (int v : {0, -200, 1000, 800}) Put16(&head, uint16_t(int16_t(v)));
  Put16(&head, 0), Put16(&head, 8), Put16(&head, 2), Put16(&head, 1), Put16(&head, 0);
  std::string hhea;
  Put32(&hhea, 0x00010000);
  for (int v : {800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0}) Put16(&hhea, uint16_t(int16_t(v)));
  Put16(&hhea, n);
  std::string maxp;
  Put32(&maxp, 0x00010000), Put16(&maxp, n), Put16(&maxp, uint16_t(max_points)), Put16(&maxp, uint16_t(max_contours));
  for (int v : {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) Put16(&maxp, uint16_t(v));
  std::string hmtx;
  for (uint16_t i = 0; i < n; ++i) Put16(&hmtx, 1000), Put16(&hmtx, 0);
  std::string post;
  Put32(&post, 0x00030000);
  for (int i = 0; i < 7; ++i) Put32(&post, 0);
  // cmap: one format 4 table, a segment per character and the last one.
  std::string sub;
  const uint16_t segments = uint16_t(cmap.size() + 1);
  uint16_t range = 2;
  uint16_t selector = 0;
  while (range * 2 <= segments * 2) range = uint16_t(range * 2), ++selector;
  Put16(&sub, 4), Put16(&sub, uint16_t(16 + 8 * segments)), Put16(&sub, 0);
  Put16(&sub, uint16_t(segments * 2)), Put16(&sub, range), Put16(&sub, selector), Put16(&sub, uint16_t(segments * 2 - range));
  for (auto [c, g] : cmap) Put16(&sub, c);
  Put16(&sub, 0xFFFF), Put16(&sub, 0);
  for (auto [c, g] : cmap) Put16(&sub, c);
  Put16(&sub, 0xFFFF);
  for (auto [c, g] : cmap) Put16(&sub, uint16_t(g - c));
  Put16(&sub, 1);
  for (uint16_t i = 0; i < segments; ++i) Put16(&sub, 0);
  std::string cmap_table;
  Put16(&cmap_table, 0), Put16(&cmap_table, 1), Put16(&cmap_table, 3), Put16(&cmap_table, 1), Put32(&cmap_table, 12);
  cmap_table += sub;

  const std::vector<std::pair<const char*, std::string*>> tables = {
      {"cmap", &cmap_table}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
      {"hmtx", &hmtx},       {"loca", &loca}, {"maxp", &maxp}, {"post", &post}};
  std::string font;
  Put32(&font, 0x00010000), Put16(&font, uint16_t(tables.size())), Put16(&font, 128), Put16(&font, 3), Put16(&font, 0);
  uint32_t offset = uint32_t(12 + 16 * tables.size());
  std::string body;
  for (auto [tag, data] : tables) {
    font += tag;
    Put32(&font, 0), Put32(&font, offset + uint32_t(body.size())), Put32(&font, uint32_t(data->size()));
    body += *data;
    while (body.size() % 4) body.push_back(0);
  }
  return font + body;
}

const Glyph kBox = {{{50, 0}, {50, 700}, {450, 700}, {450, 0}}, {{100, 50}, {400, 50}, {400, 650}, {100, 650}}};
const Glyph kSquare = {{{0, 0}, {0, 500}, {500, 500}, {500, 0}}};
const Glyph kTriangle = {{{0, 0}, {250, 600}, {500, 0}}};
const Glyph kDiamond = {{{250, 0}, {0, 300}, {250, 600}, {500, 300}}};

// The installed face: .notdef, A, B and a form no character names.
std::string InstalledFace() { return TinyFace({kBox, kSquare, kTriangle, kDiamond}, {{'A', 1}, {'B', 2}}); }

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = (lwtest::TestOutputDir("pdfpage/glyph_match") / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The office's subset, its glyphs renumbered (.notdef, the diamond, B), as
// the program of a two-byte font whose codes are its glyphs, or of a simple
// font that maps its codes A and B.
TEST(GlyphMatch, FindsTheInstalledGlyphOfTheEmbeddedOutline) {
  const std::string installed = WriteFile("installed.ttf", InstalledFace());
  const std::string subset = TinyFace({kBox, kDiamond, kTriangle}, {{'A', 1}, {'B', 2}});
  struct Case {
    const char* what;
    bool two_byte;
    std::vector<uint16_t> cid_to_gid;
    uint32_t code;
    std::u16string chars;
    int expected;
  };
  const Case cases[] = {
      {"a joined form drawn for A: the installed diamond", true, {}, 1, u"A", 3},
      {"B's own glyph", true, {}, 2, u"B", -1},
      {"the .notdef box for a character the face lacks", true, {}, 0, u"\uF028", 0},
      {"the form standing for two letters that join (lam-alef)", true, {}, 1, u"\u0644\u0627", 3},
      {"a ligature of letters that do not join: each drawn as itself", true, {}, 1, u"AB", -1},
      {"a code past the program's glyphs", true, {}, 9, u"A", -1},
      {"codes mapped to glyphs: B's own", true, {0, 2, 1}, 1, u"B", -1},
      {"codes mapped to glyphs: the diamond", true, {0, 2, 1}, 2, u"A", 3},
      {"a code past the map draws .notdef", true, {0, 2, 1}, 7, u"A", 0},
      {"a simple font's A drawn as the diamond", false, {}, 'A', u"A", 3},
      {"a simple font's B", false, {}, 'B', u"B", -1},
      {"a simple font's code its program lacks keeps its character", false, {}, 'Q', u"A", -1},
      {"a simple font's code neither has: the box", false, {}, 'Q', u"Q", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = GlyphSource::Make(subset, c.two_byte, c.cid_to_gid, installed, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->InstalledGlyph(c.code, c.chars), c.expected);
    // The answer is kept for the code.
    EXPECT_EQ(source->InstalledGlyph(c.code, c.chars), c.expected);
  }
}

// Text whose every glyph is its character's own reads no more than those
// glyphs: the installed face's glyphs are indexed only once a glyph differs.
TEST(GlyphMatch, IndexesTheInstalledFaceOnlyWhenAGlyphDiffers) {
  const std::string installed = WriteFile("installed-latin.ttf", InstalledFace());
  const std::string subset = TinyFace({kBox, kSquare, kTriangle}, {{'A', 1}, {'B', 2}});
  auto source = GlyphSource::Make(subset, true, {}, installed, 0);
  ASSERT_NE(source, nullptr);
  const size_t before = lw::pdf::IndexedInstalledFaces();
  EXPECT_EQ(source->InstalledGlyph(1, u"A"), -1);
  EXPECT_EQ(source->InstalledGlyph(2, u"B"), -1);
  EXPECT_EQ(lw::pdf::IndexedInstalledFaces(), before);
  EXPECT_EQ(source->InstalledGlyph(0, u"\uF028"), 0);
  EXPECT_EQ(lw::pdf::IndexedInstalledFaces(), before + 1);
}

// Damaged programs and faces: no source, or no glyph found, never a fault.
TEST(GlyphMatch, DamagedProgramsAndMissingFacesGiveNoGlyph) {
  const std::string installed = WriteFile("installed-damaged.ttf", InstalledFace());
  const std::string subset = TinyFace({kBox, kDiamond, kTriangle}, {{'A', 1}, {'B', 2}});
  EXPECT_EQ(GlyphSource::Make("", true, {}, installed, 0), nullptr);
  EXPECT_EQ(GlyphSource::Make("not a font at all", true, {}, installed, 0), nullptr);
  EXPECT_EQ(GlyphSource::Make(subset, true, {}, installed + ".missing", 0), nullptr);
  EXPECT_EQ(GlyphSource::Make(subset, true, {}, installed, 5), nullptr);
  EXPECT_EQ(GlyphSource::Make(subset, true, {}, "", 0), nullptr);
  // Cut short, or with its glyph data overwritten: whatever is read, each
  // code gives an answer.
  for (size_t cut : {subset.size() / 2, subset.size() - 8}) {
    auto source = GlyphSource::Make(subset.substr(0, cut), true, {}, installed, 0);
    if (source)
      for (uint32_t code : {0u, 1u, 2u, 70000u}) source->InstalledGlyph(code, u"A");
  }
  std::string scrambled = subset;
  for (size_t i = scrambled.size() - 60; i < scrambled.size(); ++i) scrambled[i] = char(0xFF ^ i);
  if (auto source = GlyphSource::Make(scrambled, true, {}, installed, 0))
    for (uint32_t code : {0u, 1u, 2u}) source->InstalledGlyph(code, u"A");
}

// A run whose middle glyph is drawn by its index: three records, the middle
// one of glyph indices (ETO_GLYPH_INDEX) after a comment that names its
// characters; the second character of that glyph is carried for the text
// only, and the advance runs on to the next drawn character.
TEST(GlyphMatch, PagePictureDrawsGlyphsByIndexWithTheirCharacters) {
  Mark m;
  m.kind = lw::pdf::MarkKind::kText;
  m.face = "Liberation Sans";
  m.em = 12 * pdftest::kUnits;
  m.chars = u"xLAy";
  m.glyphs = {Mark::kByCharacter, 7, Mark::kTextOnly, Mark::kByCharacter};
  for (int i = 0; i < 4; ++i) m.origins.push_back({1000.0 + 300 * i, 2000});
  m.end = {2200, 2000};
  m.box = {1000, 1500, 2200, 2100};
  const std::vector<uint8_t> emf = lw::pdf::RecordMarks({&m}, 0, 0, 21000, 29700);
  lw::pdf::ZonePicture picture{lw::pdf::WrapEmfInWmf(emf), 21000, 29700};
  pdftest::Records records;
  ASSERT_TRUE(pdftest::ReadRecords(picture, &records));
  const std::vector<size_t> texts = records.Of(EMR_EXTTEXTOUTW);
  ASSERT_EQ(texts.size(), 3u);
  struct Expect {
    std::u16string drawn;
    uint32_t options;
    std::vector<int32_t> dx;
  };
  const Expect expected[] = {{u"x", 0, {300}}, {u"\u0007", ETO_GLYPH_INDEX, {600}}, {u"y", 0, {300}}};
  for (size_t k = 0; k < 3; ++k) {
    const auto r = records.At<EMREXTTEXTOUTW>(texts[k]);
    EXPECT_EQ(r.emrtext.fOptions, expected[k].options) << k;
    ASSERT_EQ(r.emrtext.nChars, expected[k].drawn.size()) << k;
    for (size_t i = 0; i < expected[k].drawn.size(); ++i) {
      EXPECT_EQ(records.At<char16_t>(texts[k] + r.emrtext.offString + 2 * i), expected[k].drawn[i]) << k;
      EXPECT_EQ(records.At<int32_t>(texts[k] + r.emrtext.offDx + 4 * i), expected[k].dx[i]) << k;
    }
  }
  // The comment right before the glyph record names its character.
  const std::vector<size_t> comments = records.Of(EMR_GDICOMMENT);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_LT(comments[0], texts[1]);
  EXPECT_GT(comments[0], texts[0]);
  EXPECT_EQ(records.At<uint32_t>(comments[0] + 8), 6u);
  EXPECT_EQ(records.At<uint32_t>(comments[0] + 12), GLYPH_CHARS_COMMENT);
  EXPECT_EQ(records.At<char16_t>(comments[0] + 16), u'L');
}

// A PDF whose Type0 font embeds an installed face (DejaVu Sans) whole: the
// initial form of meem, which no character names, is drawn by its index
// where it starts a run, 'A' as itself; then the same font with its
// program cut short, which draws every character as itself.
TEST(GlyphMatch, APdfFontsGlyphsOfNoCharacterAreMarkedByTheirIndex) {
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu-core) are not installed";
  std::string program;
  {
    std::ifstream in(file, std::ios::binary);
    program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, file, 0, &face), 0);
  const unsigned meem = FT_Get_Char_Index(face, 0xFEE3), a = FT_Get_Char_Index(face, 'A');
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  ASSERT_NE(meem, 0u);
  ASSERT_NE(a, 0u);
  auto hex = [](unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return std::string(b);
  };
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "the whole program" : "the program cut short");
    const std::string embedded = whole ? program : program.substr(0, 4000);
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "2 beginbfchar <" + hex(meem) + "> <0645> <" + hex(a) + "> <0041> endbfchar\n"
                             "endcmap CMapName currentdict /CMap defineresource pop end end";
    std::vector<std::string> objects = {
        "",
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
        "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 600 >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /ItalicAngle 0 /FontFile2 9 0 R >>",
        "", ""};
    auto stream = [](const std::string& data) {
      return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    objects[4] = stream("BT /F1 12 Tf 100 700 Td <" + hex(meem) + hex(a) + "> Tj ET");
    objects[8] = stream(cmap);
    objects[9] = stream(embedded);
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets(objects.size(), 0);
    for (size_t i = 1; i < objects.size(); ++i) {
      offsets[i] = out.size();
      out += std::to_string(i) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < objects.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    lw::pdf::PdfPageReader reader;
    std::string error;
    ASSERT_TRUE(reader.OpenMemory(std::vector<uint8_t>(out.begin(), out.end()), &error)) << error;
    lw::pdf::PageContent content;
    ASSERT_TRUE(reader.ReadPage(0, &content));
    ASSERT_EQ(content.marks.size(), 1u);
    const Mark& m = content.marks[0];
    EXPECT_EQ(m.chars, u"\u0645A");
    if (whole)
      EXPECT_EQ(m.glyphs, (std::vector<int32_t>{int32_t(meem), Mark::kByCharacter}));
    else
      EXPECT_TRUE(m.glyphs.empty());
    if (!whole) continue;
    // A document's fonts read their programs while its budget lasts: a
    // program larger than what is left is not read, and uses it up.
    QPDF qpdf;
    qpdf.processMemoryFile("font", out.data(), out.size());
    QPDFObjectHandle dict = qpdf.getObjectByID(5, 0);
    size_t budget = embedded.size();
    EXPECT_NE(lw::pdf::LoadFont(dict, &budget)->glyphs, nullptr);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(lw::pdf::LoadFont(dict, &budget)->glyphs, nullptr);
    budget = embedded.size() - 1;
    EXPECT_EQ(lw::pdf::LoadFont(dict, &budget)->glyphs, nullptr);
    EXPECT_EQ(budget, 0u);
  }
}

}  // namespace
