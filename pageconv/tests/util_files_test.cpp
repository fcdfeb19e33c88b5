/*
 * Exercises the path, folder and file helpers against real files in a temporary folder. The
 * fixture makes a new folder for each of its tests and afterwards removes a fixed list of names
 * from it. Path splitting needs no files and runs without the fixture, and the temporary subfolder
 * test removes its own folder. Error variables often start with a value that the call must
 * replace, so a result that was not written shows up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pageconv/util/file_utils.h"

namespace {

// A path that does not exist gives false, like a plain file.
bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// TearDown knows a fixed set of names. A test that makes another one must add it there, or the
// final rmdir fails and the folder stays behind.
class UtilFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
    // root_ is taken from it after the call.
    char tmpl[] = "/tmp/lw-util-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = root_;
    // Remove what the tests made, deepest first.
    for (const char* sub : {"/a/b/c", "/a/b", "/a", "/x", "/file", "/short", "/font"}) {
      const std::string p = root_ + sub;
      // rmdir takes just empty folders, hence children before parents in the list. Names that a
      // test did not make fail here without effect.
      if (IsFolder(p)) rmdir(p.c_str());
      else std::remove(p.c_str());
    }
    rmdir(root_.c_str());
  }
  void Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string root_;
};

}  // namespace

TEST_F(UtilFilesTest, CreateAllFoldersMakesTheMissingOnes) {
  // The first folder exists already, so the call has to pass over it and then make b and c.
  mkdir((root_ + "/a").c_str(), 0777);
  DWORD error = 12345;
  EXPECT_EQ(CreateAllFolders((root_ + "/a/b/c/").c_str(), &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(IsFolder(root_ + "/a/b/c"));
  // Everything there already: still success, error 0.
  EXPECT_EQ(CreateAllFolders((root_ + "/a/b/c").c_str(), &error), 1);
  EXPECT_EQ(error, 0u);
}

TEST_F(UtilFilesTest, CreateAllFoldersOnNetworkPathMakesOnlyTheLastFolder) {
  // "//server/share/x": the root runs over server and share, which here are
  // the first two folders of the temporary folder.
  const std::string path = "/" + root_ + "/x";
  DWORD error = 1;
  EXPECT_EQ(CreateAllFolders(path.c_str(), &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(IsFolder(root_ + "/x"));
}

TEST_F(UtilFilesTest, CreateAllFoldersReportsAFileInTheWay) {
  Write(root_ + "/file", "x");
  DWORD error = 0;
  EXPECT_EQ(CreateAllFolders((root_ + "/file/sub/").c_str(), &error), 0);
  EXPECT_NE(error, 0u);
  // ERROR_ALREADY_EXISTS would suggest that the folder is there, but sub cannot be made below a
  // plain file.
  EXPECT_NE(error, ERROR_ALREADY_EXISTS);
}

TEST_F(UtilFilesTest, FileExistsAndTrueTypeTest) {
  EXPECT_EQ(FileExists(root_.c_str()), 0);  // a folder
  Write(root_ + "/short", std::string(100, '\0'));
  EXPECT_EQ(FileExists((root_ + "/short").c_str()), 1);
  EXPECT_EQ(IsTrueTypeFile((root_ + "/short").c_str()), 0);  // under 172 bytes

  struct Case {
    const char* head;
    int expected;
  };
  const Case cases[] = {
      {"\x00\x01\x00\x00\x00\x0A", 1},  // version 1.0, 10 tables
      {"\x00\x01\x00\x00\x00\x09", 0},  // too few tables
      {"OTTO\x00\x0A", 0},              // CFF outlines
  };
  for (const Case& c : cases) {
    // The length is given because the heads contain zero bytes; without it the first two strings
    // would end up empty. Padding to 172 bytes gets past the size check, so the head decides the
    // result.
    std::string bytes(c.head, 6);
    bytes.resize(172, '\0');
    Write(root_ + "/font", bytes);
    EXPECT_EQ(IsTrueTypeFile((root_ + "/font").c_str()), c.expected);
  }
  DWORD error = 0;
  // One byte more than the file holds: the result is null with an end-of-file error, not a shorter
  // buffer.
  EXPECT_EQ(ReadFileHead((root_ + "/short").c_str(), 101, &error), nullptr);
  EXPECT_EQ(error, ERROR_HANDLE_EOF);
  // The file still holds the last case of the loop, so its first byte is the O of OTTO.
  auto head = ReadFileHead((root_ + "/font").c_str(), 4, &error);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head[0], 'O');
  EXPECT_EQ(ReadFileHead((root_ + "/missing").c_str(), 4, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(UtilFilesTest, ClearFileAttributesRemovesReadOnly) {
  Write(root_ + "/file", "x");
  ASSERT_TRUE(SetFileAttributesA((root_ + "/file").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(ClearFileAttributes((root_ + "/file").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA((root_ + "/file").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(ClearFileAttributes((root_ + "/missing").c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(UtilSplitPathTest, BothSeparatorsAndNetworkPaths) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
  };
  // The folder part keeps its last separator and the extension keeps its dot. Just the last dot
  // splits, so doc.page.emf gives doc.page and .emf. For network paths, server and share together
  // take the place of the drive.
  const Case cases[] = {
      {"C:\\fonts\\Arial.ttf", "C:", "\\fonts\\", "Arial", ".ttf"},
      {"/home/u/doc.page.emf", "", "/home/u/", "doc.page", ".emf"},
      {"mixed/dir\\name", "", "mixed/dir\\", "name", ""},
      {"\\\\server\\share\\dir\\f.txt", "\\\\server\\share", "\\dir\\", "f", ".txt"},
      {"//server/share/f.txt", "//server/share", "/", "f", ".txt"},
      {"//server/share", "//server/share", "", "", ""},
  };
  for (const Case& c : cases) {
    CString drive, dir, fname, ext;
    SplitPath(c.path, &drive, &dir, &fname, &ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  SplitPath("/a/b.c", nullptr, nullptr, nullptr, nullptr);  // all outputs optional
}

TEST(UtilTempFolderTest, SubfolderGetsTrailingSeparator) {
  CString plain, sub;
  DWORD error = 0;
  ASSERT_EQ(GetTempFolder(&plain, nullptr, &error), 1);
  EXPECT_EQ(plain.Right(1), CString("/"));
  const CString name("lw-util-sub");
  ASSERT_EQ(CreateTempSubfolder(&sub, &name, &error), 1);
  // The plain folder already ends in a separator, so the name follows it directly.
  EXPECT_EQ(sub, plain + name + "/");
  EXPECT_TRUE(IsFolder(sub.GetString()));
  // This folder lies in the common temporary folder, outside the reach of the fixture's cleanup.
  rmdir(sub.GetString());
}
