/*
 * Checks the private profile calls, which read and write INI files, and two things beside them: a
 * snapshot that reads a file once, and the application's own settings file. The tests write exact
 * bytes to a temporary folder and compare either the value read or, after a write, the whole file.
 * Reading accepts odd input and falls back to the default, while writing normalizes line ends and
 * refuses names or values that would break the line structure. The snapshot is compared with the
 * file-reading calls, so a change to the reading rules must be made to both.
 */
#include "platform/core/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "platform/core/files.h"
#include "platform/core/kernel.h"

using lw::test::read_file;
using lw::test::TempDir;
using lw::test::write_file;

namespace {

// Values longer than 255 characters come back cut, and the result ends at the first zero byte.
std::string get(const std::string& file, const char* section, const char* key, const char* def = "") {
  char buf[256];
  GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file.c_str());
  return buf;
}

}  // namespace

TEST(ProfileTest, ReadsValuesAsThePlatformDoes) {
  TempDir dir("ini");
  const std::string f = dir / "list.bgp";
  // These lines carry the reading rules: a leading byte-order mark is skipped, blanks around names
  // and values are trimmed, and a matching pair of quotes is removed, while the lone quote of Half
  // stays. The second general section repeats the first one's name, and its ID must not win.
  write_file(f,
             "\xEF\xBB\xBF; a page list\r\n"
             "[ General ]\r\n"
             "ID = bgp \r\n"
             "NbFiles=3abc\r\n"
             "URL=\"http://example.com/a b\"  \r\n"
             "Quoted='x'\r\n"
             "Half=\"open\r\n"
             "Empty=\r\n"
             "Neg=-12\r\n"
             "Plus=+7\r\n"
             "Word=abc\r\n"
             "Big=99999999999\r\n"
             "noequals line\r\n"
             "[Files]\n"
             "File0=C:\\other\\a.emf\n"
             "[general]\n"
             "ID=second section of the same name is not read\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } strings[] = {
      {"General", "ID", "bgp"},       {"GENERAL", "id", "bgp"},
      {"General", "URL", "http://example.com/a b"}, {"General", "Quoted", "x"},
      {"General", "Half", "\"open"},  {"General", "Empty", ""},
      {"Files", "File0", "C:\\other\\a.emf"},       {"Files", "File1", "dflt"},
      {"Nothing", "ID", "dflt"},
  };
  for (const auto& c : strings) EXPECT_EQ(get(f, c.section, c.key, "dflt"), c.want) << c.section << "/" << c.key;

  struct IntCase {
    const char* key;
    int want;
  } ints[] = {{"NbFiles", 3}, {"Neg", -12}, {"Plus", 7}, {"Word", 0}, {"Empty", 55}, {"Missing", 55}, {"Big", INT32_MAX}};
  // A number is read as far as its digits go, so 3abc gives 3 and abc gives 0. An empty value
  // gives the default 55 here, though as a string it stays empty. Big does not fit and is held at
  // INT32_MAX.
  for (const auto& c : ints) {
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("General", c.key, 55, f.c_str())), c.want) << c.key;
  }
}

TEST(ProfileTest, BufferLimitsAndNameLists) {
  TempDir dir("ini-list");
  const std::string f = dir / "s.ini";
  write_file(f, "[A]\nk1=value\nk2=v\n[B]\nx=1\n");
  // Four bytes hold three characters and the terminator, and the result counts the characters
  // copied. A default is cut in the same way.
  char buf[4];
  EXPECT_EQ(GetPrivateProfileStringA("A", "k1", "", buf, sizeof buf, f.c_str()), 3u);
  EXPECT_STREQ(buf, "val");
  EXPECT_EQ(GetPrivateProfileStringA("A", "none", "default  ", buf, sizeof buf, f.c_str()), 3u);
  EXPECT_STREQ(buf, "def");
  char list[64];
  // A null section lists the section names and a null key lists the keys. Each name ends in a zero
  // that is counted, so A and B make 4; the explicit lengths keep those zeros in the comparison.
  const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, f.c_str());
  EXPECT_EQ(std::string(list, n), std::string("A\0B\0", 4));
  const DWORD k = GetPrivateProfileStringA("a", nullptr, "", list, sizeof list, f.c_str());
  EXPECT_EQ(std::string(list, k), std::string("k1\0k2\0", 6));
}

