#include "app/core/input_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

// Reads ranges of the file (or of bytes in memory); false outside it.
class Source {
 public:
  Source(uint64_t size, std::function<bool(uint64_t, void*, size_t)> read) : size_(size), read_(std::move(read)) {}
  uint64_t size() const { return size_; }
  bool Read(uint64_t offset, void* buffer, size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    return count == 0 || read_(offset, buffer, count);
  }
  std::vector<uint8_t> Bytes(uint64_t offset, size_t count) const {
    std::vector<uint8_t> out(count);
    if (!Read(offset, out.data(), count)) out.clear();
    return out;
  }

 private:
  uint64_t size_;
  std::function<bool(uint64_t, void*, size_t)> read_;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// OLE2 compound files: the names of the directory's streams and, for a
// Word document, whether its file information block says it is encrypted.

constexpr uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxSectorId = 0xFFFFFFFA;

class CompoundFile {
 public:
  explicit CompoundFile(const Source& source) : s_(source) {}

  bool Open() {
    uint8_t header[512];
    if (!s_.Read(0, header, sizeof header) || std::memcmp(header, kOleMagic, 8) != 0) return false;
    const uint16_t shift = U16(header + 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_size_ = 1u << shift;
    sectors_ = (s_.size() + sector_size_ - 1) / sector_size_;
    directory_start_ = U32(header + 0x30);
    cutoff_ = U32(header + 0x38);
    // The sectors of the allocation table: 109 in the header, the rest in
    // a chain of DIFAT sectors (each ends with the next one's id).
    const uint32_t fat_count = U32(header + 0x2C);
    if (fat_count > sectors_) return false;
    for (int i = 0; i < 109 && fat_sectors_.size() < fat_count; ++i) fat_sectors_.push_back(U32(header + 0x4C + 4 * i));
    uint32_t difat = U32(header + 0x44);
    std::vector<uint8_t> sector(sector_size_);
    for (uint64_t guard = 0; fat_sectors_.size() < fat_count && difat <= kMaxSectorId && guard < sectors_; ++guard) {
      if (!ReadSector(difat, sector.data())) return false;
      for (uint32_t i = 0; i + 1 < sector_size_ / 4 && fat_sectors_.size() < fat_count; ++i)
        fat_sectors_.push_back(U32(sector.data() + 4 * i));
      difat = U32(sector.data() + sector_size_ - 4);
    }
    return true;
  }

  // Every directory entry's name (UTF-16 reduced to ASCII) with its type,
  // start sector and size.
  struct Entry {
    std::string name;
    uint8_t type = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };
  std::vector<Entry> Directory() {
    std::vector<Entry> entries;
    std::vector<uint8_t> sector(sector_size_);
    uint32_t id = directory_start_;
    for (uint64_t guard = 0; id <= kMaxSectorId && guard < sectors_; ++guard) {
      if (!ReadSector(id, sector.data())) break;
      for (uint32_t at = 0; at + 128 <= sector_size_; at += 128) {
        const uint8_t* e = sector.data() + at;
        const uint16_t bytes = std::min<uint16_t>(U16(e + 0x40), 64);
        Entry entry;
        for (uint16_t i = 0; i + 1 < bytes; i += 2) {
          const uint16_t c = U16(e + i);
          if (c == 0) break;
          entry.name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        entry.type = e[0x42];
        entry.start = U32(e + 0x74);
        entry.size = U32(e + 0x78);
        if (entry.type != 0) entries.push_back(entry);
      }
      id = Next(id);
    }
    return entries;
  }

  // The first bytes of a stream kept in the regular sectors.
  std::vector<uint8_t> StreamStart(const Entry& entry, size_t count) {
    std::vector<uint8_t> sector(sector_size_);
    if (entry.size < cutoff_ || count > sector_size_ || !ReadSector(entry.start, sector.data())) return {};
    sector.resize(count);
    return sector;
  }

 private:
  bool ReadSector(uint32_t id, uint8_t* out) const {
    if (id > kMaxSectorId) return false;
    return s_.Read((static_cast<uint64_t>(id) + 1) * sector_size_, out, sector_size_);
  }
  uint32_t Next(uint32_t id) const {
    const uint32_t per_sector = sector_size_ / 4;
    const uint32_t index = id / per_sector;
    if (index >= fat_sectors_.size()) return kEndOfChain;
    uint8_t entry[4];
    const uint32_t fat = fat_sectors_[index];
    if (fat > kMaxSectorId ||
        !s_.Read((static_cast<uint64_t>(fat) + 1) * sector_size_ + 4 * (id % per_sector), entry, 4))
      return kEndOfChain;
    return U32(entry);
  }

  const Source& s_;
  uint32_t sector_size_ = 512;
  uint64_t sectors_ = 0;
  uint32_t directory_start_ = kEndOfChain;
  uint32_t cutoff_ = 4096;
  std::vector<uint32_t> fat_sectors_;
};

// Equal but for the case of ASCII letters.
bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithLetters(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && SameLetters(text.substr(0, start.size()), start);
}

InputKind SniffCompoundFile(const Source& source) {
  CompoundFile file(source);
  if (!file.Open()) return InputKind::kOther;
  const std::vector<CompoundFile::Entry> entries = file.Directory();
  // Names in a compound file compare without regard to case: Word reads
  // "worddocument" as it reads "WordDocument".
  auto find = [&](const char* name) -> const CompoundFile::Entry* {
    for (const auto& e : entries)
      if (e.type == 2 && SameLetters(e.name, name)) return &e;
    return nullptr;
  };
  // An encrypted Office Open XML document is a compound file holding the
  // encrypted package.
  if (find("EncryptionInfo") && find("EncryptedPackage")) return InputKind::kProtected;
  const CompoundFile::Entry* word = find("WordDocument");
  if (!word) return InputKind::kOther;
  // The file information block: its identifier, then fEncrypted (bit 8 of
  // the flags at offset 10).
  const std::vector<uint8_t> fib = file.StreamStart(*word, 12);
  if (fib.size() == 12 && U16(fib.data()) == 0xA5EC && (U16(fib.data() + 10) & 0x0100) != 0)
    return InputKind::kProtected;
  return InputKind::kWordBinary;
}

// ---------------------------------------------------------------------------
// Zip packages: the names of the central directory, and the stored first
// member of an OpenDocument package ("mimetype").

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr const char* kOdtMimeType = "application/vnd.oasis.opendocument.text";

// A part of a Word package: an XML part under word/.
bool IsWordPart(const std::string& name) {
  return StartsWithLetters(name, "word/") && name.size() > 9 && SameLetters(name.substr(name.size() - 4), ".xml");
}

// How far into a zip without a directory its members' headers are looked for.
constexpr uint64_t kDamagedScan = 1u << 20;

// The names of a zip's central directory; false when it cannot be read whole.
bool CentralDirectoryNames(const Source& source, std::vector<std::string>* names) {
  const uint64_t tail = std::min<uint64_t>(source.size(), 65535 + 22);
  const std::vector<uint8_t> end = source.Bytes(source.size() - tail, static_cast<size_t>(tail));
  if (end.size() < 22) return false;
  size_t at = end.size() - 22;
  for (;; --at) {
    if (U32(end.data() + at) == kEndOfDirectory) break;
    if (at == 0) return false;
  }
  const uint16_t count = U16(end.data() + at + 10);
  const uint32_t directory_size = U32(end.data() + at + 12);
  const uint32_t directory_offset = U32(end.data() + at + 16);
  if (directory_size > (64u << 20)) return false;
  const std::vector<uint8_t> directory = source.Bytes(directory_offset, directory_size);
  if (directory.size() != directory_size) return false;
  size_t p = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // A count larger than the entries (some writers get it wrong) ends the
    // list where the entries end.
    if (p + 46 > directory.size() || U32(directory.data() + p) != kDirectoryEntry) break;
    const size_t name_length = U16(directory.data() + p + 28);
    const size_t next = p + 46 + name_length + U16(directory.data() + p + 30) + U16(directory.data() + p + 32);
    if (p + 46 + name_length > directory.size()) break;
    names->emplace_back(reinterpret_cast<const char*>(directory.data() + p + 46), name_length);
    p = next;
  }
  return !names->empty();
}

InputKind SniffZip(const Source& source) {
  // OpenDocument: the first member is "mimetype", stored, holding the type.
  std::vector<uint8_t> local = source.Bytes(0, 30);
  if (local.size() == 30 && U32(local.data()) == kLocalHeader) {
    const uint16_t method = U16(local.data() + 8);
    const uint32_t stored = U32(local.data() + 18);
    const uint16_t name_length = U16(local.data() + 26);
    const uint16_t extra = U16(local.data() + 28);
    const std::vector<uint8_t> name = source.Bytes(30, name_length);
    if (method == 0 && std::string(name.begin(), name.end()) == "mimetype" && stored < 256) {
      const std::vector<uint8_t> type = source.Bytes(30u + name_length + extra, stored);
      const std::string text(type.begin(), type.end());
      if (text.rfind(kOdtMimeType, 0) != 0) return InputKind::kOther;
      std::vector<std::string> names;
      return CentralDirectoryNames(source, &names) ? InputKind::kOpenDocument : InputKind::kDamaged;
    }
  }
  // Office Open XML: a part under word/ beside the content types (part
  // names compare without regard to case).
  std::vector<std::string> names;
  if (CentralDirectoryNames(source, &names)) {
    bool types = false, word = false;
    for (const std::string& name : names) {
      types |= SameLetters(name, "[Content_Types].xml");
      word |= IsWordPart(name);
    }
    return types && word ? InputKind::kWordXml : InputKind::kOther;
  }
  // A zip whose directory is lost (a file cut short, overwritten): when its
  // members' own headers name Word's parts it is a damaged Word document.
  const uint64_t scanned = std::min<uint64_t>(source.size(), kDamagedScan);
  const std::vector<uint8_t> head = source.Bytes(0, static_cast<size_t>(scanned));
  for (size_t at = 0; at + 30 <= head.size(); ++at) {
    if (U32(head.data() + at) != kLocalHeader) continue;
    const size_t name_length = U16(head.data() + at + 26);
    if (at + 30 + name_length > head.size()) continue;
    if (IsWordPart(std::string(reinterpret_cast<const char*>(head.data() + at + 30), name_length)))
      return InputKind::kDamaged;
  }
  return InputKind::kOther;
}

// Word for Windows 1.x and 2.0 write a file of their own: a file
// information block whose identifier names the version, whose text lies
// between fcMin and fcMac inside the file.
constexpr uint16_t kWord1Ident = 0xA59B;
constexpr uint16_t kWord2Ident = 0xA5DB;

bool IsEarlyWord(const std::vector<uint8_t>& head, uint64_t size) {
  if (head.size() < 0x20) return false;
  const uint16_t ident = U16(head.data());
  if (ident != kWord1Ident && ident != kWord2Ident) return false;
  const uint32_t text_start = U32(head.data() + 0x18);
  const uint32_t text_end = U32(head.data() + 0x1C);
  return text_start >= 0x20 && text_start <= text_end && text_end <= size;
}

InputKind Sniff(const Source& source) {
  if (source.size() == 0) return InputKind::kEmpty;
  std::vector<uint8_t> head = source.Bytes(0, static_cast<size_t>(std::min<uint64_t>(source.size(), 4096)));
  if (head.empty()) return InputKind::kMissing;
  if (head.size() >= 8 && std::memcmp(head.data(), kOleMagic, 8) == 0) return SniffCompoundFile(source);
  if (head.size() >= 4 && U32(head.data()) == kLocalHeader) return SniffZip(source);
  if (IsEarlyWord(head, source.size())) return InputKind::kWordEarly;
  std::string text(head.begin(), head.end());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (text.rfind("{\\rtf", 0) == 0) return InputKind::kRtf;
  if (text.rfind("<?xml", 0) == 0) {
    if (text.find("<w:wordDocument") != std::string::npos || text.find("progid=\"Word.Document\"") != std::string::npos)
      return InputKind::kWordXml2003;
    if (text.find(std::string("office:mimetype=\"") + kOdtMimeType) != std::string::npos)
      return InputKind::kOpenDocument;
  }
  return InputKind::kOther;
}

}  // namespace

InputKind SniffInputDocument(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return InputKind::kMissing;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return InputKind::kMissing;
  }
  const Source source(static_cast<uint64_t>(st.st_size), [fd](uint64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      const ssize_t n = pread(fd, out, count, static_cast<off_t>(offset));
      if (n <= 0) return false;
      out += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<size_t>(n);
    }
    return true;
  });
  const InputKind kind = Sniff(source);
  close(fd);
  return kind;
}

InputKind SniffInputBytes(const std::string& bytes) {
  const Source source(bytes.size(), [&bytes](uint64_t offset, void* buffer, size_t count) {
    std::memcpy(buffer, bytes.data() + offset, count);
    return true;
  });
  return Sniff(source);
}
