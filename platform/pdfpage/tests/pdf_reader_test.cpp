// The page reader on small PDFs made here: text with kerning and a
// ligature through ToUnicode in a subset face, invisible text, clips, a
// picture with a soft mask under a constant alpha, axial and radial
// shadings, a tiling pattern, a form with its matrix and box, an even-odd
// fill, each checked in its marks or the records of the page picture it
// becomes; shadings and fills inside a clip path of letters; transparent
// fills kept transparent, transparent text and strokes laid over what they
// cover; and damaged or hostile files, which are refused or read in part
// without a fault, what was skipped told beside the page. Then the office's
// own PDF of gradient and transparent text.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/run_program.h"

#include "platform/core/utf.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"
#include "platform/pdfpage/tests/zone_records.h"
#include "testsupport/office_tools.h"
#include "testsupport/test_folder.h"

namespace {

using lw::pdf::Box;
using lw::pdf::Color;
using lw::pdf::MakePageZones;
using lw::pdf::Mark;
using lw::pdf::MarkKind;
using lw::pdf::PageContent;
using lw::pdf::PageFrame;
using lw::pdf::PageZoneInfo;
using lw::pdf::PageZones;
using lw::pdf::PdfPageReader;
using lw::pdf::Point;
using lw::pdf::Zone;
using lw::pdf::ZonePicture;

using pdftest::kUnits;
using pdftest::Picture;
using pdftest::ReadRecords;
using pdftest::Records;

// A PDF of numbered objects (1 the catalog, 2 the page tree, 3 the page
// unless the test says otherwise), with its cross-reference table.
class PdfBuilder {
 public:
  void Object(int number, const std::string& body) {
    if (objects_.size() <= size_t(number)) objects_.resize(size_t(number) + 1);
    objects_[size_t(number)] = body;
  }
  void Stream(int number, const std::string& dict, const std::string& data) {
    Object(number, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                       "\nendstream");
  }
  // The usual three objects around a page of the content in object 4.
  void Page(const std::string& resources, double width = 612, double height = 792) {
    Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(width) + " " + Num(height) +
                  "] /Contents 4 0 R /Resources " + resources + " >>");
  }
  std::vector<uint8_t> Bytes() const {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets(objects_.size(), 0);
    for (size_t i = 1; i < objects_.size(); ++i) {
      if (objects_[i].empty()) continue;
      offsets[i] = out.size();
      out += std::to_string(i) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects_.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < objects_.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof(line), "%010zu 00000 %c \n", offsets[i], objects_[i].empty() ? 'f' : 'n');
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
  }
  static std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof(b), "%g", v);
    return b;
  }

 private:
  std::vector<std::string> objects_;
};

bool ReadFirstPage(const std::vector<uint8_t>& pdf, PageContent* content) {
  PdfPageReader reader;
  std::string error;
  if (!reader.OpenMemory(pdf, &error)) return false;
  return reader.ReadPage(0, content);
}

// The zones of a page whose whole content is the body: no header, no
// footer, margins 0.
PageZones BodyPage(const PageContent& content) {
  PageFrame frame;
  frame.width = float(content.width / kUnits);
  frame.height = float(content.height / kUnits);
  PageZones zones;
  MakePageZones(content, frame, PageZoneInfo(), &zones);
  return zones;
}


// A simple TrueType subset: code 1 is "A" (500 units wide), code 2 the
// ligature "fi" (600), code 3 a blank (250).
const char kFontObjects[] =
    "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSerif-Bold /FirstChar 1 /LastChar 3 "
    "/Widths [500 600 250] /FontDescriptor 6 0 R /ToUnicode 7 0 R >>";
const char kToUnicode[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "2 beginbfchar <01> <0041> <02> <00660069> endbfchar\n"
    "1 beginbfrange <03> <03> <0020> endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end";

// A page of text in that face: the content stream given, the font as F1.
std::vector<uint8_t> TextPdf(const std::string& stream) {
  PdfBuilder pdf;
  pdf.Page("<< /Font << /F1 5 0 R >> >>");
  pdf.Stream(4, "", stream);
  pdf.Object(5, kFontObjects);
  pdf.Object(6, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSerif-Bold /Flags 32 /ItalicAngle 0 >>");
  pdf.Stream(7, "", kToUnicode);
  return pdf.Bytes();
}

TEST(PdfReaderTest, TextRunsKeepTheFaceTheEmAndThePositionsOfTheirCharacters) {
  // "A", kerned 500/1000 em apart from the ligature, then "A" and a blank.
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(TextPdf("BT /F1 12 Tf 1 0 0 1 100 700 Tm [<01> -500 <02> <0103>] TJ ET"), &content));
  ASSERT_EQ(content.marks.size(), 1u);
  const PageZones page = BodyPage(content);
  Records r;
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kBody), &r));

  const auto fonts = r.Of(EMR_EXTCREATEFONTINDIRECTW);
  ASSERT_EQ(fonts.size(), 1u);
  const LOGFONTW lf = r.At<LOGFONTW>(fonts[0] + 12);
  EXPECT_EQ(lw::utf16_to_utf8(std::u16string(lf.lfFaceName)), "LiberationSerif");
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfHeight, -int32_t(std::lround(12 * kUnits)));  // the em, not the cell

  const auto texts = r.Of(EMR_EXTTEXTOUTW);
  ASSERT_EQ(texts.size(), 1u);
  const auto t = r.At<EMREXTTEXTOUTW>(texts[0]);
  ASSERT_EQ(t.emrtext.nChars, 5u);
  std::u16string chars(5, u'\0');
  std::memcpy(chars.data(), r.emf.data() + texts[0] + t.emrtext.offString, 10);
  EXPECT_EQ(chars, u"AfiA ");
  // Where each character stands, in points from the page's left: the
  // ligature's two characters share its advance.
  const double x[] = {100, 100 + 6 + 6, 100 + 12 + 3.6, 100 + 12 + 7.2, 100 + 12 + 7.2 + 6, 100 + 12 + 7.2 + 6 + 3};
  auto at = [&](int i) { return int32_t(std::lround(x[i] * kUnits)); };
  EXPECT_EQ(t.emrtext.ptlReference.x, at(0));
  EXPECT_EQ(t.emrtext.ptlReference.y, int32_t(std::lround((792 - 700) * kUnits)));
  for (int i = 0; i < 5; ++i) {
    int32_t dx;
    std::memcpy(&dx, r.emf.data() + texts[0] + t.emrtext.offDx + 4 * size_t(i), 4);
    EXPECT_EQ(dx, at(i + 1) - at(i)) << "character " << i;
  }
}

