/*
 * Checks the calls into the sibling libraries and the making of JPEG thumbnails. The libraries in
 * the full folder write each call with its arguments to the file named by LW_SIBLING_LOG, and the
 * tests read that log back to see which entry ran, with what and in which order. The empty folder
 * stands for an installation where the calls find nothing to use. Thumbnails have a fixture of
 * their own because GDI+ must be running while pictures are drawn.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/sibling_calls.h"
#include "app/core/tests/app_test_folder.h"
#include "pageconv/util/gdiplus_startup.h"
#include "testsupport/wmf_builder.h"

namespace {

namespace fs = std::filesystem;

const CString kFull = LW_TEST_PROGRAMS_DIR "/siblings-full/";
const CString kEmpty = LW_TEST_PROGRAMS_DIR "/siblings-empty/";

class SiblingCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = apptest::FreshTestFolder("app");
    log_ = dir_ / "calls.log";
    // Must be set before the first call, since the libraries learn the log's place from the
    // environment.
    setenv("LW_SIBLING_LOG", log_.c_str(), 1);
  }
  void TearDown() override { unsetenv("LW_SIBLING_LOG"); }
  // One line for each call, in the order made; an empty log gives an empty list.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::istringstream in(apptest::ReadBytes(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path dir_, log_;
};

TEST_F(SiblingCalls, LoomworkEntryByReadingMode) {
  const CString movie = CString(dir_.string()) + "/out/Annual Report.swf";
  // The results show which entry was used: TRUE leads to work, which returns 7 here, and FALSE to
  // work2, which returns 8.
  EXPECT_EQ(CallLoomwork(kFull, TRUE, movie, 612, 792, 0x888888), 7);
  EXPECT_EQ(CallLoomwork(kFull, FALSE, movie, 612, 792, 0x888888), 8);
  const std::string path = movie.str();
  // The powered-by text is set again before each movie. The colour is logged in decimal: 0x888888
  // is 8947848.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setPoweredbyString|Powered by Tamsel",
                                               "work|" + path + "|612|792|8947848",
                                               "setPoweredbyString|Powered by Tamsel",
                                               "work2|" + path + "|612|792|8947848"}));
}

TEST_F(SiblingCalls, MissingLibraryOrEntriesSkipTheMovie) {
  // A folder without the library and a folder that does not exist give the same answer, -1 here
  // and false for packaging.
  EXPECT_EQ(CallLoomwork(kEmpty, TRUE, "/x/a.swf", 1, 1, 0), -1);
  EXPECT_EQ(CallLoomwork(CString(dir_.string()) + "/nowhere/", TRUE, "/x/a.swf", 1, 1, 0), -1);
  EXPECT_FALSE(PackageOutput(kEmpty, "/x/", "a"));
  EXPECT_FALSE(PackageOutput(CString(dir_.string()) + "/nowhere/", "/x/", "a"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SiblingCalls, PackageGetsTheFolderArchiveAndExecutable) {
  // The closing slash is needed: the executable's path is this text with Report.exe put straight
  // after it.
  const CString out = CString(dir_.string()) + "/out/";
  fs::create_directories(out.str());
  ASSERT_TRUE(PackageOutput(kFull, out, "Report"));
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string tmp = getenv("TMPDIR");
  // The archive lies in a folder for each user under TMPDIR, so user 1000 gets
  // leafwright-1000/package.zip.
  const std::string archive = tmp + "/leafwright-" + std::to_string(getuid()) + "/package.zip";
  EXPECT_EQ(calls[0], "DoPackage|" + out.str() + "|" + archive + "|" + out.str() + "Report.exe");
  // The archive is deleted after the call; the executable stays.
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(fs::exists(out.str() + "Report.exe"));
}

TEST_F(SiblingCalls, NoPackagingWithoutATemporaryFolder) {
  const std::string tmp = getenv("TMPDIR");
  // A private folder that is a symbolic link is refused.
  const std::string base = dir_.string() + "/tmpbase";
  fs::create_directories(base);
  // The link takes the name that the private folder would have under the new TMPDIR.
  fs::create_directory_symlink(dir_, base + "/leafwright-" + std::to_string(getuid()));
  setenv("TMPDIR", base.c_str(), 1);
  const bool called = PackageOutput(kFull, CString(dir_.string()) + "/", "Report");
  // Put back straight after the call, so that later tests in this process see the real folder.
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_FALSE(called);
  EXPECT_TRUE(Calls().empty());
}

class Thumbnails : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Startup()); }
  void TearDown() override { gdiplus_.Shutdown(); }
  CGdiplusStartup gdiplus_;
};

TEST_F(Thumbnails, PictureFileBecomesAJpeg) {
  const fs::path dir = apptest::FreshTestFolder("app");
  testsupport::WmfBuilder wmf;
  int brush = 0;
  // The frame is 1440 by 720 units at 1440 to the inch, so one inch by half an inch. create_brush
  // hands back the index that select_object needs.
  wmf.placeable(0, 0, 1440, 720, 1440)
      .set_window_ext(1440, 720)
      .create_brush(0, 0x0000FF, 0, &brush)
      .select_object(static_cast<uint16_t>(brush))
      .rectangle(100, 100, 700, 600);
  const std::vector<uint8_t> bytes = wmf.build();
  apptest::WriteBytes(dir / "drd.ed", std::string(bytes.begin(), bytes.end()));
  const CString jpeg = CString((dir / "1.jpg").string());
  ASSERT_TRUE(SaveThumbnail(CString((dir / "drd.ed").string()), jpeg));
  const std::string written = apptest::ReadBytes(jpeg.str());
  ASSERT_GE(written.size(), 4u);
  // FF D8 is the marker that opens a JPEG stream.
  EXPECT_EQ(static_cast<uint8_t>(written[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(written[1]), 0xD8);
}

TEST_F(Thumbnails, UnreadablePictureWritesNothing) {
  const fs::path dir = apptest::FreshTestFolder("app");
  apptest::WriteBytes(dir / "drd.ed", "not a picture");
  // Content that is no picture and a file that is not there both return false, and neither may
  // leave a target file, not even an empty one.
  EXPECT_FALSE(SaveThumbnail(CString((dir / "drd.ed").string()), CString((dir / "1.jpg").string())));
  EXPECT_FALSE(SaveThumbnail(CString((dir / "none.ed").string()), CString((dir / "2.jpg").string())));
  EXPECT_FALSE(fs::exists(dir / "1.jpg"));
  EXPECT_FALSE(fs::exists(dir / "2.jpg"));
  EXPECT_FALSE(SaveJpeg(nullptr, CString((dir / "3.jpg").string())));
}

}  // namespace
