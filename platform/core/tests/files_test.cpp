/*
 * Checks the platform's file calls against a real folder on disk: folders, attributes, copies,
 * searches, drive types and file handles. Each test works in its own TempDir, which takes its
 * contents away at the end. Most checks come in pairs, a call that must fail and then the last
 * error, because callers tell cases apart by that code. A missing file and a missing parent folder
 * are therefore kept distinct throughout. The drive test also changes the machine profile, which
 * is shared state and is reset before the test ends.
 */
#include "platform/core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core_test_util.h"
#include "platform/core/machine_profile.h"

using lw::test::read_file;
using lw::test::TempDir;
using lw::test::write_file;

TEST(FilesTest, CreateDirectoryGivesThePlatformCodes) {
  TempDir dir("mkdir");
  write_file(dir / "plain", "x");
  struct Case {
    std::string path;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {dir / "a", TRUE, 0},
      {dir / "a", FALSE, ERROR_ALREADY_EXISTS},
      {dir / "plain", FALSE, ERROR_ALREADY_EXISTS},  // a file of that name counts too
      {dir / "missing/b", FALSE, ERROR_PATH_NOT_FOUND},
      {dir / "plain/b", FALSE, ERROR_PATH_NOT_FOUND},
      {"", FALSE, ERROR_PATH_NOT_FOUND},
  };
  // The order of the cases matters: the first one creates "a", and the second needs it to be there
  // already.
  for (const auto& c : cases) {
    // Without this an error left by the case before could pass for the one expected here.
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryA(c.path.c_str(), nullptr), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }
  // The whole value is compared, so a writable folder must carry no other attribute bit.
  EXPECT_EQ(GetFileAttributesA((dir / "a").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryA((dir / "a").c_str()));
}

TEST(FilesTest, FileExistsAndAttributes) {
  TempDir dir("attr");
  const std::string f = dir / "f.txt";
  write_file(f, "data");
  EXPECT_EQ(FileExists(f.c_str()), 1);
  // FileExists answers for files only; a folder that exists gives 0.
  EXPECT_EQ(FileExists(dir.path().c_str()), 0);
  EXPECT_EQ(FileExists((dir / "none").c_str()), 0);
  EXPECT_EQ(GetFileAttributesA(f.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(f.c_str()), FILE_ATTRIBUTE_READONLY);
  // A read-only file is not deleted until the attribute is cleared.
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Only the read-only bit is taken out of the current attributes. The stat below confirms that
  // the owner's write permission on disk came back with it.
  EXPECT_TRUE(SetFileAttributesA(f.c_str(), GetFileAttributesA(f.c_str()) & ~FILE_ATTRIBUTE_READONLY));
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_TRUE(DeleteFileA(f.c_str()));
  // The second delete finds the folder but not the file, giving ERROR_FILE_NOT_FOUND. With the
  // folder missing as well, the code is ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA((dir / "nofolder/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA((dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FilesTest, CopyFileHonoursFailIfExistsAndKeepsReadOnly) {
  TempDir dir("copy");
  const std::string src = dir / "a.ttf";
  const std::string dst = dir / "a.eft";
  std::string content(200000, '\0');
  // Seven has no common factor with 256, so each run of 256 bytes holds every byte value once,
  // zeros included. A copy that stopped at a zero or changed bytes would differ.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(src, content);

  EXPECT_TRUE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(read_file(dst), content);
  struct stat st {};
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  // A new copy gets the ordinary permissions for a new file: 0666 less the umask, for example 0644
  // with a umask of 022.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~lw::process_umask());

  // The source now differs from the copy, so the checks below can tell a refused copy from one
  // that went through.
  write_file(src, "new");
  SetLastError(0);
  EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(read_file(dst), content);
  EXPECT_TRUE(CopyFileA(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(read_file(dst), "new");

  // Copying a file onto itself must not truncate it.
  EXPECT_FALSE(CopyFileA(src.c_str(), src.c_str(), FALSE));
  EXPECT_EQ(read_file(src), "new");

  // A read-only source (a font on a CD) gives a read-only copy.
  const std::string ro = dir / "ro.ttf";
  write_file(ro, "font");
  chmod(ro.c_str(), 0444);
  EXPECT_TRUE(CopyFileA(ro.c_str(), (dir / "ro.eft").c_str(), TRUE));
  EXPECT_EQ(GetFileAttributesA((dir / "ro.eft").c_str()), FILE_ATTRIBUTE_READONLY);
  // Allowing overwriting does not override the read-only attribute of an existing target.
  EXPECT_FALSE(CopyFileA(src.c_str(), (dir / "ro.eft").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_FALSE(CopyFileA((dir / "none").c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileA(src.c_str(), (dir / "no/x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FilesTest, FolderSearchIsSortedAndMatchesLikeThePlatform) {
  TempDir dir("find");
  mkdir((dir / "Fonts").c_str(), 0777);
  for (const char* name : {"b.ttf", "A.TTF", "readme", "c.txt.ttf"}) write_file(dir / ("Fonts/" + std::string(name)), "x");
  const auto list = [&](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir / pattern).c_str(), &data);
    // A search that finds nothing returns no handle, so there is nothing to step through or close.
    if (h == INVALID_HANDLE_VALUE) return names;
    // The first match arrives with the handle itself, so it has to be taken before FindNextFileA
    // overwrites the data.
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // Read before FindClose, which may set an error of its own.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));  // a closed search handle is refused
    return names;
  };
  using V = std::vector<std::string>;
  // "*.*" means every name, even "readme" without a dot, and includes the two folder entries.
  EXPECT_EQ(list("Fonts/*.*"), (V{".", "..", "A.TTF", "b.ttf", "c.txt.ttf", "readme"}));
  EXPECT_EQ(list("Fonts/*.ttf"), (V{"A.TTF", "b.ttf", "c.txt.ttf"}));
  // The question mark stands for exactly one character, so "c.txt.ttf" is left out. Case is
  // ignored, so "A.TTF" matches.
  EXPECT_EQ(list("Fonts/?.ttf"), (V{"A.TTF", "b.ttf"}));
  EXPECT_EQ(list("Fonts/readme"), (V{"readme"}));

  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA((dir / "Fonts/*.otf").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Here the folder is missing, not just a match inside it, and the error says so.
  EXPECT_EQ(FindFirstFileA((dir / "None/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  HANDLE h = FindFirstFileA((dir / "Fonts/b.ttf").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(h);
}

TEST(FilesTest, DriveTypeIsFixedUnlessConfigured) {
  TempDir dir("drive");
  mkdir((dir / "cd").c_str(), 0777);
  mkdir((dir / "cdrom").c_str(), 0777);
  EXPECT_EQ(GetDriveTypeA("/"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA((dir / "cd").c_str()), DRIVE_FIXED);
  lw::MachineProfile profile;
  // Declares the folder "cd" to be a CD drive. "cdrom" beside it shares the first letters and
  // shows that whole folder names are compared.
  profile.drive_types.push_back({dir / "cd", DRIVE_CDROM});
  lw::SetMachineProfile(profile);
  EXPECT_EQ(GetDriveTypeA((dir / "cd").c_str()), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA((dir / "cd/").c_str()), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA((dir / "cdrom").c_str()), DRIVE_FIXED);  // a prefix ends at a folder boundary
  EXPECT_EQ(GetDriveTypeA((dir / "nothing").c_str()), DRIVE_NO_ROOT_DIR);
  // The profile holds for the whole process; left in place it would reach the tests that run
  // later.
  lw::ResetMachineProfile();
  EXPECT_EQ(GetDriveTypeA((dir / "cd").c_str()), DRIVE_FIXED);
}

TEST(FilesTest, FileHandlesReadWriteAndRefuseStaleUse) {
  TempDir dir("handle");
  const std::string f = dir / "setting.xml";
  HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // Two leading bytes that are not valid UTF-8 and five letters make 7. They must reach the disk
  // unchanged.
  EXPECT_TRUE(WriteFile(h, "\xFF\xFEhello", 7, &written, nullptr));
  EXPECT_EQ(written, 7u);
  EXPECT_TRUE(CloseHandle(h));
  // A closed handle is refused for closing as well as for writing, and does no harm to other open
  // files.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));

  h = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 7u);
  char buf[16] = {};
  DWORD got = 0;
  // The return value is the new position. From 2, five of the 7 bytes remain, which is the "hello"
  // read next.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  // Asking for 16 bytes with 5 left is a success; the count in got tells how much of the buffer is
  // filled.
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "hello");
  CloseHandle(h);

  EXPECT_EQ(CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(CreateFileA((dir / "none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  // The open succeeds and still sets a code: ERROR_ALREADY_EXISTS says the file was opened, not
  // created. It must be read before the next call.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
}
