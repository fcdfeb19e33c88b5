// The export of libPackage.so: one executable holding a publication.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "siblings/package/archive/package_archive.h"
#include "siblings/sibling_api.h"

namespace {

constexpr const char* kStubName = "PackageStub";
constexpr const char* kPlayerFiles = "ruffle";
constexpr uint32_t kDefaultBackground = 0x888888;
// Of the pinned player's two WebAssembly builds, the one for browsers with
// the WebAssembly extensions (SIMD, bulk memory, reference types), which
// every current browser has; the player loads the other, vanilla build only
// where they are missing. Where the build is not there, both are carried.
constexpr const char* kPlayerWasm = "826bb0938097485a2c9d.wasm";

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return {};
  return buffer;
}

// The real path of a file that may not exist yet: its folder's real path
// and its name.
std::string RealPathOfNew(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string real = RealPath(folder);
  if (real.empty()) return {};
  return real + "/" + name;
}

bool Inside(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

struct Walker {
  std::string root;  // real path of the output folder
  std::set<std::pair<dev_t, ino_t>> skip;     // the executable and the archive
  std::set<std::pair<dev_t, ino_t>> visited;  // folders, against link loops
  std::vector<std::pair<std::string, std::string>> files;  // name in the archive, path on disk
  std::vector<std::string> folders;

  // Collects the tree below `path` under the archive prefix `prefix`.
  // Links are followed only to what lies inside the output folder.
  void Walk(const std::string& path, const std::string& prefix) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!visited.insert({st.st_dev, st.st_ino}).second) return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // The name the package keeps for the player's files.
      if (prefix.empty() && name + "/" == package::kPlayerFolder) continue;
      std::string full = path + "/" + name;
      struct stat lst;
      if (::lstat(full.c_str(), &lst) != 0) continue;
      if (S_ISLNK(lst.st_mode)) {
        std::string target = RealPath(full);
        if (target.empty() || !Inside(root, target)) continue;
      }
      if (::stat(full.c_str(), &st) != 0) continue;
      if (skip.count({st.st_dev, st.st_ino})) continue;
      std::string entry = prefix + name;
      if (S_ISDIR(st.st_mode)) {
        if (visited.count({st.st_dev, st.st_ino})) continue;
        folders.push_back(entry + "/");
        Walk(full, entry + "/");
      } else if (S_ISREG(st.st_mode)) {
        files.emplace_back(entry, full);
      }
    }
  }
};

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  *out = std::move(bytes);
  return true;
}

// The background colour of a movie: its SetBackgroundColor tag, as
// 0x00RRGGBB; the converter's default grey when there is none.
uint32_t MovieBackground(const std::string& path) {
  std::vector<uint8_t> file;
  if (!ReadWhole(path, &file) || file.size() < 8) return kDefaultBackground;
  std::vector<uint8_t> body;
  if (file[0] == 'F' && file[1] == 'W' && file[2] == 'S') {
    body.assign(file.begin() + 8, file.end());
  } else if (file[0] == 'C' && file[1] == 'W' && file[2] == 'S') {
    // The first few kilobytes hold the header and the first tags.
    body.resize(1 << 16);
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return kDefaultBackground;
    zs.next_in = file.data() + 8;
    zs.avail_in = static_cast<uInt>(file.size() - 8);
    zs.next_out = body.data();
    zs.avail_out = static_cast<uInt>(body.size());
    int rc = inflate(&zs, Z_SYNC_FLUSH);
    body.resize(zs.total_out);
    inflateEnd(&zs);
    if (rc != Z_OK && rc != Z_STREAM_END) return kDefaultBackground;
  } else {
    return kDefaultBackground;
  }
  if (body.empty()) return kDefaultBackground;
  size_t nbits = body[0] >> 3;
  size_t pos = (5 + 4 * nbits + 7) / 8 + 4;  // frame rectangle, rate, count
  while (pos + 2 <= body.size()) {
    uint16_t head = static_cast<uint16_t>(body[pos] | (body[pos + 1] << 8));
    pos += 2;
    uint32_t code = head >> 6, len = head & 0x3F;
    if (len == 0x3F) {
      if (pos + 4 > body.size()) break;
      len = body[pos] | (body[pos + 1] << 8) | (body[pos + 2] << 16) | (static_cast<uint32_t>(body[pos + 3]) << 24);
      pos += 4;
    }
    if (code == 0) break;
    if (code == 9 && len >= 3 && pos + 3 <= body.size())
      return (static_cast<uint32_t>(body[pos]) << 16) | (body[pos + 1] << 8) | body[pos + 2];
    if (len > body.size() - pos) break;
    pos += len;
  }
  return kDefaultBackground;
}

