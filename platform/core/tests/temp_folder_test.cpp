#include "platform/core/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

#include "core_test_util.h"
#include "platform/core/kernel.h"

using lw::test::TempDir;

namespace {
mode_t mode_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}
}  // namespace

TEST(TempFolderTest, CreatesAPrivateFolderWithATrailingSeparator) {
  TempDir base("tmp");
  const unsigned uid = geteuid();
  const std::string want = base.path() + "/leafwright-" + std::to_string(uid) + "/";
  EXPECT_EQ(lw::prepare_private_temp_folder(base.path() + "/", uid), want);
  EXPECT_EQ(mode_of(want), 0700u);
  // A folder left open to others is closed again.
  chmod(want.c_str(), 0777);
  EXPECT_EQ(lw::prepare_private_temp_folder(base.path(), uid), want);
  EXPECT_EQ(mode_of(want), 0700u);
}

TEST(TempFolderTest, RefusesLinksForeignFoldersAndFiles) {
  const unsigned uid = geteuid();
  const std::string name = "/leafwright-" + std::to_string(uid);
  {
    // Someone planted a link to a folder of their choosing.
    TempDir base("tmp-link");
    mkdir((base / "elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink((base / "elsewhere").c_str(), (base.path() + name).c_str()), 0);
    SetLastError(0);
    EXPECT_EQ(lw::prepare_private_temp_folder(base.path(), uid), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(mode_of(base / "elsewhere"), 0755u);
  }
  {
    // The folder exists but belongs to another user (here: the folder of
    // another uid, which this process owns instead).
    TempDir base("tmp-owner");
    const unsigned other = uid + 4242;
    mkdir((base.path() + "/leafwright-" + std::to_string(other)).c_str(), 0700);
    EXPECT_EQ(lw::prepare_private_temp_folder(base.path(), other), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  {
    TempDir base("tmp-file");
    lw::test::write_file(base.path() + name, "not a folder");
    EXPECT_EQ(lw::prepare_private_temp_folder(base.path(), uid), "");
  }
  EXPECT_EQ(lw::prepare_private_temp_folder("/nonexistent-base-folder", uid), "");
}

TEST(TempFolderTest, GetTempPathUsesTmpdir) {
  TempDir base("tmp-env");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", base.path().c_str(), 1);
  const std::string want = base.path() + "/leafwright-" + std::to_string(geteuid()) + "/";
  char small[4];
  EXPECT_EQ(GetTempPathA(sizeof small, small), want.size() + 1);
  char buf[1024];
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), want.size());
  EXPECT_EQ(std::string(buf), want);
  // A relative TMPDIR is not trusted.
  setenv("TMPDIR", "relative", 1);
  ASSERT_GT(GetTempPathA(sizeof buf, buf), 0u);
  EXPECT_EQ(std::string(buf).rfind("/tmp/leafwright-", 0), 0u);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// A work folder is new and private while it lives and gone with it; one
// whose owner has ended is removed by the next sweep, one whose owner runs
// is not.
TEST(WorkFolderTest, LifetimeAndAbandonedFolders) {
  TempDir base("work");
  std::string made;
  {
    lw::WorkFolder folder;
    ASSERT_TRUE(folder.create(base.path(), "job-"));
    made = folder.path();
    EXPECT_EQ(made.rfind(base.path() + "/job-", 0), 0u);
    EXPECT_EQ(made.back(), '/');
    EXPECT_EQ(mode_of(made), 0700u);
    lw::WorkFolder second;
    ASSERT_TRUE(second.create(base.path(), "job-"));
    EXPECT_NE(second.path(), made);
    // Both run: a sweep leaves them.
    lw::remove_abandoned_work_folders(base.path(), "job-");
    EXPECT_EQ(access(made.c_str(), F_OK), 0);
    EXPECT_EQ(access(second.path().c_str(), F_OK), 0);
  }
  EXPECT_NE(access(made.c_str(), F_OK), 0);

  // A folder made by a process that then ended without removing it.
  const std::string left = base / "left";
  EXPECT_EXIT(
      {
        auto* folder = new lw::WorkFolder;  // never destroyed
        if (!folder->create(base.path(), "job-")) std::_Exit(1);
        FILE* f = std::fopen(left.c_str(), "w");
        std::fputs(folder->path().c_str(), f);
        std::fclose(f);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string abandoned = lw::test::read_file(left);
  ASSERT_FALSE(abandoned.empty());
  ASSERT_EQ(access(abandoned.c_str(), F_OK), 0);
  // Another prefix is not touched; a folder without a lock is no work folder.
  const std::string plain = base / "job-plain";
  mkdir(plain.c_str(), 0700);
  lw::remove_abandoned_work_folders(base.path(), "other-");
  EXPECT_EQ(access(abandoned.c_str(), F_OK), 0);
  lw::remove_abandoned_work_folders(base.path(), "job-");
  EXPECT_NE(access(abandoned.c_str(), F_OK), 0);
  EXPECT_EQ(access(plain.c_str(), F_OK), 0);
}

// A conversion's folder stands in for the private one on its own thread only.
TEST(WorkFolderTest, ThreadTempFolderIsThisThreadsOnly) {
  TempDir base("thread");
  char own[1024];
  ASSERT_GT(GetTempPathA(sizeof own, own), 0u);
  {
    lw::ThreadTempFolder scope(base.path());
    char buf[1024];
    ASSERT_EQ(GetTempPathA(sizeof buf, buf), base.path().size() + 1);
    EXPECT_EQ(std::string(buf), base.path() + "/");
    std::string other;
    std::thread([&] {
      char b[1024];
      if (GetTempPathA(sizeof b, b) > 0) other = b;
    }).join();
    EXPECT_EQ(other, own);
    EXPECT_EQ(lw::private_temp_folder(), own);
  }
  char after[1024];
  ASSERT_GT(GetTempPathA(sizeof after, after), 0u);
  EXPECT_EQ(std::string(after), own);
}
