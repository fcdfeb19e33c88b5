// The LibreOffice backend for real: documents laid out by the helper and
// its own soffice, the pictures' frames against the converter's boxes, the
// texts in the right picture, links and page numbers per page, and failures
// that leave nothing running.
#include "platform/word/libreoffice_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/utf.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"
#include "platform/word/prepared_layout.h"
#include "testsupport/office_tools.h"

namespace {

namespace fs = std::filesystem;
using lw::office::FindOfficeTools;
using lw::word::LibreOfficeBackend;
using lw::office::OfficeTools;
using lw::word::PageModel;
using lw::word::Story;
using lw::word::WordPage;
using lw::test::ProcessesNaming;

// What a page picture holds: its frame (0.01 mm), its texts, and where its
// texts and bitmaps land, in 0.01 mm from the frame's reference origin.
struct Picture {
  RECTL frame{};
  std::vector<std::string> texts;
  std::vector<RECTL> bitmaps;
  std::vector<bool> bitmap_alpha;  // per bitmap: drawn with its alpha
  std::vector<RECTL> fills;        // the bounds of filled polygons
  std::vector<POINTL> text_points;
  // Per text record, the characters and their advances.
  std::vector<std::vector<std::pair<char16_t, int32_t>>> advances;
};

// Logical to device units under the window and viewport the metafile set.
struct Mapping {
  POINTL window_org{0, 0}, viewport_org{0, 0};
  SIZEL window_ext{1, 1}, viewport_ext{1, 1};
  double x(int32_t v) const {
    return (v - window_org.x) * double(viewport_ext.cx) / window_ext.cx + viewport_org.x;
  }
  double y(int32_t v) const {
    return (v - window_org.y) * double(viewport_ext.cy) / window_ext.cy + viewport_org.y;
  }
};

bool ReadPicture(const std::string& path, Picture* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto wmf = lw::metafile::ParseWmf(bytes.data(), bytes.size());
  if (!wmf) return false;
  const auto embedded = lw::metafile::ExtractEmbeddedEmf(*wmf);
  if (!embedded) return false;
  const auto emf = lw::metafile::ParseEmf(*embedded);
  if (!emf) return false;
  const ENHMETAHEADER& h = emf->header;
  out->frame = h.rclFrame;
  // Device pixels to 0.01 mm.
  const double kx = h.szlMillimeters.cx * 100.0 / h.szlDevice.cx;
  const double ky = h.szlMillimeters.cy * 100.0 / h.szlDevice.cy;
  Mapping map;
  for (const auto& r : emf->records) {
    if (!r.valid) continue;
    const uint8_t* rec = emf->bytes.data() + r.offset;
    auto i32 = [&](size_t at) {
      int32_t v;
      std::memcpy(&v, rec + at, 4);
      return v;
    };
    switch (r.type) {
      case EMR_SETWINDOWORGEX: map.window_org = {i32(8), i32(12)}; break;
      case EMR_SETWINDOWEXTEX: if (i32(8) && i32(12)) map.window_ext = {i32(8), i32(12)}; break;
      case EMR_SETVIEWPORTORGEX: map.viewport_org = {i32(8), i32(12)}; break;
      case EMR_SETVIEWPORTEXTEX: if (i32(8) && i32(12)) map.viewport_ext = {i32(8), i32(12)}; break;
      case EMR_STRETCHDIBITS: {
        // Destination x, y after the bounds; its width and height further on.
        const int32_t x = i32(24), y = i32(28), w = i32(72), hgt = i32(76);
        out->bitmaps.push_back({int32_t(map.x(x) * kx), int32_t(map.y(y) * ky), int32_t(map.x(x + w) * kx),
                                int32_t(map.y(y + hgt) * ky)});
        out->bitmap_alpha.push_back(false);
        break;
      }
      case EMR_ALPHABLEND: {
        const int32_t x = i32(24), y = i32(28), w = i32(32), hgt = i32(36);
        out->bitmaps.push_back({int32_t(map.x(x) * kx), int32_t(map.y(y) * ky), int32_t(map.x(x + w) * kx),
                                int32_t(map.y(y + hgt) * ky)});
        out->bitmap_alpha.push_back(true);
        break;
      }
      case EMR_POLYGON:
      case EMR_POLYPOLYGON:
        out->fills.push_back({int32_t(map.x(i32(8)) * kx), int32_t(map.y(i32(12)) * ky),
                              int32_t(map.x(i32(16)) * kx), int32_t(map.y(i32(20)) * ky)});
        break;
      case EMR_EXTTEXTOUTW: {
        const auto* t = reinterpret_cast<const EMREXTTEXTOUTA*>(rec);
        std::u16string text(t->emrtext.nChars, u'\0');
        std::memcpy(text.data(), rec + t->emrtext.offString, 2 * text.size());
        out->texts.push_back(lw::utf16_to_utf8(text));
        std::vector<std::pair<char16_t, int32_t>> advances;
        const uint32_t step = (t->emrtext.fOptions & 0x2000) ? 8 : 4;
        if (t->emrtext.offDx && t->emrtext.offDx + step * text.size() <= r.size) {
          for (size_t i = 0; i < text.size(); ++i) advances.emplace_back(text[i], i32(t->emrtext.offDx + step * i));
        }
        out->advances.push_back(std::move(advances));
        out->text_points.push_back(
            {int32_t(map.x(t->emrtext.ptlReference.x) * kx), int32_t(map.y(t->emrtext.ptlReference.y) * ky)});
        break;
      }
      default: break;
    }
  }
  return true;
}

std::string AllText(const Picture& p) {
  std::string all;
  for (const auto& t : p.texts) all += t + " ";
  return all;
}

// The body box as the converter computes it from the page's setup and
// rectangles (widened margins), in points: left, top, right, bottom.
void ContentBox(const WordPage& page, double box[4]) {
  const auto& s = page.setup;
  float L = s.left, T = s.top, R = s.right, B = s.bottom;
  const float W = s.width, H = s.height;
  float left = L, right = W - R, bottom = H - B, top = T;
  for (const auto& r : page.rects) {
    const float rl = float(r.left), rt = float(r.top), rw = float(r.width), rh = float(r.height);
    if (rl == L && rw + L + R == W) continue;
    if (rl < left && rl != 0) left = rl;
    if (rt < top && rt != 0) top = rt;
    if (rl + rw > right && rl + rw != W) right = rl + rw;
    if (rt + rh > bottom && rt + rh != H) bottom = rt + rh;
  }
  if (left < L) L = left;
  if (top < T) T = top;
  if (H - bottom < B) B = H - bottom;
  if (W - right < R) R = W - right;
  box[0] = L;
  box[1] = T;
  box[2] = W - R;
  box[3] = H - B;
}

constexpr double kHundredthsPerPoint = 2540.0 / 72.0;
constexpr double kFrameTolerance = 20;  // 0.2 mm

void ExpectFrameIs(const Picture& p, const lw::word::PagePicture& model, const double box[4], const char* what) {
  const double width = (box[2] - box[0]) * kHundredthsPerPoint;
  const double height = (box[3] - box[1]) * kHundredthsPerPoint;
  EXPECT_NEAR(p.frame.right - p.frame.left, width, kFrameTolerance) << what;
  EXPECT_NEAR(p.frame.bottom - p.frame.top, height, kFrameTolerance) << what;
  EXPECT_NEAR(model.width, width, kFrameTolerance) << what;
  EXPECT_NEAR(model.height, height, kFrameTolerance) << what;
}

void ExpectInsideFrame(const Picture& p, const char* what) {
  constexpr int32_t slack = 30;
  for (const RECTL& b : p.bitmaps) {
    EXPECT_GE(b.left, p.frame.left - slack) << what;
    EXPECT_GE(b.top, p.frame.top - slack) << what;
    EXPECT_LE(b.right, p.frame.right + slack) << what;
    EXPECT_LE(b.bottom, p.frame.bottom + slack) << what;
  }
  for (size_t i = 0; i < p.text_points.size(); ++i) {
    const POINTL& t = p.text_points[i];
    EXPECT_TRUE(t.x >= p.frame.left - slack && t.x <= p.frame.right + slack && t.y >= p.frame.top - slack &&
                t.y <= p.frame.bottom + slack)
        << what << ": \"" << p.texts[i] << "\" at " << t.x << "," << t.y;
  }
}

std::string SourceDir() {
  const char* dir = std::getenv("LW_SOURCE_DIR");
  return dir ? dir : LW_SOURCE_DIR;
}

std::string CorpusDir() {
  const char* dir = std::getenv("LW_CORPUS");
  return dir ? dir : LW_CORPUS_DIR;
}

class LibreOfficeBackendSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FindOfficeTools(&tools_)) GTEST_SKIP() << "LibreOffice or its python script provider not installed";
  }
  bool Open(const std::string& document, PageModel* model, std::string* error) {
    backend_ = std::make_unique<LibreOfficeBackend>(tools_, std::chrono::seconds(180));
    return backend_->Open(document, model, error);
  }
  OfficeTools tools_;
  std::unique_ptr<LibreOfficeBackend> backend_;
};

