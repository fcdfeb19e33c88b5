/*
 * Works out where the viewer may lie and returns the first place that holds an executable regular
 * file. ViewerPlacesFromEnvironment gathers the inputs, ViewerCandidates turns them into an
 * ordered list, reading the install record and PATH on the way, and FindViewer tests that list
 * from the front. An empty string stands for "nothing here" throughout, so a step without a usable
 * value drops out and the next one is tried.
 */
#include "siblings/package/stub/viewer_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace package {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

ViewerPlaces ViewerPlacesFromEnvironment(const std::string& programFolder) {
  ViewerPlaces places;
  places.home = Env("HOME");
  places.dataHome = Env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored just like an unset one. Without HOME as well, dataHome
  // stays empty and the install record is skipped.
  if (places.dataHome.empty() || places.dataHome[0] != '/')
    places.dataHome = places.home.empty() ? std::string() : places.home + "/.local/share";
  places.programFolder = programFolder;
  places.path = Env("PATH");
  return places;
}

std::string InstallRecordPath(const ViewerPlaces& places) {
  if (places.dataHome.empty() || places.dataHome[0] != '/') return {};
  return WithoutTrailingSlashes(places.dataHome) + "/leafwright/install-prefix";
}

std::string RecordedPrefix(const std::string& recordPath) {
  if (recordPath.empty()) return {};
  // O_NONBLOCK keeps a FIFO at this path from blocking the open. The checks below use fstat on the
  // descriptor, so they describe the very file that is read.
  int fd = ::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  char buffer[4097];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == 0) &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  // At most 4096 bytes are asked for. A full read may have been cut short, so it is refused and
  // the longest accepted record is 4095 bytes.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer - 1)) return {};
  std::string prefix(buffer, static_cast<size_t>(n));
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
  if (prefix.empty() || prefix[0] != '/') return {};
  // Line ends were stripped only at the tail, so a record with a second line still holds a '\n'
  // here and is refused whole.
  for (unsigned char c : prefix)
    if (c < 0x20 || c == 0x7F) return {};
  return WithoutTrailingSlashes(prefix);
}

std::vector<std::string> ViewerCandidates(const ViewerPlaces& places) {
  std::vector<std::string> candidates;
  const std::string prefix = RecordedPrefix(InstallRecordPath(places));
  if (!prefix.empty()) candidates.push_back(prefix + "/bin/" + kViewerName);
  if (!places.home.empty() && places.home[0] == '/')
    candidates.push_back(WithoutTrailingSlashes(places.home) + "/.local/bin/" + kViewerName);
  candidates.push_back(std::string("/usr/local/bin/") + kViewerName);
  if (!places.programFolder.empty() && places.programFolder[0] == '/')
    candidates.push_back(WithoutTrailingSlashes(places.programFolder) + "/" + kViewerName);
  const std::string onPath = FindOnPath(kViewerName, places.path);
  if (!onPath.empty()) candidates.push_back(onPath);
  return candidates;
}

std::string FindViewer(const ViewerPlaces& places) {
  for (const std::string& candidate : ViewerCandidates(places))
    if (IsExecutableFile(candidate)) return candidate;
  return {};
}

std::string FindOnPath(const std::string& name, const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string dir = path.substr(start, colon - start);
    // Moved on before the checks, so that a skipped entry still advances: "/a::/b" tries /a,
    // passes over the empty entry, then tries /b.
    start = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = WithoutTrailingSlashes(dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace package
