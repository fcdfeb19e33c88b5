// Every script in every face the word processor falls back to here, as the
// office drew it: documents are laid out by LibreOffice into a PDF and
// converted by the real converter, and each page movie's text is held
// against the PDF's. The characters the PDF draws (from its fonts' ToUnicode
// maps) all reach the movie's text records, none lost and none added; and
// each glyph of the movie has the outline of the PDF's glyph of its
// character: the PDF embeds a subset of the very font file the office drew
// with, so the outlines are the same up to the movie's rounding.
//
// Documents: a table of faces (Noto Sans, DejaVu Sans, Liberation Serif and
// Sans, regular and bold) by scripts (Latin, Cyrillic with the Uzbek
// letters, Greek, Hebrew, Arabic, CJK), made here; and the Word documents of
// testsupport/documents/scripts.
// qpdf's shared pointers as the standard ones.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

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
#include "platform/core/utf.h"
#include "swfwriter/tags/font.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"
#include "viewer/tests/visual/real_converter.h"

namespace {

namespace fs = std::filesystem;
using lw::test::FlatTextDocument;
using lw::test::NewOfficeProfile;
using lw::test::OnPath;

// An outline as its contours, each a polyline of points along it, in ems,
// y upwards.
using Contour = std::vector<std::pair<double, double>>;
using Outline = std::vector<Contour>;

double SegmentDistance(std::pair<double, double> p, std::pair<double, double> a, std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second, len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.first - a.first - t * dx, p.second - a.second - t * dy);
}

// The largest distance from a point of either outline to the other's
// contours (the symmetric Hausdorff distance of the flattened outlines),
// ems.
double OutlineDistance(const Outline& a, const Outline& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : 1;
  auto oneWay = [](const Outline& from, const Outline& to) {
    double worst = 0;
    for (const Contour& c : from)
      for (const auto& p : c) {
        double best = 1e9;
        for (const Contour& d : to)
          for (size_t i = 0; i < d.size(); ++i) best = std::min(best, SegmentDistance(p, d[i], d[(i + 1) % d.size()]));
        worst = std::max(worst, best);
      }
    return worst;
  };
  return std::max(oneWay(a, b), oneWay(b, a));
}

// Flattens a quadratic segment or a line onto the last contour.
void Quad(Outline* out, double x0, double y0, double cx, double cy, double x1, double y1) {
  if (out->empty()) out->emplace_back();
  for (int k = 1; k <= 8; ++k) {
    const double t = k / 8.0, u = 1 - t;
    out->back().push_back({u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1});
  }
}
void Line(Outline* out, double, double, double x1, double y1) {
  if (out->empty()) out->emplace_back();
  out->back().push_back({x1, y1});
}
void Move(Outline* out, double x, double y) { out->push_back(Contour{{x, y}}); }

// ---------------------------------------------------------------------------
// The PDF's glyphs

struct PdfGlyph {
  std::u16string chars;  // from the font's ToUnicode map
  std::string font;      // BaseFont
  Outline outline;
};

// A font of the PDF: its ToUnicode map and its embedded program.
struct PdfFont {
  std::string name;
  bool twoByte = false;
  std::map<uint32_t, std::u16string> toUnicode;
  std::string program;  // FontFile2 or FontFile3 bytes
  FT_Face face = nullptr;
};

uint32_t HexCode(const std::string& hex) {
  uint32_t v = 0;
  for (char c : hex) v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  return v;
}
std::u16string HexUnits(const std::string& hex) {
  std::u16string out;
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) out.push_back(char16_t(HexCode(hex.substr(i, 4))));
  return out;
}

// The bfchar and bfrange entries of a ToUnicode CMap, the forms the office
// writes.
void ParseToUnicode(const std::string& cmap, std::map<uint32_t, std::u16string>* out) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < cmap.size();) {
    const char c = cmap[i];
    if (c == '<') {
      const size_t end = cmap.find('>', i);
      if (end == std::string::npos) break;
      tokens.push_back("<" + cmap.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < cmap.size() && std::isalnum(static_cast<unsigned char>(cmap[end]))) ++end;
      tokens.push_back(cmap.substr(i, end - i));
      i = end;
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "beginbfchar") {
      for (++i; i + 1 < tokens.size() && tokens[i][0] == '<'; i += 2)
        (*out)[HexCode(tokens[i].substr(1))] = HexUnits(tokens[i + 1].substr(1));
    } else if (tokens[i] == "beginbfrange") {
      for (++i; i + 2 < tokens.size() && tokens[i][0] == '<'; i += 3) {
        const uint32_t lo = HexCode(tokens[i].substr(1)), hi = HexCode(tokens[i + 1].substr(1));
        std::u16string u = HexUnits(tokens[i + 2].substr(1));
        for (uint32_t code = lo; code <= hi && code - lo < 65536 && !u.empty(); ++code, ++u.back()) (*out)[code] = u;
      }
    }
  }
}