// Turned text (a chart's slanted labels) gives a font turned as much, each
// character at its place along the turned baseline; condensed or stretched
// text (by its matrix or its horizontal scaling) a font of that width.
TEST(PdfReaderTest, TurnedAndCondensedTextGiveTheFontsEscapementAndWidth) {
  // The face's own average character width at the em, from the face itself.
  double average = 0;
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-2048, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"LiberationSerif");
    ASSERT_TRUE(dc && font);
    SelectObject(dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    average = tm.tmAveCharWidth / 2048.0;
    DeleteDC(dc);
    DeleteObject(font);
  }
  const double em = std::lround(12 * kUnits);
  struct Case {
    const char* text;
    int32_t escapement;  // tenths of a degree
    double width;        // against the face's own; 0: the font gives none
  } cases[] = {
      {"1 0 0 1 100 300 Tm", 0, 0},
      {"0.7071 0.7071 -0.7071 0.7071 100 300 Tm", 450, 0},
      {"0 1 -1 0 100 300 Tm", 900, 0},
      {"0.7071 -0.7071 0.7071 0.7071 100 300 Tm", 3150, 0},
      {"0.75 0 0 1 100 300 Tm", 0, 0.75},
      {"75 Tz 1 0 0 1 100 300 Tm", 0, 0.75},
      {"1.3 0 0 1 100 300 Tm", 0, 1.3},
      {"0 0.75 -1 0 100 300 Tm", 900, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PageContent content;
    ASSERT_TRUE(ReadFirstPage(TextPdf(std::string("BT /F1 12 Tf ") + c.text + " <010101> Tj ET"), &content));
    ASSERT_EQ(content.marks.size(), 1u);
    Records r;
    ASSERT_TRUE(ReadRecords(Picture(BodyPage(content), Zone::kBody), &r));
    const auto fonts = r.Of(EMR_EXTCREATEFONTINDIRECTW);
    ASSERT_EQ(fonts.size(), 1u);
    const LOGFONTW lf = r.At<LOGFONTW>(fonts[0] + 12);
    EXPECT_EQ(lf.lfHeight, -int32_t(em));
    EXPECT_EQ(lf.lfEscapement, c.escapement);
    EXPECT_EQ(lf.lfOrientation, c.escapement);
    if (c.width == 0) {
      EXPECT_EQ(lf.lfWidth, 0);
    } else {
      EXPECT_NEAR(lf.lfWidth, c.width * average * em, 0.5);
    }
    // The three characters stand 6 points apart along the baseline.
    const auto texts = r.Of(EMR_EXTTEXTOUTW);
    ASSERT_FALSE(texts.empty());
    const double turn = c.escapement * M_PI / 1800, advance = 6 * (c.width ? c.width : 1);
    for (size_t k = 0; k < texts.size(); ++k) {
      const auto t = r.At<EMREXTTEXTOUTW>(texts[k]);
      if (c.escapement != 0) {
        ASSERT_EQ(t.emrtext.nChars, 1u);
      }
      const double along = k * advance * kUnits;
      EXPECT_NEAR(t.emrtext.ptlReference.x, 100 * kUnits + along * std::cos(turn), 1.0);
      EXPECT_NEAR(t.emrtext.ptlReference.y, (792 - 300) * kUnits - along * std::sin(turn), 1.0);
    }
  }
}

TEST(PdfReaderTest, FaceNamesLoseTheirSubsetPrefixAndGiveTheirStyle) {
  struct Case {
    const char* name;
    const char* face;
    int weight;
    bool italic;
  } cases[] = {
      {"/ABCDEF+LiberationSerif-Bold", "LiberationSerif", 700, false},
      {"/QWERTY+Carlito-BoldItalic", "Carlito", 700, true},
      {"/DejaVuSans-Oblique", "DejaVuSans", 400, true},
      {"LiberationSans", "LiberationSans", 400, false},
      {"/Arial,Bold", "Arial", 700, false},
      {"/abcdef+Odd", "abcdef+Odd", 400, false},  // no subset prefix: lower case
  };
  for (const Case& c : cases) {
    std::string face;
    int weight = 0;
    bool italic = false;
    lw::pdf::FaceFromFontName(c.name, &face, &weight, &italic);
    EXPECT_EQ(face, c.face) << c.name;
    EXPECT_EQ(weight, c.weight) << c.name;
    EXPECT_EQ(italic, c.italic) << c.name;
  }
}

