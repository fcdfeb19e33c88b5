// The page reader on small PDFs made here: text with kerning and a
// ligature through ToUnicode in a subset face, clips, a picture with a soft
// mask under a constant alpha, an axial shading and an even-odd fill, each
// checked in the records of the page picture it becomes; the zones a page
// is split into; and damaged or hostile files, which are refused or read
// in part without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

namespace {

using lw::pdf::Box;
using lw::pdf::MakePageZones;
using lw::pdf::Mark;
using lw::pdf::MarkKind;
using lw::pdf::PageContent;
using lw::pdf::PageFrame;
using lw::pdf::PageZoneInfo;
using lw::pdf::PageZones;
using lw::pdf::PdfPageReader;
using lw::pdf::Zone;
using lw::pdf::ZonePicture;

constexpr double kUnits = 2540.0 / 72.0;  // 0.01 mm a point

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

// The records of a page picture: the EMF its Windows metafile carries.
struct Records {
  std::vector<uint8_t> emf;
  std::vector<std::pair<DWORD, size_t>> list;  // type, offset
  template <typename T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, emf.data() + offset, sizeof(T));
    return v;
  }
  std::vector<size_t> Of(DWORD type) const {
    std::vector<size_t> out;
    for (const auto& [t, o] : list)
      if (t == type) out.push_back(o);
    return out;
  }
};

bool ReadRecords(const ZonePicture& picture, Records* out) {
  const auto wmf = lw::metafile::ParseWmf(picture.data.data(), picture.data.size());
  if (!wmf) return false;
  auto emf = lw::metafile::ExtractEmbeddedEmf(*wmf);
  if (!emf) return false;
  const auto parsed = lw::metafile::ParseEmf(*emf);
  if (!parsed) return false;
  out->emf = *emf;
  for (const auto& r : parsed->records)
    if (r.valid) out->list.emplace_back(r.type, r.offset);
  return true;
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

const ZonePicture& Picture(const PageZones& zones, Zone zone) { return zones.pictures[size_t(zone)]; }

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

TEST(PdfReaderTest, TextRunsKeepTheFaceTheEmAndThePositionsOfTheirCharacters) {
  PdfBuilder pdf;
  pdf.Page("<< /Font << /F1 5 0 R >> >>");
  // "A", kerned 500/1000 em apart from the ligature, then "A" and a blank.
  pdf.Stream(4, "", "BT /F1 12 Tf 1 0 0 1 100 700 Tm [<01> -500 <02> <0103>] TJ ET");
  pdf.Object(5, kFontObjects);
  pdf.Object(6, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSerif-Bold /Flags 32 /ItalicAngle 0 >>");
  pdf.Stream(7, "", kToUnicode);
  PageContent content;
  ASSERT_TRUE(ReadFirstPage(pdf.Bytes(), &content));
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

// Marks placed by hand on an A4 page with margins of 72 points, a header
// and a footer on: where each one goes.
TEST(PageZonesTest, MarksGoToTheirZonesAndTheBodyBoxTakesWhatReachesOut) {
  PageContent content;
  content.width = 595 * kUnits;
  content.height = 842 * kUnits;
  auto fill = [&](double l, double t, double r, double b) {
    Mark m;
    m.kind = MarkKind::kFill;
    m.polys = {{{l * kUnits, t * kUnits}, {r * kUnits, t * kUnits}, {r * kUnits, b * kUnits}, {l * kUnits, b * kUnits}}};
    m.box = Box{l * kUnits, t * kUnits, r * kUnits, b * kUnits};
    content.marks.push_back(m);
  };
  fill(0, 0, 85, 25);      // the header's box in the page's corner, beyond its box
  fill(100, 40, 300, 60);  // header
  fill(100, 300, 300, 400);  // body, in the column
  fill(100, 790, 300, 800);  // footer
  fill(30, 500, 200, 520);   // body, reaching into the left margin
  fill(400, 20, 500, 50);    // a body float in the header's area
  const PageFrame frame{595, 842, 72, 72, 72, 72, 36, 36};
  PageZoneInfo info;
  info.header_on = info.footer_on = true;
  info.floats.push_back(Box{400 * kUnits, 20 * kUnits, 500 * kUnits, 50 * kUnits});
  PageZones page;
  MakePageZones(content, frame, info, &page);

  // The column and one rectangle around what reaches out of it.
  ASSERT_EQ(page.rects.size(), 2u);
  EXPECT_EQ(page.rects[0].left, 72);
  EXPECT_EQ(page.rects[0].top, 72);
  // Whole points around it (a point more where 0.01 mm do not meet points).
  EXPECT_NEAR(page.rects[1].left, 29.5, 0.5);
  EXPECT_NEAR(page.rects[1].top, 19.5, 0.5);
  EXPECT_NEAR(page.rects[1].left + page.rects[1].width, 500.5, 0.5);
  EXPECT_NEAR(page.rects[1].top + page.rects[1].height, 520.5, 0.5);

  Records body, header, footer;
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kBody), &body));
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kHeader), &header));
  ASSERT_TRUE(ReadRecords(Picture(page, Zone::kFooter), &footer));
  EXPECT_EQ(body.Of(EMR_POLYGON).size(), 3u);
  EXPECT_EQ(footer.Of(EMR_POLYGON).size(), 1u);
  // The header's frame is its box; the corner box stays in it, drawn where
  // the page has it: left of and above the frame.
  EXPECT_NEAR(Picture(page, Zone::kHeader).width, (595 - 144) * kUnits, 1);
  EXPECT_NEAR(Picture(page, Zone::kHeader).height, 36 * kUnits, 1);
  const auto header_polys = header.Of(EMR_POLYGON);
  ASSERT_EQ(header_polys.size(), 2u);
  const auto corner = header.At<EMRPOLYLINE>(header_polys[0]);
  EXPECT_EQ(corner.rclBounds.left, -int32_t(std::lround(72 * kUnits)));
  EXPECT_EQ(corner.rclBounds.top, -int32_t(std::lround(36 * kUnits)));
  // A header of pictures only holds a picture's character.
  EXPECT_EQ(page.texts[size_t(Zone::kHeader)], "\x01");
}

TEST(PageZonesTest, AnEmfSplitIntoCommentPiecesComesBackWhole) {
  std::vector<uint8_t> emf = lw::pdf::RecordMarks({}, 0, 0, 1000, 2000);
  for (int i = 0; i < 3000; ++i) emf.push_back(uint8_t(i * 7));
  for (size_t piece : {size_t(100), size_t(32768 - 34)}) {
    const std::vector<uint8_t> wmf = lw::pdf::WrapEmfInWmf(emf, piece);
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < wmf.size(); i += 2) sum = uint16_t(sum + (wmf[i] | wmf[i + 1] << 8));
    EXPECT_EQ(sum, 0) << piece;
    const auto parsed = lw::metafile::ParseWmf(wmf.data(), wmf.size());
    ASSERT_TRUE(parsed) << piece;
    // The pieces carry the bytes; a whole EMF is what the reader checks.
    std::vector<uint8_t> whole = lw::pdf::RecordMarks({}, 0, 0, 1000, 2000);
    const auto extracted = lw::metafile::ExtractEmbeddedEmf(*lw::metafile::ParseWmf(
        lw::pdf::WrapEmfInWmf(whole, piece).data(), lw::pdf::WrapEmfInWmf(whole, piece).size()));
    ASSERT_TRUE(extracted) << piece;
    EXPECT_EQ(*extracted, whole);
  }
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

}  // namespace