std::string StreamBytes(QPDFObjectHandle stream) {
  if (!stream.isStream()) return {};
  auto buffer = stream.getStreamData(qpdf_dl_all);
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The outline of the glyph a code draws in an embedded program: the code
// looked up in each of the program's character maps (a symbol map holds it
// at U+F000 plus the code), in ems.
bool EmbeddedOutline(FT_Face face, uint32_t code, bool twoByte, Outline* out) {
  FT_UInt gid = twoByte ? code : 0;
  for (int m = 0; m < face->num_charmaps && gid == 0; ++m) {
    FT_Set_Charmap(face, face->charmaps[m]);
    gid = FT_Get_Char_Index(face, code);
    if (gid == 0) gid = FT_Get_Char_Index(face, 0xF000 + code);
  }
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  struct Walk {
    Outline* out;
    double em;
    double x = 0, y = 0;
  } walk{out, double(face->units_per_EM ? face->units_per_EM : 1000)};
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->x = to->x / w->em;
    w->y = to->y / w->em;
    Move(w->out, w->x, w->y);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    Line(w->out, w->x, w->y, to->x / w->em, to->y / w->em);
    w->x = to->x / w->em;
    w->y = to->y / w->em;
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    Quad(w->out, w->x, w->y, c->x / w->em, c->y / w->em, to->x / w->em, to->y / w->em);
    w->x = to->x / w->em;
    w->y = to->y / w->em;
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    const double x0 = w->x, y0 = w->y, x1 = to->x / w->em, y1 = to->y / w->em;
    if (w->out->empty()) w->out->emplace_back();
    for (int k = 1; k <= 8; ++k) {
      const double t = k / 8.0, u = 1 - t;
      w->out->back().push_back({u * u * u * x0 + 3 * u * u * t * c1->x / w->em + 3 * u * t * t * c2->x / w->em + t * t * t * x1,
                         u * u * u * y0 + 3 * u * u * t * c1->y / w->em + 3 * u * t * t * c2->y / w->em + t * t * t * y1});
    }
    w->x = x1;
    w->y = y1;
    return 0;
  };
  return FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) == 0;
}

// Collects the glyphs of text-showing operators, in the order drawn.
class TextCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  TextCollector(QPDFObjectHandle fonts, FT_Library library, std::map<std::string, std::unique_ptr<PdfFont>>* cache,
                std::vector<PdfGlyph>* out)
      : fonts_(fonts), library_(library), cache_(cache), out_(out) {}
  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "Tf" && !operands_.empty() && operands_[0].isName()) font_ = Font(operands_[0].getName());
    if ((op == "Tj" || op == "'" || op == "\"") && !operands_.empty()) Show(operands_.back());
    if (op == "TJ" && !operands_.empty() && operands_.back().isArray())
      for (QPDFObjectHandle item : operands_.back().getArrayAsVector()) Show(item);
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  PdfFont* Font(const std::string& name) {
    QPDFObjectHandle dict = fonts_.isDictionary() ? fonts_.getKey(name) : QPDFObjectHandle::newNull();
    if (!dict.isDictionary()) return nullptr;
    const std::string key = dict.getObjGen().unparse(' ');
    auto it = cache_->find(key);
    if (it != cache_->end()) return it->second.get();
    auto font = std::make_unique<PdfFont>();
    font->name = dict.getKey("/BaseFont").isName() ? dict.getKey("/BaseFont").getName() : "";
    QPDFObjectHandle descriptor = dict.getKey("/FontDescriptor");
    if (dict.getKey("/Subtype").isName() && dict.getKey("/Subtype").getName() == "/Type0") {
      font->twoByte = true;
      QPDFObjectHandle descendants = dict.getKey("/DescendantFonts");
      if (descendants.isArray() && descendants.getArrayNItems() > 0)
        descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
    }
    if (descriptor.isDictionary())
      for (const char* k : {"/FontFile2", "/FontFile3", "/FontFile"})
        if (font->program.empty()) font->program = StreamBytes(descriptor.getKey(k));
    ParseToUnicode(StreamBytes(dict.getKey("/ToUnicode")), &font->toUnicode);
    if (!font->program.empty())
      FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(font->program.data()),
                         static_cast<FT_Long>(font->program.size()), 0, &font->face);
    PdfFont* raw = font.get();
    (*cache_)[key] = std::move(font);
    return raw;
  }
  void Show(QPDFObjectHandle s) {
    if (!s.isString() || !font_) return;
    const std::string bytes = s.getStringValue();
    const size_t step = font_->twoByte ? 2 : 1;
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
      const uint32_t code = step == 2 ? (uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])) : uint8_t(bytes[i]);
      PdfGlyph g;
      auto u = font_->toUnicode.find(code);
      if (u != font_->toUnicode.end()) g.chars = u->second;
      g.font = font_->name;
      if (font_->face) EmbeddedOutline(font_->face, code, font_->twoByte, &g.outline);
      out_->push_back(std::move(g));
    }
  }

  QPDFObjectHandle fonts_;
  FT_Library library_;
  std::map<std::string, std::unique_ptr<PdfFont>>* cache_;
  std::vector<PdfGlyph>* out_;
  std::vector<QPDFObjectHandle> operands_;
  PdfFont* font_ = nullptr;
};