TEST_F(LibreOfficeBackendSlow, HeaderFooterAndBodyPicturesAreFramedToTheirBoxes) {
  const std::string doc = CorpusDir() + "/word/hfvariants.docx";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 4u);
  const char* headers[] = {"FIRST page header", "EVEN header", "ODD header line 1", "EVEN header"};
  const char* footers[] = {"FIRST page footer", "EVEN footer", "odd footer table", "EVEN footer"};
  for (size_t i = 0; i < model.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const WordPage& page = model.pages[i];
    EXPECT_EQ(page.number, int32_t(i + 1));
    const auto& s = page.setup;
    Picture body, header, footer;
    ASSERT_TRUE(ReadPicture(page.picture(Story::kBody).path, &body));
    ASSERT_TRUE(ReadPicture(page.picture(Story::kHeader).path, &header));
    ASSERT_TRUE(ReadPicture(page.picture(Story::kFooter).path, &footer));
    double box[4];
    ContentBox(page, box);
    ExpectFrameIs(body, page.picture(Story::kBody), box, "body");
    const double header_box[4] = {s.left, s.header_distance, s.width - s.right, s.top};
    ExpectFrameIs(header, page.picture(Story::kHeader), header_box, "header");
    const double footer_box[4] = {s.left, s.height - s.bottom, s.width - s.right, s.height - s.footer_distance};
    ExpectFrameIs(footer, page.picture(Story::kFooter), footer_box, "footer");
    ExpectInsideFrame(body, "body");
    ExpectInsideFrame(header, "header");
    ExpectInsideFrame(footer, "footer");

    EXPECT_NE(AllText(header).find(headers[i]), std::string::npos) << AllText(header);
    EXPECT_NE(AllText(footer).find(footers[i]), std::string::npos) << AllText(footer);
    EXPECT_EQ(AllText(body).find(headers[i]), std::string::npos) << AllText(body);
    EXPECT_EQ(AllText(body).find(footers[i]), std::string::npos) << AllText(body);
    EXPECT_EQ(AllText(header).find("Lorem"), std::string::npos) << AllText(header);
    EXPECT_NE(AllText(body).find("Lorem"), std::string::npos);
    EXPECT_NE(page.text(Story::kHeader).find(headers[i]), std::string::npos);
    EXPECT_NE(page.text(Story::kFooter).find(footers[i]), std::string::npos);
  }
  // Word's terms: the top margin reaches the body text, the header distance
  // is LibreOffice's top margin.
  EXPECT_GT(model.pages[1].setup.top, model.pages[1].setup.header_distance);
  EXPECT_TRUE(model.pages[2].continues_paragraph);
}

