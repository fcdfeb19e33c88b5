// libPackage.so and the package stub: the archive appended to the
// executable, read back and extracted byte for byte; hostile archives
// refused; the stub run with a recording viewer on the PATH.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "siblings/package/archive/package_archive.h"
#include "siblings/sibling_api.h"
#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"

namespace fs = std::filesystem;
using lwtest::Bytes;

extern char** environ;

namespace {

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

int CallDoPackage(const fs::path& folder, const fs::path& zip, const fs::path& exe) {
  void* lib = dlopen((siblingstest::ProgramDir() / "libPackage.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return -100;
  auto fn = reinterpret_cast<PackageDoPackageFn>(dlsym(lib, "DoPackage"));
  int rc = fn ? fn(folder.c_str(), zip.c_str(), exe.c_str()) : -101;
  dlclose(lib);
  return rc;
}

// A zip archive (bytes) with the given entries, as a package image: a fake
// stub, the archive, the trailer.
Bytes PackageOf(const std::vector<std::pair<std::string, std::string>>& entries, const fs::path& scratch) {
  fs::path zipPath = scratch / "archive.zip";
  fs::remove(zipPath);
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  std::vector<std::string> keep;
  keep.reserve(entries.size());
  for (const auto& [name, data] : entries) {
    keep.push_back(data);
    zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    if (!name.empty() && name.back() == '/')
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
    else
      zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  Bytes archive = lwtest::ReadFileBytes(zipPath);
  Bytes image = {'#', '!', 's', 't', 'u', 'b', '\n'};
  package::Trailer t;
  t.zipOffset = image.size();
  t.zipSize = archive.size();
  t.background = 0x123456;
  image.insert(image.end(), archive.begin(), archive.end());
  Bytes tail = package::EncodeTrailer(t);
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

std::map<std::string, Bytes> TreeOf(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().lexically_relative(root).generic_string()] = lwtest::ReadFileBytes(e.path());
  return files;
}

// Runs a program with extra environment, waits at most 60 seconds.
int RunProgram(const std::string& program, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& x : env_extra)
      if (v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(v);
  }
  for (const std::string& x : env_extra) env.push_back(x);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  for (int waited = 0; waited < 600; ++waited) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -3;
}

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own temporary folder, not the test output: the movies here
    // are stand-ins that no SWF parser would take.
    dir_ = fs::temp_directory_path() / "siblings-package" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(PackageTest, ExecutableHoldsTheTreeByteForByte) {
  fs::path pub = dir_ / "out";
  WriteText(pub / "setting.xml", "settings");
  WriteText(pub / "Files" / "1.swf", std::string("FWS\x06 page one", 13));
  WriteText(pub / "Files" / "sub" / "deep.txt", "deep");
  WriteText(pub / "Grüße.txt", "utf-8 name");
  WriteText(pub / "Report.exe", "an executable of an earlier run");
  WriteText(dir_ / "outside.txt", "secret outside the folder");
  fs::create_symlink(dir_ / "outside.txt", pub / "leak.txt");
  fs::create_symlink(pub / "setting.xml", pub / "alias.xml");
  fs::create_directories(pub / "Empty");
  // main.swf with a blue background (RGB 0x0000FF) as the reader writes it.
  siblingstest::PublicationSpec spec;
  spec.pages = 1;
  spec.background = 0xFF0000;  // Windows colour value: blue
  std::string error;
  ASSERT_TRUE(siblingstest::MakePublication(dir_ / "pub", spec, &error)) << error;
  fs::copy_file(dir_ / "pub" / "main.swf", pub / "main.swf");

  fs::path zip = dir_ / "package.zip";
  fs::path exe = pub / "Report.exe";
  ASSERT_EQ(CallDoPackage(pub.string() + "/", zip, exe), 0);
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_TRUE(fs::exists(zip));  // the converter deletes it after the call
  struct stat st;
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(fs::exists(pub / "Report.exe.part"));

  Bytes image = lwtest::ReadFileBytes(exe);
  Bytes stub = lwtest::ReadFileBytes(siblingstest::ProgramDir() / "PackageStub");
  ASSERT_GT(image.size(), stub.size());
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), image.begin()));

  package::Listing listing;
  ASSERT_TRUE(package::ReadPackage(image.data(), image.size(), &listing, &error)) << error;
  EXPECT_EQ(listing.trailer.zipOffset, stub.size());
  EXPECT_EQ(listing.trailer.background, 0x0000FFu);
  std::set<std::string> names;
  for (const auto& e : listing.entries) names.insert(e.name);
  EXPECT_TRUE(names.count("Files/1.swf"));
  EXPECT_TRUE(names.count("Files/sub/deep.txt"));
  EXPECT_TRUE(names.count("Grüße.txt"));
  EXPECT_TRUE(names.count("alias.xml"));  // a link inside the folder is followed
  EXPECT_TRUE(names.count("Empty/"));
  EXPECT_FALSE(names.count("leak.txt"));  // a link out of the folder is not
  EXPECT_FALSE(names.count("Report.exe"));
  EXPECT_FALSE(names.count("Report.exe.part"));

  fs::path extracted = dir_ / "extracted";
  fs::create_directories(extracted);
  ASSERT_TRUE(package::ExtractPackage(image.data(), image.size(), extracted.string(), &error)) << error;
  auto got = TreeOf(extracted);
  auto want = TreeOf(pub);
  want.erase("Report.exe");
  want.erase("leak.txt");
  EXPECT_EQ(got, want);
  EXPECT_TRUE(fs::is_directory(extracted / "Empty"));
}

