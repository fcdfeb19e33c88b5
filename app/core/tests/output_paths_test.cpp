/*
 * Checks the path helpers against tables of input and expected result, and CreateFolderPath
 * against real folders on disk. The disk tests take a base path from FreshTestFolder, prepare what
 * must already stand there, make the call and compare its result; where it should succeed they
 * also look for the folder. The string tests need no setup, so a new rule there is usually one
 * more row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core/output_paths.h"
#include "app/core/tests/app_test_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(CreateFolderPath, MissingLevelsAreCreated) {
  const fs::path base = apptest::FreshTestFolder("app");
  struct Case {
    const char* relative;
    BOOL result;
  };
  const Case cases[] = {
      {"one", TRUE},
      {"two/a", TRUE},
      {"three/a/b", TRUE},
      {"four/a/b/c", TRUE},
      {"sep/a/b/Files/", TRUE},   // trailing separator: 7 attempts
      {"exists", TRUE},           // made below, before the call
      {"five/a/b/c/d", TRUE},     // 9 attempts
      {"six/a/b/c/d/e", FALSE},   // 11 attempts: over the limit
      {"fivesep/a/b/c/d/", FALSE},  // the folders are made, the last check is over
  };
  fs::create_directories(base / "exists");
  for (const Case& c : cases) {
    const fs::path target = base / c.relative;
    EXPECT_EQ(CreateFolderPath(CString(target.string())), c.result) << c.relative;
    // A FALSE row says nothing about the disk: in the fivesep row the folders are made although
    // the call fails, so only TRUE rows look for the target.
    if (c.result) {
      EXPECT_TRUE(fs::is_directory(target)) << c.relative;
    }
  }
}

TEST(CreateFolderPath, AFileInTheWayFails) {
  const fs::path base = apptest::FreshTestFolder("app");
  // The temporary stream closes at the end of this statement, so a finished file stands at Files
  // before the calls.
  std::ofstream(base / "Files") << "x";
  EXPECT_FALSE(CreateFolderPath(CString((base / "Files").string() + "/")));
  EXPECT_FALSE(CreateFolderPath(CString((base / "Files").string())));
  EXPECT_FALSE(CreateFolderPath(CString((base / "Files/below").string())));
  EXPECT_FALSE(CreateFolderPath(CString()));
}

TEST(CreateFolderPath, LongPathsAreWhole) {
  const fs::path base = apptest::FreshTestFolder("app");
  // The loop adds 23 characters at a time until there are at least 400. That part is made
  // beforehand, which leaves the call two levels to create and keeps the case away from the
  // attempt limit.
  std::string deep = base.string();
  while (deep.size() < 400) deep += "/level_with_a_long_name";
  fs::create_directories(deep);
  const std::string target = deep + "/out/Files/";
  EXPECT_TRUE(CreateFolderPath(CString(target)));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(CreateFolderPath, UnwritableParentFails) {
  if (geteuid() == 0) GTEST_SKIP() << "file modes deny nothing to root";
  const fs::path base = apptest::FreshTestFolder("app");
  fs::create_directories(base / "ro");
  // Mode 0555 still lets the path be walked through but denies new entries. The check below must
  // not end the test early, because the mode is put back after it.
  chmod((base / "ro").c_str(), 0555);
  EXPECT_FALSE(CreateFolderPath(CString((base / "ro/out/Files/").string())));
  chmod((base / "ro").c_str(), 0755);
}

// Trailing blanks and separators go first, then one separator is added: "/home/a/out/ " loses the
// space and the slash and gains one slash. Leading blanks belong to the name.
TEST(OutputPaths, NormaliseOutputFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a/out", "/home/a/out/"},
      {"/home/a/out/", "/home/a/out/"},
      {"/home/a/out///", "/home/a/out/"},
      {"/home/a/out  \t", "/home/a/out/"},
      {"/home/a/out/ ", "/home/a/out/"},
      {"/", "/"},
      {"", ""},
      {"   ", ""},
      {" lead", " lead/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseOutputFolder(in), out) << '"' << in << '"';
}

TEST(OutputPaths, FolderForInput) {
  struct Case {
    const char* input;
    bool set;
    const char* folder;
  };
  const Case cases[] = {
      {"/docs/Report.doc", true, "/docs/Report/"},
      {"/docs/annual.report.docx", true, "/docs/annual.report/"},
      // A '.' in a parent folder never cuts the path.
      {"/my.docs/README", false, "kept"},
      {"/my.docs/v1.2/Report", false, "kept"},
      {"Report.docx", true, "Report/"},
      {"", false, "kept"},
  };
  for (const Case& c : cases) {
    // The starting value shows whether the call wrote to the folder: where it returns false,
    // "kept" must come back untouched.
    CString folder = "kept";
    EXPECT_EQ(OutputFolderForInput(c.input, &folder), c.set) << c.input;
    EXPECT_EQ(folder, c.folder) << c.input;
  }
  // A chosen folder is kept as chosen, with one separator added.
  EXPECT_EQ(FolderWithSeparator("/out "), "/out /");
  EXPECT_EQ(FolderWithSeparator("/out/"), "/out/");
  EXPECT_EQ(FolderWithSeparator("/"), "/");
}

TEST(OutputPaths, BaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/docs/Annual Report.doc", "Annual Report"},
      {"/docs/README", ""},
      {"/docs/a.b.docx", "a.b"},
      {"/my.docs/x", ""},
      {"C:\\Docs\\Report.doc", "Report"},
      {"Report.doc", "Report.doc"},  // no folder: kept whole
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DocumentBaseName(in), out) << in;
  EXPECT_EQ(FileNameOf("/a/b/music.mp3"), "music.mp3");
  EXPECT_EQ(FileNameOf("music.mp3"), "music.mp3");
  EXPECT_EQ(FolderOf("/out/main.swf"), "/out/");
  EXPECT_EQ(FolderOf("main.swf"), "");
}

TEST(OutputPaths, ProgramFolderEndsWithSeparator) {
  const CString folder = GetProgramFolder();
  // back() on an empty string is undefined, so the test must stop here if no folder is returned.
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_EQ(folder.str().back(), '/');
  EXPECT_TRUE(fs::is_directory(folder.str()));
}

}  // namespace
