/*
 * Checks splitting a path into drive, folder, name and extension, and joining such parts again,
 * with slash and backslash both taken as separators. In each split case the four parts, put end to
 * end, give the original path.
 */
#include "platform/core/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(PathTest, SplitPathAtEitherSeparator) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"/home/u/Report.doc", "", "/home/u/", "Report", ".doc"},
      {"C:\\Docs\\Report.final.doc", "C:", "\\Docs\\", "Report.final", ".doc"},
      {"D:\\show/mixed\\a.emf", "D:", "\\show/mixed\\", "a", ".emf"},
      {"\\\\server\\share\\x\\f.txt", "", "\\\\server\\share\\x\\", "f", ".txt"},
      {"//server/share/f", "", "//server/share/", "f", ""},
      {"README", "", "", "README", ""},
      {"/a.b/c", "", "/a.b/", "c", ""},
      {"/tmp/.hidden", "", "/tmp/", "", ".hidden"},
      {"/tmp/dir/", "", "/tmp/dir/", "", ""},
      {"C:", "C:", "", "", ""},
      {"", "", "", "", ""},
  };
  // The extension starts at the last dot after the last separator: Report.final.doc gives .doc,
  // the dot in /a.b/c belongs to the folder, and .hidden is all extension with an empty name.
  for (const auto& c : cases) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
}

TEST(PathTest, SplitPathToleratesNullOutputsAndLongParts) {
  char fname[_MAX_FNAME];
  _splitpath("/x/y.z", nullptr, nullptr, fname, nullptr);
  EXPECT_STREQ(fname, "y");
  // The name is cut to fit its buffer with the terminator, and the null outputs are skipped.
  const std::string long_name = "/d/" + std::string(1000, 'n') + ".ext";
  _splitpath(long_name.c_str(), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(std::strlen(fname), static_cast<size_t>(_MAX_FNAME - 1));
}

// A missing colon, separator or dot is added, while one already there is not doubled.
TEST(PathTest, MakePathJoinsTheParts) {
  char path[_MAX_PATH];
  _makepath(path, nullptr, "/show", "a", "emf");
  EXPECT_STREQ(path, "/show/a.emf");
  _makepath(path, "D", "\\show\\", "a", ".emf");
  EXPECT_STREQ(path, "D:\\show\\a.emf");
}

// The folder keeps its last separator, so folder and name join back into the path; without a
// separator the folder is empty.
TEST(PathTest, FolderAndNameOfAPath) {
  EXPECT_EQ(lw::path_folder("/out/Report/main.swf"), "/out/Report/");
  EXPECT_EQ(lw::path_file_name("C:\\music\\song.mp3"), "song.mp3");
  EXPECT_EQ(lw::path_folder("song.mp3"), "");
  EXPECT_EQ(lw::path_file_name("song.mp3"), "song.mp3");
}
