#include "platform/core/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
