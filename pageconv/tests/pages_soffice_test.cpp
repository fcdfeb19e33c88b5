// Word documents to page movies end to end, for every Word document of the
// corpus: LibreOffice writes each page of a document as a Windows metafile
// and each page goes through the metafile document and the output controller
// into pages/soffice/<document>/<n>.swf. LibreOffice starts only twice:
// one run turns all documents into PDF, pdfseparate splits each PDF into
// pages, and one run imports all pages and writes them as WMF (more runs,
// side by side, only when the page names would make too long a command
// line). Every run has a profile of its own and is stopped when it takes too
// long. A document or page LibreOffice does not convert fails the test with
// its name. Every movie must read back, carry fonts and text where pdftotext
// finds text on its page, and lose nothing of its page: a glyph for every
// character the page's text records draw on the page, a bitmap for every
// picture record that lands on it. A list document of the test's own shows
// its bullets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pageconv/tests/pages_test_support.h"
#include "platform/core/run_program.h"
#include "platform/gdiplus/startup.h"
#include "testsupport/swf_reader.h"
#include "testsupport/office_tools.h"

namespace {

using lw::test::OnPath;
using lw::test::NewOfficeProfile;
using lw::test::FlatTextDocument;
using lw::test::kSymbolBulletListStyle;
using lw::test::kSymbolFontFace;

namespace fs = std::filesystem;
using namespace pagestest;

// Runs programs side by side with their output in log files (the
// platform's runner: each in a process group of its own, stopped with
// everything it started at the deadline). The exit statuses come back in
// order: -1 for a program that did not start, was stopped or did not exit
// normally.
std::vector<int> RunPrograms(const std::vector<std::vector<std::string>>& commands,
                             const std::vector<fs::path>& logs, std::chrono::seconds limit) {
  std::vector<lw::ProgramRun> runs;
  for (size_t i = 0; i < commands.size(); ++i) runs.push_back({commands[i], logs[i].string(), ""});
  std::vector<int> statuses;
  for (const lw::RunResult& r : lw::run_programs(runs, limit)) {
    statuses.push_back(r.outcome == lw::RunOutcome::kExited ? r.exit_code : -1);
  }
  return statuses;
}

int RunProgram(const std::vector<std::string>& argv, const fs::path& log, std::chrono::seconds limit) {
  return RunPrograms({argv}, {log}, limit)[0];
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last lines of a log, for a failure message.
std::string LogTail(const fs::path& log) {
  const std::string text = ReadFile(log);
  size_t at = text.size();
  for (int lines = 0; lines <= 12 && at > 0; ++lines) {
    const size_t newline = text.rfind('\n', at - 1);
    at = newline == std::string::npos ? 0 : newline;
  }
  return text.substr(at);
}

// Whether each page of a PDF has text: pdftotext ends every page with a
// form feed.
std::vector<bool> PagesWithText(const fs::path& pdf, const fs::path& work) {
  const fs::path txt = work / (pdf.stem().string() + ".txt");
  std::vector<bool> pages;
  if (RunProgram({"pdftotext", "-enc", "UTF-8", pdf.string(), txt.string()}, work / "pdftotext.log",
                 std::chrono::seconds(60)) != 0)
    return pages;
  const std::string text = ReadFile(txt);
  bool any = false;
  for (const char c : text) {
    if (c == '\f') {
      pages.push_back(any);
      any = false;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      any = true;
    }
  }
  return pages;
}

// Font and text definitions of a movie.
void CountTextTags(const fs::path& swf, int* fonts, int* texts) {
  *fonts = *texts = 0;
  lwtest::SwfMovie movie;
  std::string error;
  if (!lwtest::ReadSwfFile(swf, &movie, &error)) return;
  for (const auto& tag : movie.tags) {
    *fonts += tag.code == 48 || tag.code == 75;  // DefineFont2, DefineFont3
    *texts += tag.code == 11 || tag.code == 33;  // DefineText, DefineText2
  }
}

class PagesSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("soffice") || !OnPath("pdfseparate") || !OnPath("pdftotext")) {
      GTEST_SKIP() << "LibreOffice, pdfseparate or pdftotext not installed";
    }
    corpus_ = CorpusDir();
    char dir[] = "/tmp/leafwright-pages-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override {
    if (!work_.empty()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
      Gdiplus::GdiplusShutdown(token_);
    }
  }

  ULONG_PTR token_ = 0;
  fs::path corpus_;
  fs::path work_;
};

