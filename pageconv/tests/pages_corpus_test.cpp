// Page conversion end to end over real page pictures: every page that
// LibreOffice wrote for the corpus Word documents, and every corpus
// metafile, goes through the metafile document, BeginPage, RenderPage and
// EndPage of the output controller into a movie of the real swf device. Each
// movie must read back, and a page with text must carry glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pageconv/tests/pages_test_support.h"
#include "platform/gdiplus/startup.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace pagestest;

class PagesCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    corpus_ = CorpusDir();
    if (corpus_.empty() || !fs::is_directory(corpus_)) {
      GTEST_SKIP() << "corpus not found";
    }
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

  ULONG_PTR token_ = 0;
  fs::path corpus_;
};

// The page pictures LibreOffice wrote for the corpus documents, one movie
// per page as pages/<document>/<n>.swf.
TEST_F(PagesCorpus, LibreOfficePagesBecomeMoviesWithTheirText) {
  const auto files = FilesIn(corpus_ / "pages" / "wmf", ".wmf");
  if (files.empty()) {
    GTEST_SKIP() << "no page pictures in the corpus";
  }
  const fs::path out = lwtest::TestOutputDir("pages");
  const std::regex name(R"((.+)__p(\d+))");
  int pagesWithText = 0;
  for (const fs::path& file : files) {
    std::smatch m;
    const std::string stem = file.stem().string();
    ASSERT_TRUE(std::regex_match(stem, m, name)) << stem;
    const PageResult r = ConvertPage(file, out / m[1].str() / (m[2].str() + ".swf"));
    ASSERT_TRUE(r.opened) << stem;
    ASSERT_TRUE(r.written) << stem << ": " << r.error;
    if (r.textRecords > 0) {
      ++pagesWithText;
      EXPECT_GT(r.textTags, 0) << stem << " has " << r.textRecords << " text records and no glyphs";
      // The page's text lands on the page.
      EXPECT_EQ(r.textOutside, 0) << stem;
    }
    // Nothing of the page is lost: a glyph for every character drawn on the
    // page, a bitmap for every picture.
    EXPECT_EQ(r.movie.glyphsInside, r.picture.charsInside) << stem;
    EXPECT_GE(r.movie.bitmaps, r.picture.picturesInside) << stem;
  }
  EXPECT_GT(pagesWithText, 0);
}

// Every corpus metafile, damaged ones included, renders to a page; a file
// the document refuses makes no page.
TEST_F(PagesCorpus, EveryCorpusMetafileRendersToAPage) {
  const fs::path out = lwtest::TestOutputDir("pages");
  for (const char* sub : {"emf", "emf-corrupted"}) {
    const auto files = FilesIn(corpus_ / sub, ".emf");
    int written = 0;
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.filename().string());
      const PageResult r = ConvertPage(file, out / (std::string("corpus-") + sub) / (file.stem().string() + ".swf"));
      if (!r.opened) continue;
      EXPECT_TRUE(r.written) << r.error;
      written += r.written;
    }
    if (std::string(sub) == "emf") {
      EXPECT_GT(written, 100);
    }
  }
}

}  // namespace