TEST_F(PackageTest, HostileNamesAreRefused) {
  const char* names[] = {"../evil.txt", "/etc/evil", "a/../../evil", "a/./b", "C:evil", "a\\..\\evil",
                         "a//b", "./a", "..", "a/..", "tab\there"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(package::IsSafeEntryName(name));
    Bytes image = PackageOf({{"ok.txt", "fine"}, {name, "evil"}}, dir_);
    std::string error;
    EXPECT_FALSE(package::ReadPackage(image.data(), image.size(), nullptr, &error));
    fs::path out = dir_ / "x";
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_FALSE(package::ExtractPackage(image.data(), image.size(), out.string(), &error));
    EXPECT_TRUE(fs::is_empty(out));  // nothing at all is written
  }
  for (const char* name : {"a.txt", "Files/1.swf", "d/", "..a/b..", "Grüße/x"}) EXPECT_TRUE(package::IsSafeEntryName(name)) << name;
}

TEST_F(PackageTest, DamagedAndOversizedPackagesAreRefused) {
  Bytes good = PackageOf({{"a.txt", std::string(5000, 'a')}, {"b.txt", "b"}}, dir_);
  std::string error;
  ASSERT_TRUE(package::ReadPackage(good.data(), good.size(), nullptr, &error)) << error;

  struct Case {
    const char* what;
    Bytes image;
    package::Limits limits;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, {}});
  cases.push_back({"no trailer", Bytes(good.begin(), good.end() - 1), {}});
  Bytes shifted = good;
  shifted[shifted.size() - 32] += 1;  // the archive would start one byte late
  cases.push_back({"offset off by one", shifted, {}});
  Bytes cut = good;
  cut.erase(cut.begin() + 20, cut.begin() + 40);  // archive damaged, trailer kept
  cases.push_back({"damaged archive", cut, {}});
  package::Limits few;
  few.maxEntries = 1;
  cases.push_back({"too many entries", good, few});
  package::Limits small;
  small.maxEntrySize = 4999;
  cases.push_back({"entry too large", good, small});
  package::Limits total;
  total.maxTotalSize = 5000;
  cases.push_back({"too large in all", good, total});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(package::ReadPackage(c.image.data(), c.image.size(), nullptr, &error, c.limits));
    fs::path out = dir_ / "x";
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_FALSE(package::ExtractPackage(c.image.data(), c.image.size(), out.string(), &error, c.limits));
  }
}

TEST_F(PackageTest, StubShowsThePublicationWithVitrine) {
  fs::path pub = dir_ / "out";
  WriteText(pub / "main.swf", std::string("FWS\x08", 4) + "not really a movie");
  WriteText(pub / "Files" / "1.swf", "page");
  ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe"), 0);

  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(siblingstest::ProgramDir() / "siblings_recording_viewer", bin / "Vitrine");
  fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  fs::path record = dir_ / "record.txt";
  int rc = RunProgram((pub / "Book.exe").string(), {"PATH=" + bin.string() + ":/usr/bin:/bin", "TMPDIR=" + tmp.string(),
                                             "LW_RECORD_FILE=" + record.string()});
  ASSERT_EQ(rc, 0);
  std::vector<std::string> args = Lines(record);
  ASSERT_EQ(args.size(), 1u);  // one parameter string
  // No background tag: the converter's default grey, 0x888888 either way round.
  const std::string prefix = "/c 8947848 /f ";
  ASSERT_EQ(args[0].compare(0, prefix.size(), prefix), 0) << args[0];
  fs::path movie = args[0].substr(prefix.size());
  EXPECT_EQ(movie.filename(), "main.swf");
  EXPECT_EQ(lwtest::ReadFileBytes(record.string() + ".swf"), lwtest::ReadFileBytes(pub / "main.swf"));
  // The private folder lay in the temporary folder and is gone afterwards.
  EXPECT_EQ(movie.string().compare(0, tmp.string().size(), tmp.string()), 0);
  EXPECT_FALSE(fs::exists(movie.parent_path()));
  struct stat st;
  ASSERT_EQ(stat(movie.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(PackageTest, StubFallsBackToTheDesktopOpener) {
  fs::path pub = dir_ / "out";
  WriteText(pub / "main.swf", "movie");
  ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe"), 0);
  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(siblingstest::ProgramDir() / "siblings_recording_viewer", bin / "xdg-open");
  fs::path record = dir_ / "record.txt";
  fs::create_directories(dir_ / "tmp");
  int rc = RunProgram((pub / "Book.exe").string(), {"PATH=" + bin.string(), "TMPDIR=" + (dir_ / "tmp").string(),
                                                    "LW_RECORD_FILE=" + record.string()});
  ASSERT_EQ(rc, 0);
  std::vector<std::string> args = Lines(record);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(fs::path(args[0]).filename(), "main.swf");
  EXPECT_EQ(lwtest::ReadFileBytes(record.string() + ".swf"), lwtest::ReadFileBytes(pub / "main.swf"));
}

TEST_F(PackageTest, MissingFolderFails) {
  EXPECT_EQ(CallDoPackage(dir_ / "missing", dir_ / "package.zip", dir_ / "x.exe"), -1);
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
}