TEST(PdfReaderTest, APictureKeepsItsSoftMaskAndConstantAlphaAndIsCutToTheClip) {
  for (const bool inverted : {false, true}) {
  SCOPED_TRACE(inverted ? "mask decoded the other way round" : "mask as it is");
  PdfBuilder pdf;
  pdf.Page("<< /XObject << /Im1 5 0 R >> /ExtGState << /G1 << /ca 0.5 >> >> >>");
  // A 2 by 2 picture at (100, 100) 200 points wide and high, clipped to its
  // left half, drawn at half opacity.
  pdf.Stream(4, "", "q 100 100 100 200 re W n /G1 gs 200 0 0 200 100 100 cm /Im1 Do Q");
  pdf.Stream(5, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/SMask 6 0 R",
             std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
  // The mask: 255 and 128 in its first row, 64 and 0 in its second
  // (written as 255 less these with Decode [1 0]).
  pdf.Stream(6, std::string("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8") + (inverted ? " /Decode [1 0]" : ""),
             inverted ? std::string("\x00\x7F\xBF\xFF", 4) : std::string("\xFF\x80\x40\x00", 4));
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_EQ(content.marks.size(), 1u);
  const PageZones page = BodyPage(content);
  Records r;
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kBody), &r));
  EXPECT_TRUE(r.Of(EMR_STRETCHDIBITS).empty());
  const auto blends = r.Of(EMR_ALPHABLEND);
  ASSERT_EQ(blends.size(), 1u);
  const auto b = r.At<EMRALPHABLEND>(blends[0]);
  // Only the left column is kept, over the clip's 100 points.
  EXPECT_EQ(b.cxSrc, 1);
  EXPECT_EQ(b.cySrc, 2);
  EXPECT_EQ(b.xDest, int32_t(std::lround(100 * kUnits)));
  EXPECT_EQ(b.yDest, int32_t(std::lround((792 - 300) * kUnits)));
  EXPECT_NEAR(b.cxDest, 100 * kUnits, 1);
  EXPECT_NEAR(b.cyDest, 200 * kUnits, 1);
  EXPECT_EQ((b.dwRop >> 24) & 0xFF, 1u);  // the source's own alpha
  const auto bih = r.At<BITMAPINFOHEADER>(blends[0] + b.offBmiSrc);
  EXPECT_EQ(bih.biBitCount, 32);
  EXPECT_LT(bih.biHeight, 0);  // rows from the top
  // Premultiplied: red under the mask's 255 and blue under its 64, both
  // halved by the constant alpha.
  const uint32_t top = r.At<uint32_t>(blends[0] + b.offBitsSrc);
  const uint32_t bottom = r.At<uint32_t>(blends[0] + b.offBitsSrc + 4);
  const uint32_t a_top = 255 * 128 >> 8, a_bottom = 64 * 128 >> 8;
  EXPECT_EQ(top, a_top << 24 | (255 * a_top / 255) << 16);
  EXPECT_EQ(bottom, a_bottom << 24 | (255 * a_bottom / 255));
  }
}

TEST(PdfReaderTest, PicturesOfEveryColourKindAndDepthDecodeToTheirColours) {
  struct Case {
    const char* name;
    const char* dict;  // the picture's colour space, depth and decoding
    int width;
    std::string data;
    std::vector<uint32_t> argb;  // the row as read, 0xAARRGGBB
  };
  const Case cases[] = {
      {"grey", "/ColorSpace /DeviceGray /BitsPerComponent 8", 2, std::string("\x00\x80", 2),
       {0xFF000000u, 0xFF808080u}},
      {"grey of 2 bits", "/ColorSpace /DeviceGray /BitsPerComponent 2", 4, "\x1B",
       {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu}},
      {"grey of 1 bit, decoded the other way round", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", 4,
       "\xA0", {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}},
      {"rgb decoded the other way round", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]", 1,
       std::string("\x00\x40\xFF", 3), {0xFFFFBF00u}},
      {"rgb of 16 bits", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 1,
       std::string("\x12\x34\x80\x00\xFF\xFF", 6), {0xFF1280FFu}},
      {"cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 2,
       std::string("\x00\x00\x00\x00\xFF\x00\x00\x00", 8), {0xFFFFFFFFu, 0xFF00FFFFu}},
      {"indexed", "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8", 3,
       std::string("\x01\x00\x07", 3), {0xFF00FF00u, 0xFFFF0000u, 0xFF000000u}},
      {"indexed of 4 bits", "/ColorSpace [/Indexed /DeviceGray 2 <00FF80>] /BitsPerComponent 4", 3,
       std::string("\x12\x00", 2), {0xFFFFFFFFu, 0xFF808080u, 0xFF000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder pdf;
    pdf.Page("<< /XObject << /Im1 5 0 R >> >>");
    pdf.Stream(4, "", "q 200 0 0 100 100 100 cm /Im1 Do Q");
    pdf.Stream(5, "/Type /XObject /Subtype /Image /Width " + std::to_string(c.width) + " /Height 1 " + c.dict,
               c.data);
    PageContent content;
    ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
    ASSERT_EQ(content.marks.size(), 1u);
    const Mark& m = content.marks[0];
    EXPECT_EQ(m.kind, MarkKind::kImage);
    EXPECT_FALSE(m.has_alpha);
    EXPECT_EQ(m.image_width, c.width);
    EXPECT_EQ(m.pixels, c.argb);
  }
}

TEST(PdfReaderTest, AnAxialShadingBecomesBandsOfItsColoursInsideTheClip) {
  PdfBuilder pdf;
  pdf.Page("<< /Shading << /Sh1 5 0 R >> >>");
  pdf.Stream(4, "", "q 100 100 200 50 re W n /Sh1 sh Q");
  pdf.Object(5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] /Extend [true true] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_GT(content.marks.size(), 8u);
  const Box clip{100 * kUnits, (792 - 150) * kUnits, 300 * kUnits, (792 - 100) * kUnits};
  int previous_red = 256;
  for (const Mark& m : content.marks) {
    ASSERT_EQ(m.kind, MarkKind::kFill);
    EXPECT_GE(m.box.left, clip.left - 0.5);
    EXPECT_LE(m.box.right, clip.right + 0.5);
    EXPECT_GE(m.box.top, clip.top - 0.5);
    EXPECT_LE(m.box.bottom, clip.bottom + 0.5);
    EXPECT_EQ(m.color.g, 0);
    EXPECT_NEAR(m.color.r + m.color.b, 255, 1);
    EXPECT_LT(m.color.r, previous_red);  // from red on the left to blue
    previous_red = m.color.r;
  }
  // The bands fill the clip without a gap.
  double width = 0;
  for (const Mark& m : content.marks) width += m.box.right - m.box.left;
  EXPECT_NEAR(width, clip.right - clip.left, 1);
}

// How much of a box the fill marks cover, sampled at every point's centre
// (page units a step): each mark by its own rule, the marks together.
double Covered(const std::vector<Mark>& marks, const Box& box, double step) {
  auto inside = [](const Mark& m, double x, double y) {
    int crossings = 0, winding = 0;
    for (const auto& poly : m.polys)
      for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[j];
        const auto& b = poly[i];
        if ((a.y > y) == (b.y > y)) continue;
        if (x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
          ++crossings;
          winding += b.y > a.y ? 1 : -1;
        }
      }
    return m.even_odd ? crossings % 2 == 1 : winding != 0;
  };
  long in = 0, all = 0;
  for (double y = box.top + step / 2; y < box.bottom; y += step)
    for (double x = box.left + step / 2; x < box.right; x += step) {
      ++all;
      for (const Mark& m : marks)
        if (m.kind == MarkKind::kFill && inside(m, x, y)) {
          ++in;
          break;
        }
    }
  return all ? double(in) / all : 0;
}

