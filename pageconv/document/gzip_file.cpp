#include "pageconv/document/gzip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

namespace lw::document {

namespace {

constexpr unsigned kBlockSize = 32768;

// A gzip reader on a regular file, closed with the object.
class GzipReader {
 public:
  explicit GzipReader(const char* path) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) return;
    file_ = gzdopen(fd, "rb");
    if (!file_) close(fd);
  }
  ~GzipReader() {
    if (file_) gzclose(file_);
  }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  gzFile get() const { return file_; }

 private:
  gzFile file_ = nullptr;
};

// The reader reached the end of the data: true when the stream ended where
// it should, false when it was cut short (zlib reports "unexpected end of
// file" only through its error state).
bool EndedCleanly(gzFile file) {
  int error = Z_OK;
  gzerror(file, &error);
  return error == Z_OK || error == Z_STREAM_END;
}

}  // namespace

int OpenRegularFileForReading(const char* path) {
  if (!path || !*path) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadGzipFile(const char* path, size_t limit, std::vector<uint8_t>* out) {
  out->clear();
  GzipReader reader(path);
  if (!reader.get()) return false;
  for (;;) {
    const size_t at = out->size();
    if (at >= limit) {
      // Full: the stream must end here.
      uint8_t probe;
      const int n = gzread(reader.get(), &probe, 1);
      if (n == 0 && EndedCleanly(reader.get())) return true;
      out->clear();
      return false;
    }
    const unsigned want = static_cast<unsigned>(std::min<size_t>(kBlockSize, limit - at));
    out->resize(at + want);
    const int n = gzread(reader.get(), out->data() + at, want);
    if (n < 0) {
      out->clear();
      return false;
    }
    out->resize(at + static_cast<size_t>(n));
    if (n == 0) {
      if (EndedCleanly(reader.get())) return true;
      out->clear();
      return false;
    }
  }
}

int ReadGzipHead(const char* path, uint8_t* buffer, unsigned size) {
  GzipReader reader(path);
  if (!reader.get()) return -1;
  return gzread(reader.get(), buffer, size);
}

}  // namespace lw::document
