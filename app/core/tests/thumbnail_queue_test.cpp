// The thumbnail queue: the JPEG files do not depend on the order in which
// the workers take the pictures; a picture that cannot be made costs only
// its own thumbnail; Cancel drops what is queued and removes what was
// written, while Finish keeps it.
#include "app/core/thumbnail_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/sibling_calls.h"
#include "app/core/tests/app_test_folder.h"
#include "pageconv/util/gdiplus_startup.h"
#include "testsupport/wmf_builder.h"

namespace {

namespace fs = std::filesystem;

class ThumbnailQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Startup());
    dir_ = apptest::FreshTestFolder("app");
    fs::create_directories(dir_ / "scratch");
  }
  void TearDown() override { gdiplus_.Shutdown(); }

  // A page picture of its own for each page: a rectangle and a line whose
  // places and colours depend on the page.
  static std::vector<uint8_t> Picture(int page) {
    testsupport::WmfBuilder wmf;
    int brush = 0, pen = 0;
    wmf.placeable(0, 0, 1440, 960, 1440)
        .set_window_ext(1440, 960)
        .create_brush(0, static_cast<uint32_t>(0x2040C0 + page * 0x0B0703), 0, &brush)
        .select_object(static_cast<uint16_t>(brush))
        .rectangle(static_cast<int16_t>(60 + page * 30), 80, static_cast<int16_t>(700 + page * 20), 600)
        .create_pen(0, 12, 0x000000, &pen)
        .select_object(static_cast<uint16_t>(pen))
        .move_to(0, static_cast<int16_t>(page * 40))
        .line_to(1400, static_cast<int16_t>(900 - page * 25));
    return wmf.build();
  }
  CString Scratch() const { return CString((dir_ / "scratch").string() + "/"); }
  CString Jpeg(const fs::path& folder, int page) const { return CString((folder / (std::to_string(page) + ".jpg")).string()); }

  CGdiplusStartup gdiplus_;
  fs::path dir_;
};

// Made one by one on this thread, and through queues of one and three
// workers: the same bytes for every page.
TEST_F(ThumbnailQueue, SameFilesWhateverTheOrder) {
  constexpr int kPages = 9;
  const fs::path alone = dir_ / "alone";
  fs::create_directories(alone);
  for (int p = 1; p <= kPages; ++p) {
    const std::vector<uint8_t> bytes = Picture(p);
    apptest::WriteBytes(dir_ / "drd.ed", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(SaveThumbnail(CString((dir_ / "drd.ed").string()), Jpeg(alone, p))) << p;
  }
  for (const int workers : {1, 3}) {
    const fs::path folder = dir_ / ("workers" + std::to_string(workers));
    fs::create_directories(folder);
    CThumbnailQueue queue(Scratch(), workers);
    for (int p = kPages; p >= 1; --p) queue.Add(Picture(p), Jpeg(folder, p));
    queue.Finish();
    EXPECT_EQ(queue.Written(), kPages);
    EXPECT_EQ(queue.Failed(), 0);
    for (int p = 1; p <= kPages; ++p) {
      const std::string expected = apptest::ReadBytes(alone / (std::to_string(p) + ".jpg"));
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(apptest::ReadBytes(folder / (std::to_string(p) + ".jpg")), expected) << workers << " " << p;
    }
  }
  // The workers' copies of the pictures go with the queue.
  EXPECT_TRUE(fs::is_empty(dir_ / "scratch"));
}

// A picture that cannot be read (or is empty) leaves no JPEG for its page,
// also where an earlier publication had one, and the other pages are made.
TEST_F(ThumbnailQueue, ABadPictureCostsOnlyItsThumbnail) {
  apptest::WriteBytes(dir_ / "2.jpg", "an old thumbnail");
  CThumbnailQueue queue(Scratch(), 2);
  queue.Add(Picture(1), Jpeg(dir_, 1));
  const std::string junk = "not a picture";
  queue.Add(std::vector<uint8_t>(junk.begin(), junk.end()), Jpeg(dir_, 2));
  queue.Add({}, Jpeg(dir_, 3));
  queue.Add(Picture(4), Jpeg(dir_, 4));
  queue.Finish();
  EXPECT_EQ(queue.Written(), 2);
  EXPECT_EQ(queue.Failed(), 2);
  EXPECT_TRUE(fs::exists(dir_ / "1.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "2.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "3.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "4.jpg"));
  CString failed;
  EXPECT_EQ(queue.WriteError(&failed), 0);  // not drawn is not a failed write
}

// A JPEG that cannot be written (a full disk, a folder that went away) is
// told apart from a picture that cannot be drawn: the first such file and
// its cause are kept for the driver to report.
TEST_F(ThumbnailQueue, AFailedWriteIsKeptByName) {
  const fs::path gone = dir_ / "no-such-folder";
  CThumbnailQueue queue(Scratch(), 1);
  queue.Add(Picture(1), Jpeg(dir_, 1));
  queue.Add(Picture(2), Jpeg(gone, 2));
  queue.Add(Picture(3), Jpeg(gone, 3));
  queue.Finish();
  EXPECT_EQ(queue.Written(), 1);
  CString failed;
  EXPECT_NE(queue.WriteError(&failed), 0);
  EXPECT_EQ(std::string(failed.GetString()), Jpeg(gone, 2).str());
}

// Cancel while a worker is busy: what is queued is never made, what was
// written goes, and nothing is written after Cancel returns. Files kept by
// an earlier Finish stay.
TEST_F(ThumbnailQueue, CancelLeavesNothingBehind) {
  static std::mutex mutex;
  static std::condition_variable changed;
  static bool release = false;
  static std::atomic<int> started{0};
  release = false;
  started = 0;
  // Writes a marker file; the second and later pictures wait for release.
  const CThumbnailQueue::Writer writer = [](const CString&, const CString& jpeg, int*) -> BOOL {
    if (started++ > 0) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [] { return release; });
    }
    apptest::WriteBytes(jpeg.str(), "jpeg");
    return TRUE;
  };
  CThumbnailQueue queue(Scratch(), 1, writer);
  queue.Add(Picture(9), Jpeg(dir_, 9));
  queue.Finish();
  ASSERT_TRUE(fs::exists(dir_ / "9.jpg"));

  for (int p = 1; p <= 2; ++p) queue.Add(Picture(p), Jpeg(dir_, p));
  while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // page 1 in hand
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  });
  queue.Cancel();
  releaser.join();
  EXPECT_EQ(started, 2);  // page 2 was never taken
  EXPECT_FALSE(fs::exists(dir_ / "1.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "2.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "9.jpg"));
}

}  // namespace