// The most bytes of page names one LibreOffice run is given.
constexpr size_t kImportArgumentBytes = 64 * 1024;

TEST_F(PagesSlow, WordDocumentsBecomePageMovies) {
  if (corpus_.empty() || !fs::is_directory(corpus_ / "docx")) {
    GTEST_SKIP() << "corpus not found";
  }
  // The Word documents of the corpus: those authored in Word, and those
  // LibreOffice wrote with headers, footers, floats and frames.
  std::vector<fs::path> documents = FilesIn(fs::path(corpus_) / "docx", ".docx");
  ASSERT_FALSE(documents.empty());
  for (const fs::path& d : FilesIn(fs::path(corpus_) / "word", ".docx")) documents.push_back(d);
  const fs::path out = lwtest::TestOutputDir("pages/soffice");

  // All documents to PDF in one run.
  std::vector<std::string> convert = {"soffice", NewOfficeProfile(work_ / "profile-pdf"), "--headless", "--convert-to", "pdf",
                                      "--outdir", (work_ / "pdf").string()};
  for (const fs::path& d : documents) convert.push_back(d.string());
  const fs::path convertLog = work_ / "soffice-pdf.log";
  EXPECT_EQ(RunProgram(convert, convertLog, std::chrono::seconds(600)), 0)
      << "LibreOffice converting the documents to PDF (-1: it did not start, crashed or was stopped at the "
         "time limit)\n"
      << LogTail(convertLog);

  // Each PDF split into pages; what text each page has.
  struct Document {
    std::string name;
    size_t pages = 0;
    std::vector<bool> text;
  };
  std::vector<Document> converted;
  std::vector<fs::path> pagePdfs;
  for (const fs::path& d : documents) {
    const std::string name = d.stem().string();
    const fs::path pdf = work_ / "pdf" / (name + ".pdf");
    if (!fs::exists(pdf)) {
      ADD_FAILURE() << name << ": LibreOffice wrote no PDF";
      continue;
    }
    const fs::path pages = work_ / "pages" / name;
    fs::create_directories(pages);
    if (RunProgram({"pdfseparate", pdf.string(), (pages / (name + "__p%d.pdf")).string()}, work_ / "pdfseparate.log",
                   std::chrono::seconds(60)) != 0) {
      ADD_FAILURE() << name << ": pdfseparate failed on its PDF";
      continue;
    }
    Document doc{name, FilesIn(pages, ".pdf").size(), PagesWithText(pdf, work_)};
    if (doc.pages == 0) {
      ADD_FAILURE() << name << ": its PDF has no pages";
      continue;
    }
    for (size_t n = 1; n <= doc.pages; ++n) pagePdfs.push_back(pages / (name + "__p" + std::to_string(n) + ".pdf"));
    converted.push_back(std::move(doc));
  }
  ASSERT_FALSE(pagePdfs.empty());

  // All pages to WMF in one run; the pages dealt out to runs side by side
  // when their names would make a command line too long.
  size_t bytes = 0;
  for (const fs::path& p : pagePdfs) bytes += p.string().size() + 1;
  const size_t runs = std::max<size_t>(1, (bytes + kImportArgumentBytes - 1) / kImportArgumentBytes);
  const fs::path wmfDir = work_ / "wmf";
  std::vector<std::vector<std::string>> imports;
  std::vector<fs::path> importLogs;
  for (size_t i = 0; i < runs; ++i) {
    imports.push_back({"soffice", NewOfficeProfile(work_ / ("profile-wmf-" + std::to_string(i))), "--headless",
                       "--infilter=draw_pdf_import", "--convert-to", "wmf", "--outdir", wmfDir.string()});
    importLogs.push_back(work_ / ("soffice-wmf-" + std::to_string(i) + ".log"));
  }
  for (size_t i = 0; i < pagePdfs.size(); ++i) imports[i % runs].push_back(pagePdfs[i].string());
  const std::vector<int> statuses = RunPrograms(imports, importLogs, std::chrono::seconds(900));
  for (size_t i = 0; i < runs; ++i)
    EXPECT_EQ(statuses[i], 0) << "LibreOffice importing pages, run " << i
                              << " (-1: it did not start, crashed or was stopped at the time limit)\n"
                              << LogTail(importLogs[i]);

  // Every page through the metafile document and the output controller.
  int pagesWithText = 0;
  for (const Document& doc : converted) {
    SCOPED_TRACE(doc.name);
    EXPECT_EQ(doc.text.size(), doc.pages) << doc.name << ": pdftotext and pdfseparate disagree on the pages";
    for (size_t n = 1; n <= doc.pages; ++n) {
      const fs::path wmf = wmfDir / (doc.name + "__p" + std::to_string(n) + ".wmf");
      const std::string page = doc.name + " page " + std::to_string(n);
      if (!fs::exists(wmf)) {
        ADD_FAILURE() << page << ": LibreOffice wrote no metafile";
        continue;
      }
      const fs::path swf = out / doc.name / (std::to_string(n) + ".swf");
      const PageResult r = ConvertPage(wmf, swf);
      EXPECT_TRUE(r.opened) << page << ": the metafile does not open";
      EXPECT_TRUE(r.written) << page << ": " << r.error;
      if (!r.written) continue;
      // Nothing of the page is lost: a glyph for every character drawn on
      // the page, a bitmap for every picture.
      EXPECT_EQ(r.movie.glyphsInside, r.picture.charsInside) << page << ": glyphs against characters";
      EXPECT_GE(r.movie.bitmaps, r.picture.picturesInside) << page << ": bitmaps against pictures";
      if (n > doc.text.size() || !doc.text[n - 1]) continue;
      ++pagesWithText;
      int fonts = 0, texts = 0;
      CountTextTags(swf, &fonts, &texts);
      EXPECT_GT(fonts, 0) << page << " has text but its movie no font (" << r.textRecords
                          << " text records in the metafile)";
      EXPECT_GT(texts, 0) << page << " has text but its movie no text (" << r.textRecords
                          << " text records in the metafile)";
      EXPECT_EQ(r.textOutside, 0) << page << ": text placed outside the page";
    }
  }
  EXPECT_GT(pagesWithText, 0);
}