// Text drawn as outlines with a gradient (as the office draws WordArt): the
// shading, or fills of convex parts, painted inside a clip path that is no
// rectangle fill the path, not the box around it.
TEST(PdfReaderTest, AShadingOrAFillInsideAClipPathFillsThePathNotItsBox) {
  // An "L" and an "o" (a square with a square hole), the clip path.
  const std::string letters =
      "100 100 m 200 100 l 200 120 l 120 120 l 120 200 l 100 200 l h "
      "250 100 m 300 100 l 300 150 l 250 150 l h 260 110 m 290 110 l 290 140 l 260 140 l h W* n ";
  const double letterArea = 100 * 20 + 20 * 80 + (50 * 50 - 30 * 30);
  const Box box{100 * kUnits, (792 - 200) * kUnits, 300 * kUnits, (792 - 100) * kUnits};
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"an axial shading", "q " + letters + "q 100 100 200 100 re W n /Sh1 sh Q Q"},
      {"rings of even-odd squares", "q " + letters +
                                        "1 0 0 rg 100 100 200 100 re 140 120 120 60 re f* "
                                        "0 0 1 rg 140 120 120 60 re f Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder pdf;
    pdf.Page("<< /Shading << /Sh1 5 0 R >> >>");
    pdf.Stream(4, "", c.content);
    pdf.Object(5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] /Extend [true true] "
                  "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    PageContent content;
    ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
    ASSERT_FALSE(content.marks.empty());
    std::set<std::tuple<int, int, int>> colors;
    for (const Mark& m : content.marks) {
      EXPECT_EQ(m.kind, MarkKind::kFill);
      colors.insert({m.color.r, m.color.g, m.color.b});
    }
    EXPECT_GE(colors.size(), 2u);  // the colours kept
    EXPECT_NEAR(Covered(content.marks, box, kUnits / 2), letterArea / (200.0 * 100.0), 0.01);
  }
}

// A radial shading from red at the centre to blue at the rim, extended
// beyond it: the region in the outer colour first, then rings from the rim
// inwards, each smaller than the one before and more red, all in the clip.
TEST(PdfReaderTest, ARadialShadingBecomesRingsFromTheRimInwardsInsideTheClip) {
  PdfBuilder pdf;
  pdf.Page("<< /Shading << /Sh1 5 0 R >> >>");
  pdf.Stream(4, "", "q 200 300 200 200 re W n /Sh1 sh Q");
  pdf.Object(5, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 400 0 300 400 100] /Extend [false true] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_GT(content.marks.size(), 3u);
  const Box clip{200 * kUnits, (792 - 500) * kUnits, 400 * kUnits, (792 - 300) * kUnits};
  const Mark& outside = content.marks[0];
  EXPECT_EQ(outside.color.r, 0);
  EXPECT_EQ(outside.color.b, 255);
  EXPECT_NEAR(outside.box.left, clip.left, 0.5);
  EXPECT_NEAR(outside.box.bottom, clip.bottom, 0.5);
  const Point centre{300 * kUnits, (792 - 400) * kUnits};
  double previous_radius = 1e9;
  int previous_red = -1;
  for (size_t i = 1; i < content.marks.size(); ++i) {
    SCOPED_TRACE(i);
    const Mark& ring = content.marks[i];
    ASSERT_EQ(ring.kind, MarkKind::kFill);
    EXPECT_GE(ring.box.left, clip.left - 0.5);
    EXPECT_LE(ring.box.right, clip.right + 0.5);
    EXPECT_NEAR((ring.box.left + ring.box.right) / 2, centre.x, 1);
    EXPECT_NEAR((ring.box.top + ring.box.bottom) / 2, centre.y, 1);
    const double radius = (ring.box.right - ring.box.left) / 2;
    EXPECT_LT(radius, previous_radius);
    EXPECT_GT(ring.color.r, previous_red);
    previous_radius = radius;
    previous_red = ring.color.r;
  }
  EXPECT_LT(previous_radius, 20 * kUnits);
  EXPECT_GT(previous_red, 200);
}