std::string ProgramFolder() {
  Dl_info info;
  if (!::dladdr(reinterpret_cast<void*>(&DoPackage), &info) || !info.dli_fname) return {};
  std::string self = RealPath(info.dli_fname);
  size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The player's web files the browser needs (its script, the script and
// WebAssembly of one build, its licences), as archive name and path.
std::vector<std::pair<std::string, std::string>> PlayerFiles(const std::string& programFolder) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string folder = programFolder + kPlayerFiles;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) names.push_back(e->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  const bool haveBuild = std::find(names.begin(), names.end(), kPlayerWasm) != names.end();
  if (std::find(names.begin(), names.end(), "ruffle.js") == names.end()) return files;
  for (const std::string& name : names) {
    bool wanted = endsWith(name, ".js") || name.compare(0, 7, "LICENSE") == 0 ||
                  (endsWith(name, ".wasm") && (!haveBuild || name == kPlayerWasm));
    struct stat st;
    const std::string path = folder + "/" + name;
    if (wanted && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files.emplace_back(std::string(package::kPlayerFolder) + name, path);
  }
  return files;
}

bool ZipTree(const std::string& folder, const std::string& zipPath, const std::string& exePath) {
  Walker walker;
  walker.root = RealPath(folder);
  if (walker.root.empty()) return false;
  struct stat st;
  for (const std::string& p : {exePath, zipPath, exePath + ".part"})
    if (::stat(p.c_str(), &st) == 0) walker.skip.insert({st.st_dev, st.st_ino});

  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  walker.Walk(walker.root, "");
  const std::string programFolder = ProgramFolder();
  std::vector<std::pair<std::string, std::string>> player = PlayerFiles(programFolder);
  if (!player.empty()) {
    walker.folders.push_back(package::kPlayerFolder);
    walker.files.insert(walker.files.end(), player.begin(), player.end());
  }
  bool ok = true;
  // The program folder, where the stub looks for the viewer first after an
  // install's.
  if (!programFolder.empty()) {
    const std::string comment = package::EncodeComment(programFolder);
    if (zip_set_archive_comment(z, comment.c_str(), static_cast<zip_uint16_t>(std::min<size_t>(comment.size(), 0xFFFF))) < 0)
      ok = false;
  }
  for (const std::string& name : walker.folders)
    if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) ok = false;
  for (const auto& [name, path] : walker.files) {
    // The executable is written after the archive: a file of its name from
    // an earlier run is left out too.
    if (RealPathOfNew(path) == exePath) continue;
    zip_source_t* src = zip_source_file(z, path.c_str(), 0, -1);
    if (!src) {
      ok = false;
      continue;
    }
    if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      ok = false;
    }
  }
  if (!ok) {
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0 || (zip_discard(z), false);
}

int Package(const char* outputFolder, const char* zipPath, const char* exePath) {
  if (!outputFolder || !zipPath || !exePath || !*outputFolder || !*zipPath || !*exePath) return -1;
  std::string folder = outputFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string exe = RealPathOfNew(exePath);
  std::string zip = RealPathOfNew(zipPath);
  if (exe.empty() || zip.empty()) return -1;
  if (!ZipTree(folder, zip, exe)) return -1;

  std::vector<uint8_t> stub, archive;
  if (!ReadWhole(ProgramFolder() + kStubName, &stub) || stub.empty()) return -1;
  if (!ReadWhole(zip, &archive) || archive.empty()) return -1;
  package::Trailer trailer;
  trailer.zipOffset = stub.size();
  trailer.zipSize = archive.size();
  trailer.background = MovieBackground(folder + "/main.swf");
  std::vector<uint8_t> tail = package::EncodeTrailer(trailer);

  // Written beside the target and renamed over it; executable for whoever
  // may read it (0777 less the umask).
  std::string part = exe + ".part";
  ::unlink(part.c_str());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777);
  if (fd < 0) return -1;
  bool ok = WriteAll(fd, stub.data(), stub.size()) && WriteAll(fd, archive.data(), archive.size()) &&
            WriteAll(fd, tail.data(), tail.size());
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(part.c_str(), exe.c_str()) != 0) ok = false;
  if (!ok) ::unlink(part.c_str());
  return ok ? 0 : -1;
}

}  // namespace

extern "C" int DoPackage(const char* outputFolder, const char* zipPath, const char* exePath) {
  try {
    return Package(outputFolder, zipPath, exePath);
  } catch (...) {
    return -1;
  }
}
