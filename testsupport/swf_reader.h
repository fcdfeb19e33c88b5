// SWF test reader: reads a movie written by the SWF writer back into plain
// values, independently of the writer's own reading functions. A "CWS" body is
// inflated, the tags are walked, and a bit reader decodes the records inside.
#ifndef LEAFWRIGHT_TESTSUPPORT_SWF_READER_H
#define LEAFWRIGHT_TESTSUPPORT_SWF_READER_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lwtest {

using Bytes = std::vector<uint8_t>;

struct Rect {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int nbits = 0;
  bool operator==(const Rect &o) const {
    return xmin == o.xmin && xmax == o.xmax && ymin == o.ymin && ymax == o.ymax;
  }
};

struct Matrix {
  bool has_scale = false, has_rotate = false;
  int32_t sx = 65536, sy = 65536, r0 = 0, r1 = 0, tx = 0, ty = 0;
};

struct CxForm {
  bool has_add = false, has_mult = false;
  int nbits = 0;
  int32_t r0 = 256, g0 = 256, b0 = 256, a0 = 256;
  int32_t r1 = 0, g1 = 0, b1 = 0, a1 = 0;
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Reads bits most significant first and little-endian bytes; byte reads
// start on a fresh byte. Reading past the end sets overrun() and yields 0.
class BitReader {
 public:
  BitReader(const uint8_t *data, size_t size, size_t pos = 0) : data_(data), size_(size), pos_(pos) {}
  explicit BitReader(const Bytes &bytes, size_t pos = 0) : BitReader(bytes.data(), bytes.size(), pos) {}
  // The reader keeps a pointer: it cannot read a temporary.
  explicit BitReader(Bytes &&bytes, size_t pos = 0) = delete;

  uint32_t ubits(int n);
  int32_t sbits(int n);
  void align() {
    if (bit_) {
      bit_ = 0;
      pos_++;
    }
  }
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  float f32();
  std::string cstring();  // up to and without the terminating zero
  Bytes bytes(size_t n);
  Rect rect();                 // aligns first
  Matrix matrix();             // aligns first
  CxForm cxform(bool alpha);   // aligns first
  Rgba rgb();
  Rgba rgba();

  size_t pos() const { return pos_; }
  int bit() const { return bit_; }  // bits already read of byte pos()
  size_t size() const { return size_; }
  bool overrun() const { return overrun_; }
  bool at_end() const { return pos_ >= size_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_;
  int bit_ = 0;
  bool overrun_ = false;
};

struct SwfTag {
  uint16_t code = 0;
  bool long_header = false;
  size_t offset = 0;  // of the tag header in the uncompressed file
  Bytes body;
};

struct SwfMovie {
  std::string signature;  // "FWS" or "CWS"
  uint8_t version = 0;
  uint32_t file_length = 0;     // as declared in the header
  Bytes file;                   // the whole movie, body inflated
  Rect frame;
  uint16_t frame_rate = 0;      // 8.8
  uint16_t frame_count = 0;
  std::vector<SwfTag> tags;     // up to and including the End tag
};

// zlib inflate of a whole stream; false with a reason on any error.
bool Inflate(const uint8_t *data, size_t size, Bytes *out, std::string *error);

// Walks tag headers of `body` from `pos` until an End tag or the end of data.
bool ReadTags(const Bytes &body, size_t pos, std::vector<SwfTag> *tags, std::string *error);

// Parses a whole movie ("FWS" or "CWS"); checks that the declared FileLength
// equals the length of the movie with its body inflated.
bool ReadSwf(const Bytes &file, SwfMovie *movie, std::string *error);
bool ReadSwfFile(const std::filesystem::path &path, SwfMovie *movie, std::string *error);

Bytes ReadFileBytes(const std::filesystem::path &path);

// Folder for the files a test writes: <test output>/<subfolder>, created.
// The base is $LW_TEST_OUTPUT, else the build's test-output folder.
inline std::filesystem::path TestOutputDir(const std::string &subfolder) {
  const char *env = std::getenv("LW_TEST_OUTPUT");
  std::filesystem::path base;
  if (env && *env)
    base = env;
  else
#ifdef LW_TEST_OUTPUT_DIR
    base = LW_TEST_OUTPUT_DIR;
#else
    base = std::filesystem::temp_directory_path() / "leafwright-test-output";
#endif
  std::filesystem::path dir = base / subfolder;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace lwtest

#endif
