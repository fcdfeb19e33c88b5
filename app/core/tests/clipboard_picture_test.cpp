// Saving the clipboard's picture: the box fitted to the picture's aspect,
// the records written, and the failures (no picture, no box, no extent, a
// path too long, a file that cannot be made).
#include "app/core/clipboard_picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/tests/word_test_support.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"

namespace {

namespace fs = std::filesystem;

// Puts a picture of the given extents (holding one rectangle, and an
// embedded EMF when given) on the clipboard.
void PutPicture(LONG x_ext, LONG y_ext, const std::vector<uint8_t>& emf = {}) {
  testsupport::WmfBuilder b;
  b.set_map_mode(MM_ANISOTROPIC).set_window_ext(1000, 500).rectangle(10, 20, 300, 400);
  if (!emf.empty()) b.embed_emf(emf, 64);
  const std::vector<uint8_t> bytes = b.build();
  HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(mf, nullptr);
  HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
  auto* pict = static_cast<METAFILEPICT*>(GlobalLock(block));
  pict->mm = MM_ANISOTROPIC;
  pict->xExt = x_ext;
  pict->yExt = y_ext;
  pict->hMF = mf;
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_METAFILEPICT, block);
  CloseClipboard();
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The function numbers of a metafile file's records.
std::vector<uint16_t> Functions(const lw::metafile::WmfFile& wmf) {
  std::vector<uint16_t> f;
  for (const auto& r : wmf.records) f.push_back(r.function);
  return f;
}

const lw::metafile::WmfRecordRef* FindRecord(const lw::metafile::WmfFile& wmf, uint16_t function) {
  for (const auto& r : wmf.records)
    if (r.function == function) return &r;
  return nullptr;
}

class ClipboardPictureTest : public wordtest::WordFixture {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = fs::path(tmp ? tmp : "/tmp") / ("clip-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "drd.ed").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    wordtest::WordFixture::TearDown();
  }
  std::shared_ptr<const lw::metafile::WmfFile> Written() {
    const auto bytes = ReadBytes(path_);
    return lw::metafile::ParseWmf(bytes.data(), bytes.size());
  }
  fs::path dir_;
  std::string path_;
};

// A box of 90 by 60 points is 30 by 20; a picture twice as wide as high
// makes it 30 by 15. The white rectangle and the viewport take that size,
// the picture is played into it and the clipboard is emptied.
TEST_F(ClipboardPictureTest, FitsTheBoxToThePictureAndWritesItsRecords) {
  PutPicture(2000, 1000);
  float w = 0, h = 0;
  ASSERT_TRUE(SaveClipboardPicture(path_.c_str(), 90, 60, &w, &h));
  EXPECT_FLOAT_EQ(w, 2000.0f);
  EXPECT_FLOAT_EQ(h, 1000.0f);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));

  const auto wmf = Written();
  ASSERT_TRUE(wmf);
  const auto functions = Functions(*wmf);
  ASSERT_GE(functions.size(), 6u);
  EXPECT_EQ(functions.front(), testsupport::WmfBuilder::kSaveDC);
  EXPECT_EQ(functions.back(), testsupport::WmfBuilder::kRestoreDC);
  const auto* map = FindRecord(*wmf, testsupport::WmfBuilder::kSetMapMode);
  ASSERT_TRUE(map);
  EXPECT_EQ(wmf->sword(*map, 0), MM_ANISOTROPIC);
  const auto* brush = FindRecord(*wmf, testsupport::WmfBuilder::kCreateBrushIndirect);
  ASSERT_TRUE(brush);
  EXPECT_EQ(wmf->dword(*brush, 1), 0xFFFFFFu & 0xFFFFFF);  // white, solid
  EXPECT_EQ(wmf->word(*brush, 0), 0);
  const auto* viewport = FindRecord(*wmf, testsupport::WmfBuilder::kSetViewportExt);
  ASSERT_TRUE(viewport);
  EXPECT_EQ(wmf->sword(*viewport, 1), 30);  // cx (stored after cy)
  EXPECT_EQ(wmf->sword(*viewport, 0), 15);
  // The white rectangle comes before the viewport, the picture after it.
  const auto* viewport_org = FindRecord(*wmf, testsupport::WmfBuilder::kSetViewportOrg);
  ASSERT_TRUE(viewport_org);
  const auto* rectangle = FindRecord(*wmf, testsupport::WmfBuilder::kRectangle);
  ASSERT_TRUE(rectangle);
  EXPECT_GT(rectangle->offset, viewport_org->offset);
  EXPECT_EQ(wmf->sword(*rectangle, 3), 10);
  bool fill_before_viewport = false;
  for (const auto& r : wmf->records) {
    if (r.offset >= viewport->offset) break;
    fill_before_viewport |= r.function == testsupport::WmfBuilder::kPatBlt ||
                            r.function == testsupport::WmfBuilder::kRectangle ||
                            r.function == testsupport::WmfBuilder::kPolygon;
  }
  EXPECT_TRUE(fill_before_viewport);
}