TEST(ProfileTest, AwkwardFilesReadWithoutHarm) {
  TempDir dir("ini-awkward");
  std::string binary;
  // 131 is odd, so the products run through all 256 byte values, among them zeros, line breaks and
  // brackets.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  // The length is given because the text holds a zero, at which a plain literal would end.
  std::string nul_value("[General]\nID=BG\0P\n", 18);
  std::string long_line = "[General]\nJunk=" + std::string(300000, 'x') + "\nID=bgp\n";
  std::string no_newline(1 << 20, 'z');
  const struct {
    const char* name;
    std::string content;
    const char* id;
  } cases[] = {
      {"binary.jpg", binary, ""},
      {"nul.ini", nul_value, "BG"},
      {"long.ini", long_line, "bgp"},
      {"oneline.bin", no_newline, ""},
      {"empty.ini", "", ""},
      {"crlf-only.ini", "\r\n\r\n\r", ""},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.content);
    EXPECT_EQ(get(dir / c.name, "General", "ID"), c.id) << c.name;
  }
  // A FIFO must not hang the probe.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Nothing opens this FIFO for writing, and a blocking open for reading would wait for a writer
  // without end.
  EXPECT_EQ(get(dir / "fifo", "General", "ID", "none"), "none");
  // Folders and missing files give the default.
  EXPECT_EQ(get(dir.path(), "General", "ID", "none"), "none");
  EXPECT_EQ(get(dir / "missing.ini", "General", "ID", "none"), "none");
}

// A file read once answers every question as the file-reading calls do.
TEST(ProfileTest, SnapshotAnswersAsTheFileDoes) {
  TempDir dir("ini-snapshot");
  // Among the oddities are a key before the first section, a lone carriage return as a line end,
  // empty names, a repeated key and an unclosed bracket.
  const std::string files[] = {
      "\xEF\xBB\xBF[ General ]\r\nID = bgp \r\nNbFiles=3abc\r\nURL=\"a b\"  \r\nEmpty=\r\nNeg=-12\r\n"
      "Big=99999999999\r\nnoequals\r\n[Files]\nFile0=a.emf\nfile0=second\n[general]\nID=later section\n",
      "orphan=1\n[A]\n k1 = v \n[b]\r[B]\nx=2\n[]\n=nameless\n[a]\nk2=3\n[A\nunclosed=1\n",
      std::string("[General]\nID=BG\0P\nx\0y=z\n", 24),
      "[General]\nJunk=" + std::string(70000, 'x') + "=y\nID=bgp\n",
      "",
  };
  // The nulls ask for name lists, while the empty strings are names to look up, which the second
  // file really contains.
  const char* sections[] = {nullptr, "General", "GENERAL", "Files", "A", "a", "b", "B", "", "Missing"};
  const char* keys[] = {nullptr, "ID", "NbFiles", "URL", "Empty", "Neg", "Big", "File0", "k1", "k2", "x", "",
                        "Junk", "Missing"};
  int i = 0;
  for (const std::string& content : files) {
    const std::string f = dir / ("s" + std::to_string(i++) + ".ini");
    write_file(f, content);
    const lw::ProfileSnapshot snapshot(f.c_str());
    for (const char* section : sections) {
      for (const char* key : keys) {
        // Size 3 leaves room for two characters, so cutting is compared too; the Junk value
        // overflows even 256.
        for (const DWORD size : {DWORD{3}, DWORD{256}}) {
          char want[256], got[256];
          const DWORD n = GetPrivateProfileStringA(section, key, "dflt ", want, size, f.c_str());
          ASSERT_EQ(snapshot.GetString(section, key, "dflt ", got, size), n) << f << " " << (section ? section : "-")
                                                                             << "/" << (key ? key : "-");
          // Compared by length, since name lists hold zeros inside.
          EXPECT_EQ(std::string(got, n), std::string(want, n));
        }
        EXPECT_EQ(snapshot.GetInt(section, key, 55), GetPrivateProfileIntA(section, key, 55, f.c_str()));
      }
    }
  }
}

