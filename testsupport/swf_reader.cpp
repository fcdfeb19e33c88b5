// SWF test reader.
#include "testsupport/swf_reader.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace lwtest {

// Takes bits from the highest of each byte down and leaves the position inside a byte. Running out
// sets the overrun flag and returns 0 instead of the bits read so far, so callers must check
// overrun() before they trust a 0.
uint32_t BitReader::ubits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) {
    if (pos_ >= size_) {
      overrun_ = true;
      return 0;
    }
    v = (v << 1) | ((data_[pos_] >> (7 - bit_)) & 1);
    if (++bit_ == 8) {
      bit_ = 0;
      pos_++;
    }
  }
  return v;
}

int32_t BitReader::sbits(int n) {
  uint32_t v = ubits(n);
  // Extends the sign from the top bit of the field: the five bits 11110 are 30, bit 4 is set, and
  // filling the bits above gives -2. The range test avoids shifts by an invalid amount for widths
  // of 0 and 32.
  if (n > 0 && n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
  return (int32_t)v;
}

uint8_t BitReader::u8() {
  // Whole-byte fields start on a byte boundary, so the unread bits of a partly used byte are
  // skipped.
  align();
  if (pos_ + 1 > size_) {
    overrun_ = true;
    pos_ = size_;
    return 0;
  }
  return data_[pos_++];
}

// Low byte first: 0x34 0x12 gives 0x1234. The two reads are separate statements because their
// order matters.
uint16_t BitReader::u16() {
  uint16_t lo = u8();
  uint16_t hi = u8();
  return (uint16_t)(lo | (hi << 8));
}

uint32_t BitReader::u32() {
  uint32_t lo = u16();
  uint32_t hi = u16();
  return lo | (hi << 16);
}

float BitReader::f32() {
  uint32_t v = u32();
  float f;
  // Copies the bit pattern; a cast would convert the number instead.
  memcpy(&f, &v, 4);
  return f;
}

std::string BitReader::cstring() {
  align();
  std::string s;
  while (true) {
    if (pos_ >= size_) {
      overrun_ = true;
      return s;
    }
    char c = (char)data_[pos_++];
    if (!c) return s;
    s.push_back(c);
  }
}

Bytes BitReader::bytes(size_t n) {
  align();
  if (pos_ + n > size_) {
    overrun_ = true;
    // A short read returns the bytes that are left and sets the flag.
    n = size_ - pos_;
  }
  Bytes out(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return out;
}

Rect BitReader::rect() {
  align();
  Rect r;
  // One 5-bit width serves all four fields, and both x values come before the y values. A width of
  // 0 makes them all 0.
  r.nbits = (int)ubits(5);
  r.xmin = sbits(r.nbits);
  r.xmax = sbits(r.nbits);
  r.ymin = sbits(r.nbits);
  r.ymax = sbits(r.nbits);
  return r;
}

// Scale and rotation are optional, each behind a flag bit and with its own width; the translation
// is always stored.
Matrix BitReader::matrix() {
  align();
  Matrix m;
  m.has_scale = ubits(1);
  if (m.has_scale) {
    int n = (int)ubits(5);
    m.sx = sbits(n);
    m.sy = sbits(n);
  }
  m.has_rotate = ubits(1);
  if (m.has_rotate) {
    int n = (int)ubits(5);
    m.r0 = sbits(n);
    m.r1 = sbits(n);
  }
  int n = (int)ubits(5);
  m.tx = sbits(n);
  m.ty = sbits(n);
  return m;
}

CxForm BitReader::cxform(bool alpha) {
  align();
  CxForm c;
  // The add flag comes first, but the multiply terms are stored before the add terms.
  c.has_add = ubits(1);
  c.has_mult = ubits(1);
  c.nbits = (int)ubits(4);
  if (c.has_mult) {
    c.r0 = sbits(c.nbits);
    c.g0 = sbits(c.nbits);
    c.b0 = sbits(c.nbits);
    if (alpha) c.a0 = sbits(c.nbits);
  }
  if (c.has_add) {
    c.r1 = sbits(c.nbits);
    c.g1 = sbits(c.nbits);
    c.b1 = sbits(c.nbits);
    if (alpha) c.a1 = sbits(c.nbits);
  }
  return c;
}

Rgba BitReader::rgb() {
  Rgba c;
  c.r = u8();
  c.g = u8();
  c.b = u8();
  return c;
}

Rgba BitReader::rgba() {
  Rgba c = rgb();
  c.a = u8();
  return c;
}

// Expands exactly one zlib stream that must fill the input. On an error, out may hold the part
// already expanded.
bool Inflate(const uint8_t *data, size_t size, Bytes *out, std::string *error) {
  out->clear();
  z_stream zs;
  // zlib reads the allocator and input fields during inflateInit; null allocators select its own.
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    if (error) *error = "inflateInit failed";
    return false;
  }
  zs.next_in = const_cast<Bytef *>(data);
  zs.avail_in = (uInt)size;
  uint8_t buffer[65536];
  int ret;
  do {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    ret = inflate(&zs, Z_NO_FLUSH);
    // Input that stops early ends up here: inflate can make no progress and returns Z_BUF_ERROR,
    // so the loop doesn't spin.
    if (ret != Z_OK && ret != Z_STREAM_END) {
      if (error) *error = std::string("inflate error ") + std::to_string(ret) + (zs.msg ? std::string(": ") + zs.msg : "");
      inflateEnd(&zs);
      return false;
    }
    out->insert(out->end(), buffer, buffer + (sizeof buffer - zs.avail_out));
  } while (ret != Z_STREAM_END);
  bool trailing = zs.avail_in != 0;
  inflateEnd(&zs);
  if (trailing) {
    if (error) *error = "data after the end of the zlib stream";
    return false;
  }
  return true;
}

// Splits the data from pos into tags up to the End tag (code 0), which is included. Data that ends
// at a tag boundary without an End tag is accepted too.
bool ReadTags(const Bytes &body, size_t pos, std::vector<SwfTag> *tags, std::string *error) {
  tags->clear();
  while (pos < body.size()) {
    if (pos + 2 > body.size()) {
      if (error) *error = "truncated tag header at " + std::to_string(pos);
      return false;
    }
    SwfTag tag;
    tag.offset = pos;
    uint16_t raw = (uint16_t)(body[pos] | (body[pos + 1] << 8));
    pos += 2;
    // The code is in the upper ten bits and the length in the lower six: 0x0243 is code 9 with 3
    // bytes. A length of 63 means that a 32-bit length follows.
    tag.code = raw >> 6;
    uint32_t len = raw & 63;
    if (len == 63) {
      if (pos + 4 > body.size()) {
        if (error) *error = "truncated long tag header at " + std::to_string(tag.offset);
        return false;
      }
      len = (uint32_t)body[pos] | ((uint32_t)body[pos + 1] << 8) | ((uint32_t)body[pos + 2] << 16) |
            ((uint32_t)body[pos + 3] << 24);
      pos += 4;
      tag.long_header = true;
    }
    // Compares with the bytes that remain, since pos + len could wrap where size_t has 32 bits.
    if (len > body.size() - pos) {
      if (error) *error = "tag " + std::to_string(tag.code) + " at " + std::to_string(tag.offset) + " runs past the end";
      return false;
    }
    tag.body.assign(body.begin() + (long)pos, body.begin() + (long)(pos + len));
    pos += len;
    bool end = tag.code == 0;
    tags->push_back(std::move(tag));
    if (end) return true;
  }
  return true;
}

bool ReadSwf(const Bytes &file, SwfMovie *movie, std::string *error) {
  *movie = SwfMovie();
  if (file.size() < 8) {
    if (error) *error = "shorter than an SWF header";
    return false;
  }
  movie->signature.assign(file.begin(), file.begin() + 3);
  movie->version = file[3];
  movie->file_length = (uint32_t)file[4] | ((uint32_t)file[5] << 8) | ((uint32_t)file[6] << 16) |
                       ((uint32_t)file[7] << 24);
  if (movie->signature == "FWS") {
    movie->file = file;
  } else if (movie->signature == "CWS") {
    Bytes body;
    if (!Inflate(file.data() + 8, file.size() - 8, &body, error)) return false;
    // The 8 header bytes are never compressed. Keeping them in front makes tag offsets count from
    // the start of the movie, as in an uncompressed file.
    movie->file.assign(file.begin(), file.begin() + 8);
    movie->file.insert(movie->file.end(), body.begin(), body.end());
  } else {
    if (error) *error = "bad signature";
    return false;
  }
  // FileLength counts the expanded movie with its header: a body that expands to 100 bytes needs
  // 108.
  if (movie->file.size() != movie->file_length) {
    if (error)
      *error = "FileLength " + std::to_string(movie->file_length) + " but the movie has " +
               std::to_string(movie->file.size()) + " bytes";
    return false;
  }
  BitReader r(movie->file, 8);
  movie->frame = r.rect();
  movie->frame_rate = r.u16();
  movie->frame_count = r.u16();
  if (r.overrun()) {
    if (error) *error = "truncated movie header";
    return false;
  }
  return ReadTags(movie->file, r.pos(), &movie->tags, error);
}

// A file that can't be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ReadSwfFile(const std::filesystem::path &path, SwfMovie *movie, std::string *error) {
  std::error_code ec;
  // With an error code the check does not throw; a missing path and a folder both get this
  // message.
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  return ReadSwf(ReadFileBytes(path), movie, error);
}

}  // namespace lwtest