TEST_F(LibreOfficeBackendSlow, PagesNumberedFromFiveKeepTheirLinksAndNumbers) {
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(SourceDir() + "/platform/word/tests/data/numbered-from-5.fodt", &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(model.pages[i].number, int32_t(5 + i));
  EXPECT_EQ(model.pages[0].links, std::vector<std::string>{"http://example.org/one"});
  EXPECT_TRUE(model.pages[1].links.empty());
  // The sub-address after '#' is not part of Word's address.
  EXPECT_EQ(model.pages[2].links, std::vector<std::string>{"https://example.com/three"});
  EXPECT_NE(model.pages[1].text(Story::kHeader).find("Header of page 6"), std::string::npos);
  EXPECT_FALSE(model.pages[0].picture(Story::kFooter).present());

  // Ligatures ("ft", "tt", "ffi" in Carlito) keep an advance for each of
  // their letters, so "Top left" does not read "Top lef t".
  Picture body;
  ASSERT_TRUE(ReadPicture(model.pages[1].picture(Story::kBody).path, &body));
  bool seen = false;
  for (const auto& record : body.advances) {
    std::u16string letters;
    for (const auto& [c, dx] : record) letters += c;
    if (letters.find(u"left") == std::u16string::npos) continue;
    seen = true;
    for (const auto& [c, dx] : record) {
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
        EXPECT_GT(dx, 0) << char(c);
      }
    }
  }
  EXPECT_TRUE(seen) << AllText(body);
}