// The aspect fit, by case: box and picture sizes as given in points and
// 0.01 mm; a box side or an extent that is not above 0 keeps the box.
TEST_F(ClipboardPictureTest, BoxSizesAfterTheFit) {
  struct Case {
    int cx, cy;
    LONG x_ext, y_ext;
    int want_cx, want_cy;
  };
  const Case cases[] = {
      {90, 60, 2000, 1000, 30, 15},  // wider picture: the height follows
      {90, 60, 1000, 2000, 10, 20},  // taller picture: the width follows
      {2, 60, 2000, 1000, 0, 20},    // under 3 points: 0, no fit (an empty viewport is refused)
      {90, 60, 0, 1000, 30, 20},     // no picture width: the box stays
      {90, 60, 2000, -5, 30, 20},    // negative extent: the box stays
      {-9, 60, 2000, 1000, -3, 20},  // negative box: stays
  };
  for (const Case& c : cases) {
    PutPicture(c.x_ext, c.y_ext);
    float w = -1, h = -1;
    ASSERT_TRUE(SaveClipboardPicture(path_.c_str(), c.cx, c.cy, &w, &h)) << c.cx << "x" << c.cy;
    EXPECT_FLOAT_EQ(w, static_cast<float>(c.x_ext));
    const auto wmf = Written();
    ASSERT_TRUE(wmf);
    const auto* viewport = FindRecord(*wmf, testsupport::WmfBuilder::kSetViewportExt);
    if (c.want_cx == 0) {
      EXPECT_FALSE(viewport);
      continue;
    }
    ASSERT_TRUE(viewport) << c.cx << "x" << c.cy;
    EXPECT_EQ(wmf->sword(*viewport, 1), c.want_cx) << c.cx << "x" << c.cy << " " << c.x_ext << "x" << c.y_ext;
    EXPECT_EQ(wmf->sword(*viewport, 0), c.want_cy) << c.cx << "x" << c.cy << " " << c.x_ext << "x" << c.y_ext;
  }
}

// The embedded EMF of a word processor's picture survives the copy, so the
// metafile document opens the picture with its text intact.
TEST_F(ClipboardPictureTest, TheEmbeddedEmfSurvives) {
  testsupport::EmfBuilder emf;
  emf.set_bounds({0, 0, 100, 50}).set_frame({0, 0, 2000, 1000}).set_map_mode(MM_ANISOTROPIC);
  const std::vector<uint8_t> bytes = emf.build();
  PutPicture(2000, 1000, bytes);
  float w = 0, h = 0;
  ASSERT_TRUE(SaveClipboardPicture(path_.c_str(), 90, 60, &w, &h));
  const auto wmf = Written();
  ASSERT_TRUE(wmf);
  const auto embedded = lw::metafile::ExtractEmbeddedEmf(*wmf);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(*embedded, bytes);
}

TEST_F(ClipboardPictureTest, FailuresLeaveTheExtentsAndReplaceTheOldFile) {
  // An old page's file is deleted first; an empty clipboard leaves an
  // empty metafile and FALSE.
  { std::ofstream(path_) << "old page"; }
  float w = 7, h = 8;
  EXPECT_FALSE(SaveClipboardPicture(path_.c_str(), 90, 60, &w, &h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 8);
  const auto wmf = Written();
  ASSERT_TRUE(wmf);
  EXPECT_TRUE(wmf->records.empty());

  // A path longer than it can hold is refused, not cut.
  PutPicture(2000, 1000);
  const std::string long_path = (dir_ / std::string(1100, 'x')).string();
  EXPECT_FALSE(SaveClipboardPicture(long_path.c_str(), 90, 60, &w, &h));
  std::error_code ec;
  EXPECT_FALSE(fs::exists(long_path.substr(0, kMaxPicturePath), ec));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT));

  // A file that cannot be made.
  const std::string nowhere = (dir_ / "missing-folder" / "drd.ed").string();
  EXPECT_FALSE(SaveClipboardPicture(nowhere.c_str(), 90, 60, &w, &h));
  EXPECT_EQ(w, 7);
  EXPECT_FALSE(SaveClipboardPicture(nullptr, 90, 60, &w, &h));
}

}  // namespace
