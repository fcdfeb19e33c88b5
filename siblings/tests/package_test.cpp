// libPackage.so and the package stub: the archive appended to the
// executable, read back and extracted byte for byte; hostile archives
// refused; the real stub run with a recording viewer in each place it
// looks, with a recording browser, and with nothing that can show it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "siblings/package/archive/package_archive.h"
#include "siblings/sibling_api.h"
#include "siblings/tests/child_exit.h"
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

int CallDoPackage(const fs::path& folder, const fs::path& zip, const fs::path& exe,
                  const fs::path& programDir = siblingstest::ProgramDir()) {
  void* lib = dlopen((programDir / "libPackage.so").c_str(), RTLD_NOW | RTLD_LOCAL);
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

// Starts a program with extra environment (NAME=value replaces the
// inherited value), its standard error into a file when one is given.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& env_extra,
                   const fs::path& errors = {}) {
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

using siblingstest::WaitForExit;

// Runs a program with extra environment, waits at most 60 seconds.
int RunProgram(const std::string& program, const std::vector<std::string>& env_extra,
               const fs::path& errors = {}) {
  pid_t pid = SpawnProgram(program, env_extra, errors);
  return pid < 0 ? -1 : WaitForExit(pid, 60);
}

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An HTTP/1.1 request to the loopback server and its answer.
struct Reply {
  int status = 0;
  std::string headers;  // lower case
  std::string body;
};

Reply Fetch(int port, const std::string& method, const std::string& target, const std::string& host) {
  Reply reply;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (all.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.headers = all.substr(0, end);
  for (char& c : reply.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  reply.body = all.substr(end + 4);
  return reply;
}

// The folders a stub extracted into (package-*) below the temporary folder.
std::vector<fs::path> ExtractedFolders(const fs::path& tmp) {
  std::vector<fs::path> found;
  if (!fs::exists(tmp)) return found;
  for (const auto& e : fs::recursive_directory_iterator(tmp))
    if (e.path().filename().string().compare(0, 8, "package-") == 0) found.push_back(e.path());
  return found;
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
  // A program folder of the test's own: the package library, the stub and
  // the player's files, so that a package made from it names this folder
  // (never the build's, whose real Vitrine the stub would find there).
  fs::path MakeProgramFolder(bool withViewer) {
    fs::path folder = dir_ / "program";
    fs::create_directories(folder);
    for (const char* name : {"libPackage.so", "PackageStub"})
      fs::copy_file(siblingstest::ProgramDir() / name, folder / name);
    fs::create_directory_symlink(siblingstest::ProgramDir() / "ruffle", folder / "ruffle");
    if (withViewer) fs::copy_file(siblingstest::ProgramDir() / "siblings_recording_viewer", folder / "Vitrine");
    return folder;
  }

  // The environment of a person with an empty home and these folders on
  // the PATH.
  std::vector<std::string> PersonEnvironment(const std::string& path) {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "tmp");
    return {"HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "home" / ".local" / "share").string(),
            "PATH=" + path, "TMPDIR=" + (dir_ / "tmp").string(), "LW_RECORD_FILE=" + (dir_ / "record.txt").string()};
  }

  // Where the build machine itself has an installed viewer, the stub would
  // find it before any place a test makes.
  static bool MachineHasAViewer() { return fs::exists("/usr/local/bin/Vitrine"); }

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
  WriteText(pub / ".player" / "own.js", "the name the package keeps for the player");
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
  EXPECT_FALSE(names.count(".player/own.js"));
  // The player's web files for the browser: its script and one of its two
  // WebAssembly builds.
  EXPECT_TRUE(names.count(".player/ruffle.js"));
  int wasm = 0;
  for (const std::string& name : names)
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".wasm") == 0) ++wasm;
  EXPECT_EQ(wasm, 1);
  EXPECT_TRUE(names.count(".player/826bb0938097485a2c9d.wasm"));
  // The folder of the program that made it, where its viewer may be.
  EXPECT_EQ(listing.programFolder, fs::canonical(siblingstest::ProgramDir()).string() + "/");

  fs::path extracted = dir_ / "extracted";
  fs::create_directories(extracted);
  ASSERT_TRUE(package::ExtractPackage(image.data(), image.size(), extracted.string(), &error)) << error;
  auto got = TreeOf(extracted);
  auto want = TreeOf(pub);
  want.erase("Report.exe");
  want.erase("leak.txt");
  want.erase(".player/own.js");
  EXPECT_EQ(got[".player/ruffle.js"], lwtest::ReadFileBytes(siblingstest::ProgramDir() / "ruffle" / "ruffle.js"));
  std::erase_if(got, [](const auto& entry) { return entry.first.compare(0, 8, ".player/") == 0; });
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

TEST_F(PackageTest, StubFindsVitrineWhereAnInstallOrTheProgramFolderOrThePathHasIt) {
  if (MachineHasAViewer()) GTEST_SKIP() << "this machine has Vitrine installed in /usr/local";
  // Every place the stub looks, each with the places after it also
  // holding a viewer: the first place wins.
  struct Case {
    const char* where;
    bool record;         // an install's prefix recorded for the user
    bool recordForeign;  // the record may be written by others: not trusted
    bool userBin;        // ~/.local/bin/Vitrine
    bool programFolder;  // the program folder that made the package
    bool onPath;
    const char* expected;  // the viewer that runs, below the test's folder
  };
  const Case cases[] = {
      {"install prefix", true, false, true, true, true, "prefix/bin/Vitrine"},
      {"user's install", false, false, true, true, true, "home/.local/bin/Vitrine"},
      {"untrusted record", true, true, false, true, true, "program/Vitrine"},
      {"program folder", false, false, false, true, true, "program/Vitrine"},
      {"PATH", false, false, false, false, true, "bin/Vitrine"},
  };
  const fs::path viewer = siblingstest::ProgramDir() / "siblings_recording_viewer";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::path program = MakeProgramFolder(c.programFolder);
    fs::path pub = dir_ / "out";
    WriteText(pub / "main.swf", std::string("FWS\x08", 4) + "not really a movie");
    WriteText(pub / "Files" / "1.swf", "page");
    ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe", program), 0);

    std::vector<std::string> env = PersonEnvironment((dir_ / "bin").string() + ":/usr/bin:/bin");
    if (c.record) {
      fs::create_directories(dir_ / "prefix" / "bin");
      fs::copy_file(viewer, dir_ / "prefix" / "bin" / "Vitrine");
      fs::path record = dir_ / "home" / ".local" / "share" / "leafwright" / "install-prefix";
      WriteText(record, (dir_ / "prefix").string() + "\n");
      fs::permissions(record, c.recordForeign ? fs::perms(0666) : fs::perms(0644));
    }
    if (c.userBin) {
      fs::create_directories(dir_ / "home" / ".local" / "bin");
      fs::copy_file(viewer, dir_ / "home" / ".local" / "bin" / "Vitrine");
    }
    fs::create_directories(dir_ / "bin");
    if (c.onPath) fs::copy_file(viewer, dir_ / "bin" / "Vitrine");

    fs::path record = dir_ / "record.txt";
    int rc = RunProgram((pub / "Book.exe").string(), env);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Lines(record.string() + ".program"), std::vector<std::string>{(dir_ / c.expected).string()});
    std::vector<std::string> args = Lines(record);
    ASSERT_EQ(args.size(), 1u);  // one parameter string
    // No background tag: the converter's default grey, 0x888888 either way round.
    const std::string prefix = "/c 8947848 /f ";
    ASSERT_EQ(args[0].compare(0, prefix.size(), prefix), 0) << args[0];
    fs::path movie = args[0].substr(prefix.size());
    EXPECT_EQ(movie.filename(), "main.swf");
    EXPECT_EQ(lwtest::ReadFileBytes(record.string() + ".swf"), lwtest::ReadFileBytes(pub / "main.swf"));
    // The private folder lay in the temporary folder and is gone afterwards.
    fs::path tmp = dir_ / "tmp";
    EXPECT_EQ(movie.string().compare(0, tmp.string().size(), tmp.string()), 0);
    EXPECT_FALSE(fs::exists(movie.parent_path()));
    struct stat st;
    ASSERT_EQ(stat(movie.parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

TEST_F(PackageTest, WithoutVitrineTheStubServesThePublicationToTheBrowser) {
  if (MachineHasAViewer()) GTEST_SKIP() << "this machine has Vitrine installed in /usr/local";
  fs::path program = MakeProgramFolder(false);
  fs::path pub = dir_ / "out";
  siblingstest::PublicationSpec spec;
  spec.pages = 1;
  spec.background = 0xFF0000;  // Windows colour value: blue
  std::string error;
  ASSERT_TRUE(siblingstest::MakePublication(pub, spec, &error)) << error;
  ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe", program), 0);

  // The recording browser as the desktop's opener: it writes down the
  // address it is handed; the test then asks for what a browser would.
  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(siblingstest::ProgramDir() / "siblings_recording_viewer", bin / "xdg-open");
  // The desktop's notifier writes down what it is asked to show.
  const fs::path notified = dir_ / "notified.txt";
  WriteText(bin / "notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + notified.string() + "'\n");
  fs::permissions(bin / "notify-send", fs::perms(0755));
  fs::path record = dir_ / "record.txt";
  pid_t stub = SpawnProgram((pub / "Book.exe").string(), PersonEnvironment(bin.string()), dir_ / "errors.txt");
  ASSERT_GT(stub, 0);
  std::vector<std::string> args;
  for (int i = 0; i < 300 && args.empty(); ++i) {
    usleep(100000);
    args = Lines(record);  // written in one piece as the opener ends
  }
  ASSERT_EQ(args.size(), 1u);
  const std::string address = args[0];
  const std::string start = "http://127.0.0.1:";
  ASSERT_EQ(address.compare(0, start.size(), start), 0) << address;
  const size_t slash = address.find('/', start.size());
  ASSERT_NE(slash, std::string::npos);
  const int port = std::stoi(address.substr(start.size(), slash - start.size()));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string base = address.substr(slash);  // "/<token>/"
  ASSERT_EQ(base.size(), 34u) << base;  // 128 random bits in hexadecimal
  ASSERT_EQ(base.back(), '/');

  Reply page = Fetch(port, "GET", base, host);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("content-type: text/html"), std::string::npos);
  EXPECT_NE(page.headers.find("x-content-type-options: nosniff"), std::string::npos);
  EXPECT_NE(page.headers.find("cache-control: no-store"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Book</title>"), std::string::npos);
  EXPECT_NE(page.body.find("player/ruffle.js"), std::string::npos);
  EXPECT_NE(page.body.find("movie/main.swf"), std::string::npos);
  EXPECT_NE(page.body.find("#0000ff"), std::string::npos) << "the movie's background, blue";

  Reply movie = Fetch(port, "GET", base + "movie/main.swf", host);
  EXPECT_EQ(movie.status, 200);
  EXPECT_NE(movie.headers.find("content-type: application/x-shockwave-flash"), std::string::npos);
  Bytes want = lwtest::ReadFileBytes(pub / "main.swf");
  EXPECT_EQ(movie.body, std::string(want.begin(), want.end()));
  EXPECT_EQ(Fetch(port, "GET", base + "movie/Files/1.swf", host).status, 200);
  EXPECT_EQ(Fetch(port, "HEAD", base + "movie/setting.xml", host).status, 200);
  Reply player = Fetch(port, "GET", base + "player/ruffle.js", host);
  EXPECT_EQ(player.status, 200);
  EXPECT_NE(player.headers.find("content-type: text/javascript"), std::string::npos);
  Reply wasm = Fetch(port, "HEAD", base + "player/826bb0938097485a2c9d.wasm", host);
  EXPECT_EQ(wasm.status, 200);
  EXPECT_NE(wasm.headers.find("content-type: application/wasm"), std::string::npos);

  struct Refused {
    const char* what;
    std::string method, target, host;
    int status;
  };
  const std::string otherToken = "/" + std::string(32, '0') + "/";
  const Refused refused[] = {
      {"another host name", "GET", base + "movie/main.swf", "localhost:" + std::to_string(port), 403},
      {"another port", "GET", base, "127.0.0.1:1", 403},
      {"a wrong token", "GET", otherToken + "movie/main.swf", host, 404},
      {"no token", "GET", "/movie/main.swf", host, 404},
      {"another path", "GET", base + "elsewhere/main.swf", host, 404},
      {"a missing file", "GET", base + "movie/Files/9.swf", host, 404},
      {"a folder", "GET", base + "movie/Files", host, 404},
      {"out of the folder", "GET", base + "movie/%2e%2e/%2e%2e/etc/passwd", host, 404},
      {"out of the folder, plainly", "GET", base + "movie/../player/ruffle.js", host, 404},
      {"the extracted copy's player files under movie/", "GET", base + "player/../movie/main.swf", host, 404},
      {"a change", "PUT", base + "movie/main.swf", host, 405},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    Reply reply = Fetch(port, r.method, r.target, r.host);
    EXPECT_EQ(reply.status, r.status);
    EXPECT_EQ(reply.body.find("FWS"), std::string::npos);
    EXPECT_EQ(reply.body.find("CWS"), std::string::npos);
  }

  // The page says it is alive, then that it has closed: the stub ends soon
  // after and takes the extracted copy with it.
  EXPECT_EQ(Fetch(port, "GET", base + "alive", host).status, 204);
  EXPECT_FALSE(ExtractedFolders(dir_ / "tmp").empty());
  EXPECT_EQ(Fetch(port, "POST", base + "closed", host).status, 204);
  EXPECT_EQ(WaitForExit(stub, 30), 0);
  EXPECT_TRUE(ExtractedFolders(dir_ / "tmp").empty());
  EXPECT_EQ(Fetch(port, "GET", base, host).status, 0);  // nobody listens any more

  // The person was told the address and what to do with it, on standard
  // error and in a desktop notification.
  const std::string told =
      "Showing the publication in your web browser. If no browser window opens, open this address in a web "
      "browser on this computer while this program runs: " + address;
  const Bytes errors = lwtest::ReadFileBytes(dir_ / "errors.txt");
  EXPECT_NE(std::string(errors.begin(), errors.end()).find("Book: " + told + "\n"), std::string::npos)
      << std::string(errors.begin(), errors.end());
  EXPECT_EQ(Lines(notified), (std::vector<std::string>{"--app-name=Book", "--", "Book", told}));
}

// The package in a real browser engine: the page loads the player's web
// files and the reader movie from the stub's server, and closing the page
// ends the stub, which removes the extracted copy.
class PackageBrowserE2e : public PackageTest {};

TEST_F(PackageBrowserE2e, APackagedPublicationPlaysInABrowser) {
  if (MachineHasAViewer()) GTEST_SKIP() << "this machine has Vitrine installed in /usr/local";
  fs::path program = MakeProgramFolder(false);
  fs::path pub = dir_ / "out";
  siblingstest::PublicationSpec spec;
  spec.pages = 2;
  std::string error;
  ASSERT_TRUE(siblingstest::MakePublication(pub, spec, &error)) << error;
  ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe", program), 0);
  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(siblingstest::ProgramDir() / "siblings_test_browser", bin / "xdg-open");

  std::vector<std::string> env = PersonEnvironment(bin.string() + ":/usr/bin:/bin");
  env.push_back("QT_QPA_PLATFORM=offscreen");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram((pub / "Book.exe").string(), env, dir_ / "errors.txt"), 0)
      << [&] {
           Bytes text = lwtest::ReadFileBytes(dir_ / "errors.txt");
           return std::string(text.begin(), text.end());
         }();
  std::vector<std::string> record = Lines(dir_ / "record.txt");
  ASSERT_EQ(record.size(), 1u);
  // The player read the reader movie: its stage and version, as its header
  // has them.
  lwtest::SwfMovie swf;
  ASSERT_TRUE(lwtest::ReadSwfFile(pub / "main.swf", &swf, &error)) << error;
  EXPECT_EQ(record[0], std::to_string((swf.frame.xmax - swf.frame.xmin) / 20) + " " +
                           std::to_string((swf.frame.ymax - swf.frame.ymin) / 20) + " " + std::to_string(swf.version));
  EXPECT_TRUE(ExtractedFolders(dir_ / "tmp").empty());
  // Ended by the page's closing notice, well before the idle time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(80));
}

TEST_F(PackageTest, WithNothingToShowThePublicationTheStubSaysSoAndLeavesNothing) {
  if (MachineHasAViewer()) GTEST_SKIP() << "this machine has Vitrine installed in /usr/local";
  fs::path program = MakeProgramFolder(false);
  fs::path pub = dir_ / "out";
  WriteText(pub / "main.swf", "movie");
  ASSERT_EQ(CallDoPackage(pub, dir_ / "package.zip", pub / "Book.exe", program), 0);
  // No opener at all, and an opener that finds no way to open an address
  // (as xdg-open says "no method available").
  for (bool openerFails : {false, true}) {
    SCOPED_TRACE(openerFails ? "opener fails" : "no opener");
    fs::path bin = dir_ / "bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    if (openerFails) {
      WriteText(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
      fs::permissions(bin / "xdg-open", fs::perms(0755));
    }
    fs::path errors = dir_ / "errors.txt";
    EXPECT_EQ(RunProgram((pub / "Book.exe").string(), PersonEnvironment(bin.string()), errors), 1);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Book: This publication cannot be shown here"), std::string::npos) << text;
    EXPECT_TRUE(ExtractedFolders(dir_ / "tmp").empty());
  }
}

TEST_F(PackageTest, MissingFolderFails) {
  EXPECT_EQ(CallDoPackage(dir_ / "missing", dir_ / "package.zip", dir_ / "x.exe"), -1);
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
}
