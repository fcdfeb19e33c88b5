/*
 * Reads, checks and unpacks an executable that carries a zip archive and a trailer at its end, and
 * encodes the trailer and the archive comment. ReadPackage and ExtractPackage share one path:
 * ReadTrailer locates the archive, OpenArchive opens it in place over the caller's buffer, and
 * ListArchive checks the entries against the name rules and limits. ExtractPackage touches the
 * disk only after that whole list has passed, then works through directory descriptors rather than
 * joined paths. Failures return false, with a reason if the caller gave a string.
 */
#include "siblings/package/archive/package_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace package {
namespace {

constexpr char kProgramFolderKey[] = "program-folder";

// Writes the low byte first by shifting, so the format does not depend on the host's byte order.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void PutU64(std::vector<uint8_t>* out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would overflow
// at << 24.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t GetU64(const uint8_t* p) { return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32); }

// Discards rather than closes, because the archive is only read and there are no changes to write
// back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
struct FdCloser {
  int fd = -1;
  explicit FdCloser(int f) : fd(f) {}
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
};

// Returns false so a caller can set the reason and leave in one statement.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Layout from the trailer's start: offset at 0, size at 8, background at 16, version at 20, magic
// at 24. EncodeTrailer must write the same order.
bool ReadTrailer(const uint8_t* data, size_t size, Trailer* t, std::string* error) {
  if (!data || size < kTrailerSize) return Fail(error, "too short for a package");
  const uint8_t* p = data + size - kTrailerSize;
  if (std::memcmp(p + 24, kTrailerMagic, 8) != 0) return Fail(error, "no package trailer");
  t->zipOffset = GetU64(p);
  t->zipSize = GetU64(p + 8);
  t->background = GetU32(p + 16) & 0xFFFFFF;
  t->version = GetU32(p + 20);
  if (t->version != kTrailerVersion) return Fail(error, "unknown package version");
  uint64_t body = size - kTrailerSize;
  // The archive must fill the space up to the trailer exactly: with 1032 bytes in all, body is
  // 1000, so offset 600 demands size 400. Testing the offset first keeps the subtraction from
  // wrapping, and no sum of two values read from the file is formed.
  if (t->zipOffset > body || t->zipSize != body - t->zipOffset || t->zipSize == 0)
    return Fail(error, "the trailer does not describe the archive before it");
  return true;
}

// Opens the archive part of the buffer (not copied: the buffer must outlive
// the archive).
ZipPtr OpenArchive(const uint8_t* data, const Trailer& t, std::string* error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* src = zip_source_buffer_create(data + t.zipOffset, t.zipSize, 0, &zerr);
  if (!src) {
    Fail(error, "archive not readable");
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!z) {
    Fail(error, std::string("damaged archive: ") + zip_error_strerror(&zerr));
    // The source is still ours when opening fails; after success the archive owns it and frees it.
    zip_source_free(src);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_error_fini(&zerr);
  return ZipPtr(z);
}

// Appends one Entry per archive index, in order; ExtractPackage relies on that to use its position
// in the list as the zip index.
bool ListArchive(zip_t* z, const Limits& limits, std::vector<Entry>* entries, std::string* error) {
  zip_int64_t n = zip_get_num_entries(z, 0);
  if (n < 0) return Fail(error, "damaged archive");
  if (static_cast<uint64_t>(n) > limits.maxEntries) return Fail(error, "too many entries");
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
      return Fail(error, "damaged archive entry");
    Entry e;
    e.name = st.name;
    e.size = st.size;
    e.folder = !e.name.empty() && e.name.back() == '/';
    if (!IsSafeEntryName(e.name)) return Fail(error, "unsafe entry name: " + e.name);
    if (e.folder && e.size != 0) return Fail(error, "folder entry with data: " + e.name);
    if (e.size > limits.maxEntrySize) return Fail(error, "entry too large: " + e.name);
    // Sizes here are those the archive declares; ExtractPackage holds the actual data to them.
    total += e.size;
    if (total > limits.maxTotalSize) return Fail(error, "archive too large");
    zip_uint8_t opsys;
    zip_uint32_t attributes;
    // For Unix entries the upper 16 bits hold the file mode: 0xA1FF0000 >> 16 is 0xA1FF, a
    // symbolic link with mode 0777.
    if (zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16))
      return Fail(error, "link entry: " + e.name);
    entries->push_back(std::move(e));
  }
  return true;
}

