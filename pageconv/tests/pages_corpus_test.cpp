// Page conversion end to end over real page pictures: every page that
// LibreOffice wrote for the corpus Word documents, and every corpus
// metafile, goes through the metafile document, BeginPage, RenderPage and
// EndPage of the output controller into a movie of the real swf device. Each
// movie must read back, and a page with text must carry glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "platform/gdiplus/startup.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;

std::string CorpusDir() {
  if (const char* env = std::getenv("LW_CORPUS"); env && *env) return env;
#ifdef LW_CORPUS_DIR
  return LW_CORPUS_DIR;
#else
  return {};
#endif
}

std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == extension) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Text records of a metafile that carry characters.
int TextRecordCount(HENHMETAFILE emf) {
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(size);
  if (size == 0 || GetEnhMetaFileBits(emf, size, bytes.data()) != size) return 0;
  int count = 0;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    DWORD type, length;
    std::memcpy(&type, &bytes[at], 4);
    std::memcpy(&length, &bytes[at + 4], 4);
    if (length < 8 || length > bytes.size() - at) break;
    // EMR_EXTTEXTOUTA/W: emrtext.nChars at offset 44.
    if ((type == 83 || type == 84) && length >= 48) {
      DWORD chars;
      std::memcpy(&chars, &bytes[at + 44], 4);
      if (chars > 0) ++count;
    }
    at += length;
  }
  return count;
}

struct PageResult {
  bool opened = false;
  bool written = false;
  int textTags = 0;
  int textRecords = 0;
  std::string error;
};

// One page picture through the controller as the driver runs it: the page
// is the picture's frame in points, the content box the whole page.
PageResult ConvertPage(const fs::path& input, const fs::path& output) {
  PageResult result;
  CEmfDocument doc;
  if ((doc.OpenFile(input.string().c_str()) & 0xF) == 0) return result;
  HENHMETAFILE emf = doc.GetPageMetafile(0);
  if (!emf) return result;
  result.opened = true;
  result.textRecords = TextRecordCount(emf);

  ENHMETAHEADER header{};
  GetEnhMetaFileHeader(emf, sizeof(header), &header);
  float widthMm100 = static_cast<float>(header.rclFrame.right - header.rclFrame.left);
  float heightMm100 = static_cast<float>(header.rclFrame.bottom - header.rclFrame.top);
  if (!(widthMm100 > 0) || !(heightMm100 > 0)) {
    widthMm100 = 21590;
    heightMm100 = 27940;
  }
  const double pageWidth = widthMm100 / 2540.0 * 72.0, pageHeight = heightMm100 / 2540.0 * 72.0;

  fs::create_directories(output.parent_path());
  fs::remove(output);
  {
    CSwfOutput out;
    out.m_outputPath = output.string().c_str();
    out.m_contentWidth = static_cast<float>(pageWidth);
    out.m_contentHeight = static_cast<float>(pageHeight);
    out.m_pictureWidth = widthMm100;
    out.m_pictureHeight = heightMm100;
    out.m_wordVersion = 11.0f;
    out.BeginPage(&doc, pageWidth, pageHeight, 0, 0);
    out.RenderPage();
    out.EndPage();
  }
  ReleaseSharedFontCollection();

  lwtest::SwfMovie movie;
  if (!lwtest::ReadSwfFile(output, &movie, &result.error)) return result;
  result.written = true;
  for (const auto& tag : movie.tags) result.textTags += tag.code == 33;
  return result;
}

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
    }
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