// A section that starts on an odd page after an even one: the layout
// counts the blank page it inserts before it (four pages), the PDF leaves
// it out (three). The pages are the PDF's, each with its own text and the
// number the layout gave it.
TEST_F(LibreOfficeBackendSlow, ABlankPageTheLayoutInsertsIsLeftOutAsThePdfLeavesIt) {
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(SourceDir() + "/platform/word/tests/data/odd-page-section.docx", &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 3u);
  const char* const texts[] = {"One", "Two", "Three"};
  const int32_t numbers[] = {1, 3, 4};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(texts[i]);
    Picture body;
    ASSERT_TRUE(ReadPicture(model.pages[i].picture(Story::kBody).path, &body));
    EXPECT_EQ(AllText(body), std::string(texts[i]) + " ");
    EXPECT_EQ(model.pages[i].number, numbers[i]);
  }
}

TEST_F(LibreOfficeBackendSlow, PicturesOfAPageLandInsideTheirFrames) {
  const std::string doc = CorpusDir() + "/docx/having-images.docx";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  ASSERT_FALSE(model.pages.empty());
  int bitmaps = 0, with_alpha = 0;
  for (const WordPage& page : model.pages) {
    for (int s = 0; s < lw::word::kStoryCount; ++s) {
      if (!page.pictures[s].present()) continue;
      Picture p;
      ASSERT_TRUE(ReadPicture(page.pictures[s].path, &p));
      ExpectInsideFrame(p, s == 0 ? "body" : s == 1 ? "header" : "footer");
      bitmaps += int(p.bitmaps.size());
      for (bool alpha : p.bitmap_alpha) with_alpha += alpha ? 1 : 0;
    }
  }
  EXPECT_GT(bitmaps, 3);
  // Its pictures with transparent parts keep them.
  EXPECT_GE(with_alpha, 3);
}

// A picture anchored in the body but placed at the page's top edge, in
// the header's area: it belongs to the body picture (whose box the page's
// rectangles widen to hold it), and the header picture keeps the header.
TEST_F(LibreOfficeBackendSlow, ABodyFloatInTheHeaderAreaIsInTheBodyPicture) {
  const std::string doc = CorpusDir() + "/word/float.docx";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  // The office has ended once the document is laid out.
  EXPECT_EQ(ProcessesNaming(backend_->work_folder()), 0);
  ASSERT_EQ(model.pages.size(), 3u);
  const WordPage& page = model.pages[0];
  Picture body, header;
  ASSERT_TRUE(ReadPicture(page.picture(Story::kBody).path, &body));
  ASSERT_TRUE(ReadPicture(page.picture(Story::kHeader).path, &header));
  double box[4];
  ContentBox(page, box);
  // The float lies above the header, so the body's box reaches up to it.
  EXPECT_LT(box[1], page.setup.header_distance);
  ExpectFrameIs(body, page.picture(Story::kBody), box, "body");
  const auto& s = page.setup;
  const double header_box[4] = {s.left, s.header_distance, s.width - s.right, s.top};
  ExpectFrameIs(header, page.picture(Story::kHeader), header_box, "header");
  ASSERT_EQ(body.bitmaps.size(), 1u);
  ExpectInsideFrame(body, "body");
  // Nothing of it in the header picture, which holds the header's text.
  EXPECT_TRUE(header.bitmaps.empty());
  EXPECT_NE(AllText(header).find("Header with a floating picture"), std::string::npos) << AllText(header);
  EXPECT_EQ(AllText(body).find("Header with a floating picture"), std::string::npos) << AllText(body);
  EXPECT_NE(AllText(body).find("Lorem"), std::string::npos);
  EXPECT_NE(page.text(Story::kHeader).find("Header with a floating picture"), std::string::npos);
  // The float reaches into no margin on the other pages.
  EXPECT_EQ(model.pages[1].rects.size(), 1u);
}