// A tiling pattern's colour is not worked out: its shape is filled in grey.
TEST(PdfReaderTest, ATilingPatternFillsItsShapeInGrey) {
  PdfBuilder pdf;
  pdf.Page("<< /Pattern << /P1 5 0 R >> >>");
  pdf.Stream(4, "", "/Pattern cs /P1 scn 100 100 50 50 re f 0 0 1 rg 300 300 10 10 re f");
  pdf.Stream(5, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/Resources << >>",
             "1 0 0 rg 0 0 5 5 re f");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_EQ(content.marks.size(), 2u);
  const Mark& tiled = content.marks[0];
  EXPECT_EQ(tiled.kind, MarkKind::kFill);
  EXPECT_EQ(tiled.color.r, 192);
  EXPECT_EQ(tiled.color.g, 192);
  EXPECT_EQ(tiled.color.b, 192);
  EXPECT_NEAR(tiled.box.left, 100 * kUnits, 0.5);
  EXPECT_NEAR(tiled.box.bottom, (792 - 100) * kUnits, 0.5);
  // A colour set afterwards is no pattern.
  EXPECT_EQ(content.marks[1].color.b, 255);
  EXPECT_EQ(content.marks[1].color.r, 0);
}

// A form draws through its matrix, cut to its box, with the state it was
// drawn in; the page's state is as it was after it.
TEST(PdfReaderTest, AFormDrawsThroughItsMatrixInsideItsBox) {
  PdfBuilder pdf;
  pdf.Page("<< /XObject << /Fm1 5 0 R >> >>");
  pdf.Stream(4, "", "0 1 0 rg q 1 0 0 1 50 0 cm /Fm1 Do Q 300 300 10 10 re f");
  // A square of 100 in the form's space, twice as large on the page from
  // (100, 100), and cut to the box's 50: (150, 100) to (250, 200).
  pdf.Stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [2 0 0 2 100 100] /Resources << >>",
             "0 0 100 100 re f 2 0 0 2 0 0 cm");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_EQ(content.marks.size(), 2u);
  const Mark& square = content.marks[0];
  EXPECT_EQ(square.color.g, 255);  // the colour it was drawn with
  EXPECT_NEAR(square.box.left, 150 * kUnits, 0.5);
  EXPECT_NEAR(square.box.right, 250 * kUnits, 0.5);
  EXPECT_NEAR(square.box.top, (792 - 200) * kUnits, 0.5);
  EXPECT_NEAR(square.box.bottom, (792 - 100) * kUnits, 0.5);
  // The form's own transform ends with it.
  const Mark& after = content.marks[1];
  EXPECT_NEAR(after.box.left, 300 * kUnits, 0.5);
  EXPECT_NEAR(after.box.right, 310 * kUnits, 0.5);
}

// Invisible text (rendering modes 3 and 7, as over a scanned page) leaves
// no mark but moves on as the visible text does.
TEST(PdfReaderTest, InvisibleTextLeavesNoMarkButMovesOn) {
  PageContent content;
  ASSERT_TRUE(
      ReadFirstPage(TextPdf("BT /F1 12 Tf 1 0 0 1 100 700 Tm 3 Tr <0101> Tj 7 Tr <01> Tj 0 Tr <01> Tj ET"), &content));
  ASSERT_EQ(content.marks.size(), 1u);
  const Mark& text = content.marks[0];
  EXPECT_EQ(text.chars, u"A");
  // Three "A"s of 6 points each went before it.
  ASSERT_EQ(text.origins.size(), 1u);
  EXPECT_NEAR(text.origins[0].x, (100 + 18) * kUnits, 0.5);
}

// A form whose stream cannot be decoded is skipped, and why is told beside
// the page's content; the page goes on around it.
TEST(PdfReaderTest, ASkippedFormIsToldAndThePageGoesOn) {
  PdfBuilder pdf;
  pdf.Page("<< /XObject << /Fm1 5 0 R >> >>");
  pdf.Stream(4, "", "0 0 1 rg 10 10 5 5 re f /Fm1 Do 20 20 5 5 re f");
  pdf.Stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Filter /FlateDecode", "not deflated at all");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  EXPECT_EQ(content.marks.size(), 2u);
  ASSERT_EQ(content.warnings.size(), 1u);
  EXPECT_NE(content.warnings[0].find("content stream"), std::string::npos) << content.warnings[0];
}

// An operator reads the operands it checked, the last ones given: stray
// operands before them are left alone.
TEST(PdfReaderTest, AnOperatorReadsTheLastOperandsGiven) {
  PdfBuilder pdf;
  pdf.Page("<< >>");
  pdf.Stream(4, "", "7 7 0 0 1 rg 9 100 100 50 50 re f");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  ASSERT_EQ(content.marks.size(), 1u);
  EXPECT_EQ(content.marks[0].color.b, 255);
  EXPECT_EQ(content.marks[0].color.r, 0);
  EXPECT_NEAR(content.marks[0].box.left, 100 * kUnits, 0.5);
  EXPECT_NEAR(content.marks[0].box.right, 150 * kUnits, 0.5);
}

