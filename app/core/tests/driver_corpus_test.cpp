// Page pictures that LibreOffice wrote for the corpus documents, each as the
// body of a one-page document through the driver, with thumbnails: every
// page gives a movie that reads back and a JPEG beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/tests/driver_test_support.h"
#include "pageconv/document/emf_document.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusPages() {
  std::vector<fs::path> files;
  const char* corpus = std::getenv("LW_CORPUS");
  const fs::path dir = fs::path(corpus && *corpus ? corpus : LW_CORPUS_DIR) / "pages" / "wmf";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".wmf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

using DriverCorpus = apptest::DriverBench;

TEST_F(DriverCorpus, LibreOfficePagePicturesMakePages) {
  const std::vector<fs::path> pages = CorpusPages();
  if (pages.empty()) GTEST_SKIP() << "corpus pages not found";
  for (const fs::path& page : pages) {
    // The picture's extents, as the clipboard would give them.
    CEmfDocument doc;
    ASSERT_NE(EmfDocKind(doc.OpenFile(page.string().c_str())), 0u) << page;
    HENHMETAFILE emf = doc.GetPageMetafile(0);
    ASSERT_NE(emf, nullptr) << page;
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(emf, sizeof(header), &header);
    script_ = apptest::WordScript();
    script_.pageCount = 1;
    script_.bodySource = page.string();
    script_.bodySourceWidth = static_cast<float>(header.rclFrame.right - header.rclFrame.left);
    script_.bodySourceHeight = static_cast<float>(header.rclFrame.bottom - header.rclFrame.top);
    options_.outputFolder = CString((dir_ / page.stem()).string());
    options_.packageExe = FALSE;
    ASSERT_TRUE(Convert()) << page << ::testing::PrintToString(Messages());
    const fs::path movie = dir_ / page.stem() / "Files" / "1.swf";
    lwtest::SwfMovie swf;
    std::string error;
    EXPECT_TRUE(lwtest::ReadSwfFile(movie, &swf, &error)) << page << ": " << error;
    EXPECT_TRUE(fs::exists(dir_ / page.stem() / "Files" / "1.jpg")) << page;
  }
}

}  // namespace