// Opens (creating when asked) the folder `rel` below root, one component at
// a time and never through a link. Returns a descriptor or -1.
int OpenFolder(int root, const std::string& rel, bool create) {
  // Works on a duplicate, so the loop can close each level without closing the caller's root. An
  // empty `rel` returns that duplicate, which the caller must close too.
  int fd = ::dup(root);
  size_t start = 0;
  while (fd >= 0 && start < rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    std::string part = rel.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    // An existing name is accepted here, since entries share parents; the openat below then fails
    // if it is a link or not a folder.
    if (create && ::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      ::close(fd);
      return -1;
    }
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

std::vector<uint8_t> EncodeTrailer(const Trailer& t) {
  std::vector<uint8_t> out;
  PutU64(&out, t.zipOffset);
  PutU64(&out, t.zipSize);
  PutU32(&out, t.background & 0xFFFFFF);
  PutU32(&out, t.version);
  out.insert(out.end(), kTrailerMagic, kTrailerMagic + 8);
  return out;
}

// Splits at '/' and tests whole components, so "a..b" passes while "a/../b" does not.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.size() > 4096 || name[0] == '/') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  // A drive letter ("C:...") would be absolute elsewhere.
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Drops the one trailing '/' of a folder name, which would otherwise count as an empty
  // component; "a//" still fails.
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (body.empty()) return false;
  while (start <= body.size()) {
    size_t slash = body.find('/', start);
    if (slash == std::string::npos) slash = body.size();
    std::string part = body.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::string EncodeComment(const std::string& programFolder) {
  return std::string(kProgramFolderKey) + "=" + programFolder + "\n";
}

// The first line with the key decides: if its value is refused, later lines are not tried. Lines
// with other keys are skipped.
std::string ProgramFolderOf(const std::string& comment) {
  const std::string key = std::string(kProgramFolderKey) + "=";
  size_t start = 0;
  while (start < comment.size()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    if (comment.compare(start, key.size(), key) == 0) {
      std::string value = comment.substr(start + key.size(), end - start - key.size());
      if (value.empty() || value[0] != '/') return {};
      for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return {};
      return value;
    }
    start = end + 1;
  }
  return {};
}

bool ReadPackage(const uint8_t* data, size_t size, Listing* listing, std::string* error, const Limits& limits) {
  // Filled locally and moved out at the end, so a failure leaves the caller's listing unchanged.
  Listing out;
  if (!ReadTrailer(data, size, &out.trailer, error)) return false;
  ZipPtr z = OpenArchive(data, out.trailer, error);
  if (!z) return false;
  if (!ListArchive(z.get(), limits, &out.entries, error)) return false;
  int length = 0;
  // Raw bytes with an explicit length, without conversion by libzip. A package without a comment
  // is still valid and leaves the program folder empty.
  if (const char* comment = zip_get_archive_comment(z.get(), &length, ZIP_FL_ENC_RAW); comment && length > 0)
    out.programFolder = ProgramFolderOf(std::string(comment, static_cast<size_t>(length)));
  if (listing) *listing = std::move(out);
  return true;
}

bool ExtractPackage(const uint8_t* data, size_t size, const std::string& folder, std::string* error,
                    const Limits& limits) {
  Trailer trailer;
  if (!ReadTrailer(data, size, &trailer, error)) return false;
  ZipPtr z = OpenArchive(data, trailer, error);
  if (!z) return false;
  std::vector<Entry> entries;
  if (!ListArchive(z.get(), limits, &entries, error)) return false;

  FdCloser root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return Fail(error, "folder not opened: " + folder);
  std::vector<char> buffer(1 << 16);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.folder) {
      FdCloser dir(OpenFolder(root.fd, e.name, true));
      if (dir.fd < 0) return Fail(error, "folder not made: " + e.name);
      continue;
    }
    size_t slash = e.name.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : e.name.substr(0, slash);
    std::string leaf = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
    // Parents are made on demand, since an archive may hold "a/b.txt" without an entry for "a/".
    FdCloser dir(OpenFolder(root.fd, parent, true));
    if (dir.fd < 0) return Fail(error, "folder not made for: " + e.name);
    // O_EXCL makes an existing file, and so a second entry of the same name, an error instead of
    // an overwrite.
    FdCloser out(::openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0) return Fail(error, "file not made: " + e.name);
    zip_file_t* in = zip_fopen_index(z.get(), i, 0);
    if (!in) return Fail(error, "entry not readable: " + e.name);
    uint64_t written = 0;
    bool ok = true;
    while (true) {
      zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
      if (n < 0) {
        ok = Fail(error, "entry damaged: " + e.name);
        break;
      }
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // The archive's own size is the bound: a stream that inflates to
      // more is refused.
      if (written > e.size) {
        ok = Fail(error, "entry larger than it says: " + e.name);
        break;
      }
      // write may take fewer bytes than asked, so the rest is sent again from `done`; an
      // interrupted call is simply repeated.
      for (zip_int64_t done = 0; done < n;) {
        ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = Fail(error, "write failed: " + e.name);
          break;
        }
        done += w;
      }
      // The break inside the write loop leaves only that loop; this one ends the reading.
      if (!ok) break;
    }
    // Closed before either return below, because no owner object holds the entry stream.
    zip_fclose(in);
    if (!ok) return false;
    if (written != e.size) return Fail(error, "entry shorter than it says: " + e.name);
  }
  return true;
}

}  // namespace package