// Every page's glyphs, in the order drawn.
std::vector<std::vector<PdfGlyph>> PdfPages(const fs::path& pdf) {
  std::vector<std::vector<PdfGlyph>> pages;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return pages;
  {
    QPDF qpdf;
    qpdf.processFile(pdf.c_str());
    std::map<std::string, std::unique_ptr<PdfFont>> fonts;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
      pages.emplace_back();
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      TextCollector collector(resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull(),
                              library, &fonts, &pages.back());
      page.parseContents(&collector);
    }
    for (auto& [key, font] : fonts)
      if (font->face) FT_Done_Face(font->face);
  }
  FT_Done_FreeType(library);
  return pages;
}

// ---------------------------------------------------------------------------
// The movie's glyphs

struct MovieGlyph {
  uint32_t code = 0;
  Outline outline;
};

std::vector<MovieGlyph> MovieGlyphs(const fs::path& swf, std::string* error) {
  std::vector<MovieGlyph> out;
  lwtest::SwfMovie movie;
  if (!lwtest::ReadSwfFile(swf, &movie, error)) return out;
  std::map<uint16_t, lwtest::DefineFont2> fonts;
  for (const auto& tag : movie.tags)
    if (tag.code == 48) {
      lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(tag.body);
      fonts[font.id] = std::move(font);
    }
  for (const lwtest::PlacedGlyph& p : lwtest::PlacedGlyphs(movie)) {
    MovieGlyph g;
    g.code = p.code;
    const lwtest::DefineFont2& font = fonts[p.font_id];
    if (p.glyph < font.shapes.size()) {
      // Glyph shapes hold 1280 twips an em, y downwards.
      constexpr double em = 1280;
      double x = 0, y = 0;
      for (const lwtest::ShapeRecord& r : font.shapes[p.glyph].records) {
        if (r.kind == lwtest::ShapeRecord::StyleChange && (r.flags & 1)) {
          x = r.move_x;
          y = r.move_y;
          Move(&g.outline, x / em, -y / em);
        } else if (r.kind == lwtest::ShapeRecord::Straight) {
          Line(&g.outline, x / em, -y / em, (x + r.dx) / em, -(y + r.dy) / em);
          x += r.dx;
          y += r.dy;
        } else if (r.kind == lwtest::ShapeRecord::Curved) {
          const double cx = x + r.cdx, cy = y + r.cdy, ax = cx + r.adx, ay = cy + r.ady;
          Quad(&g.outline, x / em, -y / em, cx / em, -cy / em, ax / em, -ay / em);
          x = ax;
          y = ay;
        }
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The documents

const char* const kTableFaces[] = {"Noto Sans", "DejaVu Sans", "Liberation Serif", "Liberation Sans"};
struct Script {
  const char* name;
  const char* text;
};
const Script kScripts[] = {
    {"Latin", "Wavy Fjord quickly jumps"},
    {"Cyrillic", "Қўқон ғалла ҳаво Ўзбек Щука"},
    {"Greek", "Ελληνικά γράμματα"},
    {"Hebrew", "שלום (עולם) [א]"},
    {"Arabic", "مرحبا بالعالم لا"},
    {"CJK", "中文字体測試"},
};

// One paragraph per face, weight and script, in that order.
std::string TableDocument() {
  std::string decls, styles, body;
  int n = 0;
  for (const char* face : kTableFaces) {
    decls += std::string("  <style:font-face style:name=\"") + face + "\" svg:font-family=\"'" + face + "'\"/>\n";
    for (const bool bold : {false, true}) {
      const std::string name = "P" + std::to_string(n++);
      std::string props = "style:font-name=\"" + std::string(face) + "\" style:font-name-complex=\"" + face +
                          "\" style:font-name-asian=\"" + face + "\" fo:font-size=\"11pt\"";
      if (bold)
        props += " fo:font-weight=\"bold\" style:font-weight-complex=\"bold\" style:font-weight-asian=\"bold\"";
      styles += "  <style:style style:name=\"" + name + "\" style:family=\"paragraph\">\n"
                "   <style:text-properties " + props + "/>\n  </style:style>\n";
      for (const Script& script : kScripts)
        body += "   <text:p text:style-name=\"" + name + "\">" + script.text + "</text:p>\n";
    }
  }
  return FlatTextDocument(decls, styles, body);
}

// Characters whose glyph the movie does not yet draw as the PDF does, by
// document and range, with the reason; they are counted and shown, their
// outlines not judged. Their characters are still required. (None now: the
// glyphs no character names, joined Arabic forms, variant ideographs,
// mirrored brackets and the .notdef box, are drawn by their index.)
struct KnownShortfall {
  const char* document;  // null: every document
  char32_t first, last;
  const char* reason;
};
const std::vector<KnownShortfall> kShortfalls = {};
const KnownShortfall* Shortfall(const std::string& document, uint32_t code) {
  for (const KnownShortfall& s : kShortfalls)
    if ((!s.document || document == s.document) && code >= s.first && code <= s.last) return &s;
  return nullptr;
}

// A symbol font's character in the private-use area (U+F020..U+F0FF, as
// the PDF's map gives it) is the movie's Symbol character of its low byte.
uint32_t MovieCharacter(uint32_t c) {
  if (c >= 0xF020 && c <= 0xF0FF)
    if (const int u = swf_SymbolToUnicode(int(c - 0xF000))) return uint32_t(u);
  return c;
}

// Right-to-left text draws each bracket as its mirror, a glyph whose own
// character is the other bracket of the pair, which the movie's text keeps:
// the two brackets of a pair count as one.
uint32_t Pair(uint32_t c) {
  switch (c) {
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    case '>': return '<';
    default: return c;
  }
}

bool Blank(uint32_t c) { return c == ' ' || c == 0xA0 || c == 0 || c == '\t'; }

class ScriptGlyphsSlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("soffice")) return;
    char dir[] = "/tmp/leafwright-script-glyphs-XXXXXX";
    if (!mkdtemp(dir)) return;
    work_ = new fs::path(dir);
    const fs::path& w = *work_;
    fs::create_directories(w / "in");
    std::ofstream(w / "in" / "table.fodt") << TableDocument();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(LW_SOURCE_DIR) / "testsupport/documents/scripts", ec))
      if (e.path().extension() == ".docx") fs::copy_file(e.path(), w / "in" / e.path().filename());
    std::vector<std::string> convert = {"soffice", NewOfficeProfile(w / "profile"), "--headless", "--norestore",
                                        "--convert-to", "pdf", "--outdir", (w / "pdf").string()};
    for (const auto& e : fs::directory_iterator(w / "in")) {
      documents_.push_back(e.path().filename().string());
      convert.push_back(e.path().string());
    }
    std::sort(documents_.begin(), documents_.end());
    lw::run_program({convert, (w / "soffice.log").string(), ""}, std::chrono::seconds(300));
    lwvisual::RealConverter converter;
    if (!converter.Ready()) return;
    converted_ = new std::map<std::string, std::string>;
    for (const std::string& key : documents_) {
      ConversionOptions options;
      options.thumbnails = FALSE;
      options.packageExe = FALSE;
      std::string messages;
      const fs::path folder = w / "publication" / key;
      if (!converter.Convert(w / "in" / key, folder, options, &messages)) {
        (*converted_)[key] = "the converter failed: " + messages;
        continue;
      }
      (*converted_)[key] = "";
      const fs::path out = lwtest::TestOutputDir("viewer/script-glyphs/" + key);
      for (const auto& e : fs::directory_iterator(folder / "Files"))
        if (e.path().extension() == ".swf")
          fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing);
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
    documents_.clear();
  }
  void SetUp() override {
    if (!OnPath("soffice")) GTEST_SKIP() << "soffice is not installed";
    ASSERT_NE(converted_, nullptr) << "the word processor cannot be driven";
  }

  // Holds every page movie of a document against the PDF's page.
  static void Check(const std::string& key) {
    SCOPED_TRACE(key);
    auto it = converted_->find(key);
    ASSERT_TRUE(it != converted_->end() && it->second.empty()) << (it == converted_->end() ? "not converted" : it->second);
    const fs::path pdf = *work_ / "pdf" / (fs::path(key).stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << "LibreOffice wrote no PDF";
    const std::vector<std::vector<PdfGlyph>> pages = PdfPages(pdf);
    ASSERT_FALSE(pages.empty());
    std::map<const KnownShortfall*, int> shown;
    for (size_t n = 0; n < pages.size(); ++n) {
      SCOPED_TRACE("page " + std::to_string(n + 1));
      std::string error;
      const std::vector<MovieGlyph> movie =
          MovieGlyphs(*work_ / "publication" / key / "Files" / (std::to_string(n + 1) + ".swf"), &error);
      ASSERT_TRUE(error.empty()) << error;
      // The characters, as many of each as the PDF draws.
      std::map<uint32_t, int> balance;
      std::map<uint32_t, std::vector<const PdfGlyph*>> byChar;
      // A glyph of several characters (a ligature) is one glyph of the
      // movie, which its first character names.
      for (const PdfGlyph& g : pages[n])
        if (!g.chars.empty())
          if (const uint32_t c = Pair(MovieCharacter(g.chars[0])); !Blank(c)) {
            ++balance[c];
            byChar[c].push_back(&g);
          }
      for (const MovieGlyph& g : movie)
        if (!Blank(MovieCharacter(g.code))) --balance[Pair(MovieCharacter(g.code))];
      std::string lost, added;
      for (const auto& [c, d] : balance) {
        const std::string ch = lw::utf16_to_utf8(std::u16string(1, char16_t(c)));
        if (d > 0) lost += ch + " x" + std::to_string(d) + "  ";
        if (d < 0) added += ch + " x" + std::to_string(-d) + "  ";
      }
      EXPECT_TRUE(lost.empty() && added.empty()) << "lost: " << lost << "\nadded: " << added;
      // Each glyph's outline is the PDF's glyph of its character.
      for (const MovieGlyph& g : movie) {
        auto pdfGlyphs = byChar.find(Pair(MovieCharacter(g.code)));
        if (Blank(MovieCharacter(g.code)) || pdfGlyphs == byChar.end()) continue;
        double best = 1;
        std::string fonts;
        for (const PdfGlyph* p : pdfGlyphs->second) {
          best = std::min(best, OutlineDistance(g.outline, p->outline));
          if (fonts.find(p->font) == std::string::npos) fonts += p->font + " ";
        }
        if (const KnownShortfall* s = Shortfall(key, g.code); s && best > 0.03) {
          ++shown[s];
          continue;
        }
        EXPECT_LE(best, 0.03) << "the glyph of U+" << std::hex << g.code << " ("
                              << lw::utf16_to_utf8(std::u16string(1, char16_t(g.code)))
                              << ") is not the PDF's, in " << fonts;
      }
    }
    for (const auto& [s, count] : shown)
      std::printf("%s: %d glyphs not judged: %s\n", key.c_str(), count, s->reason);
  }

  static fs::path* work_;
  static std::map<std::string, std::string>* converted_;
  static std::vector<std::string> documents_;
};

fs::path* ScriptGlyphsSlow::work_ = nullptr;
std::map<std::string, std::string>* ScriptGlyphsSlow::converted_ = nullptr;
std::vector<std::string> ScriptGlyphsSlow::documents_;

// The table of faces and scripts: Noto Sans bold is drawn from its own file
// (a sibling family that starts alike has other glyphs at its characters),
// and every script's letters reach the movie in the PDF's outlines.
TEST_F(ScriptGlyphsSlow, EveryFaceAndScriptDrawsThePdfsGlyphs) { Check("table.fodt"); }

// The Word documents of the fixtures: headings the office lays out in Noto
// Sans Bold, a Hebrew paragraph, Uzbek Cyrillic letters in body, table, link
// and heading, and Wingdings and Symbol characters.
TEST_F(ScriptGlyphsSlow, FixtureDocumentsDrawThePdfsGlyphs) {
  for (const char* key : {"noto-bold-headings.docx", "hebrew.docx", "uzbek-cyrillic.docx", "symbol-fonts.docx"})
    Check(key);
}

}  // namespace