// A header's box drawn at the page's top left corner, outside the box
// between the margins the header is drawn into: it keeps its place (its
// picture reaches beyond its frame there) on every page, and so does the
// header's text.
TEST_F(LibreOfficeBackendSlow, AHeaderShapeInThePagesCornerKeepsItsPlace) {
  const std::string doc = CorpusDir() + "/word/flys.docx";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 3u);
  for (size_t i = 0; i < model.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const WordPage& page = model.pages[i];
    Picture header;
    ASSERT_TRUE(ReadPicture(page.picture(Story::kHeader).path, &header));
    // Its corner on the page: the header's box origin plus its place in
    // the picture.
    const double left = page.setup.left * kHundredthsPerPoint, top = page.setup.header_distance * kHundredthsPerPoint;
    bool corner = false;
    for (const RECTL& f : header.fills)
      corner |= std::fabs(f.left + left) < 50 && std::fabs(f.top + top) < 50 && f.right - f.left > 2500;
    EXPECT_TRUE(corner) << "no box at the page's corner";
    EXPECT_NE(AllText(header).find("HDR BOX"), std::string::npos) << AllText(header);
    EXPECT_NE(page.text(Story::kHeader).find("Header with shapes"), std::string::npos);
  }
}

// Mirrored margins: a left page has the wide inner margin on its right, so
// its header and body boxes lie where its text is.
TEST_F(LibreOfficeBackendSlow, LeftPagesOfMirroredMarginsHaveTheirOwnBoxes) {
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(SourceDir() + "/platform/word/tests/data/mirrored-margins.fodt", &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const WordPage& page = model.pages[i];
    const auto& s = page.setup;
    if (i == 0) {
      EXPECT_GT(s.left, s.right);
    } else {
      EXPECT_LT(s.left, s.right);
    }
    EXPECT_EQ(page.rects.size(), 1u);  // nothing reaches out of the text column
    Picture body, header;
    ASSERT_TRUE(ReadPicture(page.picture(Story::kBody).path, &body));
    ASSERT_TRUE(ReadPicture(page.picture(Story::kHeader).path, &header));
    double box[4];
    ContentBox(page, box);
    ExpectFrameIs(body, page.picture(Story::kBody), box, "body");
    const double header_box[4] = {s.left, s.header_distance, s.width - s.right, s.top};
    ExpectFrameIs(header, page.picture(Story::kHeader), header_box, "header");
    ExpectInsideFrame(body, "body");
    ExpectInsideFrame(header, "header");
    EXPECT_NE(AllText(header).find("Running"), std::string::npos) << AllText(header);
    EXPECT_NE(AllText(body).find(i == 0 ? "right page" : "left page"), std::string::npos) << AllText(body);
  }
  EXPECT_EQ(model.pages[2].setup.left, model.pages[0].setup.left);
}

TEST_F(LibreOfficeBackendSlow, RtfLinksComeFromTheTextPortions) {
  const std::string doc = CorpusDir() + "/word/mixed.rtf";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  ASSERT_FALSE(model.pages.empty());
  bool web = false;
  for (const WordPage& page : model.pages)
    for (const std::string& link : page.links) web |= link.rfind("https://", 0) == 0;
  EXPECT_TRUE(web);
}

// Comments are left out of the pages; the office without its user
// interface files cannot show them and would fail on their page.
TEST_F(LibreOfficeBackendSlow, ADocumentWithCommentsIsLaidOut) {
  const std::string doc = CorpusDir() + "/docx/comments-rich-para.docx";
  if (!fs::exists(doc)) GTEST_SKIP() << "corpus not found";
  PageModel model;
  std::string error;
  ASSERT_TRUE(Open(doc, &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), 1u);
  Picture body;
  ASSERT_TRUE(ReadPicture(model.pages[0].picture(Story::kBody).path, &body));
  EXPECT_FALSE(body.texts.empty());
  ExpectInsideFrame(body, "body");
}

