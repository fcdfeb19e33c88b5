/*
 * Reads and writes whole files through POSIX descriptors. A read gathers its bytes in a local
 * vector and hands them over only on success; a write goes straight to the file, or to a part file
 * that is then renamed over it.
 */
#include "platform/core/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lw {

namespace {

// One write may take fewer bytes than asked, so the loop moves on by the count returned.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// -1 when the file cannot be created, 0 when a write or the close failed.
int WriteFile(const std::string& path, int flags, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666);
  if (fd < 0) return -1;
  bool ok = size == 0 || WriteAll(fd, static_cast<const uint8_t*>(data), size);
  // A close can report a delayed write error, so its result counts too.
  if (::close(fd) != 0) ok = false;
  return ok ? 1 : 0;
}

}  // namespace

bool read_whole_file(const std::string& path, std::vector<uint8_t>* out, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit)) {
    ::close(fd);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    // The size check above covers regular files only, and a file can grow meanwhile, so the limit
    // is applied to each piece. The subtraction cannot wrap, since bytes never exceeds limit.
    if (n < 0 || static_cast<size_t>(n) > limit - bytes.size()) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  if (ok) *out = std::move(bytes);
  return ok;
}

bool write_whole_file(const std::string& path, const void* data, size_t size, WholeFileWrite how) {
  if (how == WholeFileWrite::kInPlace) return WriteFile(path, 0, data, size) > 0;
  const std::string part = path + ".part";
  const int written = WriteFile(part, O_NOFOLLOW, data, size);
  // Nothing was opened, so whatever stands at the part name is left alone rather than unlinked.
  if (written < 0) return false;
  if (written > 0 && ::rename(part.c_str(), path.c_str()) == 0) return true;
  ::unlink(part.c_str());
  return false;
}

}  // namespace lw
