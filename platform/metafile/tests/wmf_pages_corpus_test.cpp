// Page pictures written by LibreOffice: each page as a placeable WMF that
// carries its EMF in embedded comment pieces, and the same page as an EMF.
// The conversion must give the embedded EMF; converting the WMF's own
// records instead must give the same frame and the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/file_io.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_to_emf.h"

namespace fs = std::filesystem;
using namespace lw::metafile;

namespace {

fs::path PagesDir() {
  const char* env = std::getenv("LW_CORPUS");
  return fs::path(env ? env : LW_CORPUS_DIR) / "pages";
}

// The text runs of a metafile, each followed by '|'.
std::u16string TextRuns(const EmfFile& f) {
  std::u16string s;
  for (const auto& r : f.records) {
    if (!r.valid || r.type != EMR_EXTTEXTOUTW) continue;
    const uint8_t* p = f.bytes.data() + r.offset;
    uint32_t n, off;
    std::memcpy(&n, p + 44, 4);
    std::memcpy(&off, p + 48, 4);
    std::u16string t(n, u'\0');
    std::memcpy(t.data(), p + off, n * 2);
    s += t;
    s += u'|';
  }
  return s;
}

TEST(WmfPagesCorpus, ConvertToTheirEmbeddedEmfWithSensibleFramesAndText) {
  std::vector<fs::path> files;
  if (fs::is_directory(PagesDir() / "wmf"))
    for (const auto& e : fs::directory_iterator(PagesDir() / "wmf")) files.push_back(e.path());
  if (files.empty()) GTEST_SKIP() << "corpus folder absent: " << PagesDir();
  std::sort(files.begin(), files.end());
  int pages_with_text = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    std::vector<uint8_t> wmf, emf_page;
    ASSERT_TRUE(lw::read_whole_file(path, &wmf));
    ASSERT_TRUE(lw::read_whole_file((PagesDir() / "emf" / path.filename().replace_extension(".emf")).string(), &emf_page));

    // As the document loads a page: placeable header cut off, its picture
    // size given to the conversion.
    auto parsed = ParseWmf(wmf.data(), wmf.size());
    ASSERT_TRUE(parsed && parsed->placeable) << name;
    auto pict = PictureFromPlaceable(*parsed->placeable);
    ASSERT_TRUE(pict) << name;
    HENHMETAFILE emf = SetWinMetaFileBits(static_cast<UINT>(wmf.size() - kPlaceableHeaderSize),
                                          wmf.data() + kPlaceableHeaderSize, nullptr, &*pict);
    ASSERT_NE(emf, nullptr) << name;
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data());
    EXPECT_EQ(bytes, emf_page) << name << ": not the embedded EMF";

    auto embedded = GetEmfFile(emf);
    const RECTL frame = embedded->header.rclFrame;
    EXPECT_EQ(frame.left, 0) << name;
    EXPECT_EQ(frame.right, pict->xExt - 1) << name;
    EXPECT_EQ(frame.bottom, pict->yExt - 1) << name;
    EXPECT_GT(frame.right, 10000) << name << ": a page is more than 10 cm wide";
    EXPECT_LT(frame.right, 30000) << name;

    // The WMF's own records, converted one by one, tell the same page.
    std::vector<uint8_t> own = ConvertWmfRecords(*parsed, &*pict, ReferenceDevice());
    auto own_file = ParseEmf(own.data(), own.size());
    ASSERT_TRUE(own_file) << name;
    EXPECT_EQ(own_file->header.rclFrame.right, frame.right) << name;
    EXPECT_EQ(own_file->header.rclFrame.bottom, frame.bottom) << name;
    EXPECT_TRUE(std::all_of(own_file->records.begin(), own_file->records.end(), [](auto& r) { return r.valid; }))
        << name;
    const std::u16string text = TextRuns(*embedded);
    EXPECT_EQ(TextRuns(*own_file), text) << name;
    if (!text.empty()) ++pages_with_text;

    // Both play without leaving objects behind.
    HENHMETAFILE own_emf = CreateEnhMetaFileFromBytes(own);
    HDC dc = CreateCompatibleDC(nullptr);
    const size_t before = lw::ObjectTable::instance().size();
    const RECT box{0, 0, 612, 792};
    EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &box)) << name;
    EXPECT_TRUE(PlayEnhMetaFile(dc, own_emf, &box)) << name;
    EXPECT_EQ(lw::ObjectTable::instance().size(), before) << name;
    DeleteDC(dc);
    DeleteEnhMetaFile(own_emf);
    DeleteEnhMetaFile(emf);
  }
  // Most documents of the corpus have text on their first page.
  EXPECT_GT(pages_with_text, static_cast<int>(files.size()) / 2);
}

}  // namespace