TEST(PdfReaderTest, FillsKeepTheirRuleAndStrokesTheirWidth) {
  PdfBuilder pdf;
  pdf.Page("<< >>");
  // A square with a square hole (even-odd), then a stroked line 2 points wide.
  pdf.Stream(4, "", "0 0 1 rg 100 100 100 100 re 120 120 60 60 re f* 2 w 1 0 0 RG 100 400 m 300 400 l S");
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  const PageZones page = BodyPage(content);
  Records r;
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kBody), &r));
  const auto modes = r.Of(EMR_SETPOLYFILLMODE);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(r.At<EMRSETMAPMODE>(modes[0]).iMode, uint32_t(ALTERNATE));
  const auto polys = r.Of(EMR_POLYPOLYGON);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(r.At<EMRPOLYPOLYLINE>(polys[0]).nPolys, 2u);
  const auto brushes = r.Of(EMR_CREATEBRUSHINDIRECT);
  ASSERT_EQ(brushes.size(), 1u);
  EXPECT_EQ(r.At<EMRCREATEBRUSHINDIRECT>(brushes[0]).lb.lbColor, 0xFF0000u);  // blue as 0x00BBGGRR
  const auto pens = r.Of(EMR_CREATEPEN);
  ASSERT_EQ(pens.size(), 1u);
  EXPECT_EQ(r.At<EMRCREATEPEN>(pens[0]).lopn.lopnWidth.x, int32_t(std::lround(2 * kUnits)));
  EXPECT_EQ(r.At<EMRCREATEPEN>(pens[0]).lopn.lopnColor, 0x0000FFu);
  ASSERT_EQ(r.Of(EMR_POLYLINE).size(), 1u);
}