TEST(ProfileTest, WritesCrlfAndCreatesFileSectionAndKey) {
  TempDir dir("ini-write");
  const std::string f = dir / "Leafwright.INI";
  EXPECT_TRUE(WritePrivateProfileStringA("Tallowin2", "3dflip", "1", f.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Tallowin2", "Language", "2", f.c_str()));
  // Names match in any case. The key's line is rewritten in place with the caller's spelling,
  // while the section header keeps its first spelling.
  EXPECT_TRUE(WritePrivateProfileStringA("tallowin2", "3DFLIP", "0", f.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Other", "k", "v", f.c_str()));
  EXPECT_EQ(read_file(f), "[Tallowin2]\r\n3DFLIP=0\r\nLanguage=2\r\n[Other]\r\nk=v\r\n");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // A new file gets the ordinary mode: with a umask of 022 that is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~lw::process_umask());
  EXPECT_EQ(GetPrivateProfileIntA("TALLOWIN2", "3dflip", 1, f.c_str()), 0u);

  // Removing a key, then a section.
  EXPECT_TRUE(WritePrivateProfileStringA("Tallowin2", "Language", nullptr, f.c_str()));
  // A null value removes one key; a null key removes the whole section, header included.
  EXPECT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, f.c_str()));
  EXPECT_EQ(read_file(f), "[Tallowin2]\r\n3DFLIP=0\r\n");

  // A hand-edited file keeps its other lines; new keys go after the section's last entry.
  write_file(f, "; comment\n[S]\na=1\n\n[T]\nb=2\n");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "c", "3", f.c_str()));
  // The whole file comes out with CRLF, untouched lines too, and c=3 goes before the blank line
  // that separates the sections.
  EXPECT_EQ(read_file(f), "; comment\r\n[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n");

  // A byte-order mark is kept, so a line after a second mark (found by
  // fuzzing) does not turn into a section that hides the one written.
  write_file(f, "\xEF\xBB\xBF\xEF\xBB\xBF[S]\na=1\n");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "b", "2", f.c_str()));
  // Only the first mark is skipped, so the line after it does not begin with a bracket and is no
  // header; the write therefore adds a section at the end. Were the first mark lost, the old [S]
  // would become a header, and a lookup of b would stop there.
  EXPECT_EQ(read_file(f), "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\na=1\r\n[S]\r\nb=2\r\n");
  EXPECT_EQ(get(f, "S", "b"), "2");

  // A settings file that is a link stays a link.
  write_file(dir / "real.ini", "[S]\r\n");
  ASSERT_EQ(symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", (dir / "link.ini").c_str()));
  struct stat lst {};
  // lstat looks at the link itself. Renaming a new file over the link's path would leave a plain
  // file there and the target unchanged.
  ASSERT_EQ(lstat((dir / "link.ini").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(read_file(dir / "real.ini"), "[S]\r\nk=v\r\n");

  // A missing file is created, but not the folder it should lie in.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", (dir / "no/folder.ini").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(ProfileTest, ApplicationProfileLivesInTheSettingsFolder) {
  TempDir dir("ini-app");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  const std::string config = dir / "config";
  // Points the settings folder at the temporary one, so the settings of whoever runs the tests
  // stay untouched. The folder does not exist yet, so the first write has to create it.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  lw::SetAppProfileName("Leafwright");
  EXPECT_EQ(lw::AppProfilePath(), config + "/Leafwright.INI");
  EXPECT_EQ(lw::GetAppProfileInt("Tallowin2", "Print", 1), 1u);
  EXPECT_STREQ(lw::GetAppProfileString("Tallowin2", "PicFile", ""), "");
  EXPECT_TRUE(lw::WriteAppProfileInt("Tallowin2", "Print", 0));
  EXPECT_TRUE(lw::WriteAppProfileString("Tallowin2", "PicFile", "/home/u/logo.jpg"));
  EXPECT_EQ(lw::GetAppProfileInt("Tallowin2", "Print", 1), 0u);
  EXPECT_STREQ(lw::GetAppProfileString("Tallowin2", "PicFile"), "/home/u/logo.jpg");
  // A file named without a folder is looked for in the settings folder.
  EXPECT_EQ(get("Leafwright.INI", "tallowin2", "print"), "0");
  lw::ResetAppProfile();
  // A variable that was unset before is unset again, not left empty.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(ProfileCorpus, EveryCorpusFileReadsWithoutHarm) {
  const std::string corpus = LW_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "corpus folder absent: " << corpus;
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    // The small buffer makes longer values be cut, and the size check shows that a terminator lies
    // inside it.
    char buf[16];
    GetPrivateProfileStringA("General", "ID", "", buf, sizeof buf, e.path().c_str());
    EXPECT_LT(std::string(buf).size(), sizeof buf);
    // The number is of no interest; the call only has to return, whatever the file holds.
    GetPrivateProfileIntA("General", "NbFiles", 0, e.path().c_str());
    ++files;
  }
  // Without this check, an empty corpus folder would pass with nothing read.
  EXPECT_GT(files, 0u);
}

// Written as it stands, the first value would end the Logo line and add a Music key of its own.
// Such a write is refused as a whole, whether the break is in the section, key or value, and the
// file keeps every byte.
TEST(ProfileTest, LineBreaksInANameOrValueAreRefused) {
  TempDir dir("ini-crlf");
  const std::string f = dir / "Leafwright.INI";
  ASSERT_TRUE(WritePrivateProfileStringA("Tallowin2", "Logo", "a.jpg", f.c_str()));
  const std::string before = read_file(f);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Tallowin2", "Logo", "x.jpg\r\nMusic=evil.mp3"},
      {"Tallowin2", "Logo", "x.jpg\nMusic=evil.mp3"},
      {"Tallowin2", "Logo", "x.jpg\r[Other]"},
      {"Tallowin2", "Lo\ngo", "v"},
      {"Tallow\r\nin2", "Logo", "v"},
  };
  for (const auto& c : cases) {
    // Cleared in each pass, so an error left by the case before cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, f.c_str())) << c.value;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(read_file(f), before);
  EXPECT_EQ(get(f, "Tallowin2", "Music", "none"), "none");
}
