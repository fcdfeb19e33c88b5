// The folder chooser: the shell's browser through the chooser seam and for
// real, the initial selection through its callback, and whole paths.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/gui/folder_dialog.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::ChooserAnswer;
using lw::ui::ChooserRecorder;
using lw::ui::ChooserRequest;

// Runs the folder dialog first against scripted answers, then against the real Qt browser, and
// checks path conversion for item lists in between. A recorder holds a queue of answers: each
// DoModal takes the next one, and the requests it kept are compared at the end, so the dialogs
// must run in the order of the answers. With no recorder in place the same call opens a
// QFileDialog, which a timer has to accept while DoModal blocks.
constexpr const char* kTitle = "Select a folder you want convert to:";

TEST(FolderDialogTest, AnswersComeThroughTheSeamWithTheInitialFolderSelected) {
  const std::string long_initial = "/tmp/" + std::string(300, 'i');
  const std::string long_chosen = "/tmp/" + std::string(400, 'c');
  ChooserRecorder recorder({ChooserAnswer::Path("/tmp/out"), ChooserAnswer::Cancel(), ChooserAnswer::Path(""),
                            ChooserAnswer::Path(long_chosen)});
  {
    CFolderDialog dialog(kTitle, "/tmp/docs", nullptr, BIF_RETURNONLYFSDIRS);
    EXPECT_STREQ(dialog.GetRuntimeClass()->m_lpszClassName, "CFolderDialog");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetChosenPath(), "/tmp/out");
  }
  {
    CFolderDialog dialog(kTitle, nullptr, nullptr, BIF_RETURNONLYFSDIRS);
    // Cancelling yields -1, not IDCANCEL; the value 2, which equals IDCANCEL, comes from the empty
    // path below.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.GetChosenPath(), "");
  }
  {
    CFolderDialog dialog(kTitle, "", nullptr, BIF_RETURNONLYFSDIRS);
    EXPECT_EQ(dialog.DoModal(), 2);  // an item without a file-system path
  }
  {
    // 305 characters go in and 405 come out, both beyond MAX_PATH (260).
    CFolderDialog dialog(kTitle, long_initial.c_str(), nullptr, BIF_RETURNONLYFSDIRS);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(std::string(dialog.GetChosenPath().GetString()), long_chosen);
  }
  const auto requests = recorder.requests();
  // Stops here on a mismatch, since the indexing below needs all four entries.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].kind, ChooserRequest::Kind::kFolder);
  EXPECT_EQ(requests[0].title, kTitle);
  EXPECT_EQ(requests[0].flags, BIF_RETURNONLYFSDIRS);
  EXPECT_EQ(requests[0].initial, "/tmp/docs");
  EXPECT_EQ(requests[1].initial, "");  // no initial folder: the desktop
  EXPECT_EQ(requests[2].initial, "");
  EXPECT_EQ(requests[3].initial, long_initial);  // whole
}

TEST(FolderDialogTest, ItemListsGiveWholePathsAndFitOrFail) {
  const std::string long_path = "/tmp/" + std::string(300, 'x');
  LPITEMIDLIST item = lw::ui::IDListFromPath(long_path);
  ASSERT_NE(item, nullptr);
  char small[MAX_PATH];
  EXPECT_FALSE(SHGetPathFromIDListA(item, small));  // never cut
  // 305 characters plus the terminator: 306 bytes is the smallest buffer that fits.
  std::string big(long_path.size() + 1, '\0');
  EXPECT_TRUE(SHGetPathFromIDListEx(item, big.data(), static_cast<DWORD>(big.size()), 0));
  // Going through c_str() drops the terminator byte, which would otherwise make the lengths
  // differ.
  EXPECT_EQ(std::string(big.c_str()), long_path);
  IMalloc* shell_malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&shell_malloc), S_OK);
  // The caller owns the item list and returns it to the shell's allocator before releasing that.
  shell_malloc->Free(item);
  shell_malloc->Release();
}

TEST(FolderDialogTest, TheRealBrowserOpensOnTheInitialFolderOrTheDesktop) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "chosen folder";
  std::filesystem::create_directories(folder);
  QString seen;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks that come before the browser is up do nothing.
    if (!browser) return;
    seen = QDir::cleanPath(browser->directory().absolutePath());
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's version.
    static_cast<QDialog*>(browser)->accept();
  });
  driver.start(5);
  CFolderDialog dialog(kTitle, folder.string().c_str(), nullptr, BIF_RETURNONLYFSDIRS);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(seen.toStdString(), folder.string());
  EXPECT_EQ(std::string(dialog.GetChosenPath().GetString()), folder.string());

  // The timer is still running, so it accepts this browser too and overwrites seen.
  CFolderDialog desktop(kTitle, nullptr, nullptr, BIF_RETURNONLYFSDIRS);
  EXPECT_EQ(desktop.DoModal(), IDOK);
  QString expected = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!QDir(expected).exists()) expected = QDir::homePath();
  EXPECT_EQ(seen, QDir::cleanPath(expected));
  lw::ui::FlushDeferredDeletes();
}

}  // namespace