// Damaged and hostile files: refused, or read in part; never a fault.
TEST(PdfReaderTest, DamagedAndHostileFilesAreRefusedOrReadInPart) {
  PdfBuilder good;
  good.Page("<< /Font << /F1 5 0 R >> >>");
  good.Stream(4, "", "BT /F1 12 Tf 100 700 Td (\x01\x02) Tj ET");
  good.Object(5, kFontObjects);
  good.Object(6, "<< /Type /FontDescriptor /Flags 32 >>");
  good.Stream(7, "", kToUnicode);
  const std::vector<uint8_t> whole = good.Bytes();

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2))});
  cases.push_back({"empty", {}});
  cases.push_back({"not a pdf", std::vector<uint8_t>(1000, 'x')});
  {
    PdfBuilder loop;
    loop.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    loop.Object(2, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
    loop.Object(3, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    cases.push_back({"page tree loop", loop.Bytes()});
  }
  {
    PdfBuilder huge;
    huge.Page("<< /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >>");
    huge.Stream(4, "", "q 100 0 0 100 0 0 cm /Im1 Do Q BT /F1 9 Tf (abc) Tj ET");
    huge.Stream(5, "/Subtype /Image /Width 1000000000 /Height 1000000000 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                "xyz");
    huge.Object(6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [<< /W [0 4294967295 500] >>] "
                   "/Encoding /Identity-H >>");
    cases.push_back({"huge counts", huge.Bytes()});
  }
  {
    PdfBuilder deep;
    deep.Page("<< /XObject << /Fm1 5 0 R >> >>");
    deep.Stream(4, "", std::string(20000, '[') + " 1 0 0 1 0 0 cm " + std::string(5000, 'q') + " /Fm1 Do");
    // A form that draws itself.
    deep.Stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 5 0 R >> >>",
                "0 0 10 10 re f /Fm1 Do");
    cases.push_back({"deep nesting", deep.Bytes()});
  }
  {
    PdfBuilder shading;
    shading.Page("<< /Shading << /S 5 0 R >> >>");
    shading.Stream(4, "", "/S sh");
    // A stitching function that contains itself.
    shading.Object(5, "<< /ShadingType 2 /Coords [0 0 1e300 0] /Function 6 0 R >>");
    shading.Object(6, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>");
    cases.push_back({"recursive function", shading.Bytes()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfPageReader reader;
    std::string error;
    if (!reader.OpenMemory(c.bytes, &error)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    for (int p = 0; p < reader.PageCount() && p < 4; ++p) {
      PageContent content;
      if (!reader.ReadPage(p, &content)) continue;
      const PageZones page = BodyPage(content);
      EXPECT_TRUE(!Picture(page, Zone::kBody).data.empty());
    }
  }
}

// Numbers beyond what the page's units hold: curves, transforms, sizes and
// modes far out of range are drawn where they can be or not at all.
TEST(PdfReaderTest, NumbersOutOfRangeAreHeldOrSkipped) {
  const char* const contents[] = {
      "1 0 0 RG 100 400 m 11111051910 0 2 0 350 300 400 c S",
      "q 1e300 0 0 1e300 0 0 cm 0 0 m 1e308 1e308 1 1 2 2 c S Q 0 0 1e20 1e20 re f",
      "99999999999 Tr BT 1e30 Tz 1 0 0 1 1e300 -1e300 Tm (x) Tj ET",
      "0 0 0 0 0 0 cm 10 10 m 20 20 l S 1 0 0 1 0 0 cm 0 0 10 10 re W n 0 0 5 5 re f",
  };
  for (const char* c : contents) {
    PageContent content;
    lw::pdf::InterpretContent(reinterpret_cast<const uint8_t*>(c), std::strlen(c), 612, 792, &content);
    const PageZones page = BodyPage(content);
    Records r;
    EXPECT_TRUE(ReadRecords(Picture(page, Zone::kBody), &r)) << c;
  }
}

TEST(PdfReaderTest, TheInterpreterStopsAtItsLimits) {
  std::string ops;
  for (int i = 0; i < 2000; ++i) ops += "0 0 10 10 re f ";
  lw::pdf::ContentLimits limits;
  limits.max_marks = 100;
  PageContent content;
  lw::pdf::InterpretContent(reinterpret_cast<const uint8_t*>(ops.data()), ops.size(), 100, 100, &content,
                                  limits);
  EXPECT_EQ(content.marks.size(), 100u);
  EXPECT_TRUE(content.truncated);
}

bool Near(Color c, int r, int g, int b, int tolerance) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Fills under a constant alpha stay transparent in the page picture: the
// fill's own colour in an alpha-blended bitmap of its shape, each pixel's
// alpha its share of the shape times the fill's opacity, so what lies
// beneath shows through (a half-clear box over a line of text leaves the
// text seen). A rectangle and a triangle, a shading's bands too.
TEST(PdfReaderTest, ATransparentFillLetsWhatLiesBeneathShowThrough) {
  struct Case {
    const char* what;
    std::string content;
    double area;  // points squared
    Color color;
  };
  const Case cases[] = {
      {"a rectangle", "/G1 gs 1 0 0 rg 100 100 200 100 re f", 200 * 100, Color{255, 0, 0}},
      {"a triangle", "/G1 gs 0 0 1 rg 100 100 m 300 100 l 100 300 l h f", 200 * 200 / 2, Color{0, 0, 255}},
      {"a shading", "/G1 gs q 100 100 200 100 re W n /Sh1 sh Q", 200 * 100, Color{0, 128, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder pdf;
    pdf.Page("<< /ExtGState << /G1 << /ca 0.5 >> >> /Shading << /Sh1 5 0 R >> >>");
    pdf.Stream(4, "", "q " + c.content + " Q");
    pdf.Object(5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] "
                  "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.5 0] /C1 [0 0.5 0] /N 1 >> >>");
    PageContent content;
    ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
    ASSERT_FALSE(content.marks.empty());
    for (const Mark& m : content.marks) {
      EXPECT_EQ(m.kind, MarkKind::kFill);
      EXPECT_TRUE(Near(m.color, c.color.r, c.color.g, c.color.b, 1)) << "the fill's own colour";
      EXPECT_DOUBLE_EQ(m.alpha, 0.5);
    }
    Records r;
    ASSERT_TRUE(ReadRecords(Picture(BodyPage(content), Zone::kBody), &r));
    EXPECT_TRUE(r.Of(EMR_POLYGON).empty());
    EXPECT_TRUE(r.Of(EMR_POLYPOLYGON).empty());
    const auto blends = r.Of(EMR_ALPHABLEND);
    ASSERT_FALSE(blends.empty());
    double covered = 0;  // points squared, at full opacity
    for (const size_t at : blends) {
      const auto b = r.At<EMRALPHABLEND>(at);
      EXPECT_EQ((b.dwRop >> 24) & 0xFF, 1u);  // the pixels' own alpha
      const double pixel = double(b.cxDest) * b.cyDest / (double(b.cxSrc) * b.cySrc) / (kUnits * kUnits);
      for (int i = 0; i < b.cxSrc * b.cySrc; ++i) {
        const uint32_t p = r.At<uint32_t>(at + b.offBitsSrc + 4 * size_t(i));
        const uint32_t a = p >> 24;
        ASSERT_LE(a, 128u) << "no more than half opaque";
        if (a == 128) {
          // Premultiplied, inside the shape: the colour at half strength.
          EXPECT_NEAR(double((p >> 16) & 0xFF), c.color.r / 2.0, 1.5);
          EXPECT_NEAR(double((p >> 8) & 0xFF), c.color.g / 2.0, 1.5);
          EXPECT_NEAR(double(p & 0xFF), c.color.b / 2.0, 1.5);
        }
        covered += a / 127.5 * pixel;
      }
    }
    EXPECT_NEAR(covered, c.area, c.area * 0.01);
  }
}

// A transparent fill's bitmap stays within its limits of pixels and of work
// however large or detailed the shape: the page's largest size, and a
// zigzag of many thousand edges across it.
TEST(PdfReaderTest, ATransparentFillOfAnyShapeStaysWithinItsLimits) {
  std::string zigzag = "0 0 m ";
  for (int i = 1; i <= 20000; ++i) zigzag += std::to_string(i * 0.7) + (i % 2 ? " 14000 l " : " 0 l ");
  zigzag += "h f";
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"a page-wide box", "0 0 14400 14400 re f"},
      {"a zigzag", zigzag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder pdf;
    pdf.Page("<< /ExtGState << /G1 << /ca 0.5 >> >> >>", 14400, 14400);
    pdf.Stream(4, "", "/G1 gs 0 0 1 rg " + c.content);
    PageContent content;
    ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
    ASSERT_EQ(content.marks.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    Records r;
    ASSERT_TRUE(ReadRecords(Picture(BodyPage(content), Zone::kBody), &r));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const auto blends = r.Of(EMR_ALPHABLEND);
    ASSERT_EQ(blends.size(), 1u);
    const auto b = r.At<EMRALPHABLEND>(blends[0]);
    EXPECT_LE(int64_t(b.cxSrc) * b.cySrc, int64_t{1} << 21);
    EXPECT_GT(int64_t(b.cxSrc) * b.cySrc, 0);
  }
}

// Text and strokes under a constant alpha are laid over what the page shows
// beneath them: a fill, a transparent fill over it, a picture, or the white
// page.
TEST(PdfReaderTest, TransparentTextAndStrokesTakeTheColourOfWhatTheyCover) {
  PdfBuilder pdf;
  pdf.Page("<< /Font << /F1 5 0 R >> /ExtGState << /G1 << /ca 0.5 /CA 0.5 >> /G2 << /ca 0.5 >> >> "
           "/XObject << /Im1 8 0 R >> >>");
  const std::string text = "BT /F1 12 Tf 1 0 0 1 110 150 Tm <0101> Tj ET ";
  pdf.Stream(4, "",
             // White on navy, white on navy under half-clear red, white on a
             // blue picture, white and black on the page.
             "0 0 0.5 rg 100 100 100 100 re f q /G1 gs 1 1 1 rg " + text + "Q "
             "q 1 0 0 1 0 200 cm 0 0 0.5 rg 100 100 100 100 re f /G2 gs 1 0 0 rg 100 100 100 100 re f "
             "/G1 gs 1 1 1 rg " + text + "Q "
             "q 100 0 0 100 100 500 cm /Im1 Do Q q 1 0 0 1 0 400 cm /G1 gs 1 1 1 rg " + text + "Q "
             "q 1 0 0 1 300 0 cm /G1 gs 0 0 0 rg " + text + "0 0 0 RG 100 100 m 200 100 l S Q");
  pdf.Object(5, kFontObjects);
  pdf.Object(6, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSerif-Bold /Flags 32 /ItalicAngle 0 >>");
  pdf.Stream(7, "", kToUnicode);
  pdf.Stream(8, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             std::string("\x00\x00\xFF", 3));
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
  std::vector<Color> texts, strokes;
  for (const Mark& m : content.marks) {
    if (m.kind == MarkKind::kText) texts.push_back(m.color);
    if (m.kind == MarkKind::kStroke) strokes.push_back(m.color);
    if (m.kind != MarkKind::kFill) {
      EXPECT_EQ(m.alpha, 1.0);
    }
  }
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(Near(texts[0], 128, 128, 192, 1)) << "white over navy";
  // Red at half over navy is (128, 0, 64); white at half over that.
  EXPECT_TRUE(Near(texts[1], 192, 128, 160, 1)) << "white over half-clear red over navy";
  EXPECT_TRUE(Near(texts[2], 128, 128, 255, 1)) << "white over a blue picture";
  EXPECT_TRUE(Near(texts[3], 128, 128, 128, 1)) << "black over the page";
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_TRUE(Near(strokes[0], 128, 128, 128, 1));
}

// WordArt-style text as the office draws it: the gradient of "My Text Here"
// inside its letters, not over the box around them; a half-clear shape of
// letters kept half clear and a half-transparent line of text at half
// strength over the page.
TEST(PdfReaderSlow, GradientAndTransparentTextKeepTheirFillInTheLetters) {
  if (!lw::test::OnPath("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  const std::filesystem::path dir = lwtest::FreshTestFolder("platform/word");
  const std::string document = std::string(LW_SOURCE_DIR) + "/testsupport/documents/fills/gradient-text.fodt";
  const lw::RunResult run = lw::run_program({{"soffice", lw::test::NewOfficeProfile(dir / "profile"), "--headless",
                                              "--norestore", "--convert-to", "pdf", "--outdir", dir.string(), document},
                                             (dir / "soffice.log").string(),
                                             ""},
                                            std::chrono::minutes(3));
  ASSERT_TRUE(run.ok()) << "LibreOffice's export failed";
  PdfPageReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open((dir / "gradient-text.pdf").string(), &error)) << error;
  PageContent content;
  ASSERT_TRUE(reader.ReadPage(0, &content));
  std::vector<Mark> gradient;
  Box letters;
  std::set<std::tuple<int, int, int>> colors;
  bool halfClearShape = false, opaqueRed = false, halfText = false;
  for (const Mark& m : content.marks) {
    // The gradient runs from purple (0x7030A0) to blue (0x0070C0).
    if (m.kind == MarkKind::kFill && m.color.b > 150 && m.color.b > m.color.r && m.color.g < 0x80) {
      gradient.push_back(m);
      letters.Add(m.box);
      colors.insert({m.color.r, m.color.g, m.color.b});
    }
    // Dark red (0xC00000) at half opacity.
    if (m.kind == MarkKind::kFill && Near(m.color, 192, 0, 0, 4)) {
      if (std::fabs(m.alpha - 0.5) < 0.01) halfClearShape = true;
      if (m.alpha >= 1) opaqueRed = true;
    }
    if (m.kind == MarkKind::kText && m.chars.find(u"Half transparent") != std::u16string::npos)
      halfText = Near(m.color, 128, 128, 128, 4);
  }
  ASSERT_FALSE(gradient.empty());
  EXPECT_GE(colors.size(), 3u) << "the gradient's colours are kept";
  // Letters cover a part of the box around them; a filled box all of it.
  const double covered = Covered(gradient, letters, kUnits / 4);
  EXPECT_GT(covered, 0.15);
  EXPECT_LT(covered, 0.6);
  EXPECT_TRUE(halfClearShape);
  EXPECT_FALSE(opaqueRed);
  EXPECT_TRUE(halfText);
}

}  // namespace