TEST_F(LibreOfficeBackendSlow, AnUnreadableDocumentFailsAndLeavesNothingRunning) {
  const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const fs::path broken = dir / "broken.docx";
  {
    std::ofstream out(broken, std::ios::binary);
    out << "PK\x03\x04" << std::string(200, '\x7f') << "not a zip archive";
  }
  PageModel model;
  std::string error;
  EXPECT_FALSE(Open(broken.string(), &model, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(model.pages.empty());
  ASSERT_FALSE(backend_->work_folder().empty());
  EXPECT_EQ(ProcessesNaming(backend_->work_folder()), 0);
  const std::string folder = backend_->work_folder();
  backend_->Close();
  EXPECT_FALSE(fs::exists(folder));

  EXPECT_FALSE(Open((dir / "no-such-document.docx").string(), &model, &error));
}

// The backend over a stand-in office (a script) that leaves the page
// manifest and the PDF a case needs in its run folder.
class BackendStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("LW_TEST_OUTPUT");
    // A folder of the test's own: the tests may run side by side.
    dir_ = fs::path(base && *base ? base : "/tmp") / "platform_word_tests" /
           ("stand-in-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tools_.soffice = (dir_ / "soffice").string();
    tools_.helper = (dir_ / "soffice").string();
    std::ofstream(dir_ / "document.odt") << "document";
  }
  // Has the stand-in office leave this page manifest and this PDF (its
  // objects by number from 1, 1 the catalog) and end as done.
  void OfficeWrites(const std::string& manifest, const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets(objects.size(), 0);
    for (size_t n = 1; n < objects.size(); ++n) {
      offsets[n] = pdf.size();
      pdf += std::to_string(n) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    for (size_t n = 1; n < objects.size(); ++n) {
      char line[24];
      std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[n]);
      pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(dir_ / "document.pdf", std::ios::binary) << pdf;
    std::ofstream(dir_ / "pages.txt") << manifest;
    std::ofstream script(tools_.soffice);
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do case \"$a\" in -env:UserInstallation=file://*) "
              "p=\"${a#-env:UserInstallation=file://}\";; esac; done\n"
              "run=\"${p%/profile}\"\n"
              "touch \"$run/started\"\n"
              "cp '" << (dir_ / "pages.txt").string() << "' '" << (dir_ / "document.pdf").string() << "' \"$run/\"\n"
              "echo 0 > \"$run/finished\"\n";
    script.close();
    fs::permissions(tools_.soffice, fs::perms::owner_all);
  }
  fs::path dir_;
  OfficeTools tools_;
};

// A long document's pages are read on several threads: every page's
// picture file holds what reading that page alone gives, each in its own
// page's file. The stand-in office leaves a page list and a PDF of 40
// pages, each with its own square and its own small picture.
TEST_F(BackendStandInTest, ALongDocumentsPagesAreEachTheirOwnPictures) {
  constexpr int kPages = 40;
  std::vector<std::string> objects = {"", "<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    const int page = int(objects.size()), content = page + 1, image = page + 2;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                      " 0 R /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R >> >> >>");
    const std::string draw = "0 0 1 rg " + std::to_string(100 + 5 * p) + " 500 " + std::to_string(20 + p) +
                             " 40 re f q 120 0 0 90 100 " + std::to_string(200 + 3 * p) + " cm /Im1 Do Q";
    objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    std::string pixels;
    for (int k = 0; k < 4 * 3; ++k) pixels.push_back(char((p * 37 + k * 11) & 0xFF));
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Length 36 >>\nstream\n" + pixels + "\nendstream");
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  std::string manifest = "leafwright-word-pages\t1\npages\t" + std::to_string(kPages) + "\npdf\tdocument.pdf\n";
  for (int p = 1; p <= kPages; ++p)
    manifest += "page\t" + std::to_string(p) + "\t" + std::to_string(p) +
                "\nsetup\t612\t792\t72\t72\t72\t72\t36\t36\t0\nlayers\t0\t0\nend\n";
  OfficeWrites(manifest, objects);
  LibreOfficeBackend backend(tools_, std::chrono::seconds(30));
  PageModel model;
  std::string error;
  ASSERT_TRUE(backend.Open((dir_ / "document.odt").string(), &model, &error)) << error;
  ASSERT_EQ(model.pages.size(), size_t(kPages));

  lw::pdf::PdfPageReader reader;
  ASSERT_TRUE(reader.Open((dir_ / "document.pdf").string(), &error)) << error;
  std::vector<uint8_t> previous;
  for (int p = 0; p < kPages; ++p) {
    SCOPED_TRACE(p + 1);
    const WordPage& page = model.pages[size_t(p)];
    ASSERT_FALSE(page.picture(Story::kBody).path.empty());
    std::ifstream in(page.picture(Story::kBody).path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lw::pdf::PageContent content;
    ASSERT_TRUE(reader.ReadPage(p, &content));
    const auto& s = page.setup;
    const lw::pdf::PageFrame frame{s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance,
                                   s.footer_distance};
    lw::pdf::PageZones alone;
    lw::pdf::MakePageZones(content, frame, lw::pdf::PageZoneInfo(), &alone);
    EXPECT_EQ(written, alone.pictures[size_t(lw::pdf::Zone::kBody)].data);
    EXPECT_NE(written, previous);
    previous = written;
  }
}

// The pages, links and floats come from the office's PDF: its pages (a
// blank page of the layout left out, or pages beyond the layout numbered
// on), its link annotations as Word's addresses (not in the header or
// footer, one link where it goes on, the marked floats' own links wherever
// they lie) and the floats' rectangles, whose marks belong to the body;
// without a real link in the PDF, the layout's own.
TEST_F(BackendStandInTest, PagesLinksAndFloatsComeFromThePdf) {
  // Pages of 612 x 792 points with margins of 72 and a header and footer.
  auto link = [](const std::string& rect, const std::string& action) {
    return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] " + action + " >>";
  };
  auto uri = [](const std::string& address) { return "/A << /S /URI /URI (" + address + ") >>"; };
  std::vector<std::string> objects = {"", "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ";
  objects.push_back(page + "/Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>");
  objects.push_back(page + "/Annots [13 0 R] >>");
  objects.push_back(page + ">>");
  // Two squares in the header's area, the first inside a marked float.
  const std::string draw = "0 0 1 rg 100 750 20 20 re f 300 750 20 20 re f";
  objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
  objects.push_back(link("100 400 200 412", uri("http://example.org/a#x")));
  objects.push_back(link("200 400 260 412", uri("http://example.org/a#x")));
  objects.push_back(link("100 760 200 772", uri("http://example.org/header")));
  objects.push_back(link("100 380 200 392", "/Dest [3 0 R /XYZ 0 0 0]"));
  objects.push_back(link("90 740 130 780", uri("M:0")));
  objects.push_back(link("100 300 200 340", uri("M:1")));
  objects.push_back(link("100 400 200 412", uri("http://example.org/two")));
  auto manifest = [](int pages, const std::string& markers, const std::string& extra) {
    std::string text = "leafwright-word-pages\t1\npages\t" + std::to_string(pages) + "\npdf\tdocument.pdf\n" + markers;
    for (int p = 1; p <= pages; ++p) {
      text += "page\t" + std::to_string(p) + "\t" + std::to_string(p) +
              "\nsetup\t612\t792\t72\t72\t72\t72\t36\t36\t0\nlayers\t1\t1\n";
      if (p == 2) text += extra;
      text += "end\n";
    }
    return text;
  };
  const std::string markers = "marker\tM:0\thttp://example.org/float#part\nmarker\tM:1\t\n";
  auto open = [&](const std::string& text, PageModel* model) {
    OfficeWrites(text, objects);
    LibreOfficeBackend backend(tools_, std::chrono::seconds(30));
    std::string error;
    EXPECT_TRUE(backend.Open((dir_ / "document.odt").string(), model, &error)) << error;
    // The pictures go with the backend.
    for (WordPage& p : model->pages) {
      for (int s = 0; s < lw::word::kStoryCount; ++s) {
        lw::word::PagePicture& picture = p.pictures[size_t(s)];
        if (picture.path.empty()) continue;
        std::ifstream in(picture.path, std::ios::binary);
        picture.data.assign(std::istreambuf_iterator<char>(in), {});
      }
    }
  };

  // A layout of four pages whose second is a blank one.
  PageModel model;
  open(manifest(4, markers, "blank\n"), &model);
  ASSERT_EQ(model.pages.size(), 3u);
  EXPECT_EQ(model.pages[0].number, 1);
  EXPECT_EQ(model.pages[1].number, 3);
  EXPECT_EQ(model.pages[2].number, 4);
  EXPECT_EQ(model.pages[0].links, (std::vector<std::string>{"http://example.org/a", "", "http://example.org/float"}));
  EXPECT_EQ(model.pages[1].links, std::vector<std::string>{"http://example.org/two"});
  EXPECT_TRUE(model.pages[2].links.empty());
  // The square inside the float is the body's, the other the header's.
  const auto fills = [](const lw::word::PagePicture& picture) {
    const auto wmf = lw::metafile::ParseWmf(picture.data.data(), picture.data.size());
    const auto emf = wmf ? lw::metafile::ExtractEmbeddedEmf(*wmf) : std::nullopt;
    const auto parsed = emf ? lw::metafile::ParseEmf(*emf) : nullptr;
    size_t count = 0;
    if (parsed)
      for (const auto& r : parsed->records) count += r.valid && r.type == EMR_POLYGON;
    return count;
  };
  EXPECT_EQ(fills(model.pages[0].picture(Story::kBody)), 1u);
  EXPECT_EQ(fills(model.pages[0].picture(Story::kHeader)), 1u);

  // No link in the PDF but a float's mark: the layout's links (an RTF
  // document's), on the page they were laid out on.
  objects[3] = page + "/Contents 6 0 R /Annots [12 0 R] >>";
  objects[4] = page + ">>";
  model = PageModel();
  open(manifest(3, markers, "link\thttp://example.org/rtf\n"), &model);
  ASSERT_EQ(model.pages.size(), 3u);
  EXPECT_EQ(model.pages[1].links, std::vector<std::string>{"http://example.org/rtf"});
  EXPECT_TRUE(model.pages[0].links.empty());

  // A layout of fewer pages than the PDF: every page of the PDF, numbered
  // on from the layout's last.
  model = PageModel();
  open(manifest(2, markers, ""), &model);
  ASSERT_EQ(model.pages.size(), 3u);
  EXPECT_EQ(model.pages[2].number, 3);
}

// The background start for real: a layout made in the background is the
// one taken (its office ended, its pictures kept until its backend
// closes), and a discarded one leaves no office running.
class PreparedLayoutSlow : public LibreOfficeBackendSlow {
 protected:
  // The work folder of our own office while one runs: we hold the lock on
  // its owner file open. Empty when none is open.
  static std::string OurWorkFolder() {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
      std::error_code link_error;
      const fs::path target = fs::read_symlink(fd.path(), link_error);
      if (link_error || target.filename() != ".owner") continue;
      const std::string folder = target.parent_path().string();
      if (target.parent_path().filename().string().rfind("word-", 0) == 0) return folder;
    }
    return {};
  }
};

TEST_F(PreparedLayoutSlow, TakenLayoutIsTheOneMadeInTheBackground) {
  const std::string doc = SourceDir() + "/platform/word/tests/data/numbered-from-5.fodt";
  lw::word::StartPreparedLayout(doc, std::make_unique<LibreOfficeBackend>(tools_, std::chrono::seconds(180)));
  lw::word::PreparedResult result;
  ASSERT_TRUE(lw::word::TakePreparedLayout(doc, &result));
  ASSERT_TRUE(result.opened) << result.error;
  ASSERT_FALSE(result.model.pages.empty());
  EXPECT_FALSE(lw::word::HasPreparedLayout());
  const auto* backend = dynamic_cast<LibreOfficeBackend*>(result.backend.get());
  ASSERT_NE(backend, nullptr);
  const std::string folder = backend->work_folder();
  EXPECT_EQ(ProcessesNaming(folder), 0);
  const std::string body = result.model.pages[0].picture(Story::kBody).path;
  EXPECT_TRUE(fs::exists(body));
  result.backend->Close();
  EXPECT_FALSE(fs::exists(body));
}

TEST_F(PreparedLayoutSlow, DiscardEndsTheOfficeAtWork) {
  const std::string doc = SourceDir() + "/platform/word/tests/data/mirrored-margins.fodt";
  lw::word::StartPreparedLayout(doc, std::make_unique<LibreOfficeBackend>(tools_, std::chrono::seconds(180)));
  // Wait until the office runs (or the layout is already done).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string folder;
  while (std::chrono::steady_clock::now() < until) {
    if (folder.empty()) folder = OurWorkFolder();
    if (!folder.empty() && ProcessesNaming(folder) > 0) break;
    if (lw::word::PreparedLayoutDone()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(folder.empty()) << "no office was started";
  lw::word::DiscardPreparedLayout();
  EXPECT_FALSE(lw::word::HasPreparedLayout());
  EXPECT_EQ(ProcessesNaming(folder), 0);
  EXPECT_FALSE(fs::exists(folder)) << "the work folder was left";
  // Nothing is left to take.
  lw::word::PreparedResult result;
  EXPECT_FALSE(lw::word::TakePreparedLayout(doc, &result));
}

}  // namespace
