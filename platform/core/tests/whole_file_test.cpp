/*
 * Checks whole-file reading and writing against real files in a temporary folder. Reads run from a
 * table of path, limit and expected outcome, while the write test goes through both WholeFileWrite
 * modes and reads each result back. The last test plants a link at the part-file name and confirms
 * that a replacing write fails with both files unchanged.
 */
#include "platform/core/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core_test_util.h"

using lw::test::read_file;
using lw::test::TempDir;
using lw::test::write_file;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST(WholeFileTest, ReadsWholeFilesWithinTheLimitOnly) {
  TempDir dir("whole-read");
  write_file(dir / "ten", "0123456789");
  write_file(dir / "empty", "");
  // Larger than one read, so the pieces must come back in order.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_file(dir / "big", big);
  struct Case {
    std::string path;
    size_t limit;
    bool ok;
    std::string content;
  } cases[] = {
      {dir / "ten", SIZE_MAX, true, "0123456789"},
      {dir / "ten", 10, true, "0123456789"},
      {dir / "ten", 9, false, ""},
      {dir / "empty", 0, true, ""},
      {dir / "big", SIZE_MAX, true, big},
      {dir / "missing", SIZE_MAX, false, ""},
      {dir.path(), SIZE_MAX, false, ""},
      {"", SIZE_MAX, false, ""},
  };
  for (const Case& c : cases) {
    // Known bytes go in first, so a failed read that cleared or partly filled the vector would
    // show.
    std::vector<uint8_t> out = Bytes("left");
    EXPECT_EQ(lw::read_whole_file(c.path, &out, c.limit), c.ok) << c.path << " " << c.limit;
    // A failed read leaves what the caller held.
    EXPECT_EQ(out, c.ok ? Bytes(c.content) : Bytes("left")) << c.path << " " << c.limit;
  }
}

TEST(WholeFileTest, WritesInPlaceOrReplacesWhole) {
  TempDir dir("whole-write");
  for (const lw::WholeFileWrite how : {lw::WholeFileWrite::kInPlace, lw::WholeFileWrite::kReplace}) {
    const std::string path = dir / (how == lw::WholeFileWrite::kInPlace ? "in-place" : "replaced");
    write_file(path, "an older and longer content");
    ASSERT_TRUE(lw::write_whole_file(path, Bytes("new"), how));
    EXPECT_EQ(read_file(path), "new");
    // Null data is allowed with size 0: the file is still truncated, and no write is attempted.
    ASSERT_TRUE(lw::write_whole_file(path, nullptr, 0, how));
    EXPECT_EQ(read_file(path), "");
    // Replacing renames the part file away, and writing in place never makes one.
    EXPECT_NE(access((path + ".part").c_str(), F_OK), 0) << path;
    EXPECT_FALSE(lw::write_whole_file(dir / "missing/file", Bytes("x"), how));
  }
}

TEST(WholeFileTest, ReplacingNeverWritesThroughALinkAndKeepsTheOldFile) {
  TempDir dir("whole-link");
  const std::string target = dir / "main.swf";
  const std::string elsewhere = dir / "elsewhere";
  write_file(target, "old");
  write_file(elsewhere, "untouched");
  // The open of the part file refuses a link in the last path component, so it fails before
  // anything is truncated.
  ASSERT_EQ(symlink(elsewhere.c_str(), (target + ".part").c_str()), 0);
  EXPECT_FALSE(lw::write_whole_file(target, Bytes("new"), lw::WholeFileWrite::kReplace));
  EXPECT_EQ(read_file(elsewhere), "untouched");
  EXPECT_EQ(read_file(target), "old");
}