// A list document in LibreOffice's flat format: two bulleted lists whose
// bullet is the Symbol font's bullet character (U+F0B7), as Word documents
// have it, the first at 12 points, the second at 20.
std::string ListDocument() {
  const std::string faces = std::string(kSymbolFontFace) +
                            R"(  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/>
)";
  const std::string styles = R"(  <style:style style:name="P12" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="P20" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="20pt"/>
  </style:style>
)" + std::string(kSymbolBulletListStyle);
  const std::string text = R"(   <text:p text:style-name="P12">Shopping list</text:p>
   <text:list text:style-name="L1">
    <text:list-item><text:p text:style-name="P12">Apples</text:p></text:list-item>
    <text:list-item><text:p text:style-name="P12">Pears</text:p></text:list-item>
    <text:list-item><text:p text:style-name="P12">Plums</text:p></text:list-item>
   </text:list>
   <text:p text:style-name="P20">Large print</text:p>
   <text:list text:style-name="L1">
    <text:list-item><text:p text:style-name="P20">Figs</text:p></text:list-item>
    <text:list-item><text:p text:style-name="P20">Dates</text:p></text:list-item>
   </text:list>
)";
  return FlatTextDocument(faces, styles, text);
}

// The list through LibreOffice as a page is (PDF, then the page imported
// and written as a metafile) and through page conversion: LibreOffice draws
// each bullet as U+F0B7 in OpenSymbol, which has the bullet only at U+2022;
// the movie has one bullet glyph per list item, on the item's line before
// its text and at its size, and a glyph for every character of the page.
TEST_F(PagesSlow, ListBulletsReachTheMovie) {
  const fs::path document = work_ / "list.fodt";
  std::ofstream(document) << ListDocument();
  const fs::path pdfLog = work_ / "soffice-pdf.log", wmfLog = work_ / "soffice-wmf.log";
  ASSERT_EQ(RunProgram({"soffice", NewOfficeProfile(work_ / "profile"), "--headless", "--convert-to", "pdf", "--outdir",
                        (work_ / "pdf").string(), document.string()},
                       pdfLog, std::chrono::seconds(300)),
            0)
      << LogTail(pdfLog);
  ASSERT_EQ(RunProgram({"soffice", NewOfficeProfile(work_ / "profile"), "--headless", "--infilter=draw_pdf_import",
                        "--convert-to", "wmf", "--outdir", (work_ / "wmf").string(), (work_ / "pdf" / "list.pdf").string()},
                       wmfLog, std::chrono::seconds(300)),
            0)
      << LogTail(wmfLog);
  const fs::path wmf = work_ / "wmf" / "list.wmf";
  ASSERT_TRUE(fs::exists(wmf)) << LogTail(wmfLog);

  // What LibreOffice drew: the private-use bullet, once per item.
  int privateBullets = 0;
  {
    CEmfDocument doc;
    ASSERT_NE(doc.OpenFile(wmf.string().c_str()) & 0xF, 0u);
    ForEachRecord(MetafileBytes(doc.GetPageMetafile(0)), [&](DWORD type, const BYTE* r, size_t size) {
      if (type != EMR_EXTTEXTOUTW) return;
      const int32_t n = RecordInt(r, size, 44), offString = RecordInt(r, size, 48);
      for (int32_t i = 0; n > 0 && offString > 0 && i < n && size_t(offString) + 2 * size_t(i) + 2 <= size; ++i) {
        uint16_t c;
        std::memcpy(&c, r + offString + 2 * i, 2);
        privateBullets += c == 0xF0B7;
      }
    });
  }
  EXPECT_EQ(privateBullets, 5) << "LibreOffice no longer draws its bullets as U+F0B7";

  const fs::path swf = lwtest::TestOutputDir("pages/soffice") / "list" / "1.swf";
  const PageResult r = ConvertPage(wmf, swf);
  ASSERT_TRUE(r.written) << r.error;
  EXPECT_EQ(r.movie.glyphsInside, r.picture.charsInside);

  lwtest::SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(swf, &movie, &error)) << error;
  std::vector<PlacedGlyph> bullets;
  std::map<int64_t, std::vector<PlacedGlyph>> lines;
  for (const PlacedGlyph& g : PlacedGlyphs(movie)) {
    if (g.code == 0x2022) bullets.push_back(g);
    else lines[g.y].push_back(g);
  }
  ASSERT_EQ(bullets.size(), 5u);
  std::sort(bullets.begin(), bullets.end(), [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.y < b.y; });
  for (size_t i = 0; i < bullets.size(); ++i) {
    SCOPED_TRACE(i);
    // The item's text on the bullet's baseline (within a point), after it.
    std::vector<PlacedGlyph> item;
    for (const auto& [y, glyphs] : lines)
      if (y >= bullets[i].y - 20 && y <= bullets[i].y + 20) item.insert(item.end(), glyphs.begin(), glyphs.end());
    ASSERT_FALSE(item.empty()) << "no item text on the bullet's line";
    for (const PlacedGlyph& g : item) {
      EXPECT_LT(bullets[i].x, g.x);
      EXPECT_NEAR(double(bullets[i].height) / g.height, 1.0, 0.2);
    }
  }
  // The large print's bullets are larger.
  EXPECT_NEAR(double(bullets[3].height) / bullets[0].height, 20.0 / 12.0, 0.1);
}

}  // namespace
